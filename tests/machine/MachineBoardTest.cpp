/*
 * Drives MachineBoard::run on boards booted with test firmware and checks processor cycles,
 * machineTime, cycleDebt and the queues the board serves at each slice start: panel presses, knob
 * nudges and deferred key releases. Each test builds its own board through boardWith and usually
 * reboots it first, so the cycles, time and debt left by the boot serve as the baseline for what
 * run adds. Further tests cover how notes fold onto keys, the active sensing byte and the clamped
 * clock multiplier. One test checks, with the replaced global allocator, that serving full queues
 * and running makes no heap allocation.
 */
#include "machine/MachineBoard.h"
#include "tests/machine/AllocationCounter.h"
#include "tests/machine/TestFirmware.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace
{
constexpr double slice = 0.001;  // 2000 cycles of machine time
constexpr double grain = 0.0011; // one slice plus rounding of the summed time

// Boots with no program RAM (nullptr), so the board has already run the boot's cycles when
// returned; tests read cycles and time after this call as their starting point.
std::unique_ptr<MachineBoard> bootedBoard(TestFirmware& firmware, int model = 1)
{
    auto board = boardWith(firmware);
    board->reboot(model, nullptr);
    return board;
}

TEST(MachineBoardRun, NonPositiveOrUnusableCountsDoNothing)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    const uint64_t cycles = board->processor.cycles;
    const double time = board->machineTime;
    // Zero, negatives, NaN and both infinities must all leave cycles and machineTime exactly
    // unchanged, so HUGE_VAL counts as unusable rather than as a very long run.
    for (double count : {0.0, -1.0, -5000.0, std::nan(""), -HUGE_VAL, HUGE_VAL})
    {
        board->run(count);
        EXPECT_EQ(board->processor.cycles, cycles) << count;
        EXPECT_EQ(board->machineTime, time) << count;
    }
}

