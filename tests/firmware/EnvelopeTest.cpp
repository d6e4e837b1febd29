// Envelopes, the velocity onset rule and the LFO, measured over machine time
// from the voice outputs.
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The documented cutoff law: CV4 = 65535 x 2^((x - 255) / 25.6) for a level x on the pot scale.
int cutoffCv(int x) { return int(std::lround(65535.0 * std::pow(2.0, (x - 255) / 25.6))); }

struct EnvRig : FirmwareRig
{
    const RecordLayout& at;
    explicit EnvRig(int model) : FirmwareRig(model), at(layout())
    {
        set(at.sw, uint8_t(byte(at.sw) & ~0x0C)); // no glide, no key tracking
        set(at.dest, uint8_t(byte(at.dest) & 0xF0)); // no LFO destination
        runMs(60);
    }
    uint8_t byte(int i) const { return board->ram[workingCopy() + i]; }
    void set(int i, uint8_t v) { setWc(i, v); }

    /** Samples CV `channel` of the voice of key k every 0.5 ms for `ms`; `none` while no voice plays k. */
    std::vector<uint16_t> sample(int k, int channel, double ms, uint16_t none = 0)
    {
        std::vector<uint16_t> out;
        for (int i = 0; i < ms * 2; ++i)
        {
            board->run(1000);
            const int v = voiceOf(k);
            out.push_back(v < 0 ? none : cv(v, channel));
        }
        return out;
    }
};

// First sample index at or after `from` where pred holds, or -1.
template <class P>
int firstWhere(const std::vector<uint16_t>& s, int from, P pred)
{
    for (int i = from; i < int(s.size()); ++i)
        if (pred(s[i])) return i;
    return -1;
}
} // namespace

TEST(FirmwareEnvelopes, AmpSegmentsFollowTheTimeLaw)
{
    struct Case
    {
        int att, dec, rel, sus;
    } cases[] = {{120, 140, 130, 128}, {170, 100, 180, 200}, {200, 160, 150, 60}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " a " << c.att << " d " << c.dec << " r " << c.rel);
            EnvRig rig(model);
            rig.set(rig.at.att, uint8_t(c.att));
            rig.set(rig.at.dec, uint8_t(c.dec));
            rig.set(rig.at.rel, uint8_t(c.rel));
            rig.set(rig.at.peak, 255);
            rig.set(rig.at.sus, uint8_t(c.sus));
            rig.runMs(60);
            rig.key(30, true);
            const double ta = FirmwareRig::lawSeconds(c.att), td = FirmwareRig::lawSeconds(c.dec), tr = FirmwareRig::lawSeconds(c.rel);
            auto s = rig.sample(30, 6, (ta + td) * 1000 * 1.3 + 100);
            const int start = firstWhere(s, 0, [](uint16_t x) { return x > 0; });
            const int peak = firstWhere(s, 0, [](uint16_t x) { return x == 65535; });
            const uint16_t susLevel = uint16_t(c.sus * 257);
            const int sus = firstWhere(s, peak, [&](uint16_t x) { return x <= susLevel; });
            ASSERT_GE(start, 0);
            ASSERT_GT(peak, start);
            ASSERT_GT(sus, peak);
            EXPECT_NEAR((peak - start) * 0.0005, ta, ta * 0.1) << "attack";
            EXPECT_NEAR((sus - peak) * 0.0005, td, td * 0.1) << "decay";
            EXPECT_EQ(s.back(), susLevel) << "sustain level";
            rig.key(30, false);
            auto r = rig.sample(30, 6, tr * 1000 * 1.3 + 50);
            const int end = firstWhere(r, 0, [](uint16_t x) { return x == 0; });
            ASSERT_GT(end, 0);
            EXPECT_NEAR(end * 0.0005, tr, tr * 0.1 + 0.004) << "release";
        }
}

