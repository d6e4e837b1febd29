// Loading a preset the way a player recalls a program: the firmware switch if needed, all
// notes dropped, the records into bank A (or the ROM program left where it is) and the panel
// presses that make the firmware call it. The engine finishes the load once the boards have
// worked through the presses.
#include "plugin/WQ10Processor.h"

#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cstring>

namespace
{
enum Condition : int
{
    always = 0,
    ifDark = 1,
    ifLit = 2,
};

int activeCount(const WQEngine& engine) { return std::clamp(engine.activeMachines, 1, 4); }

// Where ROM bank 1..3 (B, C, D) keeps program 0..63 in the firmware of `model`.
uint32_t romRecordAddress(int model, int romBank, int romIndex)
{
    if (model == modelWQ5) return 0xC000u + uint32_t(romBank - 1) * 0x600u + uint32_t(romIndex) * 24u;
    return 0xC000u + uint32_t(3 - romBank) * 0x800u + uint32_t(romIndex) * 32u;
}

// Bank button, then the two digits: program (letter, romIndex / 8 + 1, romIndex % 8 + 1).
void queueRomRecall(MachineBoard& m, int romBank, int romIndex)
{
    const int first = romIndex / 8;
    const int second = romIndex % 8;
    m.panelPresses.clear();
    WQEngine::queuePress(m, 7, 4, ifLit);  // PANEL off
    WQEngine::queuePress(m, 7, 5, ifDark); // recall mode on
    WQEngine::queuePress(m, 4, 4 + romBank, always);
    WQEngine::queuePress(m, first < 4 ? 5 : 6, 4 + first % 4, always);
    WQEngine::queuePress(m, second < 4 ? 1 : 2, 4 + second % 4, always);
}
} // namespace

void WQ10Processor::loadPreset(int bank, int index)
{
    if (bank < 0 || bank >= static_cast<int>(banks.size())) return;
    const auto& list = banks[static_cast<size_t>(bank)].presets;
    if (index < 0 || index >= static_cast<int>(list.size())) return;

    // A copy: the load must not follow later edits of the list.
    const Preset preset = list[static_cast<size_t>(index)];
    const Preset::Program program = preset.program();

    {
        const juce::ScopedLock lock(processLock);
        const int count = activeCount(engine);
        const bool switchFirmware = preset.model != engine.machines[0]->model;

        // A wave-shape edit still running would store and recall the old program over the
        // one chosen here; a capture still running would store this program (or a rebooted
        // board's) and hand it over as the sound the caller asked to save. The capture is
        // dropped, its callback destroyed uncalled, so a new request is taken at once.
        if (switchFirmware || program != Preset::Program::none)
        {
            engine.cancelWaveEdit();
            pendingCapture = nullptr;
            captureState = 0;
            captureTime = 0.0;
        }

        if (switchFirmware)
        {
            model = preset.model;
            // No saved program RAM: the new firmware refills bank A from its ROM.
            for (int i = 0; i < count; ++i)
                engine.machines[i]->reboot(model, nullptr);
        }

        releaseAllNotes();

        const MachineBoard& m0 = *engine.machines[0];
        const int size = WQEngine::recordSize(m0.model);

        if (program == Preset::Program::rom)
        {
            std::memset(engine.currentProgram, 0, sizeof(engine.currentProgram));
            std::memcpy(engine.currentProgram, m0.rom + romRecordAddress(m0.model, preset.romBank, preset.romIndex),
                        size_t(size));
            engine.programSerial.fetch_add(1);
            for (int i = 0; i < count; ++i)
                queueRomRecall(*engine.machines[i], preset.romBank, preset.romIndex);
            engine.programLoadPending.exchange(true);
        }
        else if (program == Preset::Program::patch)
        {
            const int records = preset.patchRecordCount();
            // Zero-padded to eight of the largest records, so no board ever reads past the patch
            // whatever record size its firmware has.
            uint8_t patch[Preset::maxPatchRecords * 32] {};
            std::memcpy(patch, preset.patch.getData(), std::min(preset.patch.getSize(), sizeof(patch)));

            std::memset(engine.currentProgram, 0, sizeof(engine.currentProgram));
            std::memcpy(engine.currentProgram, patch, size_t(size));
            engine.programSerial.fetch_add(1);
            for (int i = 0; i < count; ++i)
            {
                MachineBoard& m = *engine.machines[i];
                WQEngine::setPotsFromRecord(m, patch);
                WQEngine::queuePatchRecall(m, WQEngine::writeToNextSlot(m, patch, records));
            }
            engine.programLoadPending.exchange(true);
        }
        engine.publishPanel();
    }

    applyModernValues(preset.modern);

    currentBank = bank;
    currentPreset = index;
    presetName = preset.name;
    uiDirty.exchange(true);
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails::getDefaultFlags());
}

void WQ10Processor::releaseAllNotes()
{
    // The arpeggiator's sounding notes go through noteOff, the clock stops (its held notes
    // stay), and every key of every active board opens without a timed release.
    engine.allNotesOff();
}

juce::NamedValueSet WQ10Processor::captureModernValues() const
{
    juce::NamedValueSet values;
    for (const auto& id : modernParameterIds())
        if (auto* parameter = parameters.getParameter(id))
            values.set(juce::Identifier(id), static_cast<double>(parameter->getValue()));
    return values;
}

void WQ10Processor::applyModernValues(const juce::NamedValueSet& values)
{
    for (const auto& id : modernParameterIds())
    {
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr) continue;
        const auto* stored = values.getVarPointer(juce::Identifier(id));
        parameter->setValueNotifyingHost(stored != nullptr ? static_cast<float>(static_cast<double>(*stored))
                                                           : parameter->getDefaultValue());
    }
}