TEST(MachineBoardRun, SlicesAndMachineTimeFollowTheNominalCycles)
{
    struct Case
    {
        const char* name;
        double cycles;
        double multiplier;
        // The least executed count is nominal times multiplier minus the boot's debt of 3: 5000 -
        // 3 = 4997, 20000 - 3 = 19997, 4000 - 3 = 3997, and for 41.7 the whole 41 minus 3 gives
        // 38.
        uint64_t minimum;
        // Expected advance of machineTime: the multiplied cycles over 2e6 per second, e.g. 5000 *
        // 4 / 2e6 = 0.01 and 2000 * 2 / 2e6 = 0.002.
        double time;
    };
    // The halted core idles in steps of 4 cycles; the boot's HLT (7) leaves a debt of 3.
    const Case cases[] = {
        {"5000 cycles at 1x run 2000, 2000 and 1000", 5000, 1, 4997, 0.0025},
        {"5000 cycles at 4x run 20000 in ten slices", 5000, 4, 19997, 0.01},
        {"2000 cycles at 2x", 2000, 2, 3997, 0.002},
        {"a fractional 41.7 runs at least 41 and advances the time by 41.7 cycles", 41.7, 1, 38, 41.7 / 2e6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestFirmware firmware = programs::halted();
        auto board = boardWith(firmware);
        // Set before the reboot, so the boot already runs at this multiplier and the baseline
        // below is taken on that clock.
        board->cpuMultiplier = c.multiplier;
        board->reboot(1, nullptr);
        const uint64_t cycles = board->processor.cycles;
        const double time = board->machineTime;
        // The boot leaves its own overshoot as debt, which this run pays off first; the check
        // below needs both the old and the new debt.
        const double debt = board->cycleDebt;
        board->run(c.cycles);
        // What the core ran past the end is carried: executed = nominal + new debt - old debt.
        EXPECT_NEAR(double(board->processor.cycles - cycles),
                    c.cycles * c.multiplier + board->cycleDebt - debt, 1e-6);
        EXPECT_GE(board->processor.cycles - cycles, c.minimum);
        // The halted core overshoots by less than one 4-cycle idle step, so the carried debt stays
        // in [0, 4).
        EXPECT_GE(board->cycleDebt, 0);
        EXPECT_LT(board->cycleDebt, 4);
        EXPECT_NEAR(board->machineTime - time, c.time, 1e-12);
    }
}

TEST(MachineBoardRun, QueuesAreServedAtEachSliceStart)
{
    // Ten slices of 2000 start 0.001 s apart; the last starts 0.009 s in.
    TestFirmware firmware = programs::halted();
    auto board = boardWith(firmware);
    board->cpuMultiplier = 4;
    board->reboot(1, nullptr);
    const double t = board->machineTime;
    board->pressKey(40);
    board->pressKey(50);
    // Due at 0.0085 s, before the last slice start at 0.009 s, so it fires within this run.
    board->deferredReleases.push_back({40, t + 0.0085});
    // Due at 0.0095 s, after the last slice start, so it stays queued even though the run's end
    // lies at 0.01 s: releases are only checked when a slice starts.
    board->deferredReleases.push_back({50, t + 0.0095});
    board->run(5000);
    EXPECT_EQ(board->keyCounts[MachineBoard::keyForNote(40)], 0);
    EXPECT_EQ(board->keyCounts[MachineBoard::keyForNote(50)], 1);
    ASSERT_EQ(board->deferredReleases.size(), 1u);
}

TEST(MachineBoardRun, OvershootIsCarriedSoExecutedCyclesKeepPaceWithSmallCalls)
{
    TestFirmware firmware = programs::busy(); // steps of 7 and 10
    auto board = bootedBoard(firmware);
    // Subtracting the boot's debt counts executed cycles from the nominal end of the boot, so
    // executed can be compared with the summed nominal counts.
    const uint64_t start = board->processor.cycles - uint64_t(std::llround(board->cycleDebt));
    double nominal = 0;
    for (int call = 0; call < 3000; ++call)
    {
        // Counts mix a fraction smaller than a slice, a fractional count and a whole one.
        const double count = call % 3 == 0 ? 41.7 : (call % 3 == 1 ? 1333.33 : 2500);
        board->run(count);
        nominal += count;
        const double executed = double(board->processor.cycles - start);
        // Executed cycles never fall behind the summed nominal counts and lead them by less than
        // 10, the longest busy step, so fractions are carried and not dropped.
        ASSERT_GE(executed, nominal - 1e-6) << "call " << call;
        ASSERT_LT(executed, nominal + 10) << "call " << call;
    }
}

TEST(MachineBoardRun, ThreeQueuedPressesHoldAndGapAndTheBoardIsIdleOnlyAfterTheLast)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    const double t0 = board->machineTime;
    // Row 1, column 4 (bit 4, 0x10, of switchMatrix[1]), held 0.045 s, condition 0.
    board->panelPresses.push_back({1, 4, 0.045, 0});
    board->panelPresses.push_back({2, 5, 0.045, 0});
    board->panelPresses.push_back({3, 6, 0.045, 0});
    // Queued presses alone keep the board busy before any run.
    EXPECT_FALSE(board->isIdle());

    struct Edge
    {
        double time;
        int row;
        bool closed;
    };
    std::vector<Edge> edges;
    uint8_t last[8] = {};
    double idleAt = -1;
    // 400 slices of 2000 cycles at 1x cover 0.4 s, well past the last edge near 0.225 s.
    for (int s = 0; s < 400; ++s)
    {
        // Taken before the run, so an edge is stamped with the start of the slice in which it was
        // seen.
        const double sliceStart = board->machineTime - t0;
        board->run(2000);
        for (int r = 0; r < 8; ++r)
            if (board->switchMatrix[r] != last[r])
            {
                edges.push_back({sliceStart, r, board->switchMatrix[r] != 0});
                last[r] = board->switchMatrix[r];
            }
        if (idleAt < 0 && board->isIdle()) idleAt = sliceStart;
    }
    ASSERT_EQ(edges.size(), 6u);
    // Each press closes, holds 0.045 s, then opens and leaves a 0.045 s gap before the next
    // closes, giving edges every 0.045 s from 0.
    const double expected[6] = {0.0, 0.045, 0.090, 0.135, 0.180, 0.225};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        // Edges come in pairs per row, 1, 1, 2, 2, 3, 3, closing on even edges and opening on odd
        // ones.
        EXPECT_EQ(edges[i].row, 1 + i / 2);
        EXPECT_EQ(edges[i].closed, i % 2 == 0);
        EXPECT_GE(edges[i].time, expected[i] - 1e-9);
        // Every step waits for a slice start, so lateness can add up: edge i may be up to i + 1
        // grains late, never early.
        EXPECT_LE(edges[i].time, expected[i] + (i + 1) * grain) << "each step waits for a slice start";
    }
    EXPECT_EQ(board->switchMatrix[1] | board->switchMatrix[2] | board->switchMatrix[3], 0);
    // The board turns idle in the slice of the last opening; no gap after the last release keeps
    // it busy.
    EXPECT_NEAR(idleAt, edges[5].time, 1e-9);
}

