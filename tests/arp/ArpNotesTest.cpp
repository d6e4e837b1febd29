// Note input to the arpeggiator: its notes on the machines' keys, latch, switching it on and off
// with keys held, and the all-notes-off controllers. Nothing may be left holding a key.
#include "ArpRig.h"

#include <gtest/gtest.h>

using namespace arptest;

namespace
{
constexpr int64_t step = 6000;   // 1/16 at 120 BPM, 48 kHz
constexpr int64_t settle = 4800; // past the 35 ms minimum key hold

bool keyClosed(const WQEngine& e, int note)
{
    const int key = MachineBoard::keyForNote(note) - 1;
    return ((e.machines[0]->keyMatrix[key & 7] >> (key >> 3)) & 1) != 0;
}

std::vector<int> notesOf(const std::vector<std::vector<int>>& steps, size_t from)
{
    std::vector<int> out;
    for (size_t i = from; i < steps.size(); ++i)
        out.insert(out.end(), steps[i].begin(), steps[i].end());
    return out;
}
} // namespace

TEST(ArpNotes, StepsCloseAndOpenTheMachinesKeys)
{
    ArpRig rig;
    rig.params().arpGate = 0.5f;
    rig.run(1000, {noteOnAt(0, 60, 100), noteOnAt(0, 67, 100)});
    EXPECT_TRUE(keyClosed(rig.e(), 60));
    EXPECT_FALSE(keyClosed(rig.e(), 67));
    EXPECT_TRUE(rig.e().noteTable[60].active);
    EXPECT_EQ(rig.e().arpStep.load(), 0);
    rig.runTo(step + 1000);
    EXPECT_FALSE(keyClosed(rig.e(), 60));
    EXPECT_TRUE(keyClosed(rig.e(), 67));
    EXPECT_EQ(rig.e().arpStep.load(), 1);
    rig.run(settle, {noteOffAt(0, 60), noteOffAt(0, 67)});
    EXPECT_EQ(rig.e().arpStep.load(), -1);
    EXPECT_TRUE(rig.nothingHeld());
}

TEST(ArpNotes, LatchKeepsPlayingAfterTheKeysAreReleased)
{
    ArpRig rig;
    rig.params().arpLatch = true;
    rig.run(step * 2 - 100, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100), noteOnAt(0, 67, 100)});
    rig.run(step * 4, {noteOffAt(0, 60), noteOffAt(0, 64), noteOffAt(0, 67)});
    EXPECT_EQ(notesOf(rig.steps(), 0), (std::vector<int>{60, 64, 67, 60, 64, 67}));
    EXPECT_TRUE(rig.e().arpRunning);

    // A key after every key was up starts a new chord: D alone.
    size_t from = rig.steps().size();
    rig.run(step * 3, {noteOnAt(0, 62, 100)});
    EXPECT_EQ(notesOf(rig.steps(), from), (std::vector<int>{62, 62, 62}));

    // While D is still down, more keys add to it.
    from = rig.steps().size();
    rig.run(step * 4, {noteOnAt(0, 55, 100), noteOnAt(0, 65, 100)});
    const auto added = notesOf(rig.steps(), from);
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(rig.e().arpHeld, (std::vector<std::pair<int, int>>{{62, 100}, {55, 100}, {65, 100}}));

    // Latch off with no key down: the list goes and nothing stays held.
    rig.run(step, {noteOffAt(0, 62), noteOffAt(0, 55), noteOffAt(0, 65)});
    rig.params().arpLatch = false;
    rig.run(settle);
    EXPECT_TRUE(rig.e().arpHeld.empty());
    EXPECT_FALSE(rig.e().arpRunning);
    EXPECT_EQ(rig.e().arpStep.load(), -1);
    EXPECT_TRUE(rig.nothingHeld());
}

TEST(ArpNotes, LatchAddsToAChordStillHeld)
{
    // With C-E-G still held, D joins them: C D E G in UP order.
    ArpRig rig;
    rig.params().arpLatch = true;
    rig.run(100, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100), noteOnAt(0, 67, 100)});
    rig.run(step * 4, {noteOnAt(0, 62, 100)});
    EXPECT_EQ(rig.e().arpHeld,
              (std::vector<std::pair<int, int>>{{60, 100}, {64, 100}, {67, 100}, {62, 100}}));
    // The first step (60) came before D; then the position moves on through C D E G.
    EXPECT_EQ(notesOf(rig.steps(), 0), (std::vector<int>{60, 62, 64, 67, 60}));
}

TEST(ArpNotes, LatchOffKeepsOnlyTheKeysStillDown)
{
    ArpRig rig;
    rig.params().arpLatch = true;
    rig.run(step, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100), noteOnAt(0, 67, 100)});
    rig.run(step, {noteOffAt(0, 64), noteOffAt(0, 67)});
    rig.params().arpLatch = false;
    rig.run(32);
    EXPECT_EQ(rig.e().arpHeld, (std::vector<std::pair<int, int>>{{60, 100}}));
    const size_t from = rig.steps().size();
    rig.run(step * 3);
    EXPECT_EQ(notesOf(rig.steps(), from), (std::vector<int>{60, 60, 60}));
    // Releasing the last key stops it: the released keys were not left behind in the list.
    rig.run(settle, {noteOffAt(0, 60)});
    EXPECT_FALSE(rig.e().arpRunning);
    EXPECT_TRUE(rig.nothingHeld());
}

