// When the arpeggiator's steps sound and end: free-running rates and swing at a few tempos and
// sample rates, gate lengths, and the tempo it takes from the host.
#include "ArpRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace arptest;

namespace
{
const double stepBeats[9] = {1.0, 0.75, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125};

struct RateCase
{
    int rate;
    float bpm;
    double sampleRate;
    int block;
};

std::string describe(const RateCase& c)
{
    return "rate " + std::to_string(c.rate) + " at " + std::to_string(int(c.bpm)) + " BPM, " +
           std::to_string(int(c.sampleRate)) + " Hz, blocks of " + std::to_string(c.block);
}
} // namespace

TEST(ArpTiming, FreeRunningStepsSoundInTheSubBlockHoldingTheirTime)
{
    std::vector<RateCase> cases;
    for (int rate = 0; rate <= 8; ++rate)
        for (float bpm : {60.0f, 120.0f, 200.0f})
            cases.push_back({rate, bpm, 48000.0, 512});
    for (int rate : {2, 4, 7})
    {
        cases.push_back({rate, 133.0f, 44100.0, 441});
        cases.push_back({rate, 97.0f, 96000.0, 32});
    }

    for (const RateCase& c : cases)
    {
        SCOPED_TRACE(describe(c));
        ArpRig rig(c.sampleRate, c.block);
        rig.params().arpRate = c.rate;
        rig.params().arpTempo = c.bpm;
        const double stepSamples = stepBeats[c.rate] * rig.samplesPerBeat(c.bpm);
        // The note arrives mid-block: the first step sounds in the note's own sub-block.
        rig.run(int64_t(stepSamples * 4.5), {noteOnAt(100, 60, 100)});
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 5u);
        EXPECT_EQ(ons[0].sample, 96);
        for (size_t k = 0; k < ons.size(); ++k)
            EXPECT_TRUE(subBlockHolds(ons[k].sample, 96.0 + double(k) * stepSamples))
                << "step " << k << " at " << ons[k].sample << ", due at " << 96.0 + double(k) * stepSamples;
    }
}

TEST(ArpTiming, OneSixteenthAt120IsEvery6000Samples)
{
    ArpRig rig;
    rig.params().arpTempo = 120.0f;
    rig.run(6000 * 8, {noteOnAt(0, 60, 100)});
    const auto ons = rig.ons();
    ASSERT_EQ(ons.size(), 8u);
    for (size_t k = 0; k < ons.size(); ++k)
        EXPECT_EQ(ons[k].sample, int64_t(6000 * k) / 32 * 32) << k;
}

TEST(ArpTiming, SwingDelaysOddStepsByItsShareOfHalfAStep)
{
    struct SwingCase
    {
        int rate;
        float bpm;
        float swing;
    };
    for (const SwingCase& c :
         {SwingCase{6, 120.0f, 0.5f}, SwingCase{6, 120.0f, 0.75f}, SwingCase{3, 90.0f, 0.3f},
          SwingCase{8, 200.0f, 0.75f}, SwingCase{6, 120.0f, 0.0f}})
    {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " swing " + std::to_string(c.swing));
        ArpRig rig(48000.0, 256);
        rig.params().arpRate = c.rate;
        rig.params().arpTempo = c.bpm;
        rig.params().arpSwing = c.swing;
        const double stepSamples = stepBeats[c.rate] * rig.samplesPerBeat(c.bpm);
        rig.run(int64_t(stepSamples * 7.9), {noteOnAt(0, 60, 100)});
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 8u);
        for (size_t k = 0; k < ons.size(); ++k)
        {
            const double due = double(k) * stepSamples + (k % 2 ? c.swing * 0.5 * stepSamples : 0.0);
            EXPECT_TRUE(subBlockHolds(ons[k].sample, due))
                << "step " << k << " at " << ons[k].sample << ", due " << due;
        }
    }
}

