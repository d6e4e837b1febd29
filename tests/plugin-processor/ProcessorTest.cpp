// The processor driven directly: a held lock, what a restore cancels and keeps, the board
// count, the PANEL press on several boards and the firmware's pot changes.
#include "plugin/ParameterLayout.h"
#include "plugin/WQ10Processor.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's own loop step
}

namespace
{
// Block size for both the buffer and prepareToPlay; runFor truncates, so 0.2 s is int(0.2 * 48000
// / 512) = int(18.75) = 18 blocks.
constexpr int block = 512;

/** Runs the message loop, so the processor's 20 Hz timer fires. */
void pumpMessages(int milliseconds)
{
    // Sleeps 1 ms only when the queue is empty, so posted messages are delivered back to back
    // until the deadline.
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

// The processor is held by value and prepared at 48 kHz with 512-sample blocks; every helper
// drives it from the test's own thread.
struct Rig
{
    WQ10Processor p;
    juce::AudioBuffer<float> buffer {2, block};

    Rig() { p.prepareToPlay(48000.0, block); }

    /** One block; returns its peak. */
    float run(juce::MidiBuffer midi = {})
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        // getMagnitude over every channel gives the block's peak absolute sample.
        return buffer.getMagnitude(0, block);
    }
    void runFor(double seconds)
    {
        for (int i = 0; i < int(seconds * 48000.0 / block); ++i) run();
    }
    void set(const char* id, float plain)
    {
        auto* parameter = p.parameters.getParameter(id);
        // convertTo0to1 maps the plain value into the parameter's normalised range, and it is then
        // set as a host would set it.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }
    // Reads the plain value straight from the atomic, without a block or the message loop in
    // between.
    float raw(const char* id) { return p.parameters.getRawParameterValue(id)->load(); }
    /** Runs until board 0 has worked through its presses (a preset load at most). */
    void settle()
    {
        // At most 2000 blocks (about 21.3 s), stopping once board 0 is idle and no program load is
        // still flagged.
        for (int i = 0; i < 2000 && !(p.engine.machines[0]->isIdle() && !p.engine.programLoadPending.load()); ++i) run();
        // A further 18 blocks of running after the board goes idle.
        runFor(0.2);
        pumpMessages(120); // the host takes over the loaded pots
        // One last block, so the audio side sees what the message loop just handled.
        run();
    }

    // Returns null if the saved state is not in JUCE's XML-in-binary form.
    std::unique_ptr<juce::XmlElement> document()
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        return juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize()));
    }
    void restore(const juce::XmlElement& doc)
    {
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary(doc, state);
        p.setStateInformation(state.getData(), int(state.getSize()));
    }
};

juce::MidiBuffer noteOn(int note)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
    return midi;
}

// Bit 4 of output row 7 is the PANEL LED, the same row and column that the tests press with
// queuePress(…, 7, 4, 0).
bool panelLit(const MachineBoard& m)
{
    return (m.outputLatch[7] >> 4) & 1;
}
} // namespace

