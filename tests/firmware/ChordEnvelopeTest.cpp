// A chord struck in one scan shares one envelope (its lowest voice steps, the others take
// its CV6 and CV4): every voice still sounds the envelope the law gives, a note-off parts only
// its own voice, a chord released in one scan shares again and frees every voice at its end,
// KEY TRACK gives each key its own cutoff again, and a chord struck with KEY TRACK lit gives
// every key the cutoff it would have alone.
#include "tests/firmware/FirmwareLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

const int chord[] = {20, 24, 27, 31, 36, 41};

/** No glide, no LFO (or the LFO on pitch, a vibrato), key tracking dark unless asked; amp
    and filter segments of pot p, sustain 120. */
void plainChordProgram(FirmwareRig& rig, int p, bool keyTrack = false, bool vibrato = false)
{
    auto& ram = rig.board->ram;
    const uint16_t wc = rig.workingCopy();
    const RecordLayout& b = rig.layout();
    ram[wc + b.sw] = uint8_t((ram[wc + b.sw] & ~0x0C) | (keyTrack ? 0x08 : 0));
    ram[wc + b.depth] = vibrato ? 200 : 0;
    if (vibrato)
    {
        ram[wc + b.rate] = 180;
        ram[wc + b.dest] = uint8_t((ram[wc + b.dest] & 0xF0) | 0x01);
    }
    for (int i : {b.att, b.dec, b.rel, b.fatt, b.fdec, b.frel}) ram[wc + i] = uint8_t(p);
    ram[wc + b.peak] = 255;
    ram[wc + b.sus] = 120;
    ram[wc + b.fpeak] = 230;
    ram[wc + b.cut] = 120;
    ram[wc + b.frl] = 60;
    rig.edited();
    rig.runMs(100);
}

std::vector<int> voicesOf(const FirmwareRig& rig)
{
    std::vector<int> v;
    for (int k : chord) v.push_back(rig.voiceOf(k));
    return v;
}

/** The same values in the same order, apart from a sample at either end that caught one of
    them a few hundred cycles before the other (the leader's output, then its followers'). */
bool samePath(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    const auto& shorter = a.size() < b.size() ? a : b;
    const auto& longer = a.size() < b.size() ? b : a;
    if (shorter.size() < 3 || longer.size() > shorter.size() + 2) return false;
    return std::search(longer.begin(), longer.end(), shorter.begin() + 1, shorter.end() - 1) != longer.end();
}

struct Paths
{
    std::vector<std::vector<uint16_t>> cv6, cv4; // the values each voice's CV took, in order
    double topMs = -1;                          // when the first voice's CV6 reached full scale
};

/** Runs ms, sampling CV6 and CV4 of voices v every 0.5 ms. */
Paths paths(FirmwareRig& rig, const std::vector<int>& v, double ms)
{
    Paths p;
    p.cv6.resize(v.size());
    p.cv4.resize(v.size());
    for (int t = 1; t <= ms * 2; ++t)
    {
        rig.runMs(0.5);
        for (size_t i = 0; i < v.size(); ++i)
        {
            if (p.cv6[i].empty() || p.cv6[i].back() != rig.cv(v[i], 6)) p.cv6[i].push_back(rig.cv(v[i], 6));
            if (p.cv4[i].empty() || p.cv4[i].back() != rig.cv(v[i], 4)) p.cv4[i].push_back(rig.cv(v[i], 4));
        }
        if (p.topMs < 0 && rig.cv(v[0], 6) == 65535) p.topMs = t * 0.5;
    }
    return p;
}
} // namespace

TEST(FirmwareChordEnvelope, AChordStruckInOneScanMovesAsOneAtTheLawsTimes)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        FirmwareRig rig(model);
        plainChordProgram(rig, 170);
        for (int k : chord) rig.key(k, true);
        rig.runMs(40);
        const auto v = voicesOf(rig);
        const Paths p = paths(rig, v, 1500);
        for (int i = 1; i < 6; ++i)
        {
            EXPECT_TRUE(samePath(p.cv6[i], p.cv6[0])) << "key " << chord[i] << ": the CV6 values the chord's first voice takes";
            EXPECT_TRUE(samePath(p.cv4[i], p.cv4[0])) << "key " << chord[i] << ": and its CV4 values";
        }
        EXPECT_GT(p.cv6[0].size(), 100u) << "an envelope of many steps";
        EXPECT_NEAR((p.topMs + 40) * 0.001, FirmwareRig::lawSeconds(170), FirmwareRig::lawSeconds(170) * 0.1) << "the attack's time";
    }
}

