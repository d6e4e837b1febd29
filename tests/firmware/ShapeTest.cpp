// Wave shapes: DCO 2 pulse width through counter 1, DCO 1 mode latch, and the
// shaper slopes scaled with the note (an octave up doubles them).
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct ShapeRig : FirmwareRig
{
    explicit ShapeRig(int model) : FirmwareRig(model) {}
    void set(int i, uint8_t v) { setWc(i, v); }
    /** Plays key k long enough for its counts and shaper CVs; returns its voice. */
    int play(int k)
    {
        runMs(120); // the shape group and the shaper table follow within 80 ms
        key(k, true);
        runMs(40);
        return voiceOf(k);
    }
    void stop(int k)
    {
        key(k, false);
        runMs(300);
    }
};
double duty(const FirmwareRig& rig, int v) { return double(rig.count(v, 1)) / rig.count(v, 2); }
} // namespace

TEST(FirmwareShapes, Wq5Dco2TypesAndAmounts)
{
    ShapeRig rig(1);
    struct Case
    {
        int type, amount;
        double duty;
    } cases[] = {
        {1, 0, 0.02}, {1, 128, 0.26}, {1, 255, 0.5},  // WIDTH: narrowest .. square
        {0, 0, 0.945}, {0, 255, 0.5},                 // RISE: saw up .. triangle
        {2, 0, 0.055}, {2, 255, 0.5},                 // FALL: saw down .. triangle
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " amount " << c.amount);
        rig.set(7, uint8_t(c.type << 6));
        rig.set(10, uint8_t(c.amount));
        const int v = rig.play(30);
        ASSERT_GE(v, 0);
        EXPECT_NEAR(duty(rig, v), c.duty, 0.01);
        if (c.type == 1)
        {
            EXPECT_EQ(rig.cv(v, 2), rig.cv(v, 3)) << "both slopes sharp";
        }
        else
        {
            // Rise over the high part, fall over the low part, each slope at most 16 swings per period.
            const double rise = std::min(16.0, 1 / c.duty), fall = std::min(16.0, 1 / (1 - c.duty));
            EXPECT_NEAR(double(rig.cv(v, 2)) / rig.cv(v, 3), rise / fall, 0.08 * rise / fall);
        }
        rig.stop(30);
    }
}

TEST(FirmwareShapes, Wq5Dco1ModeLatchAndSlopes)
{
    ShapeRig rig(1);
    rig.set(5, 0x40); // WIDTH
    rig.set(9, 40);
    rig.play(30);
    EXPECT_EQ(rig.board->dcoModeLatch, 0x00) << "narrow pulse below 128";
    rig.stop(30);
    rig.set(9, 200);
    rig.play(30);
    EXPECT_EQ(rig.board->dcoModeLatch, 0xFF) << "square from 128";
    rig.stop(30);
    rig.set(5, 0x00); // RISE: rise slope fixed, fall slope from the amount
    rig.set(9, 0);
    int v = rig.play(30);
    const uint16_t rise0 = rig.cv(v, 0), fall0 = rig.cv(v, 1);
    rig.stop(30);
    rig.set(9, 255);
    v = rig.play(30);
    EXPECT_EQ(rig.cv(v, 0), rise0);
    EXPECT_LT(rig.cv(v, 1), fall0) << "a softer fall towards the triangle";
    EXPECT_EQ(rig.cv(v, 0), rig.cv(v, 1)) << "equal slopes: the triangle";
    EXPECT_EQ(rig.board->dcoModeLatch, 0xFF);
    rig.stop(30);
}

TEST(FirmwareShapes, SlopesScaleWithTheNote)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        ShapeRig rig(model);
        const int a = rig.play(13), b = rig.play(25);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        for (int ch = 0; ch < 4; ++ch)
            if (rig.cv(a, ch) < 30000)
            {
                EXPECT_NEAR(rig.cv(b, ch), 2.0 * rig.cv(a, ch), 2.0) << "channel " << ch;
            }
    }
}

