// Loads played through the firmware: the recall presses reach the boards' panels, the firmware
// calls the program into its working copy and the engine's follow-up takes the pots from it.
#include "tests/plugin-presets/PresetTestSupport.h"

using namespace presettest;

namespace
{
// Builds 192 ROM presets, banks 1 to 3 with 64 programs each, named after their panel call: index
// 27 in bank 1 gives 27 / 8 + 1 = 4 and 27 % 8 + 1 = 4, so "B44", and index 63 in bank 3 gives
// "D88".
std::vector<Preset> everyRomProgram(int model)
{
    std::vector<Preset> presets;
    const char letters[] = "BCD";
    for (int bank = 1; bank <= 3; ++bank)
        for (int index = 0; index < 64; ++index)
        {
            const juce::String call = juce::String::charToString(letters[bank - 1]) + juce::String(index / 8 + 1) +
                                      juce::String(index % 8 + 1);
            presets.push_back(romPreset(call, model, bank, index));
        }
    return presets;
}

/** The checks a finished load of a ROM program must pass on board 0. */
void expectLoaded(Rig& rig, int romBank, int romIndex)
{
    const MachineBoard& m0 = rig.board();
    const auto record = romRecord(m0, romBank, romIndex);
    // The working copy is the ROM record with the routing changes the engine's follow-up makes for
    // that model, not the bare record.
    EXPECT_EQ(workingCopy(m0), withFollowUpRoutings(record, m0.model));
    // Each pot in the model's map must hold the record byte that the map gives for it.
    for (auto [pot, byte] : potMap(m0.model))
        EXPECT_EQ(m0.pots[pot], record[size_t(byte)]) << "pot " << pot;
    if (m0.model == modelWQ3)
    {
        // A recall selects DCO 1 and RISE, so DETUNE and SHAPE start from those bytes.
        EXPECT_EQ(m0.pots[5], record[4]);
        EXPECT_EQ(m0.pots[8], record[31]);
        EXPECT_TRUE(ledLit(m0, 7, 4)) << "PANEL on after a WQ-3 load";
    }
    else
        EXPECT_FALSE(ledLit(m0, 7, 4)) << "PANEL off";
    EXPECT_TRUE(ledLit(m0, 7, 5)) << "recall mode";
    // Bank buttons sit at column 4 + romBank, so bank 1 lights (4, 5), the same button that
    // romRecall presses for B.
    EXPECT_TRUE(ledLit(m0, 4, 4 + romBank)) << "bank button";
    EXPECT_TRUE(ledLit(m0, 4, 0) && ledLit(m0, 4, 2)) << "wheel routings";
    // The transfer hands the new pots to the host through its pending marks.
    for (auto [pot, byte] : potMap(m0.model))
    {
        // Either the transfer is still waiting, with the entry at -1 minus the byte (byte 40 gives
        // -41), or the timer has already passed the value to the host, whose parameter then rounds
        // to the byte; both outcomes are accepted.
        const float entry = rig.p().pendingPots[pot].load();
        const float hostValue = rig.p().parameters.getParameter(potParameterIds[pot])->convertFrom0to1(
            rig.p().parameters.getParameter(potParameterIds[pot])->getValue());
        EXPECT_TRUE(entry == -1.0f - record[size_t(byte)] || std::lround(hostValue) == record[size_t(byte)])
            << "pot " << pot << " entry " << entry;
    }
}
} // namespace

TEST(FirmwareLoad, ANewInstancePlaysTheFirstFactoryProgram)
{
    Rig rig;
    ASSERT_TRUE(rig.settle());
    expectLoaded(rig, 1, 0);
    EXPECT_FALSE(rig.engine().programLoadPending.load());

    const auto note = rig.playNote(57, 1.0);
    // The first 4800 samples, the note's onset, are left out of the level.
    EXPECT_GT(rmsDb(note, 4800, note.size()), -50.0) << "B11 sounds at once";
}

TEST(FirmwareLoad, EveryFactoryProgramOfBothSetsLoadsIntoTheWorkingCopy)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    for (int model : {modelWQ5, modelWQ3})
    {
        // Each added bank holds all 192 programs of one firmware, and its index follows the banks
        // that were already there.
        const int bank = rig.addBank(everyRomProgram(model), model == modelWQ5 ? "All WQ-5" : "All WQ-3");
        for (int i = 0; i < 192; ++i)
        {
            const Preset& preset = p.banks[size_t(bank)].presets[size_t(i)];
            SCOPED_TRACE(testing::Message() << (model == modelWQ5 ? "WQ-5 " : "WQ-3 ") << preset.name);
            p.loadPreset(bank, i);
            // The firmware switch happens inside loadPreset, before the boards settle.
            EXPECT_EQ(rig.board().model, model);
            ASSERT_TRUE(rig.settle());
            expectLoaded(rig, preset.romBank, preset.romIndex);
            // The test stops at the first failing program, so one fault does not report 192 times.
            if (::testing::Test::HasFailure()) return; // one program's report is enough
        }
    }
}