// A pad's chord under a vibrato (its leader stepping two passes in three; with DCO 2 detuned
// every sixth pass, each step covering six ticks) with the expression pedal half down: every
// key takes the leader's values at the split's rate, the attack keeps the law's time and the
// levels are scaled.
TEST(FirmwareChordEnvelope, APadChordUnderAVibratoKeepsTheLawAndTheExpressionScale)
{
    for (int model : {1, 0})
        for (const bool detuned : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << (detuned ? " detuned" : ""));
            FirmwareRig rig(model);
            plainChordProgram(rig, 215, false, true);
            if (detuned)
            {
                rig.board->ram[uint16_t(rig.workingCopy() + rig.layout().detune)] = 150;
                rig.edited();
                rig.runMs(250); // the split's pattern within a round of the groups
            }
            rig.pot(26, 128);
            rig.runMs(60);
            for (int k : chord)
                rig.key(k, true);
            rig.runMs(40);
            const auto v = voicesOf(rig);
            const uint16_t env0 = rig.word(firmwareEnvCount);
            std::vector<std::vector<uint16_t>> cv6(6);
            for (int t = 0; t < 7000; ++t) // 3.5 s: the attack and the start of the decay
            {
                rig.runMs(0.5);
                for (int i = 0; i < 6; ++i)
                    cv6[i].push_back(rig.cv(v[i], 6));
            }
            EXPECT_GT(uint16_t(rig.word(firmwareEnvCount) - env0) / 3.5 / 6, detuned ? 38.0 : 150.0)
                << "steps per voice and second";
            const auto top = std::max_element(cv6[0].begin(), cv6[0].end());
            EXPECT_NEAR(*top, 65535 * 128.0 / 255, 65535 * 0.01) << "the peak, scaled";
            EXPECT_NEAR((int(top - cv6[0].begin()) * 0.5 + 40) * 0.001, FirmwareRig::lawSeconds(215),
                        FirmwareRig::lawSeconds(215) * 0.1)
                << "the attack's time";
            for (int i = 1; i < 6; ++i)
            {
                int apart = 0; // samples where a follower's CV6 was not the leader's, one sample either way
                for (size_t t = 1; t + 1 < cv6[i].size(); ++t)
                    if (cv6[i][t] != cv6[0][t] && cv6[i][t] != cv6[0][t - 1] && cv6[i][t] != cv6[0][t + 1])
                        ++apart;
                EXPECT_EQ(apart, 0) << "key " << chord[i] << ": the chord's first voice's CV6";
            }
        }
}

TEST(FirmwareChordEnvelope, ANoteOffPartsOnlyItsVoiceAndAReleaseInOneScanSharesAgain)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        FirmwareRig rig(model);
        plainChordProgram(rig, 170);
        for (int k : chord)
            rig.key(k, true);
        rig.runMs(300); // in the attack
        const auto v = voicesOf(rig);
        // The lowest voice leads the chord; a note-off on it, then on one of the others.
        int lowest = 0;
        for (int i = 1; i < 6; ++i)
            if (v[i] < v[lowest]) lowest = i;
        const int other = lowest == 5 ? 4 : 5;
        rig.key(chord[lowest], false);
        rig.runMs(100);
        rig.key(chord[other], false);
        const uint16_t atRelease = rig.cv(v[other], 6);
        std::vector<int> held, heldKeys;
        for (int i = 0; i < 6; ++i)
            if (i != lowest && i != other)
            {
                held.push_back(v[i]);
                heldKeys.push_back(chord[i]);
            }
        Paths p = paths(rig, held, 150);
        for (size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(samePath(p.cv6[i], p.cv6[0])) << "key " << heldKeys[i] << ": the held voices go on as one";
        EXPECT_LT(rig.cv(v[other], 6), atRelease * 0.9) << "the released voice falls";
        EXPECT_GT(rig.cv(held[0], 6), rig.cv(v[other], 6)) << "the held ones do not";
        EXPECT_EQ(rig.voiceState(v[lowest]), 4);
        EXPECT_EQ(rig.voiceState(v[other]), 4);

        rig.runMs(2000); // the held ones at sustain
        for (int k : chord) rig.key(k, false); // the rest in one scan
        p = paths(rig, held, 300);
        for (size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(samePath(p.cv6[i], p.cv6[0])) << "key " << heldKeys[i] << ": released in one scan, they fall as one";
        EXPECT_GT(p.cv6[0].size(), 20u);
        rig.runMs(FirmwareRig::lawSeconds(170) * 3000);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(rig.voiceState(v[i]), 0) << "key " << chord[i] << ": free at the release's end";
            EXPECT_EQ(rig.cv(v[i], 6), 0) << "key " << chord[i];
        }
        for (int k : {50, 52}) rig.key(k, true); // free voices take new notes
        rig.runMs(60);
        for (int k : {50, 52}) EXPECT_GT(rig.cv(rig.voiceOf(k), 6), 0) << "key " << k;
    }
}

