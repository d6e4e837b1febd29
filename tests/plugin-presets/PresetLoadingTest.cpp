// Loading presets: what a load queues and writes on the boards, the labels and the
// parameter values. The firmware's side of the recall is in FirmwareLoadTest.cpp.
#include "tests/plugin-presets/PresetTestSupport.h"

using namespace presettest;

namespace
{
// Conditions queued with each press: always pressed, pressed only if its LED is dark, or pressed
// only if it is lit.
constexpr int always = 0, ifDark = 1, ifLit = 2;

// A ROM call has five presses: PANEL off if it is lit, recall mode on if it is dark, the bank
// button (5, 6 or 7 for B, C or D), then the two digits.
std::vector<Press> romRecall(int bankButton, Press first, Press second)
{
    return {{7, 4, ifLit}, {7, 5, ifDark}, {4, bankButton, always}, first, second};
}

std::vector<Press> patchRecall(int slot)
{
    // By the digit rows described below, (6, 6) is first digit 7 and (6, 7) is first digit 8, and
    // (1, 4) is second digit 1, so slot 48 is called as A71 and slot 56 as A81.
    return {{7, 4, ifLit}, {7, 5, ifDark}, {4, 4, always}, {6, slot == 48 ? 6 : 7, always}, {1, 4, always}};
}

// Returns the parameter's normalised 0 to 1 value, the form that the host and the presets' modern
// values use.
float normalised(WQ10Processor& p, const char* id) { return p.parameters.getParameter(id)->getValue(); }

void setNormalised(WQ10Processor& p, const char* id, float v)
{
    p.parameters.getParameter(id)->setValueNotifyingHost(v);
}
} // namespace

TEST(PresetLoading, NewInstanceCallsTheFirstFactoryProgram)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_GT(p.banks.size(), 1u);
    EXPECT_EQ(p.banks[1].name, "Factory WQ-5");
    // A new instance starts on bank 1, preset 0, which must be the WQ-5 factory bank's B11.
    EXPECT_EQ(p.currentBank, 1);
    EXPECT_EQ(p.currentPreset, 0);
    EXPECT_EQ(p.presetName, p.banks[1].presets[0].name);
    EXPECT_TRUE(p.presetName.startsWith("B11 "));
    EXPECT_EQ(p.getProgramName(0), p.presetName);
    EXPECT_EQ(p.model, 1);

    const auto& m0 = rig.board();
    EXPECT_EQ(queued(m0), romRecall(5, {5, 4, always}, {1, 4, always}));
    // Without any settle the load is only queued: the follow-up is pending and the serial has
    // moved from 0 to 1.
    EXPECT_TRUE(rig.engine().programLoadPending.load());
    EXPECT_EQ(rig.engine().programSerial.load(), 1);
    const auto b11 = romRecord(m0, 1, 0);
    // currentProgram is filled with the ROM record straight away, before the firmware has made the
    // call.
    EXPECT_EQ(std::vector<uint8_t>(rig.engine().currentProgram, rig.engine().currentProgram + 24), b11);
}

