/*
 * Checks MachineSnapshot::of and MachineBoard::loadSnapshot: the blob's fixed little-endian layout
 * of 6687 bytes, round trips between boards, refusal of short or mismatched blobs with no change
 * to the board, and how a load normalises stored flags and out-of-range fields. Snapshots mostly
 * come from booted boards scrambled by scrambleSnapshotState with fixed seeds, so each field holds
 * a varied value, and are loaded into a second freshly booted board. Offsets are literal numbers
 * that follow the field table snapshotFields. Further tests show what a load resets (keys, panel,
 * queues, time) and what it keeps from the board it lands on.
 */
#include "machine/MachineSnapshot.h"

#include "machine/I8080Step.h"
#include "machine/MachineBoard.h"
#include "tests/machine/SnapshotState.h"
#include "tests/machine/TestFirmware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

std::unique_ptr<MachineBoard> bootedBoard(TestFirmware& firmware, int model = 1)
{
    auto board = boardWith(firmware);
    board->reboot(model, nullptr);
    return board;
}

// The seed fixes the scramble, so each seed gives the same snapshot on each run.
Bytes scrambledSnapshot(TestFirmware& firmware, unsigned seed)
{
    auto board = bootedBoard(firmware);
    std::mt19937 rng(seed);
    scrambleSnapshotState(*board, rng);
    return MachineSnapshot::of(*board);
}

uint16_t le16(const Bytes& s, size_t at)
{
    return uint16_t(s[at] | (s[at + 1] << 8));
}
// Built from two 16-bit reads, low word first.
uint32_t le32(const Bytes& s, size_t at)
{
    return le16(s, at) | (uint32_t(le16(s, at + 2)) << 16);
}