TEST(FirmwareChordEnvelope, KeyTrackGivesEachKeyOfAHeldChordItsOwnCutoff)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        FirmwareRig rig(model);
        plainChordProgram(rig, 170);
        for (int k : chord) rig.key(k, true);
        rig.runMs(400);
        const auto v = voicesOf(rig);
        for (int i = 1; i < 6; ++i) ASSERT_EQ(rig.cv(v[i], 4), rig.cv(v[0], 4)) << "one cutoff without KEY TRACK";
        rig.press({{3, 5}}); // KEY TRACK
        rig.runMs(100);
        for (int i = 1; i < 6; ++i)
            EXPECT_GT(rig.cv(v[i], 4), rig.cv(v[i - 1], 4)) << "key " << chord[i] << " above key " << chord[i - 1];
        rig.runMs(1500); // and each goes on to its own sustain level
        for (int i = 1; i < 6; ++i) EXPECT_GT(rig.cv(v[i], 4), rig.cv(v[i - 1], 4)) << "key " << chord[i];
    }
}

TEST(FirmwareChordEnvelope, WithKeyTrackEachKeyOfAChordKeepsItsOwnCutoff)
{
    // A chord struck in one scan with KEY TRACK lit: through the attack and decay each key's
    // CV4 keeps its ratio to the lowest key's within 12 ms either way (its own key tracking;
    // a follower takes its own a pass after the leader's step, and each CV4 moves when the
    // filter value's high byte does, whose carry the key tracking shifts), and at sustain it is
    // what the key alone gives. Segments of a few seconds under a vibrato take the pattern
    // of passes that steps half the voices on two passes in six: there the chord's followers
    // take their own cutoffs all on one pass.
    const struct
    {
        int model, pot;
        bool vibrato;
    } cases[] = {{1, 150, false}, {0, 150, false}, {1, 225, true}};
    for (const auto& c : cases)
    {
        const int model = c.model;
        SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << " pot " << c.pot);
        FirmwareRig together(model);
        plainChordProgram(together, c.pot, true, c.vibrato);
        for (int k : chord) together.key(k, true);
        together.runMs(30); // the onsets
        const auto v = voicesOf(together);
        for (int i = 0; i < 6; ++i) ASSERT_GE(v[i], 0) << "key " << chord[i];
        const int samples = std::max(2940, int(2000 * 3.3 * FirmwareRig::lawSeconds(c.pot))); // to sustain and on
        std::vector<std::vector<uint16_t>> cv(6);
        for (int t = 0; t < samples; ++t)
        {
            together.runMs(0.5);
            for (int i = 0; i < 6; ++i) cv[i].push_back(together.cv(v[i], 4));
        }
        for (int i = 0; i < 6; ++i)
        {
            FirmwareRig alone(model);
            plainChordProgram(alone, c.pot, true, c.vibrato);
            alone.key(chord[i], true);
            alone.runMs(30 + samples / 2.0);
            EXPECT_EQ(cv[i].back(), alone.cv(alone.voiceOf(chord[i]), 4)) << "key " << chord[i] << ": at sustain";
        }
        for (int i = 1; i < 6; ++i)
        {
            const double atSustain = double(cv[i].back()) / cv[0].back();
            EXPECT_GT(atSustain, 1.1) << "key " << chord[i] << " tracked above key " << chord[0];
            double worst = 0;
            for (int t = 24; t < samples - 24; ++t)
            {
                if (cv[i][t] == 0xFFFF) continue; // a high key's cutoff at full scale near the peak
                double best = 1e9;
                for (int lag = -24; lag <= 24; ++lag)
                    best = std::min(best, std::fabs(std::log(double(cv[i][t]) / cv[0][t + lag] / atSustain)));
                worst = std::max(worst, best);
            }
            EXPECT_LT(std::exp(worst), 1.25) << "key " << chord[i] << ": its ratio to key " << chord[0];
        }
        // KEY TRACK pressed dark over the held chord, then lit again.
        together.press({{3, 5}});
        together.runMs(100);
        for (int i = 1; i < 6; ++i) EXPECT_EQ(together.cv(v[i], 4), together.cv(v[0], 4)) << "key " << chord[i] << ": one cutoff";
        together.press({{3, 5}});
        together.runMs(100);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(together.cv(v[i], 4), cv[i].back()) << "key " << chord[i] << ": its own again";
    }
}

