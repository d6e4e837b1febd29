// The arpeggiator following a playing host: steps on the host's grid to the sub-block, and
// what a loop, a jump, a start far from the free-running clock and a stop do.
#include "ArpRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace arptest;

namespace
{
constexpr double sixteenth = 0.25;

/** The beats a sub-block starting at `sample` spans, from the host positions the rig reported. */
struct Span
{
    double from, to;
};

Span spanAt(const ArpRig& rig, int64_t sample)
{
    return {rig.beatAt(sample), rig.beatAt(sample + 32)};
}

/** Step k's beat on a grid anchored at `anchor`, odd steps swung. */
double gridBeat(double anchor, int64_t k, double len, double swing)
{
    return anchor + double(k) * len + (k % 2 ? swing * 0.5 * len : 0.0);
}

/**
 * Every note-on from `first` on is the next step of the grid after `fromBeat`, in the sub-block
 * that spans its beat, and no grid step up to `untilBeat` was left out.
 */
void expectStepsOnGrid(const ArpRig& rig, size_t first, double fromBeat, double untilBeat, double len,
                       double swing)
{
    const auto ons = rig.ons();
    const double anchor = std::floor(fromBeat / len + 1e-9) * len;
    int64_t k = int64_t(std::ceil((fromBeat - anchor) / len - 1e-9));
    size_t i = first;
    for (; gridBeat(anchor, k, len, swing) < untilBeat; ++k, ++i)
    {
        const double beat = gridBeat(anchor, k, len, swing);
        ASSERT_LT(i, ons.size()) << "no step at beat " << beat;
        const Span s = spanAt(rig, ons[i].sample);
        EXPECT_TRUE(s.from <= beat + 1e-9 && beat < s.to + 1e-9)
            << "the step of beat " << beat << " sounded in the sub-block of beats " << s.from << " .. "
            << s.to;
    }
    EXPECT_EQ(ons.size(), i) << "steps beyond the grid";
}
} // namespace

TEST(ArpHost, StepsLandOnTheHostsGridWhileItPlays)
{
    struct HostCase
    {
        const char* name;
        double sampleRate;
        int block;
        double bpm;
        double startBeat;
        int rate;
        float swing;
        int notePosition;
    };
    const HostCase cases[] = {
        {"from 10.1: step 1 at 10.25 first", 48000.0, 512, 120.0, 10.1, 6, 0.0f, 0},
        {"from 12.0: step 0 at once", 48000.0, 512, 120.0, 12.0, 6, 0.0f, 0},
        {"swung from 10.1: the first step is odd and late", 48000.0, 512, 120.0, 10.1, 6, 0.5f, 0},
        {"note mid-block", 48000.0, 1024, 140.0, 0.0, 6, 0.0f, 700},
        {"odd tempo and rate at 44.1 kHz", 44100.0, 441, 97.3, 3.37, 4, 0.25f, 100},
        {"eighths at 96 kHz in small blocks", 96000.0, 64, 175.0, 7.99, 3, 0.0f, 10},
    };
    for (const HostCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArpRig rig(c.sampleRate, c.block);
        rig.params().arpRate = c.rate;
        rig.params().arpSwing = c.swing;
        rig.params().arpTempo = 77.0f; // never used while the host plays
        rig.host = {true, true, c.bpm, c.startBeat};
        const double len = WQEngine::arpStepLength(c.rate);
        rig.run(int64_t(12 * len * rig.samplesPerBeat(c.bpm)), {noteOnAt(c.notePosition, 60, 100)});
        const double noteBeat = rig.beatAt(c.notePosition / 32 * 32);
        expectStepsOnGrid(rig, 0, noteBeat, rig.host.ppq, len, c.swing);
    }
}

TEST(ArpHost, StepsFollowATempoChange)
{
    ArpRig rig(48000.0, 512);
    rig.host = {true, true, 120.0, 0.0};
    rig.run(48000, {noteOnAt(0, 60, 100)});
    rig.host.bpm = 87.0;
    rig.run(48000);
    rig.host.bpm = 160.0;
    rig.run(48000);
    expectStepsOnGrid(rig, 0, 0.0, rig.host.ppq, sixteenth, 0.0);
}

TEST(ArpHost, ALoopStartsOverAtTheLoopStartAndReleasesWhatSounds)
{
    struct LoopCase
    {
        const char* name;
        double loopTo;
    };
    for (const LoopCase& c :
         {LoopCase{"back to the bar line", 0.0}, LoopCase{"back to between two steps", 1.1}})
    {
        SCOPED_TRACE(c.name);
        ArpRig rig(48000.0, 512);
        rig.params().arpGate = 0.9f;
        rig.host = {true, true, 120.0, 0.0};
        // Play to just past 3.8: the step of 3.75 still sounds (until 3.975) when the host loops.
        while (rig.host.ppq < 3.8)
            rig.run(512,
                    rig.now() == 0 ? std::vector<MidiEvent>{noteOnAt(0, 60, 100)} : std::vector<MidiEvent>{});
        ASSERT_EQ(rig.sounding(), std::vector<int>{60});
        const size_t before = rig.ons().size();
        const int64_t loopAt = rig.now();
        rig.host.ppq = c.loopTo;
        rig.run(49000);

        // Released in the loop's first sub-block, not left waiting for beat 3.975.
        bool released = false;
        for (const auto& call : rig.calls)
            if (!call.on && call.sample == loopAt) released = true;
        EXPECT_TRUE(released);
        // Steps go on from the loop start on the host's grid: no silence until 3.75 comes again.
        expectStepsOnGrid(rig, before, c.loopTo, rig.host.ppq, sixteenth, 0.0);
    }
}