TEST(ProcessorLock, AHeldLockGivesASilentBlockAndDropsItsMidi)
{
    Rig rig;
    rig.settle();

    std::atomic<bool> held {false}, done {false};
    // The holder thread takes processLock and keeps it until done is set, so processBlock on this
    // thread finds the lock taken.
    std::thread holder([&] {
        const juce::ScopedLock lock(rig.p.processLock);
        held = true;
        while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();

    // The buffer is filled with 0.5 first, so a zero peak shows that processBlock silenced it
    // rather than leaving it as it was.
    rig.buffer.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i) rig.buffer.setSample(c, i, 0.5f);
    auto midi = noteOn(69);
    rig.p.processBlock(rig.buffer, midi);
    EXPECT_EQ(rig.buffer.getMagnitude(0, block), 0.0f) << "a block without the lock is not silent";

    // A buffer already marked clear is left as it is.
    rig.buffer.clear();
    midi = noteOn(69);
    rig.p.processBlock(rig.buffer, midi);
    EXPECT_TRUE(rig.buffer.hasBeenCleared());

    // Releases the lock; the following blocks run normally.
    done = true;
    holder.join();
    // The note of the locked blocks was dropped: nothing sounds without a new one.
    float peak = 0.0f;
    // 40 blocks come to about 0.43 s, long enough for a note that had slipped through to be heard.
    for (int i = 0; i < 40; ++i) peak = std::max(peak, rig.run());
    EXPECT_LT(peak, 1e-4f) << "a note from a locked block reached the engine";
    auto sound = noteOn(69);
    rig.run(sound);
    // peak carries over from the quiet check, where it stayed under 1e-4, so passing 1e-3 can only
    // come from the new note.
    for (int i = 0; i < 40; ++i) peak = std::max(peak, rig.run());
    EXPECT_GT(peak, 1e-3f) << "the next block does not play";
}

TEST(ProcessorState, ARestoreCancelsPendingLoadsEditsAndCaptures)
{
    Rig rig; // the constructor's preset load is pending: presses queued, load flag set
    ASSERT_TRUE(rig.p.engine.programLoadPending.load()) << "no preset load to cancel";
    auto doc = rig.document();
    ASSERT_NE(doc, nullptr);
    doc->deleteAllChildElementsWithTagName("Machine"); // no reboot to hide what stays queued

    // The other kinds of pending work are set by hand: a wave edit, a capture in state 2 and its
    // callback.
    rig.p.engine.waveEditPending = true;
    rig.p.captureState = 2;
    rig.p.pendingCapture = [](juce::MemoryBlock) {};
    rig.restore(*doc);

    EXPECT_FALSE(rig.p.engine.programLoadPending.load());
    EXPECT_FALSE(rig.p.engine.waveEditPending.load());
    EXPECT_EQ(rig.p.engine.waveEditState, 0);
    EXPECT_EQ(rig.p.captureState, 0);
    EXPECT_FALSE(rig.p.pendingCapture);
    // Every board's queued panel presses must be dropped, not only the load flag.
    for (auto& m : rig.p.engine.machines) EXPECT_TRUE(m->panelPresses.empty());
}

TEST(ProcessorState, ValuesNoInstanceCouldHoldKeepThePreviousOnes)
{
    Rig rig;
    auto doc = rig.document();
    // A first restore sets known good values, so each bad case below can be checked against them.
    doc->setAttribute("cpu", 2);
    doc->setAttribute("os", 2);
    doc->setAttribute("dcHz", 30.0);
    doc->setAttribute("bendRange", 7.0);
    rig.restore(*doc);
    ASSERT_EQ(rig.p.cpu, 2);

    struct Case { const char* attribute; const char* value; };
    // Each case changes a single attribute; the values are non-numeric, non-finite, negative or
    // out of range.
    for (const Case c : {Case {"cpu", "0"}, {"cpu", "-1"}, {"cpu", "3"}, {"cpu", "999999"}, {"cpu", "two"}, {"os", "0"},
                         {"os", "64"}, {"dcHz", "nan"}, {"dcHz", "inf"}, {"dcHz", "-5"}, {"dcHz", "0.5"}, {"dcHz", "1e308"},
                         {"bendRange", "nan"}, {"bendRange", "-inf"}, {"bendRange", "-2"}, {"bendRange", "100"}})
    {
        // The document is taken after the last restore, so apart from the one changed attribute it
        // holds the good values.
        auto bad = rig.document();
        bad->setAttribute(c.attribute, c.value);
        rig.restore(*bad);
        EXPECT_EQ(rig.p.cpu, 2) << c.attribute << "=" << c.value;
        EXPECT_EQ(rig.p.os, 2) << c.attribute << "=" << c.value;
        EXPECT_FLOAT_EQ(rig.p.dcHz.load(), 30.0f) << c.attribute << "=" << c.value;
        EXPECT_FLOAT_EQ(rig.p.bendRange.load(), 7.0f) << c.attribute << "=" << c.value;
        // cpu 2 shows on every board as a cpuMultiplier of 2.0, whether or not the board is
        // active.
        for (auto& m : rig.p.engine.machines) EXPECT_EQ(m->cpuMultiplier, 2.0) << c.attribute << "=" << c.value;
    }
    // After one block, bendRange and dcHz reach the engine; dcHz shows there as couplingHz.
    rig.run();
    EXPECT_FLOAT_EQ(rig.p.engine.bendRange, 7.0f);
    EXPECT_FLOAT_EQ(rig.p.engine.voiceParams.couplingHz, 30.0f);

    // Labels far outside the bank list are kept as labels and load nothing.
    auto labels = rig.document();
    labels->setAttribute("bank", 99999);
    labels->setAttribute("preset", -3);
    rig.restore(*labels);
    EXPECT_EQ(rig.p.currentBank, 99999);
    // A block with the out-of-range bank and preset labels still has to run.
    rig.run();
}

TEST(ProcessorState, TheModelOptionFollowsTheRestoredBoard)
{
    Rig rig;
    auto doc = rig.document(); // a WQ-5 board ...
    doc->setAttribute("model", 3); // ... under a document that claims WQ-3
    rig.restore(*doc);
    // The board's own model wins over the document's attribute, and the saved document then writes
    // 5.
    EXPECT_EQ(rig.p.engine.machines[0]->model, modelWQ5);
    EXPECT_EQ(rig.p.model, modelWQ5);
    juce::MemoryBlock state;
    rig.p.getStateInformation(state);
    EXPECT_EQ(juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize()))->getIntAttribute("model"), 5);
}

