// wq10-cpm: runs a CP/M test program on the 8080 core and prints its console text, then
// the cycle and instruction totals. Exits 1 when the program does not finish.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/I8080Disasm.h"
#include "tests/cpu/CpmMachine.h"

namespace
{
// Writes to stderr. Each caller returns 2 after it, so usage errors are told apart from a program
// that did not finish (1).
void usage()
{
    std::fprintf(stderr, "usage: wq10-cpm [--max-cycles N] [--virtual] [--trace N] PROGRAM.COM\n"
                         "  --trace N  writes a register trace of the first N instructions to stderr\n");
}
} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    // A total for the whole run. cpu.cycles keeps counting across the traced head and the rest.
    uint64_t maxCycles = 100'000'000'000ull;
    bool useVirtual = false;
    uint64_t traceCount = 0;
    for (int i = 1; i < argc; ++i)
    {
        // An option that needs a value but comes last falls through to the dash check and ends in
        // usage. A value with no digits parses as 0.
        if (std::strcmp(argv[i], "--max-cycles") == 0 && i + 1 < argc)
            maxCycles = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            traceCount = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--virtual") == 0)
            useVirtual = true;
        else if (argv[i][0] == '-' || path != nullptr)
            return usage(), 2;
        else
            path = argv[i];
    }
    if (path == nullptr)
        return usage(), 2;

    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "wq10-cpm: cannot open %s\n", path);
        return 2;
    }
    // The whole file, byte by byte, becomes the program image.
    std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 0xFF00 is the room from the load address 0x0100 to the top of the 64 KB memory.
    if (program.size() > 0xFF00)
    {
        std::fprintf(stderr, "wq10-cpm: %s is too large\n", path);
        return 2;
    }

    auto machine = std::make_unique<CpmMachine>(program);
    CpmMachine::Result r;
    // The traced head runs step by step; the rest at full speed.
    for (; r.instructions < traceCount && !machine->finished && machine->cpu.cycles < maxCycles; ++r.instructions)
    {
        const uint16_t pc = machine->cpu.pc;
        // The casts wrap the address at 16 bits, so an instruction at 0xFFFF reads its operands
        // from 0x0000 and 0x0001.
        const uint8_t bytes[3] = {machine->memory[pc], machine->memory[static_cast<uint16_t>(pc + 1)],
                                  machine->memory[static_cast<uint16_t>(pc + 2)]};
        std::fprintf(stderr, "%s\n", i8080TraceLine(machine->cpu, bytes).c_str());
        // The traced head uses the same stepping form as the rest, so both options can combine.
        if (useVirtual)
            machine->cpu.step();
        else
            i8080Step(machine->cpu, *machine);
    }
    // Continues from the traced state; if the head already finished or reached the limit, the loop
    // inside returns at once.
    const CpmMachine::Result rest = useVirtual ? machine->runVirtual(maxCycles) : machine->run(maxCycles);
    r.instructions += rest.instructions;
    // Taken from the machine, since the program may have exited during the traced head.
    r.finished = machine->finished;

    std::fwrite(machine->console.data(), 1, machine->console.size(), stdout);
    // Keeps the totals below on lines of their own.
    if (!machine->console.empty() && machine->console.back() != '\n')
        std::fputc('\n', stdout);
    std::printf("cycles: %llu\n", static_cast<unsigned long long>(machine->cpu.cycles));
    std::printf("instructions: %llu\n", static_cast<unsigned long long>(r.instructions));
    // The totals are printed either way. Stopping at the cycle limit or in a halt with interrupts
    // disabled both count as not finished.
    if (!r.finished)
    {
        std::fprintf(stderr, "wq10-cpm: the program did not finish (pc %04X%s)\n", machine->cpu.pc,
                     machine->cpu.halted ? ", halted" : "");
        return 1;
    }
    return 0;
}