TEST(MachineBoardRun, PressesThatFailTheirConditionOrLieOutsideTheMatrixCostNoTime)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    // Conditions are checked against outputLatch: condition 1 needs the LED dark and condition 2
    // needs it lit.
    board->outputLatch[1] = 0x10;                    // LED (1,4) lit, (1,5) dark
    board->panelPresses.push_back({1, 4, 0.045, 1}); // only if dark: dropped
    board->panelPresses.push_back({1, 5, 0.045, 2}); // only if lit: dropped
    // Rows and columns must lie in 0..7; these four presses are dropped.
    board->panelPresses.push_back({8, 0, 0.045, 0});
    board->panelPresses.push_back({-1, 0, 0.045, 0});
    board->panelPresses.push_back({0, 8, 0.045, 0});
    board->panelPresses.push_back({0, -3, 0.045, 0});
    board->panelPresses.push_back({2, 3, 0.045, 0}); // starts in the same slice
    board->panelPresses.push_back({1, 4, 0.045, 2}); // waits for the next gap
    // Dropped presses take no slice, so (2,3) closes in this first slice while the last press
    // stays queued behind it.
    board->run(2000);
    // Column 3 of row 2 is bit 3, 0x08.
    EXPECT_EQ(board->switchMatrix[2], 0x08);
    EXPECT_EQ(board->switchMatrix[0] | board->switchMatrix[1], 0);
    EXPECT_EQ(board->heldRow, 2);
    EXPECT_EQ(board->heldColumn, 3);
    EXPECT_EQ(board->panelPresses.size(), 1u);
}

TEST(MachineBoardRun, OtherConditionsPressAlwaysAndAZeroHoldStillReleases)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    // Condition 7 is neither 1 nor 2, so the press goes ahead whatever the LEDs show.
    board->panelPresses.push_back({4, 4, 0.0, 7});
    board->run(2000);
    EXPECT_EQ(board->switchMatrix[4], 0x10);
    // Even a zero hold gets a release time, so the switch stays closed for one slice and opens in
    // the next.
    EXPECT_GT(board->heldReleaseTime, 0);
    board->run(2000);
    EXPECT_EQ(board->switchMatrix[4], 0);
    EXPECT_TRUE(board->isIdle());
}

TEST(MachineBoardRun, KnobNudgeFlipsBitThreeForNineTenthsAndStaysQueuedFor1_9Seconds)
{
    TestFirmware firmware = programs::halted();
    auto board = boardWith(firmware);
    board->pots[5] = 0x40;
    board->reboot(1, nullptr);
    // The boot loads each pot inverted into adcInputs: ~0x40 = 0xBF.
    ASSERT_EQ(board->adcInputs[5], 0xBF);
    board->knobNudges.push_back({40, -1}); // outside the inputs: dropped
    // Second field is the nudge's startTime; it stays negative until the nudge starts.
    board->knobNudges.push_back({5, -1});
    const double t0 = board->machineTime;
    struct Sample
    {
        double at;
        uint8_t input;
        bool idle;
    };
    std::vector<Sample> samples;
    // 2100 slices of 0.001 s run 2.1 s, past the 1.9 s the nudge stays queued.
    for (int s = 0; s < 2100; ++s)
    {
        board->run(2000);
        // at is the start of the slice just run: machineTime minus one slice.
        samples.push_back({board->machineTime - t0 - slice, board->adcInputs[5], board->isIdle()});
    }
    for (const Sample& s : samples)
    {
        SCOPED_TRACE(s.at);
        // Until 0.9 s the input reads 0xBF with bit 3 cleared, 0xB7; samples within a grain of
        // each boundary are skipped because the change waits for a slice start.
        if (s.at < 0.9 - grain)
        {
            EXPECT_EQ(s.input, 0xB7);
        }
        else if (s.at > 0.9 + grain && s.at < 1.9 - grain)
        {
            EXPECT_EQ(s.input, 0xBF);
        }
        // The board stays busy until 1.9 s, although the input is restored at 0.9 s.
        if (s.at < 1.9 - grain)
        {
            EXPECT_FALSE(s.idle);
        }
        if (s.at > 1.9 + grain)
        {
            EXPECT_TRUE(s.idle);
        }
    }
    EXPECT_TRUE(board->knobNudges.empty());
}

