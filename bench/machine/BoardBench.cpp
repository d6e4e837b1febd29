// Prints emulated cycles per second of host time for a board running a busy I/O loop,
// the host time of one boot, and the cost of run() on an idle board.
#include "machine/FirmwareSet.h"
#include "machine/MachineBoard.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Images
{
    std::vector<uint8_t> bytes[3];
    FirmwareSet set;
    Images()
    {
        for (int i = 0; i < 3; ++i)
        {
            bytes[i].assign(FirmwareImage::size, 0xFF);
            set.images[i].bytes = bytes[i].data();
        }
    }
};

// Sets up the three system counters, then loops over the kinds of access a scan loop
// makes: timer reads, ADC select and convert, DAC and strobe, keyboard, switches and
// LEDs, a voice timer written through memory, USART status, and work RAM.
Images busyIoLoop()
{
    Images f;
    const std::vector<uint8_t> code = {
        0x31, 0x00, 0x4F,                                                       // LXI SP,4F00
        0x3E, 0x34, 0xD3, 0xB3, 0x3E, 0x00, 0xD3, 0xB0, 0x3E, 0x10, 0xD3, 0xB0, // counter 0: mode 2, 0x1000
        0x3E, 0x76, 0xD3, 0xB3, 0x3E, 0x64, 0xD3, 0xB1, 0x3E, 0x00, 0xD3, 0xB1, // counter 1: mode 3, 100
        0x3E, 0xB0, 0xD3, 0xB3, 0xD3, 0xB2, 0xD3, 0xB2,                         // counter 2: mode 0
        // loop at 0x0023
        0xDB, 0xB0, 0xDB, 0xB0, 0x32, 0x00, 0x41,       // IN B0; IN B0; STA 4100
        0x3E, 0x05, 0xD3, 0x50, 0xD3, 0x51, 0xDB, 0x51, // MVI A,5; OUT 50; OUT 51; IN 51
        0x3A, 0x00, 0x41, 0xD3, 0x52, 0xD3, 0x53, 0x3E, 0x09, 0xD3,
        0x54,                                           // LDA 4100; OUT 52; OUT 53; MVI A,9; OUT 54
        0x21, 0x00, 0x80, 0x7E, 0xDB, 0x5F, 0xD3, 0x58, // LXI H,8000; MOV A,M; IN 5F; OUT 58
        0x3E, 0x30, 0x32, 0x63, 0x60, 0x32, 0x60, 0x60, 0x32, 0x60,
        0x60,                                           // voice 0 control and count via memory
        0xDB, 0xB9, 0xE5, 0xE1, 0x23, 0xC3, 0x23, 0x00, // IN B9; PUSH H; POP H; INX H; JMP 0023
    };
    for (size_t i = 0; i < code.size(); ++i)
        f.bytes[0][i] = code[i];
    return f;
}

Images halted()
{
    Images f;
    f.bytes[0][0] = 0x76;
    return f;
}

void busyLoop()
{
    Images firmware = busyIoLoop();
    auto board = std::make_unique<MachineBoard>();
    board->reboot(firmware.set, 1, nullptr);
    const uint64_t start = board->processor.cycles;
    const auto t0 = Clock::now();
    double elapsed = 0;
    int calls = 0;
    while (elapsed < 2.0)
    {
        for (int i = 0; i < 4096; ++i)
            board->run(1333.33);
        calls += 4096;
        elapsed = secondsSince(t0);
    }
    const double cycles = double(board->processor.cycles - start);
    std::printf(
        "board busy I/O loop: %.1f M emulated cycles/s (%.0fx a 2 MHz board), %d runs of 1333.33 cycles\n",
        cycles / elapsed / 1e6, cycles / elapsed / 2e6, calls);
}

void boot(const char* name, const FirmwareSet& set, double multiplier)
{
    auto board = std::make_unique<MachineBoard>();
    board->cpuMultiplier = multiplier;
    board->reboot(set, 1, nullptr); // warm up
    const int boots = 20;
    const auto t0 = Clock::now();
    for (int i = 0; i < boots; ++i)
        board->reboot(set, 1, nullptr);
    const double each = secondsSince(t0) / boots;
    std::printf("boot, %s, %gx: %.2f ms host time (%.2f M cycles)\n", name, multiplier, each * 1e3,
                board->machineTime * 2.0);
}

void idleRun(const char* name, const FirmwareSet& set)
{
    auto board = std::make_unique<MachineBoard>();
    board->reboot(set, 1, nullptr);
    const uint64_t start = board->processor.cycles;
    const auto t0 = Clock::now();
    const int calls = 200000;
    for (int i = 0; i < calls; ++i)
        board->run(1333.33); // 32 samples at 48 kHz
    const double elapsed = secondsSince(t0);
    const double cycles = double(board->processor.cycles - start);
    std::printf("idle run, %s: %.1f M cycles/s, %.2f us per 32-sample run (%.0fx real time), idle %s\n", name,
                cycles / elapsed / 1e6, elapsed / calls * 1e6, (calls * 32.0 / 48000.0) / elapsed,
                board->isIdle() ? "yes" : "no");
}
} // namespace

int main()
{
    busyLoop();
    Images busy = busyIoLoop();
    Images halt = halted();
    boot("embedded WQ-5 set", embeddedFirmwareSet(1), 1);
    boot("embedded WQ-5 set", embeddedFirmwareSet(1), 4);
    boot("busy I/O loop", busy.set, 1);
    idleRun("embedded WQ-5 set", embeddedFirmwareSet(1));
    idleRun("busy I/O loop", busy.set);
    idleRun("halted core", halt.set);
    return 0;
}