// Program letter B, C, D for ROM bank 1, 2, 3; first digit index / 8 + 1 on rows 5 (1-4) and
// 6 (5-8); second digit index % 8 + 1 on rows 1 (1-4) and 2 (5-8).
TEST(PresetLoading, FactoryPresetsQueueTheirProgramCall)
{
    struct Case
    {
        int romBank, romIndex;
        const char* call;
        std::vector<Press> presses;
    };
    // For example, D18 is index 7: 7 / 8 + 1 = 1 is pressed at row 5, column 4, and 7 % 8 + 1 = 8
    // at row 2, column 7.
    const std::vector<Case> cases = {
        {1, 0, "B11", romRecall(5, {5, 4, always}, {1, 4, always})},
        {3, 63, "D88", romRecall(7, {6, 7, always}, {2, 7, always})},
        {2, 9, "C22", romRecall(6, {5, 5, always}, {1, 5, always})},
        {1, 27, "B44", romRecall(5, {5, 7, always}, {1, 7, always})},
        {2, 36, "C55", romRecall(6, {6, 4, always}, {2, 4, always})},
        {3, 7, "D18", romRecall(7, {5, 4, always}, {2, 7, always})},
        {1, 56, "B81", romRecall(5, {6, 7, always}, {1, 4, always})},
    };

    Rig rig;
    auto& p = rig.p();
    {
        const juce::ScopedLock lock(p.processLock);
        // Two boards are made active directly, so each load must queue its presses on both of
        // them.
        rig.engine().activeMachines = 2;
    }
    std::vector<Preset> presets;
    for (const auto& c : cases)
        presets.push_back(romPreset(c.call, 1, c.romBank, c.romIndex));
    const int bank = rig.addBank(presets);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].call);
        const int serial = rig.engine().programSerial.load();
        // Pending is cleared before each load, so seeing it set again afterwards proves this load
        // set it.
        rig.engine().programLoadPending.exchange(false);
        p.loadPreset(bank, int(i));
        for (int m = 0; m < 2; ++m)
            EXPECT_EQ(queued(rig.board(m)), cases[i].presses) << "board " << m;
        // The serial goes up by exactly one per load.
        EXPECT_EQ(rig.engine().programSerial.load(), serial + 1);
        EXPECT_TRUE(rig.engine().programLoadPending.load());
        EXPECT_EQ(std::vector<uint8_t>(rig.engine().currentProgram, rig.engine().currentProgram + 24),
                  romRecord(rig.board(), cases[i].romBank, cases[i].romIndex));
        EXPECT_EQ(p.currentBank, bank);
        EXPECT_EQ(p.currentPreset, int(i));
        EXPECT_EQ(p.presetName, cases[i].call);
    }
}

TEST(PresetLoading, OutOfRangeIndicesDoNothingAtAll)
{
    Rig rig;
    auto& p = rig.p();
    // A model 0 preset would reboot the WQ-5 boards, so any partial load would show up in the
    // model and in the marker byte.
    const int bank = rig.addBank({romPreset("D88", 0, 3, 63)}); // would switch the firmware
    auto& m0 = rig.board();
    m0.ram[0xF000] = 0x5A; // any reboot clears the whole RAM image
    m0.panelPresses.clear();
    // A held key that a real load would release, as the next test shows.
    m0.keyCounts[10] = 1;
    rig.engine().programLoadPending.exchange(false);
    p.uiDirty.exchange(false);
    const int serial = rig.engine().programSerial.load();
    const juce::String name = p.presetName;

    const int size = int(p.banks.size());
    // The pairs are a negative bank, one past the last bank, a negative preset, preset 1 in a
    // one-preset bank, bank 0, and an index far past the end of bank 1.
    for (auto [b, i] : {std::pair{-1, 0}, {size, 0}, {bank, -1}, {bank, 1}, {0, 0}, {1, 100000}})
    {
        SCOPED_TRACE(testing::Message() << "bank " << b << " preset " << i);
        p.loadPreset(b, i);
        EXPECT_EQ(m0.ram[0xF000], 0x5A);
        EXPECT_EQ(m0.model, modelWQ5);
        EXPECT_EQ(p.model, 1);
        EXPECT_TRUE(m0.panelPresses.empty());
        EXPECT_EQ(m0.keyCounts[10], 1);
        EXPECT_FALSE(rig.engine().programLoadPending.load());
        EXPECT_FALSE(p.uiDirty.load());
        EXPECT_EQ(rig.engine().programSerial.load(), serial);
        EXPECT_EQ(p.presetName, name);
        EXPECT_EQ(p.currentBank, 1);
        // The selection stays on the new instance's bank 1, preset 0 after every refused load.
        EXPECT_EQ(p.currentPreset, 0);
    }
}