TEST(MachineBoardRun, NeitherNudgesNorPressesStartWhileASwitchIsHeld)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    board->panelPresses.push_back({0, 4, 0.045, 0});
    board->run(2000);
    // Queued after the press at (0,4) has closed.
    board->knobNudges.push_back({3, -1});
    const uint8_t before = board->adcInputs[3];
    board->run(2000 * 40); // 0.04 s: still held
    EXPECT_EQ(board->adcInputs[3], before);
    // A negative startTime shows the nudge has not started while the switch is held.
    EXPECT_LT(board->knobNudges.front().startTime, 0);
    // After 0.051 s in all, the 0.045 s hold is over, so the nudge starts and flips bit 3.
    board->run(2000 * 10);
    EXPECT_EQ(board->adcInputs[3], before ^ 0x08);
}

TEST(MachineBoardKeys, NotesFoldByOctavesOntoSixtyKeys)
{
    struct Case
    {
        int note;
        int key;
    };
    // Keys 1..60 cover notes 36..95; others fold by octaves: 35 + 12 → 12, 96 - 12 → 49, 127 - 36
    // → 56, -1 + 48 → 12.
    const Case cases[] = {{36, 1},  {24, 1},   {0, 1},   {35, 12}, {95, 60},
                          {96, 49}, {127, 56}, {60, 25}, {-1, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(MachineBoard::keyForNote(c.note), c.key) << c.note;
    // Folding must land in 1..60 even at the int extremes.
    for (int extreme : {INT_MIN, INT_MAX})
    {
        const int key = MachineBoard::keyForNote(extreme);
        EXPECT_TRUE(key >= 1 && key <= 60) << extreme;
    }

    // Made without a boot: pressKey and releaseKey only touch keyCounts and keyMatrix.
    auto board = std::make_unique<MachineBoard>();
    board->pressKey(24);
    board->pressKey(36);
    // Notes 24 and 36 both fold to key 1, so it has two holders.
    EXPECT_EQ(board->keyCounts[1], 2);
    // Key k sits in row (k - 1) & 7, bit (k - 1) >> 3: key 1 is bit 0 of row 0.
    EXPECT_EQ(board->keyMatrix[0], 0x01);
    board->releaseKey(36);
    EXPECT_EQ(board->keyMatrix[0], 0x01) << "one holder left";
    board->releaseKey(24);
    EXPECT_EQ(board->keyMatrix[0], 0x00);
    board->pressKey(95); // key 60: bit 7 of row 3
    EXPECT_EQ(board->keyMatrix[3], 0x80);
}

TEST(MachineBoardRun, DeferredReleasesFireInTimeAndLeaveUnheldKeysAlone)
{
    TestFirmware firmware = programs::halted();
    auto board = bootedBoard(firmware);
    const double t = board->machineTime;
    board->pressKey(40);
    board->pressKey(50);
    const int unheld = MachineBoard::keyForNote(70);
    // Closes the key for note 70 in the matrix directly, with its count left at 0.
    board->keyMatrix[(unheld - 1) & 7] |= uint8_t(1 << ((unheld - 1) >> 3)); // closed but not counted
    // Queued out of time order; each entry fires at the first slice start at or after its time,
    // wherever it stands, and the rest keep their order.
    board->deferredReleases.push_back({50, t + 0.0025});
    board->deferredReleases.push_back({40, t + 0.0005});
    board->deferredReleases.push_back({70, t + 0.0015});
    board->deferredReleases.push_back({40, t + 0.0035});
    board->run(2000);
    // The first slice starts at t, before every due time, so nothing fires.
    EXPECT_EQ(board->deferredReleases.size(), 4u);
    board->run(2000);
    // The slice starting at t + 0.001 fires only the release of 40 due at t + 0.0005.
    ASSERT_EQ(board->deferredReleases.size(), 3u);
    EXPECT_EQ(board->keyCounts[MachineBoard::keyForNote(40)], 0);
    board->run(2000);
    ASSERT_EQ(board->deferredReleases.size(), 2u);
    // The release of 70 fired at t + 0.002 but found a count of 0, so the matrix bit stays set.
    EXPECT_TRUE(board->keyMatrix[(unheld - 1) & 7] & (1 << ((unheld - 1) >> 3)))
        << "count 0: nothing touched";
    EXPECT_EQ(board->deferredReleases[0].note, 50);
    EXPECT_EQ(board->deferredReleases[1].note, 40);
    board->run(2000);
    EXPECT_EQ(board->keyCounts[MachineBoard::keyForNote(50)], 0);
    board->run(2000);
    // The second release of 40 fires while its count is already 0.
    EXPECT_TRUE(board->deferredReleases.empty());
    EXPECT_TRUE(board->isIdle()) << "deferred releases never keep a board busy";
}

TEST(MachineBoardRun, ActiveSensingEveryQuarterSecondOnWq5Only)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        TestFirmware firmware = programs::halted();
        auto board = bootedBoard(firmware, model);
        std::vector<double> insertions;
        // The ring's head moves once per inserted byte, and the byte at the old head is the one
        // inserted.
        int32_t head = board->rxHead;
        for (int s = 0; s < 2000; ++s)
        {
            // Insertions are stamped with the start of the slice in which they appeared.
            const double at = board->machineTime;
            board->run(2000);
            if (board->rxHead != head)
            {
                EXPECT_EQ(board->rxRing[head], 0xFE);
                insertions.push_back(at);
                head = board->rxHead;
            }
        }
        if (model == 0)
        {
            EXPECT_TRUE(insertions.empty());
            continue;
        }
        // 2000 slices span 2 s, room for at least seven insertions at 0.25 s apart on model 1.
        ASSERT_GE(insertions.size(), 7u);
        for (size_t i = 1; i < insertions.size(); ++i)
            EXPECT_NEAR(insertions[i] - insertions[i - 1], 0.25, grain);
    }
}

