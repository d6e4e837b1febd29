// Note handling: key folding, board choice, the minimum hold, sustain, the MIDI table.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// Key k (1..60) lives in row byte (k−1)&7 at bit (k−1)>>3: key 25 is byte 0 bit 3, key 60 is byte
// 3 bit 7.
bool keyClosed(const MachineBoard& m, int key) { return (m.keyMatrix[(key - 1) & 7] >> ((key - 1) >> 3)) & 1; }

// Advances every active machine by `seconds` of machine time through whole engine blocks.
void runFor(WQEngine& e, double seconds)
{
    // At the fixture's 48 kHz, 0.05 s is 2400 frames; the buffer keeps at least one frame so
    // data() points at storage even when the frame count rounds to 0.
    const int frames = int(std::lround(seconds * e.sampleRate));
    std::vector<float> l(size_t(std::max(frames, 1))), r(l.size());
    e.process(l.data(), r.data(), frames, {}, {});
}

struct NotesFixture : ::testing::Test
{
    // Members initialise in declaration order, so the engine exists before e and m0 bind to it;
    // machine 0 runs the idle firmware, which leaves hand-set registers alone.
    std::unique_ptr<WQEngine> engine = makeEngine(idleFirmware().set);
    WQEngine& e = *engine;
    MachineBoard& m0 = *e.machines[0];
};
} // namespace

TEST_F(NotesFixture, NotesFoldByOctavesOntoTheSixtyKeys)
{
    struct Case
    {
        int note, key;
    } cases[] = {{0, 1}, {24, 1}, {35, 12}, {36, 1}, {60, 25}, {95, 60}, {96, 49}, {127, 56}};
    for (const Case& c : cases)
    {
        e.keyOn(c.note, 100);
        EXPECT_TRUE(keyClosed(m0, c.key)) << "note " << c.note;
        EXPECT_EQ(m0.keyCounts[c.key], 1) << "note " << c.note;
        // Clearing between cases starts each one with every count at zero.
        e.allNotesOff();
        EXPECT_FALSE(keyClosed(m0, c.key));
    }
}

TEST_F(NotesFixture, TwoNotesOnOneKeyKeepItClosedUntilBothRelease)
{
    e.keyOn(24, 100);
    e.keyOn(36, 100);
    EXPECT_EQ(m0.keyCounts[1], 2);
    // Running 50 ms passes the 35 ms minimum hold, so the releases below act at once.
    runFor(e, 0.05);
    e.keyOff(24);
    EXPECT_EQ(m0.keyCounts[1], 1);
    EXPECT_TRUE(keyClosed(m0, 1));
    e.keyOff(36);
    EXPECT_FALSE(keyClosed(m0, 1));
}

TEST_F(NotesFixture, TheBoardWithFewestHeldNotesTakesTheNextOne)
{
    e.activeMachines = 2;
    e.machines[1]->reboot(idleFirmware().set, 0, nullptr);
    // Each note goes to the board holding fewer notes, with ties to the lowest index, so two
    // boards alternate.
    const int expected[] = {0, 1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 7; ++i)
    {
        e.keyOn(60 + i, 100);
        EXPECT_EQ(e.noteTable[60 + i].machine, expected[i]) << "note " << i;
    }
    // Three each after six; freeing two on machine 0 sends the next two there.
    e.allNotesOff();
    for (int i = 0; i < 6; ++i)
        e.keyOn(60 + i, 100);
    // After this the hold is met; releasing 60 and 62 (both on machine 0) leaves it one note
    // against three, so 70 and 71 go to 0 and 72 meets a 3–3 tie.
    runFor(e, 0.05);
    e.keyOff(60);
    e.keyOff(62);
    e.keyOn(70, 100);
    EXPECT_EQ(e.noteTable[70].machine, 0);
    e.keyOn(71, 100);
    EXPECT_EQ(e.noteTable[71].machine, 0);
    e.keyOn(72, 100);
    EXPECT_EQ(e.noteTable[72].machine, 0) << "a tie goes to the lowest index";
}