// Hand-made files can hold calls outside the ROM banks or a patch shorter than one record:
// such a preset selects no program, like one with neither.
TEST(PresetLoading, PresetsWithoutAUsableProgramKeepTheProgramAndDropTheNotes)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    Preset none;
    none.name = "Only values";
    none.modern.set("dlyMix", 0.25);
    // The five presets are values only, ROM bank 4, index 64, index -1, and a 23-byte patch, one
    // byte short of a WQ-5 record.
    const int bank = rig.addBank({none, romPreset("bank 4", 1, 4, 0), romPreset("index 64", 1, 1, 64),
                                  romPreset("index -1", 1, 2, -1), patchPreset("short", 1, std::vector<uint8_t>(23, 9))});

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(p.banks[size_t(bank)].presets[size_t(i)].name);
        {
            const juce::ScopedLock lock(p.processLock);
            // The key is played under the processing lock so that the board's count for note 60 is
            // 1 before each load.
            rig.engine().keyOn(60, 100);
        }
        EXPECT_EQ(rig.board().keyCounts[MachineBoard::keyForNote(60)], 1);
        // This snapshot covers 0x800 bytes from 0x9000, room for 64 slots of 32 bytes, so no write
        // to any program slot can go unseen.
        const auto before = std::vector<uint8_t>(rig.board().ram + 0x9000, rig.board().ram + 0x9800);
        const int serial = rig.engine().programSerial.load();
        p.uiDirty.exchange(false);

        p.loadPreset(bank, i);

        // The load still drops sounding notes on the board and in the note table, even though no
        // program is called.
        EXPECT_EQ(rig.board().keyCounts[MachineBoard::keyForNote(60)], 0);
        EXPECT_FALSE(rig.engine().noteTable[60].active);
        EXPECT_TRUE(rig.board().panelPresses.empty());
        EXPECT_FALSE(rig.engine().programLoadPending.load());
        EXPECT_EQ(rig.engine().programSerial.load(), serial);
        EXPECT_EQ(std::vector<uint8_t>(rig.board().ram + 0x9000, rig.board().ram + 0x9800), before);
        EXPECT_EQ(p.presetName, p.banks[size_t(bank)].presets[size_t(i)].name);
        // The name and the editor's dirty mark follow the preset whether or not it selects a
        // program.
        EXPECT_TRUE(p.uiDirty.load());
    }
    // The last preset stores no dlyMix, so the value set by the first one has gone back to its
    // default.
    EXPECT_FLOAT_EQ(normalised(p, "dlyMix"), p.parameters.getParameter("dlyMix")->getDefaultValue());
}

TEST(PresetLoading, PatchLoadsAlternateBetweenSlots48And56OnEachBoard)
{
    Rig rig;
    auto& p = rig.p();
    {
        const juce::ScopedLock lock(p.processLock);
        rig.engine().activeMachines = 2;
        rig.board(1).model = modelWQ5;
        // Board 1 starts on the other slot, so each board alternates on its own: board 0 goes 48,
        // 56, 48 while board 1 goes 56, 48, 56.
        rig.board(1).programSlot = true; // a board that joined later may be on the other slot
    }
    const auto a = markedRecord(modelWQ5, 1), b = markedRecord(modelWQ5, 2), c = markedRecord(modelWQ5, 3);
    const int bank = rig.addBank({patchPreset("A", 1, a), patchPreset("B", 1, b), patchPreset("C", 1, c)});

    struct Step
    {
        int preset;
        int slot0, slot1;
    };
    for (const Step step : {Step {0, 48, 56}, {1, 56, 48}, {2, 48, 56}})
    {
        SCOPED_TRACE(testing::Message() << "load " << step.preset);
        const auto& record = p.banks[size_t(bank)].presets[size_t(step.preset)].patch;
        p.loadPreset(bank, step.preset);
        for (int m = 0; m < 2; ++m)
        {
            const int slot = m == 0 ? step.slot0 : step.slot1;
            const MachineBoard& board = rig.board(m);
            EXPECT_EQ(queued(board), patchRecall(slot)) << "board " << m;
            // The record is written into the slot that the queued recall names, on each board.
            EXPECT_EQ(0, std::memcmp(board.ram + 0x9000 + slot * 24, record.getData(), 24)) << "board " << m;
        }
        EXPECT_EQ(0, std::memcmp(rig.engine().currentProgram, record.getData(), 24));
        EXPECT_TRUE(rig.engine().programLoadPending.load());
    }
}