TEST(ArpHost, AForwardJumpPlaysNoBacklogOfSteps)
{
    struct JumpCase
    {
        const char* name;
        double jumpTo;
    };
    for (const JumpCase& c : {JumpCase{"between two steps", 50.1}, JumpCase{"onto a step", 50.0}})
    {
        SCOPED_TRACE(c.name);
        ArpRig rig(48000.0, 512);
        rig.params().arpGate = 1.0f;
        rig.host = {true, true, 120.0, 0.0};
        rig.run(24576, {noteOnAt(0, 60, 100)});
        const size_t before = rig.ons().size();
        const int64_t jumpAt = rig.now();
        rig.host.ppq = c.jumpTo;
        rig.run(512);
        // At most the step the host landed on, not the 190 steps between the two places.
        EXPECT_LE(rig.ons().size() - before, 1u);
        rig.run(24000);
        expectStepsOnGrid(rig, before, c.jumpTo, rig.host.ppq, sixteenth, 0.0);
        // Gate 1 held the note of beat 1.0; the jump ended it at once.
        bool released = false;
        for (const auto& call : rig.calls)
            if (!call.on && call.sample == jumpAt) released = true;
        EXPECT_TRUE(released);
    }
}

TEST(ArpHost, AHostStartingFarFromTheFreeClockTakesItsGrid)
{
    for (double hostStart : {100.1, 1.37})
    {
        SCOPED_TRACE("host starts at " + std::to_string(hostStart));
        ArpRig rig(48000.0, 512);
        rig.params().arpGate = 1.0f;
        rig.host = {true, false, 120.0, 0.0}; // a position, stopped: free running at 120
        rig.run(31000, {noteOnAt(0, 60, 100)});
        const size_t before = rig.ons().size();
        ASSERT_EQ(before, 6u);
        rig.host.playing = true;
        rig.host.ppq = hostStart;
        rig.run(48000);
        expectStepsOnGrid(rig, before, hostStart, rig.host.ppq, sixteenth, 0.0);
    }
}

TEST(ArpHost, TheHostStoppingSilencesTheArpeggiatorAndLeavesNothingHeld)
{
    ArpRig rig(48000.0, 512);
    rig.params().arpGate = 1.0f;
    rig.host = {true, true, 120.0, 4.0};
    rig.run(20000, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100)});
    ASSERT_FALSE(rig.sounding().empty());
    rig.host.playing = false;
    rig.run(512);
    EXPECT_TRUE(rig.sounding().empty());
    EXPECT_EQ(rig.e().arpStep.load(), -1);
    EXPECT_FALSE(rig.e().arpRunning);
    EXPECT_EQ(rig.e().arpHeld.size(), 2u) << "a stop keeps the held notes";
    const size_t before = rig.ons().size();
    rig.run(24000, {noteOffAt(0, 60), noteOffAt(0, 64)});
    EXPECT_EQ(rig.ons().size(), before);
    EXPECT_TRUE(rig.nothingHeld());
}

TEST(ArpHost, TheFirstStepCountsFromTheHostsGridLine)
{
    // OFFBEAT plays odd steps only. From 10.1 the grid starts at 10.0, so the first step is
    // step 1 at 10.25 and plays; from 12.0 step 0 comes at once and is silent.
    struct Case
    {
        double startBeat;
        std::vector<int> shownUntilFirstNote;
        double firstPlayed;
    };
    for (const Case& c : {Case {10.1, {-1, 1}, 10.25}, Case {12.0, {0, 1}, 12.25}})
    {
        SCOPED_TRACE(c.startBeat);
        ArpRig rig(48000.0, 32);
        rig.params().arpRhythm = 1;
        rig.host = {true, true, 120.0, c.startBeat};
        std::vector<int> shown;
        for (int b = 0; b < 400 && rig.ons().empty(); ++b)
        {
            rig.run(32, b == 0 ? std::vector<MidiEvent> {noteOnAt(0, 60, 100)} : std::vector<MidiEvent> {});
            if (shown.empty() || shown.back() != rig.e().arpStep.load())
                shown.push_back(rig.e().arpStep.load());
        }
        EXPECT_EQ(shown, c.shownUntilFirstNote);
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 1u);
        const Span s = spanAt(rig, ons[0].sample);
        EXPECT_TRUE(s.from <= c.firstPlayed && c.firstPlayed < s.to) << s.from;
    }
}