TEST(MachineSnapshot, FieldsStandAtTheirOffsetsLittleEndian)
{
    TestFirmware firmware = programs::halted();
    // Booted as model 0, so byte 4 reads 0.
    auto board = bootedBoard(firmware, 0);
    board->ram[0x4000] = 0xA1;
    board->ram[0x4FFF] = 0xA2;
    board->ram[0x9000] = 0xA3;
    board->ram[0x97FF] = 0xA4;
    board->ram[0x9800] = 0xA5; // outside the snapshot
    board->processor.A = 0x11;
    board->processor.L = 0x17;
    board->processor.S = 1;
    board->processor.CY = 1;
    board->processor.halted = true;
    board->processor.eiDelay = 0x102;
    board->processor.pc = 0xBEEF;
    board->processor.sp = 0x4F80;
    SystemTimerCounter& t2 = board->systemTimer.counters[2];
    t2.reload = 0x1234;
    t2.count = 0x5678;
    t2.mode = 3;
    t2.rwMode = 2;
    t2.writeLowNext = false;
    t2.heldLow = 0x9A;
    t2.latched = true;
    t2.latchValue = 0xCDEF;
    t2.readLowNext = false;
    t2.counting = true;
    t2.output = true;
    t2.reloadPending = true;
    board->systemTimer.prescalerFraction = 0.375;
    VoiceRegisters& v3 = board->voiceRegisters[3];
    v3.cv[7] = 0x0FED;
    v3.count[2] = 0x2468;
    v3.mode[1] = 6;
    v3.byteToggle[2] = 1;
    v3.rwMode[0] = 2;
    v3.heldLow[2] = 0x77;
    v3.writeCount[2] = -2;
    v3.written[1] = true;
    board->outputLatch[7] = 0x81;
    board->dcoModeLatch = 0x42;
    board->globalCv = 0x1357;
    board->dacLatch = 0x2468;
    board->usartCommand = 0x37;
    board->usartModeSet = true;
    board->pots[31] = 0x99;

    const Bytes s = MachineSnapshot::of(*board);
    ASSERT_EQ(s.size(), 6687u);
    EXPECT_EQ(le32(s, 0), 0x57513130u) << "'WQ10' little endian";
    EXPECT_EQ(s[4], 0);
    // Work RAM 0x4000..0x4FFF fills bytes 5..4100, then program RAM 0x9000..0x97FF fills
    // 4101..6148.
    EXPECT_EQ(s[5], 0xA1);
    EXPECT_EQ(s[4100], 0xA2);
    EXPECT_EQ(s[4101], 0xA3);
    EXPECT_EQ(s[6148], 0xA4);
    EXPECT_EQ(s[6149], 0x11);
    EXPECT_EQ(s[6155], 0x17);
    // Five flag bytes, S first and CY last.
    EXPECT_EQ((Bytes{s.begin() + 6156, s.begin() + 6161}), (Bytes{1, 0, 0, 0, 1}));
    // Interrupt enable is 0 as left by the boot; halted is 1.
    EXPECT_EQ(s[6161], 0);
    EXPECT_EQ(s[6162], 1);
    EXPECT_EQ(s[6163], 0x02) << "eiDelay's low 8 bits";
    EXPECT_EQ(le16(s, 6164), 0xBEEF);
    EXPECT_EQ(le16(s, 6166), 0x4F80);
    // Three 16-byte counter records start at 6168; counter 2 is the third.
    const size_t t = 6168 + 32;
    // reload and count are little-endian words at 0 and 2, mode and rwMode at 4 and 5, heldLow at
    // 7 and latchValue at 10.
    EXPECT_EQ((Bytes{s.begin() + t, s.begin() + t + 16}),
              (Bytes{0x34, 0x12, 0x78, 0x56, 3, 2, 0, 0x9A, 1, 0, 0xEF, 0xCD, 0, 1, 1, 1}));
    double fraction;
    // The fraction is stored as the raw 8 bytes of the double.
    std::memcpy(&fraction, &s[6216], 8);
    EXPECT_EQ(fraction, 0.375);
    // Eight voice blocks of 52 bytes follow at 6224; block 3 starts 156 bytes in.
    const size_t v = 6224 + 3 * 52;
    // cv words start at the block's byte 0, so cv[7] is at 14; count words start at 16, so
    // count[2] is at 20.
    EXPECT_EQ(le16(s, v + 14), 0x0FED);
    EXPECT_EQ(le16(s, v + 20), 0x2468);
    EXPECT_EQ(s[v + 23], 6);
    EXPECT_EQ(s[v + 27], 1);
    EXPECT_EQ(s[v + 28], 2);
    EXPECT_EQ(s[v + 33], 0x77);
    EXPECT_EQ(le16(s, v + 34), 0) << "reserved";
    // writeCount is a 32-bit field starting at 36, so -2 reads 0xFFFFFFFE.
    EXPECT_EQ(le32(s, v + 44), 0xFFFFFFFEu);
    // Bytes 48..50 hold written, followed by a zero byte.
    EXPECT_EQ((Bytes{s.begin() + v + 48, s.begin() + v + 52}), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(s[6647], 0x81);
    EXPECT_EQ(s[6648], 0x42);
    EXPECT_EQ(le16(s, 6649), 0x1357);
    EXPECT_EQ(le16(s, 6651), 0x2468);
    EXPECT_EQ(s[6653], 0x37);
    EXPECT_EQ(s[6654], 1);
    // Pot 31 is the last byte, 6686, of a 6687-byte blob.
    EXPECT_EQ(s[6686], 0x99);
}

TEST(MachineSnapshot, RoundTripRestoresEveryField)
{
    TestFirmware firmware = programs::halted();
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(seed);
        const Bytes first = scrambledSnapshot(firmware, seed);
        // Booted on the other model, so the load must switch the model.
        auto other = bootedBoard(firmware, first[4] == 1 ? 0 : 1); // starts on the other model
        // Fields outside the snapshot get values a boot would not give, to show the load keeps
        // them.
        other->cpuMultiplier = 2;
        other->programSlot = true;
        other->keyPressTimes[5] = 0.5;
        ASSERT_TRUE(other->loadSnapshot(first.data(), first.size()));
        EXPECT_EQ(MachineSnapshot::of(*other), first);
        EXPECT_EQ(other->model, first[4]);
        EXPECT_EQ(other->processor.pc, le16(first, 6164));
        // Not in the snapshot, kept from before.
        EXPECT_EQ(other->cpuMultiplier, 2);
        EXPECT_TRUE(other->programSlot);
        EXPECT_EQ(other->keyPressTimes[5], 0.5);
        EXPECT_TRUE(other->booted);
    }
}