TEST(PresetLoading, PatchSetsThePotsOfTheFirstRecordAndWritesAtMostEightRecords)
{
    Rig rig;
    auto& p = rig.p();
    std::vector<uint8_t> three;
    for (uint8_t r = 0; r < 3; ++r)
    {
        const auto rec = markedRecord(modelWQ5, uint8_t(10 * r + 1));
        three.insert(three.end(), rec.begin(), rec.end());
    }
    auto threeAndABit = three;
    // Five trailing 0xEE bytes follow the three records, less than a full record.
    threeAndABit.insert(threeAndABit.end(), 5, 0xEE);
    std::vector<uint8_t> ten;
    for (uint8_t r = 0; r < 10; ++r)
        ten.insert(ten.end(), 24, uint8_t(0x40 + r));
    const int bank = rig.addBank({patchPreset("three", 1, threeAndABit), patchPreset("ten", 1, ten)});

    auto& m0 = rig.board();
    // Filling the pots with 0x33 and rebuilding the ADC inputs makes any pot that the load leaves
    // alone easy to spot.
    std::memset(m0.pots, 0x33, sizeof m0.pots);
    m0.rebuildAdcInputs();
    // Slots 48 to 63, 16 records of 24 bytes, are filled with 0xAB so that every byte the patch
    // writes can be told apart.
    std::memset(m0.ram + 0x9000 + 48 * 24, 0xAB, 16 * 24); // slots 48..63
    p.loadPreset(bank, 0); // slot 48
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(0, std::memcmp(m0.ram + 0x9000 + (48 + r) * 24, three.data() + r * 24, 24)) << "record " << r;
    // Slot 51 keeps 0xAB because the five extra bytes do not make a record and are not written.
    EXPECT_EQ(m0.ram[0x9000 + 51 * 24], 0xAB) << "the remainder is not a record";

    const auto first = markedRecord(modelWQ5, 1);
    for (auto [pot, byte] : potMap(modelWQ5))
        EXPECT_EQ(m0.pots[pot], first[size_t(byte)]) << "pot " << pot;
    // Pots that are not in the WQ-5 map keep 0x33.
    for (int pot : {1, 4, 5, 8, 20, 31})
        EXPECT_EQ(m0.pots[pot], 0x33) << "pot " << pot;
    for (int i = 0; i < 32; ++i)
    {
        if (i != 24 && i != 25)
        {
            // Each ADC input is the bitwise inverse of its pot, so a pot at 0x33 reads 0xCC;
            // inputs 24 and 25 do not follow the pots and read 0x80 here.
            EXPECT_EQ(m0.adcInputs[i], uint8_t(~m0.pots[i])) << "input " << i;
        }
    }
    EXPECT_EQ(m0.adcInputs[24], 0x80);
    EXPECT_EQ(m0.adcInputs[25], 0x80);

    // The second load alternates to slot 56, so only eight of the ten records fit, from 56 to 63.
    p.loadPreset(bank, 1); // slot 56: eight records fill 56..63, the other two are dropped
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(m0.ram[0x9000 + (56 + r) * 24], uint8_t(0x40 + r)) << "record " << r;
    // The byte at slot 64 stays 0, so nothing is written past slot 63.
    EXPECT_EQ(m0.ram[0x9000 + 64 * 24], 0) << "nothing past the last slot";
}