// Every octave of the keyboard at 16' and 2' on every slope: the lowest-octave value of the
// note's semitone (the shaper table) doubled once per octave, 0xFFFF where that would
// overflow; both happen.
TEST(FirmwareShapes, SlopesDoublePerOctaveAndSaturate)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        ShapeRig rig(model);
        const int footage = rig.layout().sw;
        int saturated = 0, doubled = 0;
        for (int feet : {0, 3}) // 16', 2'
        {
            rig.set(footage, uint8_t((rig.memory(uint16_t(rig.workingCopy() + footage)) & 0xFC) | feet));
            for (const std::vector<int>& keys : {std::vector<int>{1, 6, 11, 16, 21, 26}, std::vector<int>{31, 36, 41, 46, 51, 56, 60}})
            {
                rig.runMs(120);
                for (int k : keys) rig.key(k, true);
                rig.runMs(60);
                for (int k : keys)
                {
                    const int v = rig.voiceOf(k);
                    ASSERT_GE(v, 0);
                    const uint8_t note = rig.board->ram[FirmwareRig::voices + 32 * v + 11];
                    const uint8_t place = rig.memory(uint16_t(0x2C00 + note)); // octave << 4 | semitone
                    const int octave = place >> 4, semitone = place & 15;
                    for (int ch = 0; ch < 4; ++ch)
                    {
                        const uint32_t base = rig.word(uint16_t(0x4200 + 24 * ch + 2 * semitone));
                        const uint32_t want = (base << octave) > 0xFFFF ? 0xFFFF : base << octave;
                        (want == 0xFFFF && base != 0 ? saturated : doubled)++;
                        EXPECT_EQ(rig.cv(v, ch), want) << "key " << k << " octave " << octave << " slope " << ch;
                    }
                }
                for (int k : keys) rig.key(k, false);
                rig.runMs(300);
            }
        }
        EXPECT_GT(saturated, 0);
        EXPECT_GT(doubled, 0);
    }
}

TEST(FirmwareShapes, Wq3AmountsPerDco)
{
    ShapeRig rig(0);
    rig.set(21, uint8_t((rig.board->ram[0x47CE + 21] & 0xFC) | 1)); // 8', so that no slope saturates
    // Stored inverted: amount = 255 - byte. DCO 2 width 255 (square), DCO 1 width 0 (narrow).
    rig.set(27, 0);
    rig.set(20, 255);
    rig.set(28, 255); // DCO 2 rise amount 0: instant
    rig.set(29, 0);   // DCO 2 fall amount 255: half a period
    int v = rig.play(30);
    EXPECT_NEAR(duty(rig, v), 0.5, 0.01);
    EXPECT_EQ(rig.board->dcoModeLatch, 0x00);
    EXPECT_NEAR(double(rig.cv(v, 2)) / rig.cv(v, 3), 255.0 / 32, 0.3);
    rig.stop(30);
    rig.set(27, 255); // narrowest
    rig.set(20, 0);   // square
    v = rig.play(30);
    EXPECT_NEAR(duty(rig, v), 0.02, 0.005);
    EXPECT_EQ(rig.board->dcoModeLatch, 0xFF);
}

// Counter 1 is count x duty / 256 exactly, whether the update takes the products or the
// tables made for a duty at rest: low notes (count >= 32768) and odd duties included.
TEST(FirmwareShapes, PulseWidthIsTheExactProductOnEveryPath)
{
    ShapeRig rig(1);
    const uint16_t dutyEff = 0x406C;
    rig.set(4, uint8_t(rig.board->ram[rig.workingCopy() + 4] & ~3)); // 16': the lowest counts go above 32768
    for (int amount : {0, 37, 90, 255}) // WIDTH: duty 5 (odd) .. 128 (square)
    {
        rig.set(7, 1 << 6);
        rig.set(10, uint8_t(amount));
        rig.pot(4, 128);
        rig.runMs(60); // the new duty, its tables not made yet
        const int keys[] = {1, 2, 13, 30, 60};
        for (int k : keys) rig.key(k, true);
        for (int tune : {128, 140, 100}) // the first counts by products, then updates with the tables made
        {
            rig.pot(4, uint8_t(tune));
            rig.runMs(tune == 128 ? 40 : 150);
            const int duty = rig.board->ram[dutyEff];
            for (int k : keys)
            {
                const int v = rig.voiceOf(k);
                ASSERT_GE(v, 0);
                const int want = std::max(1, rig.count(v, 2) * duty / 256);
                EXPECT_EQ(rig.count(v, 1), want) << "amount " << amount << " duty " << duty << " tune " << tune << " key " << k;
            }
        }
        EXPECT_GE(rig.count(rig.voiceOf(1), 2), 32768);
        for (int k : keys) rig.key(k, false);
        rig.runMs(300);
    }
}
