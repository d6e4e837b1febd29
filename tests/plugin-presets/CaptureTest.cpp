// The front-panel buttons, the reboot command and the sound capture.
#include "tests/plugin-presets/PresetTestSupport.h"

using namespace presettest;

namespace
{
/** Lets the processor's timer hand the firmware's pot values to the host: until then the
    host's own pot moves wait. */
bool hostHasTakenThePots(Rig& rig)
{
    // The pots count as taken once none of the 20 pending entries is negative; a negative entry is
    // a value still waiting for the host, stored as -1 minus the pot value. Each of up to 300
    // rounds sleeps 10 ms, so a stuck handover fails the caller's assertion after a few seconds
    // instead of hanging.
    for (int i = 0; i < 300; ++i)
    {
        bool taken = true;
        for (int pot = 0; pot < 20; ++pot)
            taken = taken && !(rig.p().pendingPots[pot].load() < 0.0f);
        if (taken) return true;
        juce::Thread::sleep(10);
        // The message pump lets the processor's timer run, and the block keeps the boards running
        // while it waits.
        pumpMessages();
        rig.block();
    }
    return false;
}

/** Moves a pot from the host side and lets the panel follow, the way a player turns a knob. */
void turnPot(Rig& rig, int pot, int value)
{
    // Without this handover the host-side move below would only wait, and the panel and working
    // copy would never see the new value.
    ASSERT_TRUE(hostHasTakenThePots(rig));
    auto* parameter = rig.p().parameters.getParameter(potParameterIds[pot]);
    // The raw pot value, such as 40, is mapped through the parameter's own range to the normalised
    // value the host sets.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(float(value)));
    // The first run carries the move to the board, settle waits for the firmware, and the second
    // run gives the working copy time to follow before the caller reads RAM.
    rig.run(0.05);
    ASSERT_TRUE(rig.settle());
    rig.run(0.05);
}
} // namespace

TEST(Capture, StoresThePanelEditedProgramAndDeliversItOnce)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    turnPot(rig, 14, 40);  // cutoff: record byte 21
    turnPot(rig, 10, 200); // amp sustain: record byte 15
    const MachineBoard& m0 = rig.board();
    // Only with PANEL lit do pot moves edit the working copy at 0x4600, which is what the next two
    // checks read.
    ASSERT_TRUE(ledLit(m0, 7, 4)) << "auto panel pressed PANEL";
    ASSERT_EQ(m0.ram[0x4600 + 21], 40) << "the working copy follows the pots in PANEL mode";
    ASSERT_EQ(m0.ram[0x4600 + 15], 200);
    // This snapshot is taken before any capture, so each later comparison shows that capturing
    // neither changed nor reloaded the sound.
    const auto playing = workingCopy(m0);

    auto first = std::make_shared<Captured>(), second = std::make_shared<Captured>();
    ASSERT_TRUE(p.requestCapture(into(first)));
    rig.block();
    // Only one capture runs at a time. The refused request's callback must never be called, which
    // the check that second->calls is 0 confirms.
    EXPECT_FALSE(p.requestCapture(into(second))) << "refused while the first one runs";
    // This runs the rig until the capture's store and recall are finished and the callback has
    // been delivered.
    ASSERT_TRUE(finishCapture(rig));

    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(first->bytes, playing);
    // In the 0x9000 + slot * 24 layout used by the loading tests, 0x9540 is slot 56, so the
    // capture leaves the sound stored there.
    EXPECT_EQ(0, std::memcmp(m0.ram + 0x9540, playing.data(), 24)) << "stored in A81";
    EXPECT_EQ(second->calls, 0);
    EXPECT_TRUE(ledLit(m0, 7, 5)) << "recall mode back on";
    // Pending cleared means the engine's follow-up after the capture's recall has run, as it does
    // after a normal load.
    EXPECT_FALSE(rig.engine().programLoadPending.load()) << "the follow-up ran";
    EXPECT_EQ(workingCopy(m0), playing) << "the sound is unchanged";

    // Once finished, the next request is taken.
    auto third = std::make_shared<Captured>();
    // Because this third request is accepted, the busy state is shown to be released once a
    // capture finishes.
    ASSERT_TRUE(p.requestCapture(into(third)));
    ASSERT_TRUE(finishCapture(rig));
    EXPECT_EQ(third->calls, 1);
    EXPECT_EQ(third->bytes, playing);
}