// Eight voices in their envelopes at once overload the firmware (passes run
// late, see README); the segment times still hold, since a late pass covers
// the ticks it missed.
TEST(FirmwareEnvelopes, TimesHoldWithEightVoicesAtOnce)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        EnvRig rig(model);
        rig.set(rig.at.att, 170);
        rig.set(rig.at.dec, 150);
        rig.set(rig.at.peak, 255);
        rig.set(rig.at.sus, 100);
        rig.runMs(60);
        for (int k = 31; k <= 38; ++k) rig.key(k, true);
        const double ta = FirmwareRig::lawSeconds(170), td = FirmwareRig::lawSeconds(150);
        auto s = rig.sample(34, 6, (ta + td) * 1300);
        const int start = firstWhere(s, 0, [](uint16_t x) { return x > 0; });
        const int peak = firstWhere(s, 0, [](uint16_t x) { return x == 65535; });
        const int sus = firstWhere(s, peak, [](uint16_t x) { return x <= 100 * 257; });
        ASSERT_GE(start, 0);
        ASSERT_GT(peak, start);
        ASSERT_GT(sus, peak);
        EXPECT_NEAR((peak - start) * 0.0005, ta, ta * 0.1);
        EXPECT_NEAR((sus - peak) * 0.0005, td, td * 0.1);
    }
}

TEST(FirmwareEnvelopes, FilterSegmentsOnTheExponentialScale)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        EnvRig rig(model);
        const int fatt = 150, fdec = 170, frel = 140;
        rig.set(rig.at.fatt, fatt);
        rig.set(rig.at.fdec, fdec);
        rig.set(rig.at.frel, frel);
        rig.set(rig.at.frl, 100);
        rig.set(rig.at.fpeak, 220);
        rig.set(rig.at.cut, 160);
        rig.set(rig.at.rel, 230); // the voice outlasts the filter release
        rig.runMs(60);
        rig.key(40, true);
        const double ta = FirmwareRig::lawSeconds(fatt), td = FirmwareRig::lawSeconds(fdec), tr = FirmwareRig::lawSeconds(frel);
        auto s = rig.sample(40, 4, (ta + td) * 1300 + 100);
        const int start = firstWhere(s, 0, [](uint16_t x) { return x > 0; });
        ASSERT_GE(start, 0);
        EXPECT_NEAR(s[start], cutoffCv(100), cutoffCv(101) - cutoffCv(100)) << "starts at the release level";
        const int peak = firstWhere(s, start, [&](uint16_t x) { return x == cutoffCv(220); });
        ASSERT_GT(peak, start);
        EXPECT_NEAR((peak - start) * 0.0005, ta, ta * 0.1);
        const int cut = firstWhere(s, peak, [&](uint16_t x) { return x == cutoffCv(160); });
        ASSERT_GT(cut, peak);
        EXPECT_NEAR((cut - peak) * 0.0005, td, td * 0.1);
        EXPECT_EQ(s.back(), cutoffCv(160));
        rig.key(40, false);
        auto r = rig.sample(40, 4, tr * 1300 + 50);
        const int back = firstWhere(r, 0, [&](uint16_t x) { return x == cutoffCv(100); });
        ASSERT_GT(back, 0);
        EXPECT_NEAR(back * 0.0005, tr, tr * 0.1 + 0.004);
    }
}

TEST(FirmwareEnvelopes, KeyTrackingMovesCutoffAnOctavePerOctave)
{
    EnvRig rig(1);
    rig.set(rig.at.sw, uint8_t(rig.byte(rig.at.sw) | 0x08));
    for (int x : {100, 160}) // static filter: every level the same
    {
        rig.set(rig.at.frl, uint8_t(x));
        rig.set(rig.at.fpeak, uint8_t(x));
        rig.set(rig.at.cut, uint8_t(x));
    }
    rig.runMs(60);
    rig.key(25, true); // middle C: no offset
    rig.key(37, true); // an octave up
    rig.runMs(100);
    const double hz25 = 20 + 21000.0 * rig.cv(rig.voiceOf(25), 4) / 65535;
    const double hz37 = 20 + 21000.0 * rig.cv(rig.voiceOf(37), 4) / 65535;
    EXPECT_EQ(rig.cv(rig.voiceOf(25), 4), cutoffCv(160));
    EXPECT_NEAR((hz37 - 20) / (hz25 - 20), 2.0, 0.08);
}

