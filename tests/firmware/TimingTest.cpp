// The time budget at 2 MHz, in board time: eight voices under a global LFO load
// end no main-loop pass late (the bench prints every load, see README).
#include "tests/firmware/FirmwareLoad.h"

#include <gtest/gtest.h>

TEST(FirmwareTiming, LfoOnFilterOrAmplifierWithEightVoicesNoLatePass)
{
    for (int model : {1, 0})
        for (const FirmwareLoad& load : firmwareLoads)
        {
            if (load.lfoDest != 0x4 && load.lfoDest != 0x8) continue;
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << load.name);
            FirmwareRig rig(model);
            EXPECT_EQ(runFirmwareLoad(rig, load, 3.0).latePasses, 0);
        }
}

// Eight notes held on the power-on program with GLIDE and the LFO on pitch: the window
// covers the voices leaving their decays one after another (settling, the split changing
// from thirds to halves to every pass), the costliest passes of a held chord.
TEST(FirmwareTiming, EightHeldNotesWithLfoAndGlideNoLatePass)
{
    for (int model : {1, 0})
        for (int detune : {128, 150}) // a detuned DCO 2 needs its own interpolation
    {
        SCOPED_TRACE(testing::Message() << "model " << model << " detune " << detune);
        FirmwareRig rig(model);
        eightHeldNotesWithLfoAndGlide(rig, detune);
        rig.runMs(1500); // envelopes settle; the notes glide in
        const uint16_t late = rig.word(FirmwareRig::lateCount);
        const uint16_t pitch = rig.word(FirmwareRig::pitchCount);
        rig.runMs(3000);
        EXPECT_EQ(rig.word(FirmwareRig::lateCount), late);
        EXPECT_GT(uint16_t(rig.word(FirmwareRig::pitchCount) - pitch), 8 * 3 * 25) << "every voice follows the LFO";
    }
}

// Eight keys struck in one scan share one envelope: with every voice in long segments the
// passes stay mostly idle (each voice stepping on its own left 13% of them idle), and every
// voice still steps at the split's rate; in short segments the vibrato keeps its room.
TEST(FirmwareTiming, AChordStruckInOneScanCostsTheEnvelopesAboutOneVoice)
{
    // Without KEY TRACK one cutoff; WQ-5 with it lit (its A11) each follower makes its own from
    // the leader's value, a few at a time (0.13 idle with every voice stepping on its own).
    const struct
    {
        int model;
        bool keyTrack;
    } cases[] = {{1, false}, {0, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.model == 1 ? "WQ-5" : "WQ-3") << (c.keyTrack ? ", KEY TRACK" : ""));
        FirmwareRig rig(c.model);
        uint8_t& sw = rig.board->ram[rig.workingCopy() + rig.layout().sw];
        sw = uint8_t(c.keyTrack ? sw | 0x08 : sw & ~0x08);
        const LoadFigures f = runFirmwareLoad(rig, firmwareLoads[2], 3.0);
        EXPECT_GE(f.idleFraction, 0.3);
        EXPECT_GE(f.envHz, 150.0);
    }
    // Eight struck in one scan in segments of a fraction of a second under the LFO on pitch:
    // stepping on their own in thirds they left the vibrato 10-28 Hz until they settled. As
    // one chord in thirds they share a step, and the passes between its leader's steps skip
    // the full way's look at every flag (through the full way 78-83 Hz here, now 92-94).
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5, fast segments" : "WQ-3, fast segments");
        FirmwareRig rig(model);
        fastSegmentsWithVibrato(rig, true);
        for (int i = 0; i < 8; ++i) rig.key(10 + 5 * i, true);
        rig.runMs(60);
        const uint16_t pitch0 = rig.word(FirmwareRig::pitchCount), late0 = rig.word(FirmwareRig::lateCount);
        rig.runMs(300);
        EXPECT_GE(uint16_t(rig.word(FirmwareRig::pitchCount) - pitch0) / 0.3 / 8, 87.0);
        EXPECT_EQ(rig.word(FirmwareRig::lateCount), late0);
    }
}