TEST(Capture, Wq3DeliversOneRecordOrTheWholeEightRecordProgram)
{
    Rig rig;
    auto& p = rig.p();
    // Model 0 is the WQ-3 firmware here, so this load reboots the boards before the capture.
    const int bank = rig.addBank({romPreset("WQ-3 B23", 0, 1, 10)});
    p.loadPreset(bank, 0);
    ASSERT_TRUE(rig.settle());
    const MachineBoard& m0 = rig.board();
    ASSERT_EQ(m0.model, modelWQ3);

    auto one = std::make_shared<Captured>();
    ASSERT_TRUE(p.requestCapture(into(one)));
    ASSERT_TRUE(finishCapture(rig));
    ASSERT_EQ(one->calls, 1);
    EXPECT_EQ(one->bytes, workingCopy(m0));

    // A program that spans eight records (byte 24, bit 4) comes back whole: slots 56 to 63.
    rig.board().ram[0x47CE + 24] |= 0x10;
    auto eight = std::make_shared<Captured>();
    ASSERT_TRUE(p.requestCapture(into(eight)));
    ASSERT_TRUE(finishCapture(rig));
    ASSERT_EQ(eight->calls, 1);
    // 256 bytes are eight 32-byte WQ-3 records.
    ASSERT_EQ(eight->bytes.size(), 256u);
    // 0x9700 is 0x9000 + 56 * 32, which is slot 56 in the 32-byte layout where slot 48 sits at
    // 0x9600, so the first delivered record is the one in slot 56.
    EXPECT_EQ(std::vector<uint8_t>(eight->bytes.begin(), eight->bytes.begin() + 32),
              std::vector<uint8_t>(m0.ram + 0x9700, m0.ram + 0x9720));
    EXPECT_EQ(eight->bytes[24] & 0x10, 0x10);
}

// What the panel made of a sound survives the trip through a patch preset: a fresh instance
// that loads the captured bytes plays the same note.
TEST(Capture, ACapturedSoundLoadedElsewherePlaysTheSame)
{
    Rig original;
    ASSERT_TRUE(original.settle());
    turnPot(original, 14, 90);  // cutoff
    turnPot(original, 16, 150); // resonance
    turnPot(original, 10, 180); // amp sustain
    auto captured = std::make_shared<Captured>();
    ASSERT_TRUE(original.p().requestCapture(into(captured)));
    ASSERT_TRUE(finishCapture(original));
    ASSERT_EQ(captured->calls, 1);
    // A single WQ-5 record is 24 bytes, which is why the pot bytes 21, 23 and 15 are checked
    // inside it.
    ASSERT_EQ(captured->bytes.size(), 24u);
    EXPECT_EQ(captured->bytes[21], 90) << "the panel edits are in the capture";
    EXPECT_EQ(captured->bytes[23], 150);
    EXPECT_EQ(captured->bytes[15], 180);

    Rig copy;
    // Model 1 keeps the copy on the same firmware as the original, so no reboot stands between it
    // and the captured record.
    const int bank = copy.addBank({patchPreset("captured", 1, captured->bytes)});
    copy.p().loadPreset(bank, 0);
    ASSERT_TRUE(copy.settle());
    EXPECT_EQ(workingCopy(copy.board()), captured->bytes);

    const auto a = original.playNote(45, 1.2), b = copy.playNote(45, 1.2);
    // The first 19200 samples are skipped so that the attack does not take part in the level,
    // pitch and harmonic comparisons.
    const size_t from = 19200, to = a.size(); // the sustained part
    const double levelA = rmsDb(a, from, to), levelB = rmsDb(b, from, to);
    ASSERT_GT(levelA, -50.0) << "the note sounds";
    EXPECT_NEAR(levelB, levelA, 0.5);
    const double f0a = pitchHz(a, from, to), f0b = pitchHz(b, from, to);
    // The pitch difference is measured in cents, 1200 * log2 of the ratio; 110 Hz against 110.0635
    // Hz is about 1 cent, the largest difference allowed.
    EXPECT_NEAR(1200.0 * std::log2(f0b / f0a), 0.0, 1.0) << f0a << " Hz against " << f0b << " Hz";
    const auto shapeA = harmonicProfile(a, from, to, f0a, 10), shapeB = harmonicProfile(b, from, to, f0b, 10);
    for (size_t h = 0; h < shapeA.size(); ++h)
    {
        // Only harmonics above -40 dB are compared, so near-silent partials cannot fail the test.
        if (shapeA[h] > -40.0)
        {
            EXPECT_NEAR(shapeB[h], shapeA[h], 1.5) << "harmonic " << h + 1;
        }
    }
}