TEST_F(NotesFixture, AKeyStaysClosedAtLeast35msOfMachineTime)
{
    e.keyOn(60, 100);
    // Press times are kept per note in machine time, the clock the hold is measured on.
    const double pressed = m0.keyPressTimes[60];
    runFor(e, 0.010);
    e.keyOff(60);
    EXPECT_FALSE(e.noteTable[60].active);
    ASSERT_EQ(m0.deferredReleases.size(), 1u);
    // The release is scheduled exactly 35 ms after the press, not 35 ms after the key-off.
    EXPECT_DOUBLE_EQ(m0.deferredReleases[0].releaseTime, pressed + 0.035);
    EXPECT_TRUE(keyClosed(m0, 25));
    runFor(e, 0.020); // 30 ms after the press
    EXPECT_TRUE(keyClosed(m0, 25));
    runFor(e, 0.010); // 40 ms
    EXPECT_FALSE(keyClosed(m0, 25));
    EXPECT_TRUE(m0.deferredReleases.empty());

    // Released long after the press: at once.
    e.keyOn(62, 100);
    runFor(e, 0.05);
    e.keyOff(62);
    EXPECT_FALSE(keyClosed(m0, 27));
    EXPECT_TRUE(m0.deferredReleases.empty());
}

TEST_F(NotesFixture, ARestruckNoteOnTheSameBoardNeverOpensItsKey)
{
    e.keyOn(60, 100);
    // The second press comes inside the hold, so the pending release runs first and the count
    // returns to 1 rather than 2.
    e.keyOn(60, 90); // at once: the release is deferred, then carried out before the press
    EXPECT_TRUE(keyClosed(m0, 25));
    EXPECT_EQ(m0.keyCounts[25], 1);
    EXPECT_TRUE(m0.deferredReleases.empty());
    runFor(e, 0.1);
    EXPECT_TRUE(keyClosed(m0, 25));
}

TEST_F(NotesFixture, ARestruckNoteMayMoveToTheOtherBoard)
{
    e.activeMachines = 2;
    MachineBoard& m1 = *e.machines[1];
    m1.reboot(idleFirmware().set, 0, nullptr);
    e.keyOn(60, 100); // machine 0
    e.keyOn(61, 100); // machine 1
    e.keyOn(62, 100); // machine 0
    // Ten milliseconds keeps every note inside its hold when restruck below.
    runFor(e, 0.010);
    e.keyOn(62, 100); // 0 now holds one note (60) after the release, 1 holds one: machine 0 again
    EXPECT_EQ(e.noteTable[62].machine, 0);
    e.keyOn(61, 100); // 61 leaves machine 1, which then holds none: it goes back to machine 1
    EXPECT_EQ(e.noteTable[61].machine, 1);
    e.keyOn(60, 100); // 60 leaves machine 0 (one left there), machine 1 holds one: machine 0
    EXPECT_EQ(e.noteTable[60].machine, 0);

    // Force a move: machine 0 busier than machine 1.
    e.allNotesOff();
    e.keyOn(50, 100); // 0
    e.keyOn(51, 100); // 1
    e.keyOn(52, 100); // 0
    e.keyOn(53, 100); // 1
    e.keyOn(54, 100); // 0
    runFor(e, 0.010);
    e.keyOff(53);     // 1 holds one, 0 holds three
    e.keyOn(50, 100); // leaves 0 (two left): moves to machine 1
    EXPECT_EQ(e.noteTable[50].machine, 1);
    EXPECT_TRUE(keyClosed(m1, MachineBoard::keyForNote(50)));
    // The old board keeps the key closed until its 35 ms hold ends, while the new board already
    // holds it.
    EXPECT_TRUE(keyClosed(m0, MachineBoard::keyForNote(50))) << "held 35 ms on the first board";
    // This brings machine time to 40 ms after note 50 was pressed on machine 0, past its hold.
    runFor(e, 0.030);
    EXPECT_FALSE(keyClosed(m0, MachineBoard::keyForNote(50)));
    EXPECT_TRUE(keyClosed(m1, MachineBoard::keyForNote(50)));
}