// Every note start: CV6 at or below 0.01 for at least 4 ms, then one rise of
// 64 or more, within 20 ms of the key closing, whatever ATTACK is.
TEST(FirmwareEnvelopes, VelocityOnsetForFreeStolenAndReStruckVoices)
{
    for (int model : {1, 0})
        for (int attack : {0, 255})
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " attack " << attack);
            EnvRig rig(model);
            rig.set(rig.at.att, uint8_t(attack));
            rig.set(rig.at.sus, 200);
            rig.runMs(60);
            auto check = [&](int k, const char* what) {
                rig.key(k, true);
                auto s = rig.sample(k, 6, 40, 0xFFFF);
                const int low = firstWhere(s, 0, [](uint16_t x) { return x <= 655; });
                ASSERT_GE(low, 0) << what;
                EXPECT_LE(low, 10) << what;
                int rise = -1;
                for (int i = low + 1; i < int(s.size()); ++i)
                    if (s[i] > s[i - 1])
                    {
                        rise = i;
                        break;
                    }
                ASSERT_GT(rise, 0) << what;
                EXPECT_GE(rise - low, 8) << what << ": held low for 4 ms";
                EXPECT_LE(rise, 40) << what << ": rises within 20 ms";
                EXPECT_GE(s[rise] - s[rise - 1], 64) << what;
                for (int i = low; i < rise; ++i) EXPECT_LE(s[i], 655) << what;
            };
            check(10, "free voice");
            // Seven more voices, settled in their sustain, so that the next note steals.
            // (With all eight in their envelopes at once the passes run late: see README.)
            rig.set(rig.at.att, 0);
            rig.runMs(60);
            for (int k = 11; k <= 17; ++k) rig.key(k, true);
            rig.runMs(800);
            rig.set(rig.at.att, uint8_t(attack));
            rig.runMs(100);
            check(20, "stolen voice");
            rig.key(20, false);
            rig.runMs(30);
            check(20, "re-struck key");
        }
}

// A free voice starts a tick sooner when its key was scanned early in a tick. Struck at
// every phase of the tick, on a quiet board, while seven voices under the LFO on every
// destination make the passes long, and just after a chord of six whose note-ons make the
// passes run late (the scan then falls anywhere in its tick): CV6 still rises 4 ms or
// more after the key. And under a pad with vibrato, whose split skips the key scan on the
// passes that step its groups, at every phase of its six-pass round: within 20 ms too.
TEST(FirmwareEnvelopes, FreeVoiceOnsetHoldsFourMillisecondsAtEveryPhase)
{
    for (int model : {1, 0})
        for (int load : {0, 1, 2, 3})
        {
            double soonest = 1e9;
            for (int phase = 0; phase < 32; ++phase)
            {
                SCOPED_TRACE(testing::Message() << "model " << model << " load " << load << " phase " << phase);
                EnvRig rig(model);
                rig.set(rig.at.att, 0);
                rig.set(rig.at.sus, 200);
                if (load == 1)
                {
                    rig.set(rig.at.dest, uint8_t(rig.byte(rig.at.dest) | 0x0F));
                    rig.set(rig.at.depth, 200);
                    rig.set(rig.at.rate, 180);
                    for (int k = 11; k <= 17; ++k) rig.key(k, true);
                    rig.runMs(400);
                }
                if (load == 2)
                    for (int k = 11; k <= 16; ++k) rig.key(k, true);
                if (load == 3) // seven voices in segments of seconds, the LFO on pitch
                {
                    for (int b : {rig.at.att, rig.at.dec, rig.at.rel}) rig.set(b, 215);
                    for (int b : {rig.at.fatt, rig.at.fdec, rig.at.frel}) rig.set(b, 225);
                    rig.set(rig.at.dest, uint8_t((rig.byte(rig.at.dest) & 0xF0) | 0x01));
                    rig.set(rig.at.depth, 200);
                    rig.set(rig.at.rate, 180);
                    rig.runMs(60);
                    for (int k = 11; k <= 17; ++k) rig.key(k, true);
                    rig.runMs(300);
                }
                rig.board->run(phase * 250 * (load == 2 ? 3 : load == 3 ? 6 : 1)); // a fraction of a tick (or round) further each time
                rig.key(40, true);
                double rise = -1;
                uint16_t prev = 0;
                for (int i = 1; i <= 1200 && rise < 0; ++i) // 0.05 ms steps, 60 ms
                {
                    rig.board->run(100);
                    const int v = rig.voiceOf(40);
                    const uint16_t c = v < 0 ? 0 : rig.cv(v, 6);
                    if (c > prev) rise = i * 0.05;
                    else EXPECT_LE(c, 655);
                    prev = c;
                }
                ASSERT_GT(rise, 0);
                EXPECT_GE(rise, 4.0);
                if (load == 3)
                {
                    EXPECT_LE(rise, 20.0);
                }
                soonest = std::min(soonest, rise);
            }
            if (!load)
            {
                EXPECT_LT(soonest, 8.0) << "a free voice on a quiet board starts a tick sooner";
            }
        }
}