TEST(MachineSnapshot, ALoadLeavesThePotsOnTheAdcAndTheKeysAndPanelAtRest)
{
    TestFirmware firmware = programs::halted();
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        auto source = bootedBoard(firmware, model);
        for (int i = 0; i < 32; ++i)
            source->pots[i] = uint8_t(i * 5 + 1);
        const Bytes s = MachineSnapshot::of(*source);

        // The target runs the other model and has a held key, a press in progress, another queued
        // and a deferred release, all of which the load must clear.
        auto board = bootedBoard(firmware, 1 - model);
        board->pressKey(60);
        board->panelPresses.push_back({1, 4, 0.045, 0});
        board->run(2000);
        board->panelPresses.push_back({1, 5, 0.045, 0});
        board->deferredReleases.push_back({60, 100});
        ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
        for (int i = 0; i < 32; ++i)
        {
            if (i == 24 || i == 25) continue;
            // As after a boot, each loaded pot appears inverted, except inputs 24 and 25.
            EXPECT_EQ(board->adcInputs[i], uint8_t(~(i * 5 + 1))) << i;
        }
        EXPECT_EQ(board->adcInputs[24], 0x80);
        // Input 24 is fixed at 0x80; input 25 is 0x80 on model 1 and 0xFF on model 0.
        EXPECT_EQ(board->adcInputs[25], model == 1 ? 0x80 : 0xFF);
        for (uint8_t row : board->keyMatrix)
            EXPECT_EQ(row, 0);
        for (int k = 0; k <= 64; ++k)
            EXPECT_EQ(board->keyCounts[k], 0);
        for (uint8_t row : board->switchMatrix)
            EXPECT_EQ(row, 0);
        EXPECT_TRUE(board->panelPresses.empty());
        EXPECT_TRUE(board->deferredReleases.empty());
        EXPECT_EQ(board->heldReleaseTime, 0);
        EXPECT_TRUE(board->isIdle());
        // A load leaves machineTime at 1.2 s whatever time the board had reached.
        EXPECT_NEAR(board->machineTime, 1.2, 1e-9);
    }
}

TEST(MachineSnapshot, RefusedBlobsChangeNothing)
{
    TestFirmware firmware = programs::halted();
    const Bytes valid = scrambledSnapshot(firmware, 9);
    struct Case
    {
        const char* name;
        Bytes blob;
    };
    Bytes wrongMagic = valid;
    wrongMagic[0] = 'W';
    wrongMagic[1] = 'Q';
    wrongMagic[2] = '1';
    wrongMagic[3] = '0';
    Bytes flippedMagic = valid;
    // One flipped bit of the stored magic is enough for a refusal.
    flippedMagic[2] ^= 0x01;
    const std::vector<Case> cases = {
        {"empty", {}},
        {"3 bytes", Bytes(valid.begin(), valid.begin() + 3)},
        {"the magic alone", Bytes(valid.begin(), valid.begin() + 4)},
        {"magic and model byte", Bytes(valid.begin(), valid.begin() + 5)},
        {"cut inside the work RAM", Bytes(valid.begin(), valid.begin() + 3000)},
        {"one byte short", Bytes(valid.begin(), valid.end() - 1)},
        {"the magic in the wrong byte order", wrongMagic},
        {"one bit off in the magic", flippedMagic},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto board = bootedBoard(firmware);
        board->ram[0x9000] = 0x42;
        // A press in progress before the load attempt lets the test show a refusal leaves it
        // going.
        board->panelPresses.push_back({1, 4, 0.045, 0});
        board->run(3000);
        const Bytes before = MachineSnapshot::of(*board);
        const double time = board->machineTime;
        const uint64_t cycles = board->processor.cycles;
        EXPECT_FALSE(board->loadSnapshot(c.blob.data(), c.blob.size()));
        EXPECT_EQ(MachineSnapshot::of(*board), before);
        EXPECT_EQ(board->machineTime, time);
        EXPECT_EQ(board->processor.cycles, cycles);
        EXPECT_EQ(board->switchMatrix[1], 0x10) << "the press in progress goes on";
        EXPECT_EQ(board->ram[0x9000], 0x42);
    }
    auto board = bootedBoard(firmware);
    // A null pointer is refused even with a full length.
    EXPECT_FALSE(board->loadSnapshot(nullptr, 6687));
}

TEST(MachineSnapshot, BytesAfterTheSnapshotAreIgnored)
{
    TestFirmware firmware = programs::halted();
    const Bytes valid = scrambledSnapshot(firmware, 11);
    Bytes longer = valid;
    // Pads with 13 extra bytes of 0xEE.
    longer.resize(6700, 0xEE);
    auto board = bootedBoard(firmware);
    ASSERT_TRUE(board->loadSnapshot(longer.data(), longer.size()));
    EXPECT_EQ(MachineSnapshot::of(*board), valid);
}