TEST_F(NotesFixture, TheSustainPedalHoldsReleasesUntilItRises)
{
    e.keyOn(60, 100);
    e.keyOn(64, 100);
    runFor(e, 0.05);
    // Controller 64 at 127 lowers the pedal; the key-offs that follow mark notes sustained instead
    // of releasing them.
    e.handleMidi({0, 0xB0, 64, 127});
    e.keyOff(60);
    e.keyOff(64);
    EXPECT_TRUE(e.sustained[60]);
    EXPECT_TRUE(e.noteTable[60].active);
    EXPECT_TRUE(keyClosed(m0, 25));
    e.keyOn(64, 100); // struck again under the pedal: loses its mark
    EXPECT_FALSE(e.sustained[64]);
    runFor(e, 0.05);
    e.handleMidi({0, 0xB0, 64, 64});
    EXPECT_TRUE(e.sustainPedal) << "64 is still down";
    // At 63 the pedal rises, releasing note 60, still marked sustained, while the restruck 64 (key
    // 29) stays held.
    e.handleMidi({0, 0xB0, 64, 63});
    EXPECT_FALSE(e.sustainPedal);
    EXPECT_FALSE(e.noteTable[60].active);
    EXPECT_FALSE(keyClosed(m0, 25));
    EXPECT_TRUE(e.noteTable[64].active);
    EXPECT_TRUE(keyClosed(m0, 29));
}

TEST_F(NotesFixture, ControllerElevenDrivesTheExpressionInputOfEveryBoard)
{
    struct Case
    {
        int value, pot, adc;
    } cases[] = {{0, 0, 255}, {1, 2, 253}, {63, 126, 129}, {64, 129, 126}, {127, 255, 0}};
    for (const Case& c : cases)
    {
        e.handleMidi({0, 0xB3, 11, uint8_t(c.value)});
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(e.machines[i]->pots[26], c.pot) << "value " << c.value << " machine " << i;
            EXPECT_EQ(e.machines[i]->adcInputs[26], c.adc) << "value " << c.value << " machine " << i;
        }
    }
}

TEST_F(NotesFixture, PitchBendAndModWheelValues)
{
    struct Case
    {
        int lo, hi;
        float bend;
    } cases[] = {{0, 0, -1.0f}, {0, 64, 0.0f}, {127, 127, 1.0f}, {1, 0, -1.0f}, {0, 96, 4096.0f / 8191.0f}};
    for (const Case& c : cases)
    {
        e.handleMidi({0, 0xE5, uint8_t(c.lo), uint8_t(c.hi)});
        EXPECT_FLOAT_EQ(e.pitchBend.load(), c.bend) << c.lo << " " << c.hi;
    }
    // The mod wheel maps 0..127 onto 0..1.
    e.handleMidi({0, 0xB0, 1, 127});
    EXPECT_FLOAT_EQ(e.modWheel.load(), 1.0f);
    e.handleMidi({0, 0xB0, 1, 0});
    EXPECT_FLOAT_EQ(e.modWheel.load(), 0.0f);
}

TEST_F(NotesFixture, DataBytesAreMaskedToSevenBits)
{
    // A host passing a stray high bit must not index past the tables.
    e.handleMidi({0, 0x90, 0xBC, 0xE4}); // note 0x3C velocity 0x64
    EXPECT_TRUE(e.noteTable[60].active);
    // 0xE4 masked to seven bits is 100, and velocity is stored as a fraction of 127.
    EXPECT_FLOAT_EQ(e.lastVelocity, 100.0f / 127.0f);
    e.handleMidi({0, 0x90, 0xBC, 0x80}); // velocity 0: a note-off
    EXPECT_FALSE(e.noteTable[60].active);
    e.handleMidi({0, 0xB0, 0x8B, 0xFF}); // controller 11, value 127
    EXPECT_EQ(m0.pots[26], 255);
    // Both bytes mask to 127, the top 14-bit value, which gives a bend of exactly 1.
    e.handleMidi({0, 0xE0, 0xFF, 0xFF});
    EXPECT_FLOAT_EQ(e.pitchBend.load(), 1.0f);
}

TEST_F(NotesFixture, AllNotesOffAndAllSoundOff)
{
    e.activeMachines = 2;
    e.machines[1]->reboot(idleFirmware().set, 0, nullptr);
    e.keyOn(60, 100);
    e.keyOn(61, 100);
    // With the pedal down and only 10 ms played, the key-off below leaves a sustained note that is
    // also inside its hold, so controller 123 must clear both.
    e.handleMidi({0, 0xB0, 64, 127});
    runFor(e, 0.01);
    e.keyOff(60);
    e.handleMidi({0, 0xB0, 123, 0});
    for (int i = 0; i < 2; ++i)
    {
        for (int k = 1; k <= 60; ++k)
            EXPECT_EQ(e.machines[i]->keyCounts[k], 0);
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(e.machines[i]->keyMatrix[r], 0);
        EXPECT_TRUE(e.machines[i]->deferredReleases.empty());
    }
    EXPECT_FALSE(e.sustainPedal);
    EXPECT_FALSE(e.sustained[60]);
    EXPECT_FALSE(e.noteTable[61].active);
    EXPECT_FALSE(e.voices[0].muted) << "notes off does not mute";

    // A nonzero amplifier level shows that all-sound-off records each voice's current level as its
    // mute floor.
    e.voices[3].vcaCv = 0.4f;
    e.handleMidi({0, 0xB0, 120, 0});
    for (const Voice& v : e.voices)
        EXPECT_TRUE(v.muted);
    EXPECT_FLOAT_EQ(e.voices[3].muteFloor, 0.4f);
}

