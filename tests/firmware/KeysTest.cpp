// Key scan, voice allocation, pitch counts, tune and detune.
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Pitch in the firmware's law: count = 2 MHz / f, f from the key, footage and offset in semitones.
double countAt(int k, int footage, double semitones)
{
    const int midi = 35 + k + 12 * (footage - 1);
    return 2e6 / (440.0 * std::pow(2.0, (midi - 69 + semitones) / 12.0));
}
} // namespace

TEST(FirmwareKeys, EveryKeyAtEveryFootageGivesTheNearestCount)
{
    for (int model : {1, 0})
    {
        FirmwareRig rig(model);
        for (int footage = 0; footage < 4; ++footage)
        {
            rig.press({{0, 4 + footage}});
            ASSERT_TRUE(rig.led(0, 4 + footage));
            for (int k = 1; k <= 60; ++k)
            {
                rig.key(k, true);
                rig.runMs(24);
                const int v = rig.voiceOf(k);
                ASSERT_GE(v, 0) << "key " << k;
                const int want = FirmwareRig::nearestCount(k, footage);
                EXPECT_EQ(rig.count(v, 0), want) << "model " << model << " key " << k << " footage " << footage;
                if (model == 1) // WQ-3 programs may detune DCO 2; WQ-5 A11 does not
                {
                    EXPECT_EQ(rig.count(v, 2), want) << "key " << k << " footage " << footage;
                }
                rig.key(k, false);
                rig.runMs(8);
            }
        }
    }
}

// A footage press moves the notes that sound, up and down, the highest key at 2' included:
// both DCOs' counts and the shaper CVs of the new octave; a note struck just after the
// press is not moved twice.
TEST(FirmwareKeys, FootageMovesTheHeldNotes)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        FirmwareRig rig(model);
        rig.press({{0, 5}}); // 8'
        const int keys[] = {1, 30, 60};
        for (int k : keys) rig.key(k, true);
        rig.runMs(60);
        uint16_t shaper8[3], shaper4[3];
        for (int i = 0; i < 3; ++i) shaper8[i] = rig.cv(rig.voiceOf(keys[i]), 0);
        for (int footage : {3, 0, 2, 1}) // 2', 16', 4', 8'
        {
            rig.press({{0, 4 + footage}});
            rig.runMs(200); // WQ-3's A11 in its long decays leaves spare time little room
            for (int i = 0; i < 3; ++i)
            {
                const int k = keys[i], v = rig.voiceOf(k);
                ASSERT_GE(v, 0) << "key " << k;
                const int want = FirmwareRig::nearestCount(k, footage);
                EXPECT_EQ(rig.count(v, 0), want) << "key " << k << " footage " << footage;
                if (model == 1)
                {
                    EXPECT_EQ(rig.count(v, 2), want) << "key " << k << " footage " << footage;
                }
                if (footage == 2) shaper4[i] = rig.cv(v, 0);
                if (footage == 1)
                {
                    EXPECT_EQ(rig.cv(v, 0), shaper8[i]) << "key " << k; // back where it was
                }
            }
        }
        EXPECT_EQ(shaper4[0], std::min(0xFFFF, 2 * shaper8[0])); // an octave up doubles the slope

        // A key struck while the press is still down takes the new footage once, not moved
        // again with the notes that were sounding.
        rig.board->panelPresses.push_back(PanelPress {0, 6, 0.045, 0}); // 4'
        rig.runMs(20);
        rig.key(20, true);
        rig.runMs(200);
        EXPECT_EQ(rig.count(rig.voiceOf(20), 0), FirmwareRig::nearestCount(20, 2));
        EXPECT_EQ(rig.count(rig.voiceOf(30), 0), FirmwareRig::nearestCount(30, 2));
    }
}