TEST(Capture, ACaptureCancelsARunningWaveEdit)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    const auto playing = workingCopy(rig.board());
    {
        // The four wave-edit fields are set together under the processing lock, and pending is set
        // last, so the engine takes the edit as one request.
        const juce::ScopedLock lock(p.processLock);
        rig.engine().waveEditOsc.exchange(0);
        rig.engine().waveEditParam.exchange(1);
        rig.engine().waveEditValue.exchange(17);
        rig.engine().waveEditPending.exchange(true);
    }
    rig.block();
    // A single block moves the edit into its first step, state 1, so the capture below meets an
    // edit that is already running.
    ASSERT_EQ(rig.engine().waveEditState, 1);

    auto captured = std::make_shared<Captured>();
    ASSERT_TRUE(p.requestCapture(into(captured)));
    // The edit is cancelled inside requestCapture itself, before any further block is processed.
    EXPECT_EQ(rig.engine().waveEditState, 0);
    EXPECT_FALSE(rig.engine().waveEditPending.load());
    ASSERT_TRUE(finishCapture(rig));
    ASSERT_EQ(captured->calls, 1);
    EXPECT_EQ(captured->bytes, playing) << "the sound as it played, not an edited copy";
    EXPECT_EQ(workingCopy(rig.board()), playing);
}

TEST(Capture, AProcessorDestroyedMidCaptureNeverCallsBack)
{
    auto captured = std::make_shared<Captured>();
    {
        Rig rig;
        ASSERT_TRUE(rig.settle());
        ASSERT_TRUE(rig.p().requestCapture(into(captured)));
        // After 0.2 s the capture is still running, so the rig is destroyed with the request
        // outstanding.
        rig.run(0.2);
    }
    // Pumping messages delivers anything the processor posted before it went away, so a late
    // callback would show up in calls.
    pumpMessages();
    EXPECT_EQ(captured->calls, 0);
    // A use count of 1 means nothing outside the test still holds the callback made by into().
    EXPECT_EQ(captured.use_count(), 1) << "the callback was destroyed with the processor";
}