TEST_F(NotesFixture, StoppingTheHostSilencesOnceAndAMissingPositionChangesNothing)
{
    std::vector<float> l(64), r(64);
    TransportInfo playing {true, 120.0, 0.0, true};
    TransportInfo stopped {false, 120.0, 0.0, true};
    TransportInfo none {};
    e.process(l.data(), r.data(), 64, {}, playing);
    // A default TransportInfo leaves the last transport state alone, so nothing stops here.
    e.process(l.data(), r.data(), 64, {}, none);
    EXPECT_FALSE(e.voices[0].muted);
    e.process(l.data(), r.data(), 64, {}, stopped);
    EXPECT_TRUE(e.voices[0].muted);
    e.voices[0].muted = false;
    e.process(l.data(), r.data(), 64, {}, stopped);
    EXPECT_FALSE(e.voices[0].muted) << "only the transition stops";
}

TEST_F(NotesFixture, EventsTakeEffectAtTheStartOfTheirSubBlock)
{
    std::vector<float> l(64), r(64);
    const double t0 = m0.machineTime;
    // Blocks run in 32-frame sub-blocks; an event at frame 40 applies at the start of the one
    // beginning at frame 32.
    e.process(l.data(), r.data(), 64, {noteOnAt(40, 60, 100)}, {});
    // Pressed before machine 0 ran the second sub-block, i.e. after 32 samples of machine time.
    EXPECT_NEAR(m0.keyPressTimes[60] - t0, 32.0 / 48000.0, 1e-12);

    // At or beyond the block's end: applied in the last sub-block, never lost.
    const double t1 = m0.machineTime;
    // Both the event at 48 (the block length) and the one at 500 fall into the last sub-block,
    // which starts at frame 32.
    e.process(l.data(), r.data(), 48, {noteOnAt(48, 62, 100), noteOnAt(500, 64, 100)}, {});
    EXPECT_TRUE(e.noteTable[62].active);
    EXPECT_TRUE(e.noteTable[64].active);
    EXPECT_NEAR(m0.keyPressTimes[64] - t1, 32.0 / 48000.0, 1e-12);

    // A block of 0 samples still applies its events.
    e.process(l.data(), r.data(), 0, {noteOffAt(0, 62)}, {});
    EXPECT_FALSE(e.noteTable[62].active);
}

TEST_F(NotesFixture, AOneSampleBlockRunsOneSubBlock)
{
    float l = 0, r = 0;
    const double t0 = m0.machineTime;
    // The single sub-block shrinks to one frame, so machine time moves by exactly 1/48000 s.
    e.process(&l, &r, 1, {}, {});
    EXPECT_NEAR(m0.machineTime - t0, 1.0 / 48000.0, 1e-12);
    EXPECT_NEAR(e.engineTime, 1.0 / 48000.0, 1e-15);
}

TEST_F(NotesFixture, NotesOffStopsTheArpeggiatorButKeepsItsHeldNotes)
{
    e.keyOn(60, 100); // as if the arpeggiator had played it
    e.arpSounding.push_back(60);
    e.arpHeld.push_back({60, 100});
    e.arpHeld.push_back({64, 90});
    e.arpRunning = true;
    e.arpStep = 5;
    // Controller 123 stops the arpeggiator, resets its step to −1 and releases its sounding note,
    // but keeps the held list for a later restart.
    e.handleMidi({0, 0xB0, 123, 0});
    EXPECT_FALSE(e.arpRunning);
    EXPECT_TRUE(e.arpSounding.empty());
    EXPECT_EQ(e.arpStep.load(), -1);
    EXPECT_EQ(e.arpHeld.size(), 2u);
    EXPECT_FALSE(e.noteTable[60].active);
}