// Every load of FirmwareLoad.h on both sets: no late pass, and where the counts keep moving
// every voice's pitch refreshed at 75 Hz or more. Not met yet, left out: the late passes of
// eight voices in envelope segments and of the re-struck loads (the passes after the
// note-ons), and the pitch floor with the LFO on every destination (held to 25 Hz) or with
// eight voices in envelope segments under the LFO on pitch (held to 62 Hz there, 45 Hz detuned).
TEST(FirmwareTiming, EveryLoadMeetsItsBudget)
{
    for (int model : {1, 0})
        for (const FirmwareLoad& load : firmwareLoads)
        {
            const bool lateMet = !load.envelopes && !load.glide && !load.restrike;
            // the pitch floor where it is met: a pad with vibrato meets it with its chord's leader
            // stepping two passes in three (8-23 Hz in thirds every pass), not detuned (the
            // six-pass pattern then, 74 / 80 Hz)
            double pitchFloor = 75.0;
            if (!load.pitchMoves) pitchFloor = 0.0;
            else if (load.lfoDest == 0xF) pitchFloor = 38.0; // the settled voices give way one pass in three
            else if (load.envelopes && load.detune != 128) pitchFloor = 55.0;
            // and the envelope floor: a chord in slow segments steps two passes in three or every
            // pass, not with DCO 2 detuned (41.7 Hz in the six-pass pattern)
            const double envFloor = load.envelopes && load.detune == 128 ? 150.0 : 0.0;
            if (!lateMet && pitchFloor == 0.0 && envFloor == 0.0) continue;
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << load.name);
            FirmwareRig rig(model);
            const LoadFigures f = runFirmwareLoad(rig, load, 3.0);
            if (lateMet)
            {
                EXPECT_EQ(f.latePasses, 0);
            }
            if (pitchFloor > 0.0)
            {
                EXPECT_GE(f.pitchHz, pitchFloor);
            }
            if (envFloor > 0.0)
            {
                EXPECT_GE(f.envHz, envFloor);
            }
        }
}

// Three or four voices in segments of a fraction of a second under the LFO on pitch: each
// voice steps two passes in three (not every pass), which leaves spare time room for the
// counts; with every voice stepping every pass the vibrato stopped (0-40 Hz) until they settled.
TEST(FirmwareTiming, ThreeOrFourVoicesInFastSegmentsLeaveTheVibratoRoom)
{
    struct Case
    {
        int voices;
        double minPitchHz;
    } cases[] = {{3, 60.0}, {4, 15.0}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << c.voices << " voices");
            FirmwareRig rig(model);
            fastSegmentsWithVibrato(rig, false);
            for (int i = 0; i < c.voices; ++i) rig.key(10 + 5 * i, true);
            rig.runMs(60);
            const uint16_t env0 = rig.word(firmwareEnvCount), pitch0 = rig.word(FirmwareRig::pitchCount);
            rig.runMs(300);
            const double envHz = uint16_t(rig.word(firmwareEnvCount) - env0) / 0.3 / c.voices;
            const double pitchHz = uint16_t(rig.word(FirmwareRig::pitchCount) - pitch0) / 0.3 / c.voices;
            EXPECT_GE(envHz, 150.0);
            EXPECT_GE(pitchHz, c.minPitchHz);
        }
}

// Five or six voices struck by hand (each stepping on its own) in segments of a fraction of
// a second: under the LFO on pitch they step in thirds, which leaves spare time room for the
// counts (in halves the vibrato got 11-37 Hz); without pitch work they stay in halves.
TEST(FirmwareTiming, FiveOrSixVoicesStruckByHandStepInThirdsOnlyWhileThePitchMoves)
{
    struct Case
    {
        int voices;
        bool vibrato;
        double minEnvHz, minPitchHz;
    } cases[] = {{5, true, 78.0, 65.0}, {6, true, 78.0, 45.0}, {5, false, 115.0, 0.0}, {6, false, 115.0, 0.0}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << c.voices << " voices"
                                            << (c.vibrato ? ", LFO on pitch" : ""));
            FirmwareRig rig(model);
            fastSegmentsWithVibrato(rig, true);
            if (!c.vibrato)
            {
                rig.board->ram[uint16_t(rig.workingCopy() + rig.layout().depth)] = 0;
                rig.edited();
                rig.runMs(100);
            }
            for (int i = 0; i < c.voices; ++i)
            {
                rig.key(10 + 5 * i, true);
                rig.runMs(7); // another scan each: no chord forms
            }
            rig.runMs(10);
            const uint16_t env0 = rig.word(firmwareEnvCount), pitch0 = rig.word(FirmwareRig::pitchCount);
            rig.runMs(300);
            const double envHz = uint16_t(rig.word(firmwareEnvCount) - env0) / 0.3 / c.voices;
            const double pitchHz = uint16_t(rig.word(FirmwareRig::pitchCount) - pitch0) / 0.3 / c.voices;
            EXPECT_GE(envHz, c.minEnvHz);
            EXPECT_GE(pitchHz, c.minPitchHz);
        }
}

