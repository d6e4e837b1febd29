#pragma once

#include <cstdint>

class I8080Bus;

/**
 * The 8080 register state. The flags are separate 0/1 values; the flag byte exists
 * only while PUSH PSW / POP PSW build or take it apart.
 *
 * The instruction step itself (interrupt acceptance, EI delay, HLT, fetch and
 * execute) lives in machine/I8080Step.h as a template on the bus type, so that a
 * final board gets a devirtualised core.
 */
struct I8080
{
    uint8_t A = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    uint8_t S = 0, Z = 0, AC = 0, P = 0, CY = 0;
    uint16_t pc = 0;
    uint16_t sp = 0;
    bool interruptEnable = false;
    bool halted = false;
    int32_t eiDelay = 0;
    uint64_t cycles = 0;
    I8080Bus* bus = nullptr;

    /** Executes the already-fetched opcode through `bus`; returns its cycles. */
    int execute(uint8_t opcode);
    /** One instruction step through `bus`, which raises no interrupts; returns its cycles. */
    int step();
    uint16_t fetchWord();
    uint16_t popWord();
    void pushWord(uint16_t w);
    uint8_t readRegister(int code);
    void alu(int operation, uint8_t operand);
};