TEST(MachineSnapshot, StoredFlagBytesBecomeCleanBooleans)
{
    TestFirmware firmware = programs::halted();
    Bytes s = scrambledSnapshot(firmware, 12);
    // Flag bytes hold 2 rather than 1; a load turns any nonzero value into true, so the next
    // snapshot stores 1.
    for (size_t at = 6156; at <= 6162; ++at)
        s[at] = 0x02;
    s[6654] = 0x80;
    for (int n = 0; n < 3; ++n)
        for (size_t field : {6u, 8u, 12u, 13u, 14u, 15u})
            s[6168 + 16 * n + field] = 0xFE;
    for (int v = 0; v < 8; ++v)
        for (int n = 0; n < 3; ++n)
        {
            // byteToggle at 25..27 of each voice block, written at 48..50.
            s[6224 + 52 * v + 25 + n] = 0x10; // byteToggle
            s[6224 + 52 * v + 48 + n] = 0x03; // written
        }
    auto board = bootedBoard(firmware);
    ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
    const I8080& cpu = board->processor;
    for (uint8_t f : {cpu.S, cpu.Z, cpu.AC, cpu.P, cpu.CY})
        EXPECT_EQ(f, 1);
    EXPECT_TRUE(cpu.interruptEnable);
    EXPECT_TRUE(cpu.halted);
    const Bytes again = MachineSnapshot::of(*board);
    for (size_t at = 6156; at <= 6162; ++at)
        EXPECT_EQ(again[at], 1) << at;
    EXPECT_EQ(again[6654], 1);
    for (int n = 0; n < 3; ++n)
        for (size_t field : {6u, 8u, 12u, 13u, 14u, 15u})
            EXPECT_EQ(again[6168 + 16 * n + field], 1);
    for (int v = 0; v < 8; ++v)
        for (int n = 0; n < 3; ++n)
        {
            EXPECT_EQ(again[6224 + 52 * v + 25 + n], 1);
            EXPECT_EQ(again[6224 + 52 * v + 48 + n], 1);
        }
}

TEST(MachineSnapshot, AStoredEiDelayKeepsInterruptsOffForThatManySteps)
{
    TestFirmware firmware = programs::halted();
    firmware.at(0x0008, {0x76}); // RST 1 lands on a HLT
    Bytes s = scrambledSnapshot(firmware, 13);
    std::memset(&s[5], 0x00, 4096); // work RAM: NOPs
    s[6161] = 1;                    // interrupts enabled
    s[6162] = 0;                    // running
    // An EI delay of 5 holds the requested interrupt off for five steps.
    s[6163] = 5;
    s[6164] = 0x00;
    s[6165] = 0x40; // pc 0x4000
    s[6166] = 0x00;
    s[6167] = 0x4F; // sp 0x4F00
    auto board = bootedBoard(firmware);
    ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
    board->rxReady = true; // RST 1 requested
    for (int step = 1; step <= 5; ++step)
    {
        i8080Step(board->processor, *board);
        // Each NOP advances pc by one while the interrupt waits.
        EXPECT_EQ(board->processor.pc, 0x4000 + step) << "step " << step;
    }
    i8080Step(board->processor, *board);
    // On the sixth step RST 1 is taken and the HLT at 0x0008 runs, leaving pc at 0x0009.
    EXPECT_EQ(board->processor.pc, 0x0009) << "accepted at the sixth step, then the HLT";
    // The return address 0x4005 is pushed just below sp 0x4F00.
    EXPECT_EQ(board->ram[0x4EFE] | (board->ram[0x4EFF] << 8), 0x4005);
}

TEST(MachineSnapshot, AModelByteOtherThanOneLoadsAsWq3AndIsStoredSo)
{
    TestFirmware firmware = programs::halted();
    for (uint8_t stored : {0x00, 0x02, 0x05, 0x7F, 0xFF})
    {
        SCOPED_TRACE(int(stored));
        Bytes s = scrambledSnapshot(firmware, 14);
        // Each value other than 1 loads as model 0, strap 0xFF, and is stored back as 0.
        s[4] = stored;
        auto board = bootedBoard(firmware, 1);
        ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
        EXPECT_EQ(board->model, 0);
        EXPECT_EQ(board->adcInputs[25], 0xFF);
        EXPECT_EQ(MachineSnapshot::of(*board)[4], 0);
    }
}