TEST(ArpTiming, GateEndsTheNotesAtItsShareOfTheSwungStep)
{
    struct GateCase
    {
        float gate;
        float swing;
        double share; ///< the gate in effect
    };
    for (const GateCase& c :
         {GateCase{0.6f, 0.0f, 0.6}, GateCase{0.6f, 0.5f, 0.6}, GateCase{0.05f, 0.0f, 0.05},
          GateCase{0.01f, 0.0f, 0.05}, GateCase{0.3f, 0.75f, 0.3}, GateCase{1.0f, 0.0f, 1.0}})
    {
        SCOPED_TRACE("gate " + std::to_string(c.gate) + " swing " + std::to_string(c.swing));
        ArpRig rig;
        rig.params().arpGate = c.gate;
        rig.params().arpSwing = c.swing;
        rig.params().arpTempo = 120.0f;
        const double stepSamples = 6000.0;
        // A chord: every note of a step ends together.
        rig.params().arpOrder = 9;
        rig.run(int64_t(stepSamples * 5.9), {noteOnAt(0, 60, 100), noteOnAt(0, 67, 100)});
        int step = -1;
        double offDue = 0.0;
        int offsSeen = 0;
        int64_t lastOn = -1;
        for (const auto& call : rig.calls)
        {
            if (call.on)
            {
                const bool newStep = call.sample != lastOn;
                lastOn = call.sample;
                if (newStep)
                {
                    // A new step: its first note-on.
                    if (offsSeen == 0 && step >= 0) ADD_FAILURE() << "step " << step << " never ended";
                    ++step;
                    offsSeen = 0;
                    const double t = step * stepSamples + (step % 2 ? c.swing * 0.5 * stepSamples : 0.0);
                    offDue = t + c.share * stepSamples;
                }
                continue;
            }
            ++offsSeen;
            // The sub-block that ends the notes is the first whose end reaches their off time.
            EXPECT_TRUE(subBlockHolds(call.sample, offDue))
                << "step " << step << " off at " << call.sample << ", due " << offDue;
        }
        EXPECT_EQ(step, 5);
    }
}

TEST(ArpTiming, FreeRunningTakesTheHostTempoWhenThereIsOne)
{
    struct TempoCase
    {
        const char* name;
        bool valid;
        double hostBpm;
        double expectBpm;
    };
    for (const TempoCase& c : {TempoCase{"no position: its own tempo", false, 90.0, 150.0},
                               TempoCase{"stopped host: the host's tempo", true, 90.0, 90.0},
                               TempoCase{"host without a usable tempo: its own", true, 0.0, 150.0}})
    {
        SCOPED_TRACE(c.name);
        ArpRig rig(48000.0, 512);
        rig.params().arpTempo = 150.0f;
        rig.host.valid = c.valid;
        rig.host.bpm = c.hostBpm;
        const double stepSamples = 0.25 * rig.samplesPerBeat(c.expectBpm);
        rig.run(int64_t(stepSamples * 5.5), {noteOnAt(0, 60, 100)});
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 6u);
        for (size_t k = 0; k < ons.size(); ++k)
            EXPECT_TRUE(subBlockHolds(ons[k].sample, double(k) * stepSamples)) << k;
    }
}

TEST(ArpTiming, ARateChangeNeitherFloodsNorStallsTheClock)
{
    // Free running at 1/32 for 40 steps, then 1/4: the step waiting keeps its time and the
    // next ones follow a quarter apart (not at step 41 of a quarter grid, twenty beats away).
    {
        ArpRig rig;
        rig.params().arpRate = 8;
        rig.params().arpTempo = 120.0f;
        rig.run(40 * 3000 + 1500, {noteOnAt(0, 60, 100)});
        ASSERT_EQ(rig.ons().size(), 41u);
        rig.params().arpRate = 0;
        rig.run(24000 * 3);
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 44u);
        EXPECT_TRUE(subBlockHolds(ons[41].sample, 41 * 3000.0));
        EXPECT_TRUE(subBlockHolds(ons[42].sample, 41 * 3000.0 + 24000.0));
        EXPECT_TRUE(subBlockHolds(ons[43].sample, 41 * 3000.0 + 48000.0));
    }
    // And the other way: a quarter grid many steps on, then 1/32: one step per sub-block at
    // most, 1/32 apart, not every 1/32 step since the anchor at once.
    {
        ArpRig rig;
        rig.params().arpRate = 0;
        rig.params().arpTempo = 120.0f;
        rig.run(20 * 24000 + 12000, {noteOnAt(0, 60, 100)});
        ASSERT_EQ(rig.ons().size(), 21u);
        rig.params().arpRate = 8;
        rig.run(22500);
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 25u);
        for (size_t k = 21; k < ons.size(); ++k)
            EXPECT_TRUE(subBlockHolds(ons[k].sample, 21 * 24000.0 + double(k - 21) * 3000.0)) << k;
    }
}

TEST(ArpTiming, StepsShorterThanASubBlockPlayOnePerSubBlock)
{
    // 1/32 at 2500 BPM lasts 24 samples at 8 kHz: each sub-block of 32 holds one or two step
    // times. Several notes struck in one sub-block would all reach the firmware at once.
    ArpRig rig(8000.0, 256);
    rig.host = {true, false, 2500.0, 0.0};
    rig.params().arpRate = 8;
    rig.params().arpGate = 0.5f;
    rig.run(32 * 100, {noteOnAt(0, 60, 100)});
    const auto steps = rig.steps();
    for (const auto& s : steps)
        EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(steps.size(), 100u) << "every sub-block holds a step time";
    EXPECT_EQ(rig.e().arpCounter, int64_t(steps.size()));
}