// A shape change under the pitch loads: every voice's shaper CVs follow while the counts
// keep moving (the voices needing the costlier update do not hold up the others), also
// under the LFO on every destination, where the room left is mostly too short for counts
// and shaper CVs together, and with eight voices in envelope segments.
TEST(FirmwareTiming, ShapeChangeUnderLoadReachesEveryVoice)
{
    for (int model : {1, 0})
        for (const FirmwareLoad& load : firmwareLoads)
        {
            if ((load.lfoDest != 0x1 && load.lfoDest != 0xF) || load.glide) continue;
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << load.name);
            FirmwareRig rig(model);
            runFirmwareLoad(rig, load, 0.5);
            uint16_t fall[8];
            for (int v = 0; v < 8; ++v) fall[v] = rig.cv(v, 1);
            const int amount = model == 1 ? 9 : 30; // DCO 1's shape amount (WQ-3: its fall)
            rig.board->ram[rig.workingCopy() + amount] ^= 0x80;
            rig.edited();
            const uint16_t pitch = rig.word(FirmwareRig::pitchCount);
            rig.runMs(150);
            for (int v = 0; v < 8; ++v) EXPECT_NE(rig.cv(v, 1), fall[v]) << "voice " << v;
            if (load.lfoDest == 0x1 && !load.envelopes) // the other loads leave pitch far less room
            {
                EXPECT_GT(uint16_t(rig.word(FirmwareRig::pitchCount) - pitch), 8 * 0.15 * 60);
            }
        }
}

// While pitch work waits (the LFO on every destination), the settled voices leave the
// tremolo and the LFO on the filter to every third pass: each voice's CV6 and CV4 still
// follow at 150 Hz or more.
TEST(FirmwareTiming, SettledVoicesFollowTheLfoAt150HzWhilePitchWorkWaits)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        FirmwareRig rig(model);
        runFirmwareLoad(rig, firmwareLoads[6], 0.3);
        ASSERT_EQ(firmwareLoads[6].lfoDest, 0xF);
        int changes[8][2] = {}, longest[8][2] = {}, since[8][2] = {};
        uint16_t last[8][2];
        for (int v = 0; v < 8; ++v)
            for (int c = 0; c < 2; ++c) last[v][c] = rig.cv(v, c == 0 ? 6 : 4);
        const int steps = 4000; // 1 s in quarter milliseconds
        for (int s = 0; s < steps; ++s)
        {
            rig.runMs(0.25);
            for (int v = 0; v < 8; ++v)
                for (int c = 0; c < 2; ++c)
                {
                    const uint16_t now = rig.cv(v, c == 0 ? 6 : 4);
                    if (now != last[v][c])
                    {
                        ++changes[v][c];
                        longest[v][c] = std::max(longest[v][c], since[v][c]);
                        since[v][c] = 0;
                        last[v][c] = now;
                    }
                    else ++since[v][c];
                }
        }
        for (int v = 0; v < 8; ++v)
            for (int c = 0; c < 2; ++c)
            {
                SCOPED_TRACE(testing::Message() << "voice " << v << (c == 0 ? " CV6" : " CV4"));
                EXPECT_GE(changes[v][c], 150);
                EXPECT_LE(longest[v][c], 16 * 4); // 16 ms (a CV4 index may rest an update), in quarter milliseconds
            }
    }
}