TEST(MachineBoardRun, TheFirmwareReceivesTheSensingByteThroughItsReceiveInterrupt)
{
    TestFirmware firmware;
    firmware
        .at(0x0000, {0x31, 0x00, 0x4F, 0xFB, 0xC3, 0x04, 0x00}) // LXI SP,4F00; EI; JMP 0004
        .at(0x0008, {0xDB, 0xB8, 0x32, 0x10, 0x41,              // IN B8; STA 4110
                     0x3A, 0x00, 0x41, 0x3C, 0x32, 0x00, 0x41,  // LDA 4100; INR A; STA 4100
                     0xFB, 0xC9});                              // EI; RET
    auto board = bootedBoard(firmware);
    // The interrupt handler increments 0x4100 once per received byte.
    const uint8_t afterBoot = board->ram[0x4100];
    EXPECT_GE(afterBoot, 4); // 1.2 s of boot
    EXPECT_EQ(board->ram[0x4110], 0xFE);
    board->run(2000000); // one second
    // About four bytes a second, one per 0.25 s of sensing.
    EXPECT_NEAR(board->ram[0x4100] - afterBoot, 4, 1);
    // The handler reads each byte through port B8, so the ring is emptied as fast as it fills.
    EXPECT_EQ(board->rxHead, board->rxTail) << "nothing piles up in the ring";
}

TEST(MachineBoardRun, ServingTheQueuesAndRunningAllocateNothing)
{
    TestFirmware firmware = programs::busy();
    auto board = bootedBoard(firmware);
    // Five presses with conditions 0, 1 and 2.
    for (int i = 0; i < 5; ++i)
        board->panelPresses.push_back({i, 4, 0.045, i % 3});
    board->knobNudges.push_back({2, -1});
    for (int i = 0; i < 60; ++i)
    {
        board->pressKey(40 + i);
        // Sixty held keys, each released from 0 to 59 ms ahead; the queues are filled before the
        // count is read, so their growth is not counted.
        board->deferredReleases.push_back({40 + i, board->machineTime + 0.001 * i});
    }
    const long before = allocationCount();
    // 3000 calls of 1333.33 run about 2 s, long enough to drain every queue, including the nudge
    // queued for 1.9 s.
    for (int i = 0; i < 3000; ++i)
        board->run(1333.33);
    EXPECT_EQ(allocationCount(), before);
    EXPECT_TRUE(board->isIdle());
    EXPECT_TRUE(board->deferredReleases.empty());
}

TEST(MachineBoardRun, ClockMultiplierIsOnlyEverOneTwoOrFour)
{
    struct Case
    {
        double given;
        double used;
    };
    // Values outside 1, 2 and 4 are replaced: 3 and 8 become 4, 1.7 becomes 2, and zero,
    // negatives, 0.5 and NaN become 1.
    const Case cases[] = {{1, 1},   {2, 2}, {4, 4}, {0, 1},   {-2, 1},
                          {0.5, 1}, {3, 4}, {8, 4}, {1.7, 2}, {std::nan(""), 1}};
    for (const Case& c : cases)
    {
        TestFirmware firmware = programs::halted();
        auto board = bootedBoard(firmware);
        board->cpuMultiplier = c.given;
        const uint64_t cycles = board->processor.cycles;
        board->run(2000);
        // run writes the value it used back into cpuMultiplier.
        EXPECT_EQ(board->cpuMultiplier, c.used) << c.given;
        EXPECT_EQ(board->processor.cycles - cycles, uint64_t(2000 * c.used)) << c.given;
    }
}
} // namespace