TEST(PresetLoading, AnotherFirmwaresPresetRebootsEveryActiveBoard)
{
    Rig rig;
    auto& p = rig.p();
    {
        const juce::ScopedLock lock(p.processLock);
        rig.engine().activeMachines = 2;
        // Board 1 is booted as a WQ-5 here as well, so both active boards start on the same
        // firmware.
        rig.board(1).reboot(modelWQ5, nullptr);
    }
    const auto wq3 = markedRecord(modelWQ3, 5);
    const int bank = rig.addBank({patchPreset("WQ-3 patch", 0, wq3), romPreset("B12", 1, 1, 1),
                                  romPreset("B13", 1, 1, 2)});
    for (int m = 0; m < 2; ++m)
        rig.board(m).ram[0xF000] = 0x5A;

    p.loadPreset(bank, 0);
    EXPECT_EQ(p.model, 0);
    for (int m = 0; m < 2; ++m)
    {
        SCOPED_TRACE(testing::Message() << "board " << m);
        const MachineBoard& board = rig.board(m);
        EXPECT_EQ(board.model, modelWQ3);
        EXPECT_TRUE(board.booted);
        EXPECT_EQ(board.ram[0xF000], 0) << "rebooted";
        // Input 25 reads 0xFF once the boards run WQ-3, where it read 0x80 on WQ-5 in the test
        // above.
        EXPECT_EQ(board.adcInputs[25], 0xFF) << "WQ-3 strap";
        // WQ-3 slot 48 lies at 0x9000 + 48 * 32 = 0x9600, and its record is 32 bytes.
        EXPECT_EQ(0, std::memcmp(board.ram + 0x9600, wq3.data(), 32)) << "32-byte record in slot 48";
        for (auto [pot, byte] : potMap(modelWQ3))
            EXPECT_EQ(board.pots[pot], wq3[size_t(byte)]) << "pot " << pot;
        EXPECT_EQ(queued(board), patchRecall(48));
    }
    EXPECT_EQ(0, std::memcmp(rig.engine().currentProgram, wq3.data(), 32));

    p.loadPreset(bank, 1);
    EXPECT_EQ(p.model, 1);
    for (int m = 0; m < 2; ++m)
        EXPECT_EQ(rig.board(m).model, modelWQ5);
    EXPECT_EQ(std::vector<uint8_t>(rig.engine().currentProgram, rig.engine().currentProgram + 24),
              romRecord(rig.board(), 1, 1));

    rig.board().ram[0xF000] = 0x5A;
    p.loadPreset(bank, 2);
    // Loading a preset of the firmware already running must not reboot, so the marker survives.
    EXPECT_EQ(rig.board().ram[0xF000], 0x5A) << "same firmware: no reboot";
}

TEST(PresetLoading, PresetValuesAreAppliedAndMissingOnesReturnToDefault)
{
    Rig rig;
    auto& p = rig.p();
    const auto& ids = modernParameterIds();
    // There are 53 modern parameter ids; "voices" and the pots such as "p_glide" are not among
    // them.
    ASSERT_EQ(ids.size(), 53);

    // Move everything away from its default first.
    for (const auto& id : ids)
        setNormalised(p, id.toRawUTF8(), 1.0f - p.parameters.getParameter(id)->getDefaultValue() * 0.5f);
    setNormalised(p, "voices", 1.0f);
    setNormalised(p, "p_glide", 0.9f);
    // These two are read back after the move, so the end checks can show that a preset leaves them
    // alone.
    const float voices = normalised(p, "voices"), glide = normalised(p, "p_glide");

    Preset preset = romPreset("values", 1, 1, 3);
    preset.modern.set("xOn", 1.0);
    preset.modern.set("dlyMix", 0.25);
    preset.modern.set("satMode", 0.5);
    // The preset's values for "voices", "p_glide" and "nonsense" must all be ignored by the load.
    preset.modern.set("voices", 0.0);  // not a preset parameter
    preset.modern.set("p_glide", 0.1); // nor is a pot
    preset.modern.set("nonsense", 0.7);
    const int bank = rig.addBank({preset});
    p.loadPreset(bank, 0);

    for (const auto& id : ids)
    {
        auto* parameter = p.parameters.getParameter(id);
        const auto* stored = preset.modern.getVarPointer(juce::Identifier(id));
        // A stored value is expected as it comes back through the parameter's range, snapped to
        // its step or choice item; an id the preset does not store is expected at its default.
        const float expected = stored != nullptr
                                   ? parameter->convertTo0to1(parameter->convertFrom0to1(float(double(*stored))))
                                   : parameter->getDefaultValue();
        EXPECT_FLOAT_EQ(parameter->getValue(), expected) << id;
    }
    EXPECT_FLOAT_EQ(normalised(p, "voices"), voices);
    EXPECT_FLOAT_EQ(normalised(p, "p_glide"), glide);
}