TEST(FirmwareChordEnvelope, RandomChordsEndAtEachKeysOwnLevelsAndFreeEveryVoice)
{
    // Chords struck and released in one scan, single keys, KEY TRACK pressed now and then, at
    // random moments, with short and long segments: whatever shared and parted on the way, the
    // keys held at the end rest at the levels each gives alone (a cutoff one table step off
    // came out of a filter segment ending without its high byte moving), and after the last
    // release every voice is free and silent. Long segments under a vibrato take the pattern
    // of passes that steps half the voices on two passes in six.
    const struct
    {
        int pot;
        bool vibrato;
    } cases[] = {{110, false}, {190, false}, {215, true}};
    for (int model : {1, 0})
        for (const auto& c : cases)
        {
            const int P = c.pot;
            const bool vibrato = c.vibrato;
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << ", segments of pot " << P
                                            << (vibrato ? " under a vibrato" : ""));
            FirmwareRig rig(model);
            plainChordProgram(rig, P, true, vibrato);
            bool keyTrack = true;
            uint32_t seed = 1;
            const auto next = [&seed](int n) {
                seed = seed * 1103515245u + 12345u;
                return int((seed >> 16) % uint32_t(n));
            };
            std::vector<int> held;
            for (int step = 0; step < 80; ++step)
            {
                const int action = next(10);
                if (action < 5 && held.size() < 8) // a chord (or a key) in one scan
                {
                    const int n = std::min<int>(1 + next(8), 8 - int(held.size()));
                    for (int i = 0; i < n; ++i)
                    {
                        const int k = 1 + next(60);
                        if (std::find(held.begin(), held.end(), k) != held.end()) continue;
                        rig.key(k, true);
                        held.push_back(k);
                    }
                }
                else if (action < 9 && !held.empty()) // some of them released in one scan
                {
                    for (size_t i = 0; i < held.size();)
                        if (next(2))
                        {
                            rig.key(held[i], false);
                            held.erase(held.begin() + long(i));
                        }
                        else
                            ++i;
                }
                else if (action == 9)
                {
                    rig.press({{3, 5}});
                    keyTrack = !keyTrack;
                }
                rig.runMs(5 + next(400));
            }
            const double settle = 500 + 6000 * FirmwareRig::lawSeconds(P);
            rig.runMs(settle); // the held keys at sustain
            for (int k : held)
            {
                SCOPED_TRACE(testing::Message() << "key " << k);
                FirmwareRig alone(model);
                plainChordProgram(alone, P, keyTrack, vibrato);
                alone.key(k, true);
                alone.runMs(settle);
                const int v = rig.voiceOf(k);
                ASSERT_GE(v, 0);
                EXPECT_EQ(rig.cv(v, 4), alone.cv(alone.voiceOf(k), 4));
                EXPECT_EQ(rig.cv(v, 6), alone.cv(alone.voiceOf(k), 6));
            }
            for (int k : held) rig.key(k, false);
            rig.runMs(settle);
            for (int v = 0; v < 8; ++v)
            {
                EXPECT_EQ(rig.voiceState(v), 0) << "voice " << v;
                EXPECT_EQ(rig.cv(v, 6), 0) << "voice " << v;
            }
        }
}

// Voices still at work when the expression pedal comes up from near silence climb by at most
// 16 a step while below 0.12, and go on climbing once they settle: alone and as a chord,
// each ends at its sustain level, and none rises once its key opens (they had settled
// where their last step clamped them, about 0.03, and jumped up at the note-off).
TEST(FirmwareChordEnvelope, VoicesClampedAtWorkClimbOnOnceTheySettle)
{
    for (int model : {1, 0})
        for (int keys : {1, 6})
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << keys << " keys");
            FirmwareRig rig(model);
            plainChordProgram(rig, 190);
            rig.pot(26, 10);
            rig.runMs(60);
            for (int i = 0; i < keys; ++i) rig.key(chord[i], true);
            rig.runMs(1400); // in the decay
            rig.pot(26, 255);
            std::vector<int> v(static_cast<size_t>(keys));
            std::vector<uint16_t> prev(static_cast<size_t>(keys));
            for (int i = 0; i < keys; ++i)
            {
                v[i] = rig.voiceOf(chord[i]);
                ASSERT_GE(v[i], 0);
                prev[i] = rig.cv(v[i], 6);
            }
            int bigRise = 0;
            auto watch = [&](double ms, bool released) {
                for (int t = 0; t < ms * 2; ++t)
                {
                    rig.board->run(1000);
                    for (int i = 0; i < keys; ++i)
                    {
                        const uint16_t x = rig.cv(v[i], 6);
                        if (x > prev[i] && (released || prev[i] < 7864)) bigRise = std::max(bigRise, x - prev[i]);
                        prev[i] = x;
                    }
                }
            };
            watch(8000, false);
            EXPECT_LE(bigRise, 16);
            for (int i = 0; i < keys; ++i) EXPECT_GT(rig.cv(v[i], 6), 120 * 257 * 0.9) << "key " << chord[i];
            for (int i = 0; i < keys; ++i) rig.key(chord[i], false);
            bigRise = 0;
            watch(3000, true);
            EXPECT_EQ(bigRise, 0) << "a rise with the keys open";
            for (int i = 0; i < keys; ++i) EXPECT_EQ(rig.voiceState(v[i]), 0) << "key " << chord[i];
        }
}
