/*
 * Turns an 8080 opcode and the two bytes after it into assembler text plus the instruction length,
 * and formats one trace line of CPU state. The opcode splits into fields y (bits 3-5), z (bits
 * 0-2), p and q (y's upper two bits and its low bit), and these index the name tables below. The
 * MOV and ALU ranges are handled first, then the 00-3F and C0-FF quadrants by z. Duplicate opcodes
 * are marked with '*'.
 */
#include "machine/I8080Disasm.h"

#include <cstdio>

namespace
{
// Index 6 is M, the byte at HL, which matches register code 6 in the core.
const char* const kReg[8] = {"B", "C", "D", "E", "H", "L", "M", "A"};
const char* const kPair[4] = {"B", "D", "H", "SP"};
const char* const kStackPair[4] = {"B", "D", "H", "PSW"};
const char* const kCond[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char* const kAlu[8] = {"ADD", "ADC", "SUB", "SBB", "ANA", "XRA", "ORA", "CMP"};
const char* const kAluImm[8] = {"ADI", "ACI", "SUI", "SBI", "ANI", "XRI", "ORI", "CPI"};
const char* const kGroup0[8] = {"RLC", "RRC", "RAL", "RAR", "DAA", "CMA", "STC", "CMC"};
} // namespace

int i8080Disassemble(const uint8_t bytes[3], char* out, size_t outSize)
{
    const uint8_t op = bytes[0];
    // Little-endian: the bytes 21 34 12 give word 0x1234. All three bytes are read even for
    // one-byte opcodes.
    const unsigned word = static_cast<unsigned>(bytes[1] | (bytes[2] << 8));
    const unsigned byte = bytes[1];
    // Example: op 0x21 gives y=4, z=1, p=2, q=0, which selects "LXI H".
    const int y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;

    // snprintf truncates to outSize; each case passes its own instruction length back as the
    // result.
    auto put = [&](int length, const char* format, auto... args) {
        std::snprintf(out, outSize, format, args...);
        return length;
    };

    if (op >= 0x40 && op < 0x80)
        return op == 0x76 ? put(1, "%s", "HLT") : put(1, "MOV %s,%s", kReg[y], kReg[z]);
    if (op >= 0x80 && op < 0xC0)
        return put(1, "%s %s", kAlu[y], kReg[z]);

    if (op < 0x40)
    {
        switch (z)
        {
            // Only 00 is NOP; 08 through 38 with z=0 are starred copies.
            case 0: return put(1, "%s", op == 0 ? "NOP" : "*NOP");
            case 1: return q == 0 ? put(3, "LXI %s,%04X", kPair[p], word) : put(1, "DAD %s", kPair[p]);
            case 2:
                if (p < 2)
                    return put(1, q == 0 ? "STAX %s" : "LDAX %s", kPair[p]);
                if (p == 2)
                    return put(3, q == 0 ? "SHLD %04X" : "LHLD %04X", word);
                return put(3, q == 0 ? "STA %04X" : "LDA %04X", word);
            case 3: return put(1, q == 0 ? "INX %s" : "DCX %s", kPair[p]);
            case 4: return put(1, "INR %s", kReg[y]);
            case 5: return put(1, "DCR %s", kReg[y]);
            case 6: return put(2, "MVI %s,%02X", kReg[y], byte);
            default: return put(1, "%s", kGroup0[y]);
        }
    }

    switch (z)
    {
        case 0: return put(1, "R%s", kCond[y]);
        case 1:
            if (q == 0)
                return put(1, "POP %s", kStackPair[p]);
            if (p < 2)
                return put(1, "%s", p == 0 ? "RET" : "*RET");
            return put(1, "%s", p == 2 ? "PCHL" : "SPHL");
        case 2: return put(3, "J%s %04X", kCond[y], word);
        case 3:
            switch (y)
            {
                case 0: return put(3, "JMP %04X", word);
                case 1: return put(3, "*JMP %04X", word);
                case 2: return put(2, "OUT %02X", byte);
                case 3: return put(2, "IN %02X", byte);
                case 4: return put(1, "%s", "XTHL");
                case 5: return put(1, "%s", "XCHG");
                case 6: return put(1, "%s", "DI");
                default: return put(1, "%s", "EI");
            }
        case 4: return put(3, "C%s %04X", kCond[y], word);
        case 5:
            if (q == 0)
                return put(1, "PUSH %s", kStackPair[p]);
            // Only CD (p=0) is CALL; DD, ED and FD are starred.
            return put(3, p == 0 ? "CALL %04X" : "*CALL %04X", word);
        case 6: return put(2, "%s %02X", kAluImm[y], byte);
        default: return put(1, "RST %d", y);
    }
}

std::string i8080TraceLine(const I8080& c, const uint8_t bytes[3])
{
    char text[32];
    i8080Disassemble(bytes, text, sizeof text);
    char line[160];
    // %-14s pads the disassembly so the register columns line up; each flag prints as its letter
    // or '.'.
    std::snprintf(line, sizeof line,
                  "%04X  %-14s A=%02X BC=%02X%02X DE=%02X%02X HL=%02X%02X SP=%04X %c%c%c%c%c%s%s cyc=%llu", c.pc, text,
                  c.A, c.B, c.C, c.D, c.E, c.H, c.L, c.sp, c.S ? 'S' : '.', c.Z ? 'Z' : '.', c.AC ? 'A' : '.',
                  c.P ? 'P' : '.', c.CY ? 'C' : '.', c.interruptEnable ? " EI" : "", c.halted ? " HALT" : "",
                  static_cast<unsigned long long>(c.cycles));
    return line;
}
