// Writes the host state seeds (corpus/state/) from the processor itself, as a host would
// store them: the fresh instance, presets of both firmwares loaded and played, four
// voices with the arpeggiator on, odd options and labels, and a blob cut short.
//
//   wq10-fuzz-state-seeds tests/fuzz/corpus
#include "plugin/WQ10Processor.h"
#include "tests/support/UniqueTempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's own loop step
}

namespace
{
constexpr int block = 256;

void runBlocks(WQ10Processor& p, int count, int note = -1)
{
    juce::AudioBuffer<float> buffer(2, block);
    for (int i = 0; i < count; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0 && note >= 0) midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
        buffer.clear();
        p.processBlock(buffer, midi);
    }
}

/** Works through a preset load's presses, then lets the timer hand the pots to the host. */
void settle(WQ10Processor& p)
{
    for (int i = 0; i < 4000 && !(p.engine.machines[0]->isIdle() && !p.engine.programLoadPending.load()); ++i)
        runBlocks(p, 1);
    runBlocks(p, 40);
    const auto end = juce::Time::getMillisecondCounter() + 150;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

void set(WQ10Processor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    if (parameter == nullptr)
    {
        std::fprintf(stderr, "no parameter %s\n", id);
        std::exit(1);
    }
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

void write(const juce::File& folder, const char* name, const juce::MemoryBlock& state)
{
    const auto file = folder.getChildFile(name);
    if (!file.replaceWithData(state.getData(), state.getSize()))
    {
        std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit(1);
    }
    std::printf("%s: %zu bytes\n", name, state.getSize());
}

juce::MemoryBlock stateOf(WQ10Processor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}

/** The first preset of a bank whose firmware is `model`: {bank, index}, or {-1, -1}. */
std::pair<int, int> presetOf(const WQ10Processor& p, int model)
{
    for (size_t b = 0; b < p.banks.size(); ++b)
        for (size_t i = 0; i < p.banks[b].presets.size(); ++i)
            if (p.banks[b].presets[i].model == model) return {int(b), int(i)};
    return {-1, -1};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getChildFile("state");
    folder.createDirectory();

    const auto home = createUniqueTempFolder("wq10-state-seeds-home");
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    {
        juce::ScopedJuceInitialiser_GUI juce;

        {
            auto p = std::make_unique<WQ10Processor>();
            p->prepareToPlay(48000.0, block);
            write(folder, "default", stateOf(*p));
            const auto whole = stateOf(*p);
            // Cut inside the machine's text, as a host that lost the end of its file would hand it.
            write(folder, "cut-short", juce::MemoryBlock(whole.getData(), whole.getSize() * 2 / 3));
        }
        for (const int model : {modelWQ3, modelWQ5})
        {
            auto p = std::make_unique<WQ10Processor>();
            p->prepareToPlay(48000.0, block);
            const auto [bank, index] = presetOf(*p, model);
            if (bank < 0)
            {
                std::fprintf(stderr, "no preset for model %d\n", model);
                return 1;
            }
            p->currentBank = bank;
            p->currentPreset = index;
            p->loadPreset(bank, index);
            settle(*p);
            runBlocks(*p, 20, 64);
            write(folder, model == modelWQ3 ? "wq3-preset" : "wq5-preset", stateOf(*p));
        }
        {
            auto p = std::make_unique<WQ10Processor>();
            p->prepareToPlay(48000.0, block);
            settle(*p);
            set(*p, "voices", 3.0f);
            set(*p, "arpOn", 1.0f);
            runBlocks(*p, 40, 60);
            write(folder, "four-voices-arp", stateOf(*p));
        }
        {
            auto p = std::make_unique<WQ10Processor>();
            p->prepareToPlay(48000.0, block);
            settle(*p);
            p->cpu = 4;
            p->os = 1;
            p->hostSync = false;
            p->autoPanel = false;
            p->dcHz = 2.0f;
            p->bendRange = 24.0f;
            p->currentBank = 99999;
            p->currentPreset = -3;
            p->presetName = juce::String::fromUTF8("<\"&'> \xc3\xa9t\xc3\xa9 \xe2\x99\xaf");
            p->applySettings();
            runBlocks(*p, 10, 72);
            write(folder, "odd-options", stateOf(*p));
        }
    }
    home.deleteRecursively();
    return 0;
}