TEST(FirmwareKeys, NineNotesStealTheOldestAndFreeVoicesGoLongestReleasedFirst)
{
    FirmwareRig rig(1);
    int voiceOfKey[61] = {};
    for (int k = 1; k <= 8; ++k)
    {
        rig.key(k * 5, true);
        rig.runMs(30); // eight voices starting at once keep the firmware busy (see README)
        voiceOfKey[k] = rig.voiceOf(k * 5);
        ASSERT_GE(voiceOfKey[k], 0);
        for (int j = 1; j < k; ++j) ASSERT_NE(voiceOfKey[j], voiceOfKey[k]);
    }
    rig.key(50, true); // ninth note: the oldest held voice
    rig.runMs(30);
    EXPECT_EQ(rig.voiceOf(50), voiceOfKey[1]);
    EXPECT_EQ(rig.count(voiceOfKey[1], 0), FirmwareRig::nearestCount(50, 1));
    EXPECT_EQ(rig.voiceOf(5), -1);

    rig.key(15, false); // released first
    rig.runMs(30);
    rig.key(25, false);
    rig.runMs(30);
    rig.key(52, true);
    rig.runMs(30);
    EXPECT_EQ(rig.voiceOf(52), voiceOfKey[3]) << "the voice released longest ago";
    rig.key(54, true);
    rig.runMs(30);
    EXPECT_EQ(rig.voiceOf(54), voiceOfKey[5]);
}

TEST(FirmwareKeys, ReStruckKeyReusesItsVoice)
{
    FirmwareRig rig(1);
    rig.board->ram[0x4600 + 13] = 200; // a long release
    rig.edited();
    rig.runMs(60);
    rig.key(33, true);
    rig.runMs(100);
    const int v = rig.voiceOf(33);
    rig.key(33, false);
    rig.runMs(30); // releasing
    ASSERT_EQ(rig.voiceState(v), 4);
    rig.key(40, true); // takes another voice
    rig.runMs(12);
    EXPECT_NE(rig.voiceOf(40), v);
    rig.key(33, true);
    rig.runMs(12);
    EXPECT_EQ(rig.voiceOf(33), v);
}

TEST(FirmwareKeys, TuneSpansASemitoneAndDetuneFiftyCents)
{
    FirmwareRig rig(1);
    // Tune (pot - 128) / 128 semitones on both DCOs, detune (byte - 128) / 256 on DCO 2.
    // Between semitones the counts are interpolated in 1/64 semitone: within 2.6 cents.
    struct Case
    {
        int tune, detune;
        double dco1; // semitones
    } cases[] = {{0, 128, -1.0}, {255, 128, 254.0 / 256}, {128, 255, 0.0}, {128, 0, 0.0}, {64, 192, -0.5}};
    const double tolerance = 0.0015;
    for (const Case& c : cases)
    {
        rig.pot(4, uint8_t(c.tune));
        rig.board->ram[0x4600 + 1] = uint8_t(c.detune); // the working copy sets the sound
        rig.edited();
        rig.runMs(60);
        for (int k : {1, 30, 60})
        {
            rig.key(k, true);
            rig.runMs(30);
            const int v = rig.voiceOf(k);
            ASSERT_GE(v, 0);
            const double want1 = countAt(k, 1, c.dco1), want2 = countAt(k, 1, c.dco1 + (c.detune - 128) / 256.0);
            EXPECT_NEAR(rig.count(v, 0), want1, want1 * tolerance + 1) << "tune " << c.tune << " key " << k;
            EXPECT_NEAR(rig.count(v, 2), want2, want2 * tolerance + 1) << "detune " << c.detune << " key " << k;
            rig.key(k, false);
            rig.runMs(10);
        }
    }
    // Concert pitch again: exact.
    rig.pot(4, 128);
    rig.board->ram[0x4600 + 1] = 128;
    rig.edited();
    rig.runMs(60);
    rig.key(34, true);
    rig.runMs(30);
    EXPECT_EQ(rig.count(rig.voiceOf(34), 0), FirmwareRig::nearestCount(34, 1));
}

TEST(FirmwareKeys, CountsNeverWrapBelowTheLowestNote)
{
    FirmwareRig rig(1);
    rig.press({{0, 4}}); // 16'
    rig.pot(4, 0);       // a semitone down
    rig.board->ram[0x4600 + 1] = 0;
    rig.edited();
    rig.runMs(60);
    rig.key(1, true);
    rig.runMs(30);
    const int v = rig.voiceOf(1);
    EXPECT_GT(rig.count(v, 0), 61000);
    EXPECT_EQ(rig.count(v, 2), 65535) << "clamped, not wrapped";
}
