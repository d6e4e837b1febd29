// Many voices at work share the passes (each every pass; two in three when the filter
// segments are slow; else every other or every third; every sixth when every segment is
// slow and the LFO moves the pitch; a chord struck in one scan with no glide, vibrato or
// key tracking steps every pass): every one of them keeps the time law, and the envelope
// steps come at the rate the split gives (0x400C counts them).
#include "tests/firmware/FirmwareLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

/** No glide, no key tracking; the LFO on pitch (depth 200, about 5.6 Hz) or on nothing. */
void plainVoices(FirmwareRig& rig, bool lfoOnPitch)
{
    auto& ram = rig.board->ram;
    const uint16_t wc = rig.workingCopy();
    const RecordLayout& b = rig.layout();
    ram[wc + b.sw] = uint8_t(ram[wc + b.sw] & ~0x0C);
    ram[wc + b.dest] = uint8_t((ram[wc + b.dest] & 0xF0) | (lfoOnPitch ? 0x01 : 0));
    ram[wc + b.depth] = lfoOnPitch ? 200 : 0;
    ram[wc + b.rate] = 180;
    rig.edited();
}
} // namespace

TEST(FirmwareSplit, EveryVoiceKeepsTheTimeLawAtTheSplitsRate)
{
    struct Case
    {
        int voices;
        double minHz;    // envelope steps per voice and second during the attack
        bool slowFilter; // filter segments of a few seconds: cheap enough for two passes in three
        bool slowPadWithVibrato = false; // amp segments of seconds too, the LFO on pitch
        bool vibrato = false;            // the LFO on pitch: 3-4 voices split too, a chord of 6 or 8 in thirds
    };
    const Case cases[] = {{4, 235, false}, {6, 150, false},      {8, 150, false},
                          {6, 150, true},  {8, 150, true},       {8, 150, true, true},
                          {6, 150, true, true}, {4, 150, false, false, true}, {3, 150, false, false, true},
                          {6, 78, false, false, true}, {8, 78, false, false, true}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << c.voices << " voices"
                                            << (c.slowFilter ? ", slow filter" : "")
                                            << (c.slowPadWithVibrato ? ", slow amp, LFO on pitch" : "")
                                            << (c.vibrato ? ", LFO on pitch" : ""));
            FirmwareRig rig(model);
            auto& ram = rig.board->ram;
            const uint16_t wc = rig.workingCopy();
            const RecordLayout& b = rig.layout();
            plainVoices(rig, c.slowPadWithVibrato || c.vibrato);
            const int attack = c.slowPadWithVibrato ? 215 : 170, decay = c.slowPadWithVibrato ? 200 : 150;
            ram[wc + b.att] = uint8_t(attack);
            ram[wc + b.dec] = uint8_t(decay);
            if (c.slowPadWithVibrato) ram[wc + b.rel] = 215;
            ram[wc + b.peak] = 255;
            ram[wc + b.sus] = 100;
            if (c.slowFilter)
                for (int i : {b.fatt, b.fdec, b.frel}) ram[wc + i] = 225;
            rig.edited();
            rig.runMs(100);
            for (int i = 0; i < c.voices; ++i) rig.key(20 + 3 * i, true); // one scan
            const double ta = FirmwareRig::lawSeconds(attack), td = FirmwareRig::lawSeconds(decay);

            std::vector<std::vector<uint16_t>> s(c.voices);
            const uint16_t env0 = rig.word(firmwareEnvCount);
            for (int t = 0; t < (ta + td) * 2600; ++t)
            {
                rig.board->run(1000); // 0.5 ms
                for (int i = 0; i < c.voices; ++i) // a queued note has no voice yet: silent
                {
                    const int v = rig.voiceOf(20 + 3 * i);
                    s[i].push_back(v < 0 ? uint16_t(0) : rig.cv(v, 6));
                }
                if (t == int(ta * 2000 * 0.8)) // still in the attack
                {
                    const double hz = uint16_t(rig.word(firmwareEnvCount) - env0) / (ta * 0.8) / c.voices;
                    EXPECT_GE(hz, c.minHz);
                }
            }
            for (int i = 0; i < c.voices; ++i)
            {
                SCOPED_TRACE(testing::Message() << "key " << 20 + 3 * i);
                const auto& v = s[i];
                int start = -1, top = -1, end = -1;
                for (int j = 0; j < int(v.size()); ++j)
                {
                    if (start < 0 && v[j] > 0) start = j;
                    if (top < 0 && v[j] == 65535) top = j;
                    if (top >= 0 && end < 0 && v[j] <= 100 * 257) end = j;
                }
                ASSERT_GE(start, 0);
                ASSERT_GT(top, start);
                ASSERT_GT(end, top);
                EXPECT_NEAR((top - start) * 0.0005, ta, ta * 0.1);
                EXPECT_NEAR((end - top) * 0.0005, td, td * 0.1);
            }
        }
}

