// Boot, the start-up hold, the options word, the watchdog and the warm start,
// on the real images.
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
bool inHold(const FirmwareRig& rig) { return rig.board->processor.pc >= 0xD6E0 && rig.board->processor.pc <= 0xD6F0; }

void expectPowerOnState(const FirmwareRig& rig)
{
    EXPECT_TRUE(rig.led(7, 5)) << "recall mode";
    EXPECT_TRUE(rig.led(4, 4)) << "bank A";
    EXPECT_TRUE(rig.led(5, 4)) << "first digit 1";
    EXPECT_TRUE(rig.led(1, 4)) << "second digit 1";
    EXPECT_FALSE(rig.led(7, 4)) << "PANEL";
    for (int c : {5, 6, 7}) EXPECT_FALSE(rig.led(4, c));
    if (rig.model == 0)
    {
        EXPECT_TRUE(rig.led(3, 2));
        EXPECT_TRUE(rig.led(7, 2));
        EXPECT_FALSE(rig.led(3, 3));
        EXPECT_FALSE(rig.led(7, 0));
        EXPECT_FALSE(rig.led(7, 1));
    }
}
} // namespace

class FirmwareBoot : public ::testing::TestWithParam<int>
{
};

TEST_P(FirmwareBoot, PowerOnProgramA11AndProgramRamUntouched)
{
    const int model = GetParam();
    std::vector<uint8_t> kept(2048);
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = uint8_t(i * 37 + 11);
    FirmwareRig rig(model);
    rig.board->reboot(model, kept.data());
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(rig.board->ram[0x9000 + i], kept[i]) << i;
    for (int a = 0x9800; a < 0xA000; ++a) ASSERT_EQ(rig.board->ram[a], 0) << "firmware state in 0x9800+";
    expectPowerOnState(rig);

    // The working copy is RAM slot 0 as called: zero bytes cleared, nothing else changed.
    const int size = rig.recordSize();
    const uint8_t* mask5 = (const uint8_t*)"\xFF\xFF\xFF\xFF\x3F\xC0\xFF\xC0\x00";
    for (int i = 0; i < size; ++i)
    {
        uint8_t want = kept[i];
        if (model == 1 && i < 9) want &= mask5[i];
        if (model == 0 && (i == 1 || i == 8 || (i >= 23 && i <= 26))) want = 0;
        if (model == 0 && i == 21) want &= 0x3F;
        EXPECT_EQ(rig.board->ram[rig.workingCopy() + i], want) << "byte " << i;
    }
}

TEST_P(FirmwareBoot, BankAFromRomWhenNothingKept)
{
    FirmwareRig rig(GetParam());
    for (int i = 0; i < 64 * rig.recordSize(); ++i)
        ASSERT_EQ(rig.board->ram[0x9000 + i], rig.board->rom[0xC000 + i]) << i;
    expectPowerOnState(rig);
    for (int i = 0; i < rig.recordSize(); ++i)
        EXPECT_EQ(rig.board->ram[rig.workingCopy() + i], rig.board->rom[0xC000 + i] & (rig.model == 1 && i == 4 ? 0x3F : 0xFF));
    EXPECT_EQ(rig.word(FirmwareRig::lateCount), 0) << "the late-pass count starts at 0 and stays there idle";
    rig.runMs(500);
    EXPECT_EQ(rig.word(FirmwareRig::lateCount), 0);
}

TEST_P(FirmwareBoot, OptionsWordNeverWritten)
{
    if (GetParam() == 0) GTEST_SKIP() << "WQ-3 has no options word: its page 0x4600 is the firmware's";
    FirmwareRig rig(GetParam());
    rig.runMs(500);
    EXPECT_EQ(rig.word(0x461A), 0x4001) << "exactly what the reboot ORed in";
}

INSTANTIATE_TEST_SUITE_P(Sets, FirmwareBoot, ::testing::Values(1, 0), [](const auto& info) {
    return std::string(info.param == 1 ? "WQ5" : "WQ3");
});