TEST(PresetLoading, AnExtraBankPresetAppliesItsValues)
{
    Rig rig;
    auto& p = rig.p();
    int bank = -1;
    // If several banks have this name, the last one is used.
    for (size_t b = 0; b < p.banks.size(); ++b)
        if (p.banks[b].name == "WQ-10 Extra A") bank = int(b);
    ASSERT_GE(bank, 0);
    const Preset preset = p.banks[size_t(bank)].presets[0];
    ASSERT_EQ(preset.program(), Preset::Program::patch);
    ASSERT_GT(preset.modern.size(), 0);

    for (const auto& id : modernParameterIds())
        setNormalised(p, id.toRawUTF8(), 1.0f - p.parameters.getParameter(id)->getDefaultValue() * 0.5f);
    p.loadPreset(bank, 0);

    int stored = 0;
    for (const auto& id : modernParameterIds())
    {
        auto* parameter = p.parameters.getParameter(id);
        if (const auto* v = preset.modern.getVarPointer(juce::Identifier(id)))
        {
            ++stored;
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->convertTo0to1(parameter->convertFrom0to1(float(double(*v)))))
                << id;
        }
        else
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue()) << id;
    }
    EXPECT_GT(stored, 0);
    // The first patch load on a new instance goes to slot 48.
    EXPECT_EQ(0, std::memcmp(rig.board().ram + 0x9000 + 48 * 24, preset.patch.getData(), 24));
}

TEST(PresetLoading, CapturedValuesApplyBackUnchanged)
{
    Rig rig;
    auto& p = rig.p();
    const auto& ids = modernParameterIds();
    // A fixed seed makes the values the same on every run.
    juce::Random random(42);
    for (const auto& id : ids)
        setNormalised(p, id.toRawUTF8(), random.nextFloat());

    // One entry per id, in the same order as the ids, holding each parameter's normalised value.
    const auto values = p.captureModernValues();
    ASSERT_EQ(values.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ(values.getName(i).toString(), ids[i]);
        EXPECT_DOUBLE_EQ(double(values.getValueAt(i)), double(p.parameters.getParameter(ids[i])->getValue()));
    }

    std::vector<float> before;
    for (const auto& id : ids)
        before.push_back(p.parameters.getParameter(id)->getValue());
    for (const auto& id : ids)
        setNormalised(p, id.toRawUTF8(), 0.0f);
    // Applying the values must restore each parameter exactly as it was captured.
    p.applyModernValues(values);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_FLOAT_EQ(p.parameters.getParameter(ids[i])->getValue(), before[size_t(i)]) << ids[i];
}

TEST(PresetLoading, ALoadDropsTheArpeggiatorsNotesButKeepsItsHeldOnes)
{
    Rig rig;
    auto& p = rig.p();
    const int bank = rig.addBank({romPreset("B12", 1, 1, 1)});
    std::vector<int> released;
    {
        const juce::ScopedLock lock(p.processLock);
        auto& e = rig.engine();
        e.arpHeld = {{60, 100}, {64, 90}};
        e.arpSounding = {60, 64};
        e.arpRunning = true;
        e.arpStep.store(5);
        e.sustainPedal = true;
        e.sustained[67] = true;
        // noteOff is replaced so that the test can record which notes the load releases.
        e.noteOff = [&released](int note) { released.push_back(note); };
    }
    p.loadPreset(bank, 0);
    auto& e = rig.engine();
    // Only the sounding notes are released, in the order 60 and then 64.
    EXPECT_EQ(released, (std::vector<int> {60, 64}));
    EXPECT_TRUE(e.arpSounding.empty());
    EXPECT_FALSE(e.arpRunning);
    EXPECT_EQ(e.arpStep.load(), -1);
    // The held notes stay so that the arpeggiator can pick them up again; only its playback state
    // is reset.
    EXPECT_EQ(e.arpHeld.size(), 2u);
    EXPECT_FALSE(e.sustainPedal);
    EXPECT_FALSE(e.sustained[67]);
    // noteOff goes back to releasing keys on the engine, so that nothing is left referring to the
    // local vector after the test.
    e.noteOff = [&e](int note) { e.keyOff(note); };
}

TEST(PresetLoading, ALoadTellsTheHostAndTheEditor)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Only notifications flagged as a program change are counted.
            if (details.programChanged) ++programChanges;
        }
        int programChanges = 0;
    } listener;

    Rig rig;
    auto& p = rig.p();
    p.addListener(&listener);
    const int bank = rig.addBank({romPreset("C11", 1, 2, 0)});
    p.uiDirty.exchange(false);
    p.loadPreset(bank, 0);
    p.removeListener(&listener);
    // At least one program-change notification is required; more than one is allowed.
    EXPECT_GE(listener.programChanges, 1);
    EXPECT_TRUE(p.uiDirty.load());
    EXPECT_EQ(p.getProgramName(0), "C11");
}