// A chord of eight in slow segments under a vibrato shares one envelope, whose leader steps two
// passes in three; with DCO 2 detuned (dearer counts) it steps every sixth pass instead, and
// so do eight voices struck by hand. Turning the segments fast brings the finer steps back once
// the new steps are made, and a detune made during the chord changes the pattern.
TEST(FirmwareSplit, FastSegmentsLeaveTheSixPassPattern)
{
    const struct
    {
        int model;
        bool detuned, byHand;
        double slowHz;
    } cases[] = {{1, false, false, 166.7}, {0, false, false, 166.7}, {1, true, false, 41.7},
                 {0, true, false, 41.7},   {1, false, true, 41.7},   {0, false, true, 41.7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.model == 1 ? "WQ-5" : "WQ-3") << (c.detuned ? " detuned" : "")
                                        << (c.byHand ? " by hand" : ""));
        FirmwareRig rig(c.model);
        auto& ram = rig.board->ram;
        const uint16_t wc = rig.workingCopy();
        const RecordLayout& b = rig.layout();
        plainVoices(rig, true);
        for (int i : {b.att, b.dec, b.rel}) ram[wc + i] = 225;
        for (int i : {b.fatt, b.fdec, b.frel}) ram[wc + i] = 225;
        if (c.detuned) ram[wc + b.detune] = 150;
        rig.edited();
        rig.runMs(100);
        for (int i = 0; i < 8; ++i)
        {
            rig.key(20 + 3 * i, true);
            if (c.byHand) rig.runMs(20); // each voice on its own
        }
        rig.runMs(300);
        auto stepsPerVoice = [&](double ms) {
            const uint16_t e0 = rig.word(firmwareEnvCount);
            rig.runMs(ms);
            return uint16_t(rig.word(firmwareEnvCount) - e0) / (ms / 1000.0) / 8.0;
        };
        EXPECT_NEAR(stepsPerVoice(600), c.slowHz, 3.0); // (a chord's steps come all at once)
        if (!c.byHand)
        {
            ram[wc + b.detune] = c.detuned ? 128 : 150; // the other pattern within a round of the groups
            rig.edited();
            rig.runMs(250);
            EXPECT_NEAR(stepsPerVoice(600), c.detuned ? 166.7 : 41.7, 3.0) << "detune changed";
        }
        else
        {
            ram[wc + b.depth] = 0; // no vibrato, every voice still at work: two passes in three
            rig.edited();
            rig.runMs(250);
            EXPECT_NEAR(stepsPerVoice(300), 166.7, 3.0) << "vibrato off";
            ram[wc + b.depth] = 200;
            rig.edited();
            rig.runMs(250);
        }
        ram[wc + b.att] = 150; // attacks of 0.3 s: steps too big for six ticks
        rig.edited();
        rig.runMs(60);       // the amp group's turn comes within a round (48 ms)
        EXPECT_GT(stepsPerVoice(100), 75.0);
    }
}

// A late pass, or a group that last stepped up to eight ticks ago, scales the steps by
// up to 8: every step the envelopes and glide take is then the step times those ticks,
// saturated. Sampled between passes through loads whose passes run late.
TEST(FirmwareSplit, StepsCoveringFiveToEightTicksAreTheStepsTimesTheTicks)
{
    constexpr uint16_t steps = 0x4074, scaled = 0x4270, madeFor = 0x42E5; // six envelope steps
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        int checked = 0;
        for (int load : {3, 7, 8, 9}) // gliding, eight keys re-struck, a pad with vibrato (plain, detuned)
        {
            FirmwareRig rig(model);
            runFirmwareLoad(rig, firmwareLoads[load], 0.05);
            for (int t = 0; t < 4000; ++t)
            {
                if (t % 500 == 0) // every voice to a new note two semitones away, in one scan
                    for (int i = 0; i < 8; ++i)
                    {
                        const int k = 10 + 5 * i, up = (t / 500) % 2;
                        rig.key(up ? k + 2 : k, true);
                        rig.key(up ? k : k + 2, false);
                    }
                rig.board->run(500);
                const uint16_t idle = rig.word(FirmwareRig::idleCount);
                for (int i = 0; i < 20000 && rig.word(FirmwareRig::idleCount) == idle; ++i) rig.board->run(10);
                const int f = rig.board->ram[madeFor];
                if (f < 5 || f > 8) continue;
                ++checked;
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(rig.word(uint16_t(scaled + 2 * i)), std::min(65535, rig.word(uint16_t(steps + 2 * i)) * f))
                        << "factor " << f << ", step " << i;
            }
        }
        EXPECT_GT(checked, 0) << "some passes scaled by 5 to 8";
    }
}