TEST(PanelSwitch, RebootKeepsEachBoardsBankA)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    // The two-board setting is made through the host parameter, as a player would do it, rather
    // than by writing activeMachines directly.
    p.parameters.getParameter("voices")->setValueNotifyingHost(1.0f / 3.0f); // two boards
    rig.run(0.05);
    ASSERT_EQ(rig.engine().activeMachines, 2);
    ASSERT_TRUE(rig.settle());

    for (int m = 0; m < 2; ++m)
    {
        auto& board = rig.board(m);
        // Slot 10 at 0x9000 + 10 * 24 is filled with 0x21 on board 0 and 0x22 on board 1, so each
        // board's bank A content can be told apart after the reboot.
        std::memset(board.ram + 0x9000 + 10 * 24, 0x21 + m, 24); // a program only this board has
        // The marker byte at 0xF000 shows a reboot, because a reboot clears the RAM image outside
        // the kept bank A.
        board.ram[0xF000] = 0x5A;
        // The queued press must be discarded by the reboot, which the empty list checked below
        // confirms.
        board.panelPresses.push_back(PanelPress {3, 4, 0.045, 0});
    }
    // The reboot switch (7, 7) acts at once on every active board; it is not queued as a 45 ms
    // press like the other switches.
    p.pressPanelSwitch(7, 7);
    for (int m = 0; m < 2; ++m)
    {
        SCOPED_TRACE(testing::Message() << "board " << m);
        const auto& board = rig.board(m);
        EXPECT_EQ(board.ram[0xF000], 0) << "rebooted";
        EXPECT_TRUE(board.booted);
        EXPECT_EQ(board.model, modelWQ5);
        EXPECT_TRUE(board.panelPresses.empty()) << "nothing pressed";
        EXPECT_EQ(board.ram[0x9000 + 10 * 24], 0x21 + m);
        EXPECT_EQ(board.ram[0x9000 + 10 * 24 + 23], 0x21 + m);
        EXPECT_TRUE(ledLit(board, 4, 4)) << "bank A after the boot";
    }

    // The same on WQ-3 boards: the firmware stays.
    const int bank = rig.addBank({romPreset("WQ-3 B11", 0, 1, 0)});
    p.loadPreset(bank, 0);
    ASSERT_TRUE(rig.settle());
    // WQ-3 records are 32 bytes long, so slot 5 starts at 0x9000 + 5 * 32.
    rig.board(1).ram[0x9000 + 5 * 32] = 0x77;
    p.pressPanelSwitch(7, 7);
    EXPECT_EQ(rig.board(0).model, modelWQ3);
    EXPECT_EQ(rig.board(1).model, modelWQ3);
    EXPECT_EQ(rig.board(1).ram[0x9000 + 5 * 32], 0x77);
    EXPECT_EQ(p.model, 0);
}

TEST(PanelSwitch, OtherSwitchesArePressedOnceOnEveryActiveBoard)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    {
        const juce::ScopedLock lock(p.processLock);
        // Setting activeMachines directly makes three boards active without going through the
        // voices parameter, which leaves board 3 inactive for the final check.
        rig.engine().activeMachines = 3;
    }
    struct Case
    {
        int row, column;
        bool queued;
    };
    // (0, 0) names no switch the firmware uses, but it is in the matrix and goes through;
    // pairs outside the 8 x 8 matrix could not be pressed and are dropped.
    for (const Case c : {Case {3, 4, true}, {0, 0, true}, {7, 6, true}, {8, 0, false}, {2, -1, false}})
    {
        SCOPED_TRACE(testing::Message() << "(" << c.row << "," << c.column << ")");
        for (int m = 0; m < 3; ++m)
            rig.board(m).panelPresses.clear();
        p.pressPanelSwitch(c.row, c.column);
        for (int m = 0; m < 3; ++m)
        {
            const auto& board = rig.board(m);
            if (!c.queued)
            {
                EXPECT_TRUE(board.panelPresses.empty());
                continue;
            }
            ASSERT_EQ(board.panelPresses.size(), 1u) << "board " << m;
            EXPECT_EQ(board.panelPresses.front().row, c.row);
            EXPECT_EQ(board.panelPresses.front().column, c.column);
            // Every queued press is held for 0.045 s with condition 0, which the loading tests
            // name always.
            EXPECT_DOUBLE_EQ(board.panelPresses.front().hold, 0.045);
            EXPECT_EQ(board.panelPresses.front().condition, 0);
        }
        EXPECT_TRUE(rig.board(3).panelPresses.empty()) << "an inactive board";
    }
}

TEST(PanelSwitch, APanelPressTogglesTheFirmwaresSwitch)
{
    Rig rig;
    ASSERT_TRUE(rig.settle());
    const bool glide = ledLit(rig.board(), 3, 4);
    const uint8_t switches = rig.board().ram[0x4600 + 4];
    rig.p().pressPanelSwitch(3, 4); // GLIDE
    ASSERT_TRUE(rig.settle());
    EXPECT_NE(ledLit(rig.board(), 3, 4), glide);
    // GLIDE flips only bit 2 of working-copy byte 4; for example 0x05 becomes 0x01, and 0x01
    // becomes 0x05.
    EXPECT_EQ(rig.board().ram[0x4600 + 4], uint8_t(switches ^ 0x04));
}
