#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/I8080.h"

/**
 * Disassembles one instruction from its opcode and the two bytes after it into `out`
 * (e.g. "LXI H,1234", undocumented opcodes marked "*CALL 1234"); returns the
 * instruction's length in bytes.
 */
int i8080Disassemble(const uint8_t bytes[3], char* out, size_t outSize);

/**
 * One trace line of the state before the instruction in `bytes` (at cpu.pc), so that
 * two runs can be diffed: "0100  LXI SP,0700  A=00 BC=0000 DE=0000 HL=0000 SP=0000 .Z.P. cyc=0".
 */
std::string i8080TraceLine(const I8080& cpu, const uint8_t bytes[3]);