TEST(ProcessorBoards, MoreVoicesCloneBoardZeroAndFewerStopTheBoardsWithTheirKeysOpen)
{
    Rig rig;
    rig.settle();
    auto& machines = rig.p.engine.machines;
    rig.set("voices", 3.0f); // "32"
    rig.run();
    ASSERT_EQ(rig.p.engine.activeMachines, 4);
    for (int j = 1; j < 4; ++j)
    {
        EXPECT_EQ(machines[j]->model, machines[0]->model);
        // The clone copies 2048 bytes of RAM from 0x9000 and all 32 pot bytes from board 0.
        EXPECT_EQ(std::memcmp(machines[j]->ram + 0x9000, machines[0]->ram + 0x9000, 2048), 0) << "board " << j;
        EXPECT_EQ(std::memcmp(machines[j]->pots, machines[0]->pots, 32), 0) << "board " << j;
    }
    // 32 notes, 40 to 71, each one in its own block.
    for (int note = 40; note < 72; ++note)
    {
        auto midi = noteOn(note);
        rig.run(midi);
    }
    int held = 0;
    for (int j = 1; j < 4; ++j)
        for (int k = 0; k < 65; ++k) held += machines[j]->keyCounts[k];
    // Only boards 1 to 3 are counted: 32 notes minus board 0's 8 leaves 24, 8 on each clone.
    EXPECT_EQ(held, 24) << "32 notes do not spread over four boards";

    rig.set("voices", 0.0f); // "8"
    rig.run();
    EXPECT_EQ(rig.p.engine.activeMachines, 1);
    for (int j = 1; j < 4; ++j)
    {
        // Dropping to one board must clear key counts, every key-matrix row and the deferred
        // releases of the stopped boards.
        for (int k = 0; k < 65; ++k) EXPECT_EQ(machines[j]->keyCounts[k], 0);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(machines[j]->keyMatrix[r], 0);
        EXPECT_TRUE(machines[j]->deferredReleases.empty());
    }
    rig.set("voices", 1.0f); // "16" clones board 1 again
    rig.run();
    EXPECT_EQ(rig.p.engine.activeMachines, 2);
}

TEST(ProcessorPots, AutoPanelNeverSwitchesAnotherBoardsPanelOff)
{
    Rig rig;
    rig.set("voices", 1.0f);
    rig.settle();
    auto& machines = rig.p.engine.machines;
    ASSERT_EQ(rig.p.engine.activeMachines, 2);
    ASSERT_FALSE(panelLit(*machines[0])) << "PANEL is on after the preset load";
    // Row 7, column 4 is the PANEL key, the one whose LED panelLit reads.
    WQEngine::queuePress(*machines[1], 7, 4, 0); // board 1 alone goes to panel values
    rig.runFor(0.3);
    ASSERT_TRUE(panelLit(*machines[1])) << "the firmware shows no PANEL LED";
    ASSERT_FALSE(panelLit(*machines[0]));

    // The p_fL2 value of 17 lands on pot 14 of both boards.
    rig.set("p_fL2", 17.0f);
    rig.runFor(0.3);
    EXPECT_TRUE(panelLit(*machines[0])) << "auto panel did not press PANEL on board 0";
    EXPECT_TRUE(panelLit(*machines[1])) << "auto panel switched board 1's PANEL off";
    EXPECT_EQ(machines[0]->pots[14], 17);
    EXPECT_EQ(machines[1]->pots[14], 17);
}

TEST(ProcessorPots, TuneAndTempoNeverPressPanel)
{
    Rig rig;
    rig.settle();
    for (const char* id : {"p_tune", "p_tempo"})
    {
        // With PANEL still off, setting tune or tempo must leave it off.
        rig.set(id, 40.0f);
        rig.runFor(0.3);
        EXPECT_FALSE(panelLit(*rig.p.engine.machines[0])) << id;
    }
}

TEST(ProcessorPots, AFirmwareChangeReachesTheParameterAndHoldsOffTheHostUntilThen)
{
    Rig rig;
    rig.settle();
    // Lets the host's takeover of the loaded pots finish before the test changes a pot.
    pumpMessages(150);
    rig.run();
    rig.p.engine.machines[0]->pots[0] = 33; // as a program load sets it
    rig.run();
    // The firmware's 33 waits in pendingPots as -34, that is -(33 + 1).
    EXPECT_EQ(rig.p.pendingPots[0].load(), -34.0f);
    rig.set("p_glide", 200.0f); // the host's move while the firmware's waits: not applied
    rig.run();
    // The host's 200 is held off while the firmware's value waits, so the pot stays at 33.
    EXPECT_EQ(rig.p.engine.machines[0]->pots[0], 33);
    pumpMessages(150);
    // After the message loop the parameter carries the firmware's value, not the host's 200.
    EXPECT_EQ(rig.raw("p_glide"), 33.0f);
    rig.run();
    // The next block stores the settled value as a plain 33.
    EXPECT_EQ(rig.p.pendingPots[0].load(), 33.0f);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Banks and favourites go to a folder of this run's own.
    const auto home = createUniqueTempFolder("wq10-processor-test-home");
    // HOME points at a temp folder, so banks and favourites never reach the user's documents.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        // The scoped initialiser ends before the folder is deleted, so JUCE shuts down before its
        // files go.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
