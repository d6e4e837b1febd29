#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/I8080.h"
#include "machine/I8080Bus.h"
#include "machine/I8080Step.h"

/**
 * The usual CP/M test harness for the 8080 core: a flat 64 KB of memory, the program at
 * 0x0100, OUT 0 at 0x0000 (the program's exit) and OUT 1, RET at 0x0005 (the system call
 * entry: C = 2 prints E, C = 9 prints the string at DE up to '$'). IN reads 0.
 */
class CpmMachine final : public I8080Bus
{
public:
    I8080 cpu;
    std::array<uint8_t, 65536> memory{};
    std::string console;
    bool finished = false;

    explicit CpmMachine(const std::vector<uint8_t>& program)
    {
        cpu.bus = this;
        for (size_t i = 0; i < program.size() && 0x100 + i < memory.size(); ++i)
            memory[0x100 + i] = program[i];
        memory[0x0000] = 0xD3; // OUT 0
        memory[0x0001] = 0x00;
        memory[0x0005] = 0xD3; // OUT 1
        memory[0x0006] = 0x01;
        memory[0x0007] = 0xC9; // RET
        cpu.pc = 0x0100;
    }

    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t in(uint8_t) override { return 0; }

    void out(uint8_t port, uint8_t) override
    {
        if (port == 0)
            finished = true;
        else if (port == 1)
            systemCall();
    }

    struct Result
    {
        uint64_t instructions = 0;
        bool finished = false;
    };

    /** Steps until the program exits, halts for good or passes `cycleLimit`. */
    Result run(uint64_t cycleLimit)
    {
        Result r;
        while (!finished && cpu.cycles < cycleLimit)
        {
            if (cpu.halted && !cpu.interruptEnable)
                break;
            i8080Step(cpu, *this);
            ++r.instructions;
        }
        r.finished = finished;
        return r;
    }

    /** The same run through the core's virtual bus form, for comparison. */
    Result runVirtual(uint64_t cycleLimit)
    {
        Result r;
        while (!finished && cpu.cycles < cycleLimit)
        {
            if (cpu.halted && !cpu.interruptEnable)
                break;
            cpu.step();
            ++r.instructions;
        }
        r.finished = finished;
        return r;
    }

private:
    void systemCall()
    {
        if (cpu.C == 2)
        {
            console.push_back(static_cast<char>(cpu.E));
        }
        else if (cpu.C == 9)
        {
            // Bounded so that a string without '$' cannot loop forever.
            uint16_t a = static_cast<uint16_t>((cpu.D << 8) | cpu.E);
            for (int n = 0; n < 65536 && memory[a] != '$'; ++n, a = static_cast<uint16_t>(a + 1))
                console.push_back(static_cast<char>(memory[a]));
        }
    }
};