TEST(MachineSnapshot, AnUnusablePrescalerFractionRestartsAtZeroAndTheTimerRuns)
{
    TestFirmware firmware = programs::halted();
    // NaN, infinities and values outside [0, 1) load as 0; -0.0 passes the range check and 0.75 is
    // kept.
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e300,
                            1.0,
                            -0.25,
                            -0.0,
                            0.75};
    for (double fraction : cases)
    {
        SCOPED_TRACE(fraction);
        auto source = bootedBoard(firmware);
        // A halted core with interrupts off leaves the timer as the only thing changing.
        source->processor.halted = true;
        source->processor.interruptEnable = false;
        SystemTimerCounter& c1 = source->systemTimer.counters[1];
        // Counter 1 counts down from 1000 in mode 2.
        c1.mode = 2;
        c1.reload = 1000;
        c1.count = 1000;
        c1.counting = true;
        Bytes s = MachineSnapshot::of(*source);
        std::memcpy(&s[6216], &fraction, 8);
        auto board = bootedBoard(firmware);
        ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
        const double loaded = board->systemTimer.prescalerFraction;
        EXPECT_TRUE(loaded >= 0 && loaded < 1);
        if (fraction == 0.75)
        {
            EXPECT_EQ(loaded, 0.75);
        }
        // At 32 cycles per pulse, 100 pulses take the count from 1000 to 900 whether the fraction
        // was kept or reset, so the timer runs after every load.
        board->run(3200); // 100 prescaler pulses
        EXPECT_EQ(board->systemTimer.counters[1].count, 900);
    }
}

// One region of the blob: name, byte offset and length.
struct Field
{
    const char* name;
    size_t offset;
    size_t size;
};

// Covers every byte after the 4-byte magic with no gaps: 4 + 1 = 5, ..., 6655 + 32 = 6687.
const Field snapshotFields[] = {
    {"model", 4, 1},
    {"work RAM", 5, 4096},
    {"program RAM", 4101, 2048},
    {"registers", 6149, 7},
    {"flags", 6156, 5},
    {"interrupt enable", 6161, 1},
    {"halted", 6162, 1},
    {"EI delay", 6163, 1},
    {"pc", 6164, 2},
    {"sp", 6166, 2},
    {"timer counter 0", 6168, 16},
    {"timer counter 1", 6184, 16},
    {"timer counter 2", 6200, 16},
    {"prescaler fraction", 6216, 8},
    {"voice registers", 6224, 416},
    {"output latch", 6640, 8},
    {"DCO mode latch", 6648, 1},
    {"global CV", 6649, 2},
    {"DAC latch", 6651, 2},
    {"USART command", 6653, 1},
    {"USART mode set", 6654, 1},
    {"pots", 6655, 32},
};

TEST(MachineSnapshot, GarbageInAnyFieldLeavesAWorkingBoard)
{
    TestFirmware firmware = programs::busy();
    firmware.at(0x0038,
                {0xDB, 0xB0, 0xDB, 0xB9, 0xDB, 0xB8, 0xFB, 0xC3, 0x38, 0x00}); // RST 7: poll, EI, loop
    const Bytes valid = scrambledSnapshot(firmware, 21);
    for (const Field& field : snapshotFields)
        for (uint8_t fill : {0xFF, 0x80, 0x7F, 0x02})
        {
            SCOPED_TRACE(testing::Message() << field.name << " filled with " << int(fill));
            Bytes s = valid;
            std::memset(&s[field.offset], fill, field.size);
            auto board = bootedBoard(firmware);
            ASSERT_TRUE(board->loadSnapshot(s.data(), s.size()));
            // Whatever a field holds, the load clamps the model, prescaler fraction, timer modes
            // and voice modes into the ranges below.
            EXPECT_TRUE(board->model == 0 || board->model == 1);
            const double fraction = board->systemTimer.prescalerFraction;
            EXPECT_TRUE(fraction >= 0 && fraction < 1);
            for (const SystemTimerCounter& c : board->systemTimer.counters)
            {
                EXPECT_LE(c.mode, 5);
                EXPECT_TRUE(c.rwMode >= 1 && c.rwMode <= 3);
            }
            for (const VoiceRegisters& v : board->voiceRegisters)
                for (int n = 0; n < 3; ++n)
                {
                    EXPECT_LE(v.mode[n], 7);
                    EXPECT_LE(v.byteToggle[n], 1);
                    EXPECT_TRUE(v.rwMode[n] >= 1 && v.rwMode[n] <= 3);
                }
            const uint64_t cycles = board->processor.cycles;
            board->run(200000);
            // At least 199000 of 200000 cycles must execute, so no loaded state stalls the core.
            EXPECT_GE(board->processor.cycles - cycles, 199000u);

            // What was loaded writes back as a snapshot that loads to itself.
            const Bytes cleaned = MachineSnapshot::of(*board);
            auto copy = bootedBoard(firmware);
            ASSERT_TRUE(copy->loadSnapshot(cleaned.data(), cleaned.size()));
            EXPECT_EQ(MachineSnapshot::of(*copy), cleaned);

            // And a reboot brings the board back to a plain boot.
            board->reboot(1, nullptr);
            EXPECT_TRUE(board->booted);
            EXPECT_TRUE(board->isIdle());
            EXPECT_NEAR(board->machineTime, 1.2, 1e-9);
        }
}
} // namespace
