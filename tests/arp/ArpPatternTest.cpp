// Which notes the arpeggiator plays: every pattern over a few held chords and octave ranges,
// every rhythm's steps, and the pattern position across restarts.
#include "ArpRig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace arptest;

namespace
{
using Entry = std::pair<int, int>; // note, velocity

/** A chord as played (note, velocity in order of arrival) and the list one step chooses from. */
struct Chord
{
    const char* name;
    std::vector<Entry> played;
    // Copied into arpOct by playChord. Each extra octave repeats the played notes 12 semitones
    // higher in both lists, so 60 and 64 over two octaves gain 72 and 76. The list for 120 over
    // two octaves holds only 120, so the engine is expected to leave out a copy above 127.
    int octaves;
    // Every pattern except order 8 reads this list. Its indices are the ones the PatternCase
    // tables give.
    std::vector<Entry> sorted;   ///< ascending, spread over the octaves
    std::vector<Entry> asPlayed; ///< arrival order, spread over the octaves
};

// Built once on first call and shared by every test below; indices into it (such as chords()[2])
// depend on this order.
const std::vector<Chord>& chords()
{
    static const std::vector<Chord> c = {
        {"single_120_two_octaves", {{120, 80}}, 2, {{120, 80}}, {{120, 80}}},
        {"three_notes_one_octave",
         {{64, 80}, {60, 90}, {67, 100}},
         1,
         {{60, 90}, {64, 80}, {67, 100}},
         {{64, 80}, {60, 90}, {67, 100}}},
        {"two_notes_two_octaves",
         {{64, 80}, {60, 90}},
         2,
         {{60, 90}, {64, 80}, {72, 90}, {76, 80}},
         {{64, 80}, {60, 90}, {76, 80}, {72, 90}}},
        {"five_notes_one_octave",
         {{67, 80}, {60, 90}, {64, 100}, {71, 110}, {62, 120}},
         1,
         {{60, 90}, {62, 120}, {64, 100}, {67, 80}, {71, 110}},
         {{67, 80}, {60, 90}, {64, 100}, {71, 110}, {62, 120}}},
    };
    return c;
}

/** Indices into the list for positions 0..9, by list length 3, 4 and 5 (length 1 is always 0). */
struct PatternCase
{
    // The value written into arpOrder. The expectation builder treats 8, 9 and 14 specially, so
    // those numbers must stay with their patterns.
    int order;
    const char* name;
    // One table is chosen by list length, so each must hold stepsHeard entries. The chord pattern
    // leaves them empty because order 9 never reads a table.
    std::vector<int> n3, n4, n5;
};

const std::vector<PatternCase>& patterns()
{
    static const std::vector<PatternCase> p = {
        {0,
         "up",
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
         {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},
        {1,
         "down",
         {2, 1, 0, 2, 1, 0, 2, 1, 0, 2},
         {3, 2, 1, 0, 3, 2, 1, 0, 3, 2},
         {4, 3, 2, 1, 0, 4, 3, 2, 1, 0}},
        {2,
         "up_down",
         {0, 1, 2, 1, 0, 1, 2, 1, 0, 1},
         {0, 1, 2, 3, 2, 1, 0, 1, 2, 3},
         {0, 1, 2, 3, 4, 3, 2, 1, 0, 1}},
        {3,
         "down_up",
         {2, 1, 0, 1, 2, 1, 0, 1, 2, 1},
         {3, 2, 1, 0, 1, 2, 3, 2, 1, 0},
         {4, 3, 2, 1, 0, 1, 2, 3, 4, 3}},
        {4,
         "up_and_down",
         {0, 1, 2, 2, 1, 0, 0, 1, 2, 2},
         {0, 1, 2, 3, 3, 2, 1, 0, 0, 1},
         {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}},
        {5,
         "converge",
         {0, 2, 1, 0, 2, 1, 0, 2, 1, 0},
         {0, 3, 1, 2, 0, 3, 1, 2, 0, 3},
         {0, 4, 1, 3, 2, 0, 4, 1, 3, 2}},
        {6,
         "diverge",
         {1, 2, 0, 1, 2, 0, 1, 2, 0, 1},
         {1, 2, 0, 3, 1, 2, 0, 3, 1, 2},
         {2, 3, 1, 4, 0, 2, 3, 1, 4, 0}},
        // The generator from its starting state 777, (state >> 8) mod n.
        {7,
         "random",
         {2, 2, 1, 1, 2, 0, 0, 1, 0, 0},
         {0, 2, 1, 2, 3, 2, 3, 3, 2, 2},
         {1, 2, 1, 0, 4, 1, 2, 0, 3, 3}},
        {8,
         "as_played",
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
         {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},
        {9, "chord", {}, {}, {}},
        {10,
         "thumb",
         {0, 1, 0, 2, 0, 1, 0, 2, 0, 1},
         {0, 1, 0, 2, 0, 3, 0, 1, 0, 2},
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 1}},
        {11,
         "pinky",
         {2, 0, 2, 1, 2, 0, 2, 1, 2, 0},
         {3, 0, 3, 1, 3, 2, 3, 0, 3, 1},
         {4, 0, 4, 1, 4, 2, 4, 3, 4, 0}},
        {12,
         "one_three_two_four",
         {0, 2, 1, 0, 2, 1, 0, 2, 1, 0},
         {0, 2, 1, 3, 2, 0, 3, 1, 0, 2},
         {0, 2, 1, 3, 2, 4, 3, 0, 4, 1}},
        {13,
         "alberti",
         {0, 2, 1, 2, 0, 2, 1, 2, 0, 2},
         {0, 3, 2, 3, 0, 3, 2, 3, 0, 3},
         {0, 4, 2, 4, 0, 4, 2, 4, 0, 4}},
        {14,
         "octave_pump",
         {0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
         {0, 0, 1, 1, 2, 2, 3, 3, 0, 0},
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {15,
         "up_x2",
         {0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
         {0, 0, 1, 1, 2, 2, 3, 3, 0, 0},
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
    };
    return p;
}

// Matches the ten entries of every PatternCase table.
constexpr int stepsHeard = 10;

/** Holds the chord from a fresh engine and collects the first steps with their velocities. */
std::vector<std::vector<Entry>> playChord(int order, const Chord& chord)
{
    ArpRig rig(48000.0, 256);
    rig.params().arpOrder = order;
    rig.params().arpOct = chord.octaves;
    rig.params().arpRate = 8;
    rig.params().arpTempo = 200.0f;
    std::vector<MidiEvent> press;
    for (const auto& [note, velocity] : chord.played)
        press.push_back(noteOnAt(0, note, velocity));
    const int64_t stepSamples = 1800; // 1/32 at 200 BPM and 48 kHz
    // 10 steps less half a step is 17100 samples: steps at 0, 1800, ..., 16200 sound, and the
    // eleventh, due at 18000, falls outside the run.
    rig.run(stepSamples * stepsHeard - stepSamples / 2, press);

    std::vector<std::vector<Entry>> out;
    // Starting at -1 makes the first note-on open a group. After that, note-ons logged at the same
    // sub-block start count as one step.
    int64_t at = -1;
    for (const auto& c : rig.calls)
    {
        if (!c.on) continue;
        // A chord step switches on several notes in one sub-block, so they share a sample and land
        // in one inner vector.
        if (out.empty() || c.sample != at) out.emplace_back();
        out.back().push_back({c.note, c.velocity});
        at = c.sample;
    }
    return out;
}
} // namespace

TEST(ArpPatterns, EveryPatternPlaysItsOrderOverEachChord)
{
    for (const PatternCase& p : patterns())
    {
        for (const Chord& chord : chords())
        {
            SCOPED_TRACE(std::string(p.name) + " over " + chord.name);
            // Only as_played keeps arrival order; for two_notes_two_octaves that is 64, 60, 76, 72
            // instead of 60, 64, 72, 76.
            const std::vector<Entry>& list = p.order == 8 ? chord.asPlayed : chord.sorted;
            const int n = int(list.size());
            std::vector<std::vector<Entry>> expected;
            for (int a = 0; a < stepsHeard; ++a)
            {
                // Chord plays the whole list at every step with the first list entry's velocity.
                // Over the sorted three-note chord that is 60, 64 and 67, all at 90, the velocity
                // of 60.
                if (p.order == 9)
                {
                    std::vector<Entry> all;
                    for (const auto& e : list)
                        all.push_back({e.first, list[0].second});
                    expected.push_back(all);
                    continue;
                }
                // No chord here has two notes, so any length other than 1, 3 or 4 takes the
                // five-note table.
                const std::vector<int>& table = n == 3 ? p.n3 : n == 4 ? p.n4 : p.n5;
                const int i = n == 1 ? 0 : table[size_t(a)];
                Entry e = list[size_t(i)];
                // Odd positions of octave_pump go up an octave, capped at 127. Up over 60 64 67
                // gives 60, 72, 64, 76, and the single 120 gives 120, 127.
                if (p.order == 14 && a % 2 == 1) e.first = std::min(e.first + 12, 127);
                expected.push_back({e});
            }
            // The comparison covers velocities as well as notes and the exact step count; an extra
            // or missing step fails it.
            EXPECT_EQ(playChord(p.order, chord), expected);
        }
    }
}

TEST(ArpPatterns, OrdersOutsideTheTableCountAsUpTwice)
{
    // The four-entry list, so the n4 tables are in use.
    const Chord& chord = chords()[2];
    const auto upTwice = playChord(15, chord);
    // Both an order just above the table and a negative order must fall back to order 15.
    EXPECT_EQ(playChord(16, chord), upTwice);
    EXPECT_EQ(playChord(-3, chord), upTwice);
}

TEST(ArpPatterns, OctavePumpOnTheTopNoteStopsAt127)
{
    const auto steps = playChord(14, chords()[0]);
    // ASSERT stops the test before the indexing below could run past a short result.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0], (std::vector<Entry>{{120, 80}}));
    EXPECT_EQ(steps[1], (std::vector<Entry>{{127, 80}}));
    EXPECT_EQ(steps[2], (std::vector<Entry>{{120, 80}}));
    EXPECT_EQ(steps[3], (std::vector<Entry>{{127, 80}}));
}

TEST(ArpPatterns, SelectionOnAnEmptyListLeavesTheVelocityAlone)
{
    // A bare engine with no rig: only the selection function runs here, so nothing is rendered.
    WQEngine e;
    int velocity = 100;
    int notes[4] = {};
    for (int order = 0; order < 16; ++order)
    {
        e.arpCurrent.arpOrder = order;
        // With an empty list every order from 0 to 15 must pick zero notes and leave the
        // by-reference velocity at 100.
        EXPECT_EQ(e.selectArpNotes({}, 5, velocity, notes), 0) << order;
        EXPECT_EQ(velocity, 100) << order;
    }
}

// ---------------------------------------------------------------------------------------------
// Rhythms

namespace
{
struct RhythmCase
{
    int rhythm;
    const char* name;
    // Positions within the 16-step cycle that sound. Offbeat, for example, plays only the odd
    // ones.
    std::vector<int> plays;
};

const std::vector<RhythmCase>& rhythms()
{
    static const std::vector<RhythmCase> r = {
        {0, "straight", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {1, "offbeat", {1, 3, 5, 7, 9, 11, 13, 15}},
        {2, "dotted_332", {0, 3, 6, 8, 11, 14}},
        {3, "gallop", {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15}},
        {4, "skip", {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}},
        {5, "euclid_3_8", {2, 5, 7, 10, 13, 15}},
        {6, "euclid_5_8", {1, 3, 4, 6, 7, 9, 11, 12, 14, 15}},
        {7, "euclid_7_16", {2, 4, 6, 9, 11, 13, 15}},
        {8, "euclid_9_16", {1, 3, 5, 7, 8, 10, 12, 14, 15}},
        {9, "trance_1", {0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15}},
        {10, "trance_2", {0, 1, 3, 4, 6, 7, 9, 10, 13, 14}},
        {11, "syncopated", {0, 2, 5, 7, 8, 10, 13, 15}},
        {12, "stutter", {0, 1, 4, 5, 8, 9, 12, 13, 14}},
        {13, "bounce", {0, 4, 6, 8, 12, 14}},
        {14, "sparse", {0, 4, 8, 10, 12}},
        {15, "half", {0, 2, 4, 6, 8, 10, 12, 14}},
        {16, "above_the_table_is_half", {0, 2, 4, 6, 8, 10, 12, 14}},
        {40, "far_above_the_table_is_half", {0, 2, 4, 6, 8, 10, 12, 14}},
    };
    return r;
}
} // namespace

TEST(ArpRhythms, EachRhythmPlaysItsStepsAndShowsEveryStep)
{
    for (const RhythmCase& rc : rhythms())
    {
        SCOPED_TRACE(rc.name);
        ArpRig rig;
        rig.params().arpRhythm = rc.rhythm;
        rig.params().arpRate = 8;
        rig.params().arpTempo = 200.0f;
        // One sub-block with the note at its first sample, so step 0 is already shown when the
        // loop begins.
        rig.run(32, {noteOnAt(0, 60, 100)});
        // Two cycles, one sub-block per call: note which step shows and whether it played.
        std::vector<int> shown;
        std::vector<int> played;
        // Calls before this index have already been examined. Only calls made by the latest
        // run(32) decide whether that sub-block played.
        size_t seen = rig.calls.size();
        int lastShown = rig.e().arpStep.load();
        shown.push_back(lastShown);
        if (!rig.ons().empty()) played.push_back(lastShown);
        // 32 shown steps are two full cycles. Each shown step may span several sub-blocks, since a
        // 1/32 step here lasts 1800 samples.
        while (shown.size() < 32)
        {
            rig.run(32);
            const int step = rig.e().arpStep.load();
            bool on = false;
            for (size_t i = seen; i < rig.calls.size(); ++i)
                on = on || rig.calls[i].on;
            seen = rig.calls.size();
            // A step only counts as shown when arpStep changes. A note-on in a sub-block that
            // leaves the step unchanged is an error.
            if (step != lastShown)
                shown.push_back(step);
            else
                EXPECT_FALSE(on) << "a note-on without a new step";
            // Only the first cycle is recorded, so played is compared with one cycle's list.
            if (on && shown.size() <= 16) played.push_back(step);
            lastShown = step;
        }
        std::vector<int> everyStep;
        for (int k = 0; k < 32; ++k)
            everyStep.push_back(k % 16);
        // arpStep must walk through silent steps too, counting 0 to 15 twice.
        EXPECT_EQ(shown, everyStep);
        EXPECT_EQ(played, rc.plays);
    }
}

TEST(ArpRhythms, MasksMatchTheirSteps)
{
    for (const RhythmCase& rc : rhythms())
    {
        uint16_t mask = 0;
        // Bit s is set for each playing step. For offbeat, bits 1, 3, ..., 15 give 0xAAAA.
        for (int s : rc.plays)
            mask = uint16_t(mask | (1u << s));
        EXPECT_EQ(WQEngine::arpRhythmMask(rc.rhythm), mask) << rc.name;
    }
}

TEST(ArpRhythms, AClearStepStillEndsTheNoteBefore)
{
    // Gate 1 would hold each note to the next step; on OFFBEAT the even step must end it.
    ArpRig rig;
    rig.params().arpRhythm = 1;
    rig.params().arpGate = 1.0f;
    rig.params().arpRate = 8;
    rig.params().arpTempo = 200.0f;
    // Four steps due at 0, 1800, 3600 and 5400; offbeat plays only steps 1 and 3, hence two
    // note-ons.
    rig.run(1800 * 4, {noteOnAt(0, 60, 100)});
    const auto ons = rig.ons();
    ASSERT_EQ(ons.size(), 2u);
    // Step 1 sounds from about 1800; step 2 (silent) ends it at about 3600.
    for (const auto& c : rig.calls)
        if (!c.on && c.sample > ons[0].sample)
        {
            EXPECT_TRUE(subBlockHolds(c.sample, 3600.0)) << c.sample;
            break;
        }
}

// ---------------------------------------------------------------------------------------------
// The pattern position

TEST(ArpPatterns, ThePatternPositionSurvivesARestartAndANewChord)
{
    ArpRig rig;
    rig.params().arpRate = 8;
    rig.params().arpTempo = 200.0f;
    rig.params().arpOrder = 0;
    // Three steps of UP over 60 64 67, release, then the same chord again: UP goes on at
    // position 3 (60), not from the start.
    rig.run(1800 * 2 + 900, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100), noteOnAt(0, 67, 100)});
    rig.run(1800, {noteOffAt(0, 60), noteOffAt(0, 64), noteOffAt(0, 67)});
    // arpStep reads -1 once every key is released.
    EXPECT_EQ(rig.e().arpStep.load(), -1);
    // The keys arrive in a different order, but UP sorts them, so only the carried position
    // decides the first note.
    rig.run(1800 * 2 + 900, {noteOnAt(0, 64, 100), noteOnAt(0, 60, 100), noteOnAt(0, 67, 100)});
    const auto steps = rig.steps();
    EXPECT_EQ(steps, (std::vector<std::vector<int>>{{60}, {64}, {67}, {60}, {64}, {67}}));
    // Six steps in all: the counter went on from 3 rather than restarting.
    EXPECT_EQ(rig.e().arpCounter, 6);
}