TEST(FirmwareLoad, TheEmbeddedFactoryBanksLoad)
{
    Rig rig;
    auto& p = rig.p();
    // Bank 0 is skipped; loading from it does nothing, as the out-of-range test shows.
    for (size_t b = 1; b < p.banks.size(); ++b)
    {
        if (!p.banks[b].name.startsWith("Factory")) continue;
        for (size_t i = 0; i < p.banks[b].presets.size(); ++i)
        {
            const Preset& preset = p.banks[b].presets[i];
            SCOPED_TRACE(p.banks[b].name + " " + preset.name);
            // Every preset in the embedded factory banks must be a ROM call, because expectLoaded
            // reads its ROM bank and index.
            ASSERT_EQ(preset.program(), Preset::Program::rom);
            p.loadPreset(int(b), int(i));
            ASSERT_TRUE(rig.settle());
            expectLoaded(rig, preset.romBank, preset.romIndex);
            EXPECT_EQ(p.model, preset.model);
        }
    }
}

TEST(FirmwareLoad, APatchIsRecalledFromItsSlotOnEveryBoard)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    rig.p().parameters.getParameter("voices")->setValueNotifyingHost(1.0f / 3.0f); // 16 voices: two boards
    rig.run(0.05);
    ASSERT_EQ(rig.engine().activeMachines, 2);
    ASSERT_TRUE(rig.settle());

    // Two ROM programs used as patches: loads alternate between A71 and A81.
    const MachineBoard& m0 = rig.board();
    // Two ROM records are used as patch data, so their expected working copy is known from the
    // ROM.
    const auto first = romRecord(m0, 2, 5), second = romRecord(m0, 3, 17);
    const int bank = rig.addBank({patchPreset("first", 1, first), patchPreset("second", 1, second)});
    // The order 0, 1, 0 makes the third load reuse the slot of the first after the second took the
    // other one.
    for (int i : {0, 1, 0})
    {
        SCOPED_TRACE(i);
        p.loadPreset(bank, i);
        ASSERT_TRUE(rig.settle());
        const auto& record = i == 0 ? first : second;
        for (int m = 0; m < 2; ++m)
        {
            // Every active board must receive the same program, not only board 0.
            EXPECT_EQ(workingCopy(rig.board(m)), withFollowUpRoutings(record, modelWQ5)) << "board " << m;
            EXPECT_TRUE(ledLit(rig.board(m), 4, 4)) << "bank A on board " << m;
        }
    }
}

TEST(FirmwareLoad, AWq3PresetOnWq5BoardsSwitchesTheFirmware)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    const int bank = rig.addBank({romPreset("WQ-3 C34", 0, 2, 19), romPreset("WQ-5 B12", 1, 1, 1)});
    p.loadPreset(bank, 0);
    // The processor's model changes within loadPreset, before any block has run.
    EXPECT_EQ(p.model, 0);
    ASSERT_TRUE(rig.settle());
    expectLoaded(rig, 2, 19);
    const auto wq3 = rig.playNote(60, 0.8);
    EXPECT_GT(rmsDb(wq3, 4800, wq3.size()), -50.0);

    p.loadPreset(bank, 1);
    EXPECT_EQ(p.model, 1);
    ASSERT_TRUE(rig.settle());
    expectLoaded(rig, 1, 1);
}

// A wave-shape edit stores the program it plays and recalls it edited; a load that overtakes
// it must win, whatever step the edit has reached.
TEST(FirmwareLoad, ALoadOvertakingAWaveEditKeepsTheLoadedProgram)
{
    // Loads at 1, 4 and 20 blocks into the edit overtake it at different steps of its run.
    for (int stepsIntoEdit : {1, 4, 20})
    {
        SCOPED_TRACE(testing::Message() << stepsIntoEdit << " blocks into the edit");
        Rig rig;
        auto& p = rig.p();
        ASSERT_TRUE(rig.settle());
        const int bank = rig.addBank({romPreset("C11", 1, 2, 0)});
        {
            const juce::ScopedLock lock(p.processLock);
            auto& e = rig.engine();
            e.waveEditOsc.exchange(1);
            e.waveEditParam.exchange(2);
            e.waveEditValue.exchange(200);
            e.waveEditPending.exchange(true);
        }
        for (int i = 0; i < stepsIntoEdit; ++i)
            rig.block();
        // The edit is under way, so the load below really does overtake it.
        EXPECT_NE(rig.engine().waveEditState, 0);

        p.loadPreset(bank, 0);
        // The load cancels the edit at once, clearing its state and its pending request inside
        // loadPreset.
        EXPECT_EQ(rig.engine().waveEditState, 0);
        EXPECT_FALSE(rig.engine().waveEditPending.load());
        ASSERT_TRUE(rig.settle());
        expectLoaded(rig, 2, 0);
        // currentProgram must hold the loaded ROM record and not an edited copy of the previous
        // one.
        EXPECT_EQ(std::vector<uint8_t>(rig.engine().currentProgram, rig.engine().currentProgram + 24),
                  romRecord(rig.board(), 2, 0));
    }
}
