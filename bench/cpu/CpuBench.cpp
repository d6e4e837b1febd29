// Runs the 8080EXM exerciser (a bounded part of it unless --full) on the core and prints
// emulated cycles per second of host time, for the final-bus step and for the virtual form.
//
//   wq10_bench_cpu [--full] [--cycles N] [PATH/8080EXM.COM]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/cpu/CpmMachine.h"

namespace
{
// One run's totals: cycles are read off the core after the run, instructions and the finished flag
// come from the machine's Result, and seconds is host time.
struct Figure
{
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    double seconds = 0;
    bool finished = false;
};

Figure measure(const std::vector<uint8_t>& program, uint64_t cycleLimit, bool useVirtual)
{
    // A new machine for each call, so the virtual run does not go on from where the final-bus run
    // stopped.
    auto machine = std::make_unique<CpmMachine>(program);
    const auto start = std::chrono::steady_clock::now();
    // Only the run itself is timed; building the machine and loading the program stay outside the
    // clock.
    const CpmMachine::Result r = useVirtual ? machine->runVirtual(cycleLimit) : machine->run(cycleLimit);
    const auto end = std::chrono::steady_clock::now();
    Figure f;
    f.cycles = machine->cpu.cycles;
    f.instructions = r.instructions;
    f.seconds = std::chrono::duration<double>(end - start).count();
    f.finished = r.finished;
    return f;
}

void print(const char* label, const Figure& f)
{
    // The rate is cycles / seconds / 1e6: 3'000'000'000 cycles in 20 s prints 150.0.
    std::printf("%-22s %14llu cycles %12llu instructions %8.3f s  %8.1f M cycles/s%s\n", label,
                static_cast<unsigned long long>(f.cycles), static_cast<unsigned long long>(f.instructions),
                f.seconds, f.cycles / f.seconds / 1e6, f.finished ? "  (finished)" : "");
}
} // namespace

int main(int argc, char** argv)
{
    std::string path = std::string(WQ10_CPU_TESTS_DIR) + "/8080EXM.COM";
    // The default bound is 3e9 cycles; --full lifts it to UINT64_MAX, so the exerciser runs until
    // it finishes.
    uint64_t cycles = 3'000'000'000ull;
    for (int i = 1; i < argc; ++i)
    {
        // Any argument that is not an option becomes the program path, and a later one replaces an
        // earlier one.
        if (std::strcmp(argv[i], "--full") == 0)
            cycles = UINT64_MAX;
        else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::strtoull(argv[++i], nullptr, 10);
        else
            path = argv[i];
    }

    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "wq10_bench_cpu: cannot open %s\n", path.c_str());
        return 2;
    }
    // Reads the whole file as raw bytes; the extra parentheses keep the declaration from parsing
    // as a function.
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    std::printf("8080EXM on the core, up to %llu cycles\n", static_cast<unsigned long long>(cycles));
    print("final bus (inlined)", measure(program, cycles, false));
    // The virtual bus gets a third of the bound (3e9 gives 1e9), or no bound with --full; the
    // printed rate is per second, so the two lines still compare.
    print("virtual bus", measure(program, cycles == UINT64_MAX ? cycles : cycles / 3, true));
    return 0;
}