TEST(FirmwareEnvelopes, TremoloBelowTheThresholdRisesInSmallSteps)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        EnvRig rig(model);
        rig.set(rig.at.sus, 20); // below 0.12 of full scale
        rig.set(rig.at.dec, 60);
        rig.set(rig.at.dest, uint8_t(rig.byte(rig.at.dest) | 0x08));
        rig.set(rig.at.depth, 255);
        rig.set(rig.at.rate, 220);
        rig.runMs(60);
        rig.key(30, true);
        rig.runMs(400);
        auto s = rig.sample(30, 6, 1000);
        int rises = 0;
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] > s[i - 1] && s[i - 1] < 7864)
            {
                ++rises;
                EXPECT_LE(s[i] - s[i - 1], 16) << "at " << i;
            }
        EXPECT_GT(rises, 10) << "the tremolo moves the level";
    }
}

// A voice whose key is open never rises: a release under a deep tremolo, or with the
// expression pedal raised from 60 to full, only falls (both had risen with the scale).
TEST(FirmwareEnvelopes, AReleasedVoiceNeverRisesWhateverTheScaleDoes)
{
    for (int model : {1, 0})
        for (bool tremolo : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "model " << model << (tremolo ? ", tremolo" : ", expression 60 -> 255"));
            EnvRig rig(model);
            rig.set(rig.at.att, 0);
            rig.set(rig.at.sus, 200);
            rig.set(rig.at.rel, 230); // about 5 s
            if (tremolo)
            {
                rig.set(rig.at.dest, uint8_t(rig.byte(rig.at.dest) | 0x08));
                rig.set(rig.at.depth, 255);
                rig.set(rig.at.rate, 200);
            }
            else
                rig.pot(26, 60);
            rig.runMs(60);
            rig.key(30, true);
            rig.runMs(400);
            const int v = rig.voiceOf(30);
            rig.key(30, false);
            rig.runMs(30);
            if (!tremolo) rig.pot(26, 255);
            uint16_t prev = rig.cv(v, 6);
            int rises = 0;
            for (int i = 0; i < 2000; ++i) // 1 s
            {
                rig.board->run(1000);
                const uint16_t x = rig.cv(v, 6);
                if (x > prev) ++rises;
                prev = x;
            }
            ASSERT_EQ(rig.voiceState(v), 4) << "still releasing";
            EXPECT_EQ(rises, 0);
            EXPECT_GT(rig.cv(v, 6), 0) << "still sounding";
        }
}