// From reset: WQ-5 sits in the hold from well before 1.7 M cycles, until (7,0)
// has closed and opened; then it reaches the power-on state. WQ-3 never holds.
TEST(FirmwareStartUp, Wq5HoldsUntilContinueWq3DoesNot)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        FirmwareRig rig(model);
        for (int a = 0x4000; a < 0x5000; ++a) rig.board->ram[a] = 0; // as a reboot leaves it
        rig.board->processor.pc = 0;
        rig.board->processor.interruptEnable = false;
        bool held = false;
        for (int step = 0; step < 34; ++step) // 1.7 M cycles in steps of 50,000
        {
            rig.board->run(50000);
            if (model == 1 && step >= 2)
            {
                EXPECT_TRUE(inHold(rig)) << "at " << (step + 1) * 50000;
            }
            held |= inHold(rig);
        }
        EXPECT_EQ(held, model == 1);
        if (model == 1)
        {
            rig.board->switchMatrix[7] = 0x01;
            rig.board->run(40000); // 20 ms closed is enough
            EXPECT_TRUE(inHold(rig));
            rig.board->switchMatrix[7] = 0x00;
            rig.board->run(1000000);
            EXPECT_FALSE(inHold(rig));
        }
        expectPowerOnState(rig);
    }
}

// Active sensing: with bit 14 set, silence on the line for over 300 ms releases
// every voice once; held keys count as played until they open and close again.
TEST(FirmwareWatchdog, ReleasesOnceWhenTheStreamStops)
{
    FirmwareRig rig(1);
    rig.key(30, true);
    rig.runMs(600); // 0xFE keeps arriving every 250 ms
    int v = rig.voiceOf(30);
    ASSERT_GE(v, 0);
    EXPECT_EQ(rig.voiceState(v), 3);
    rig.board->nextSenseTime = 1e9; // the stream pauses
    rig.runMs(400);
    EXPECT_EQ(rig.voiceState(v), 0) << "released and faded";
    EXPECT_EQ(rig.cv(v, 6), 0);
    rig.board->nextSenseTime = rig.board->machineTime; // the stream resumes
    rig.runMs(600);
    EXPECT_EQ(rig.voiceOf(30), -1) << "the held key does not sound again by itself";
    rig.key(30, false);
    rig.runMs(20);
    rig.key(30, true);
    rig.runMs(100);
    EXPECT_GE(rig.voiceOf(30), 0);
}

TEST(FirmwareWatchdog, OffWithoutBit14)
{
    FirmwareRig rig(1);
    rig.board->ram[0x461B] = 0; // the plug-in has not enabled it
    rig.key(30, true);
    rig.runMs(300);
    rig.board->nextSenseTime = 1e9;
    rig.runMs(600);
    const int v = rig.voiceOf(30);
    ASSERT_GE(v, 0);
    EXPECT_EQ(rig.voiceState(v), 3);
}

// RST 7 (the transmitter enabled) is a warm start: no hold, voices released,
// the program call, mode, PANEL, LEDs and working copy kept.
TEST(FirmwareWarmStart, KeepsTheCallAndReleasesVoices)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        FirmwareRig rig(model);
        rig.press({{4, 5}, {5, 6}, {1, 7}, {7, 4}}); // B 3 4, then PANEL on
        rig.key(20, true);
        rig.runMs(100);
        uint8_t leds[8], wc[32];
        for (int r = 0; r < 8; ++r) leds[r] = rig.board->outputLatch[r];
        for (int i = 0; i < rig.recordSize(); ++i) wc[i] = rig.board->ram[rig.workingCopy() + i];
        rig.board->usartCommand |= 0x01; // TxEN: RST 7 while the transmitter idles
        rig.runMs(50);
        EXPECT_EQ(rig.board->usartCommand & 0x01, 0) << "transmitter off again";
        EXPECT_FALSE(inHold(rig));
        for (int r = 0; r < 8; ++r) EXPECT_EQ(rig.board->outputLatch[r], leds[r]) << "row " << r;
        for (int i = 0; i < rig.recordSize(); ++i) EXPECT_EQ(rig.board->ram[rig.workingCopy() + i], wc[i]);
        EXPECT_EQ(rig.voiceOf(20), -1);
        rig.key(21, true);
        rig.runMs(50);
        EXPECT_GE(rig.voiceOf(21), 0) << "still playing";
    }
}

// The clock multiplier speeds the firmware's whole sense of time; the boot still lands.
TEST(FirmwareStartUp, BootsAtEveryClockMultiplier)
{
    for (double multiplier : {2.0, 4.0})
        for (int model : {1, 0})
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " x" << multiplier);
            FirmwareRig rig(model);
            rig.board->cpuMultiplier = multiplier;
            rig.board->reboot(model, nullptr);
            expectPowerOnState(rig);
            rig.key(30, true);
            rig.runMs(50);
            const int v = rig.voiceOf(30);
            ASSERT_GE(v, 0);
            EXPECT_EQ(rig.count(v, 0), FirmwareRig::nearestCount(30, rig.board->ram[rig.workingCopy() + (model == 1 ? 4 : 21)] & 3));
        }
}
