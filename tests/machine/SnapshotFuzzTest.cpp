#include "machine/MachineBoard.h"
#include "machine/MachineSnapshot.h"
#include "tests/machine/SnapshotState.h"
#include "tests/machine/TestFirmware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Firmware that keeps the board's I/O busy wherever a damaged state sends the core:
// empty ROM is RST 7, whose entry polls the timers and the USART and loops.
TestFirmware pollingFirmware()
{
    TestFirmware f;
    f.at(0x0000, {0x31, 0x00, 0x4F, 0xFF})    // LXI SP,4F00; RST 7
        .at(0x0008, {0xDB, 0xB8, 0xFB, 0xC9}) // RST 1: IN B8; EI; RET
        .at(0x0038, {0xDB, 0xB0, 0xDB, 0xB1, 0xDB, 0xB9, 0xD3, 0x54,
                     0x3E, 0x74, 0xD3, 0xB3, // IN B0, B1, B9; OUT 54; MVI A,74; OUT B3
                     0xDB, 0x51, 0xD3, 0x62, 0xFB, 0xC3, 0x38, 0x00}); // IN 51; OUT 62; EI; JMP 0038
    return f;
}

void expectSane(const MachineBoard& board)
{
    ASSERT_TRUE(board.model == 0 || board.model == 1);
    ASSERT_TRUE(board.cpuMultiplier == 1 || board.cpuMultiplier == 2 || board.cpuMultiplier == 4);
    const double fraction = board.systemTimer.prescalerFraction;
    ASSERT_TRUE(fraction >= 0 && fraction < 1);
    ASSERT_TRUE(board.rxHead >= 0 && board.rxHead < WQMachine::ringSize);
    ASSERT_TRUE(board.rxTail >= 0 && board.rxTail < WQMachine::ringSize);
    ASSERT_LE(board.adcSelect, 31);
    for (const SystemTimerCounter& c : board.systemTimer.counters)
        ASSERT_LE(c.mode, 5);
    ASSERT_TRUE(std::isfinite(board.machineTime));
}

TEST(MachineSnapshotFuzz, ThousandsOfMutatedSnapshotsLoadAndRun)
{
    TestFirmware firmware = pollingFirmware();
    auto source = boardWith(firmware);
    source->reboot(1, nullptr);
    std::mt19937 rng(20261215);
    scrambleSnapshotState(*source, rng);
    const Bytes base = MachineSnapshot::of(*source);

    auto board = boardWith(firmware);
    board->reboot(1, nullptr);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        SCOPED_TRACE(round);
        Bytes s = base;
        const unsigned kind = rng() % 8;
        const int flips = 1 + int(rng() % 48);
        for (int i = 0; i < flips; ++i)
        {
            // Mostly the small state after the RAM, where each byte means something.
            const size_t at = rng() % 4 == 0 ? 4 + rng() % (s.size() - 4) : 6149 + rng() % (s.size() - 6149);
            s[at] = kind == 0 ? uint8_t(s[at] ^ (1u << (rng() % 8))) : uint8_t(rng());
        }
        if (kind == 1) s.resize(rng() % s.size());
        if (kind == 2) s.resize(s.size() + rng() % 64, uint8_t(rng()));
        if (kind == 3 && !s.empty()) s[rng() % 4] ^= uint8_t(1 + rng() % 255);
        if (kind == 4)
        {
            const double odd[] = {NAN, INFINITY, -1e308, 1.0, 7.5, -0.0, 0.999999999};
            std::memcpy(&s[6216], &odd[rng() % 7], 8);
        }
        if (board->loadSnapshot(s.data(), s.size())) ++loaded;

        // Presses and nudges a damaged host state or a careless caller might queue.
        board->panelPresses.push_back(
            {int32_t(rng() % 12) - 2, int32_t(rng() % 12) - 2, 0.045, int32_t(rng() % 4)});
        board->knobNudges.push_back({int32_t(rng() % 40) - 4, -1});
        board->deferredReleases.push_back({int32_t(rng() % 300) - 100, board->machineTime + 0.01});
        board->cpuMultiplier = double(int(rng() % 6)) - 1;
        board->run(20000);
        expectSane(*board);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(loaded, 1000);

    board->reboot(1, nullptr);
    EXPECT_TRUE(board->booted);
    board->run(2000000 * 3);
    EXPECT_TRUE(board->isIdle()) << "the queues drain once nothing new arrives";
}
} // namespace