// The onset's rise of 64 or more holds under a scale too (expression below full, a tremolo)
// and with a slow attack, where CV6 takes only the level's high byte times the scale: a
// first step below 256 had written 0 and the first rise came 40 ms later, by the scale.
TEST(FirmwareEnvelopes, OnsetRisesBy64UnderAScaleWhateverTheAttack)
{
    struct Case
    {
        int expression, attack, tremolo;
    } cases[] = {{40, 255, 0},  {40, 0, 0},     {128, 255, 0},  {200, 230, 0},
                 {254, 255, 0}, {255, 255, 255}, {255, 150, 255}, {255, 255, 150}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " expression " << c.expression << " attack "
                                            << c.attack << " tremolo " << c.tremolo);
            EnvRig rig(model);
            rig.set(rig.at.att, uint8_t(c.attack));
            rig.set(rig.at.sus, 200);
            if (c.tremolo)
            {
                rig.set(rig.at.dest, uint8_t(rig.byte(rig.at.dest) | 0x08));
                rig.set(rig.at.depth, uint8_t(c.tremolo));
                rig.set(rig.at.rate, 255);
                rig.set(rig.at.sw, uint8_t(rig.byte(rig.at.sw) | 0x30)); // a square, 25 Hz
            }
            rig.pot(26, uint8_t(c.expression));
            rig.runMs(100);
            for (int n = 0; n < 12; ++n) // at as many phases of the tick and the tremolo
            {
                const int k = 10 + 3 * n;
                rig.key(k, true);
                auto s = rig.sample(k, 6, 20, 0xFFFF);
                const int low = firstWhere(s, 0, [](uint16_t x) { return x <= 655; });
                ASSERT_GE(low, 0) << "key " << k;
                int rise = -1;
                for (int i = low + 1; i < int(s.size()) && rise < 0; ++i)
                    if (s[i] > s[i - 1]) rise = i;
                ASSERT_GT(rise, 0) << "key " << k << ": rises within 20 ms";
                EXPECT_GE(s[rise] - s[rise - 1], 64) << "key " << k;
                rig.key(k, false);
                rig.runMs(37 + n);
            }
        }
}

TEST(FirmwareEnvelopes, ExpressionScalesTheAmplifier)
{
    EnvRig rig(1);
    rig.set(rig.at.sus, 200);
    rig.runMs(60);
    rig.key(30, true);
    rig.runMs(600);
    const int v = rig.voiceOf(30);
    EXPECT_EQ(rig.cv(v, 6), 200 * 257);
    rig.pot(26, 128);
    rig.runMs(60);
    EXPECT_NEAR(rig.cv(v, 6), 200 * 257 * 128.0 / 255, 200 * 257 * 0.01);
    rig.pot(26, 0);
    rig.runMs(60);
    EXPECT_EQ(rig.cv(v, 6), 0);
}

TEST(FirmwareLfo, RateLawAndPitchDepth)
{
    for (int rate : {100, 160})
    {
        SCOPED_TRACE(rate);
        EnvRig rig(1);
        rig.set(rig.at.dest, uint8_t(rig.byte(rig.at.dest) | 0x01));
        rig.set(rig.at.depth, 255);
        rig.set(rig.at.rate, uint8_t(rate));
        rig.set(rig.at.sw, uint8_t((rig.byte(rig.at.sw) & 0xCF) | 0x20)); // triangle
        rig.runMs(60);
        rig.key(30, true);
        rig.runMs(100);
        const int v = rig.voiceOf(30);
        const double centre = FirmwareRig::nearestCount(30, 1);
        int crossings = 0, lo = 65535, hi = 0;
        bool above = rig.count(v, 0) > centre;
        const double seconds = 4.0;
        for (int ms = 0; ms < seconds * 1000; ++ms)
        {
            rig.runMs(1);
            const int c = rig.count(v, 0);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            if ((c > centre * 1.01) != above && std::abs(c - centre) > centre * 0.01)
            {
                above = !above;
                ++crossings;
            }
        }
        const double want = 0.15 * std::pow(2.0, 7.4 * rate / 255);
        EXPECT_NEAR(crossings / 2.0 / seconds, want, want * 0.1 + 0.25);
        // Up to a semitone either way at full depth.
        EXPECT_NEAR(hi / centre, std::pow(2.0, 1.0 / 12), 0.01);
        EXPECT_NEAR(lo / centre, std::pow(2.0, -1.0 / 12), 0.01);
    }
}