TEST(ArpNotes, SwitchingOnWithPlayedKeysHeldLeavesNothingStuck)
{
    struct SwitchOnCase
    {
        const char* name;
        bool restrike; ///< one held key is struck again with the arpeggiator on
        bool pedal;    ///< the pedal is down across the switch
    };
    for (const SwitchOnCase& c : {SwitchOnCase{"released after the switch", false, false},
                                  SwitchOnCase{"struck again after the switch", true, false},
                                  SwitchOnCase{"with the pedal down", false, true}})
    {
        SCOPED_TRACE(c.name);
        ArpRig rig;
        rig.params().arpOn = false;
        std::vector<MidiEvent> press{noteOnAt(0, 60, 100), noteOnAt(0, 64, 100)};
        if (c.pedal) press.insert(press.begin(), controllerAt(0, 64, 127));
        rig.run(step, press);
        ASSERT_TRUE(keyClosed(rig.e(), 60));
        rig.params().arpOn = true;
        rig.run(step);
        // The played keys keep sounding as played until their keys come up.
        EXPECT_TRUE(keyClosed(rig.e(), 60));
        if (c.restrike)
        {
            rig.run(step * 2, {noteOnAt(0, 60, 90)});
            EXPECT_EQ(rig.e().arpHeld, (std::vector<std::pair<int, int>>{{60, 90}}));
        }
        std::vector<MidiEvent> release{noteOffAt(0, 60), noteOffAt(0, 64)};
        if (c.pedal) release.push_back(controllerAt(100, 64, 0));
        rig.run(settle, release);
        EXPECT_TRUE(rig.e().arpHeld.empty());
        EXPECT_TRUE(rig.nothingHeld());
    }
}

TEST(ArpNotes, SwitchingOffWhileItPlaysReleasesEverything)
{
    for (bool latch : {false, true})
    {
        SCOPED_TRACE(latch ? "latched" : "held");
        ArpRig rig;
        rig.params().arpLatch = latch;
        rig.params().arpGate = 1.0f;
        rig.params().arpOct = 2;
        rig.params().arpOrder = 9; // a chord: several notes sound at once
        rig.run(step * 2 + 500, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100)});
        ASSERT_EQ(rig.sounding().size(), 4u);
        rig.params().arpOn = false;
        rig.run(32);
        EXPECT_TRUE(rig.sounding().empty());
        EXPECT_EQ(rig.e().arpStep.load(), -1);
        // The keys that fed it come up with the arpeggiator off: nothing of theirs remains.
        rig.run(settle, {noteOffAt(0, 60), noteOffAt(0, 64)});
        EXPECT_TRUE(rig.nothingHeld());
        // Played notes go straight to the keys again.
        rig.run(32, {noteOnAt(0, 72, 100)});
        EXPECT_TRUE(keyClosed(rig.e(), 72));
        rig.run(settle, {noteOffAt(0, 72)});
        EXPECT_TRUE(rig.nothingHeld());
        // And switched on again it starts empty.
        rig.params().arpOn = true;
        const size_t before = rig.ons().size();
        rig.run(step * 2);
        EXPECT_EQ(rig.ons().size(), before);
        EXPECT_TRUE(rig.e().arpHeld.empty());
    }
}

TEST(ArpNotes, AllNotesOffStopsItButKeepsTheHeldNotes)
{
    for (int controller : {123, 120})
    {
        SCOPED_TRACE(controller);
        ArpRig rig;
        rig.params().arpGate = 1.0f;
        rig.run(step + 100, {noteOnAt(0, 60, 100), noteOnAt(0, 64, 100)});
        rig.run(step * 2, {controllerAt(0, controller, 0)});
        EXPECT_FALSE(rig.e().arpRunning);
        EXPECT_EQ(rig.e().arpHeld.size(), 2u);
        EXPECT_TRUE(rig.sounding().empty());
        EXPECT_EQ(rig.ons().size(), 2u);
        // Another key does not leave exactly one held note, so the clock stays stopped...
        rig.run(step * 2, {noteOnAt(0, 67, 100)});
        EXPECT_EQ(rig.ons().size(), 2u);
        // ...until the keys come up and a new one goes down.
        rig.run(step, {noteOffAt(0, 60), noteOffAt(0, 64), noteOffAt(0, 67)});
        rig.run(100, {noteOnAt(0, 62, 100)});
        EXPECT_EQ(rig.ons().size(), 3u);
        rig.run(settle, {noteOffAt(0, 62)});
        EXPECT_TRUE(rig.nothingHeld());
    }
}

TEST(ArpNotes, ARepeatedNoteOnCountsAsOneKey)
{
    // Two note-ons and one note-off of the same key leave no key down: a latched chord played
    // next replaces the list rather than joining a key that is no longer held.
    ArpRig rig;
    rig.params().arpLatch = true;
    rig.run(step, {noteOnAt(0, 60, 100), noteOnAt(10, 60, 100), noteOffAt(20, 60)});
    EXPECT_EQ(rig.e().arpKeysDown, 0);
    rig.run(step, {noteOnAt(0, 67, 100)});
    EXPECT_EQ(rig.e().arpHeld, (std::vector<std::pair<int, int>>{{67, 100}}));
}
