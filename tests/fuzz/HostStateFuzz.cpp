// A host state blob, as a host hands it back after loading a project: into a fresh
// processor's setStateInformation, then a few processed blocks with a note in the first.
//
// Input: the blob exactly as getStateInformation wrote it (the framework's binary header,
// then the "WQ10" document), so every committed input is a state a host could store.
// Whatever the blob holds, the options and parameters must stay within what the options
// panel and the parameter ranges allow, the output must stay finite and within -1..1, and
// the state saved after the restore must restore to the same state again.
#include "plugin/WQ10Processor.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{
/** The message manager and a home folder of this process's own, so the banks the processor
    scans and creates never touch the user's documents. */
struct Session
{
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;

    Session()
    {
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("wq10-fuzz-state-" + juce::String(int(::getpid())));
        home.createDirectory();
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    ~Session()
    {
        juce.reset();
        home.deleteRecursively();
    }
};

constexpr int blockSize = 256;
constexpr int blocks = 4;

bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

void checkSane(WQ10Processor& p)
{
    FUZZ_CHECK(p.model == modelWQ3 || p.model == modelWQ5);
    FUZZ_CHECK(p.cpu == 1 || p.cpu == 2 || p.cpu == 4);
    FUZZ_CHECK(p.os >= 1 && p.os <= 4);
    const float dc = p.dcHz.load();
    FUZZ_CHECK(std::isfinite(dc) && dc >= 2.0f && dc <= 60.0f);
    const float bend = p.bendRange.load();
    FUZZ_CHECK(std::isfinite(bend) && bend >= 0.0f && bend <= 24.0f);
    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        FUZZ_CHECK(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
    }
    for (const auto& m : p.engine.machines)
        FUZZ_CHECK(m->cpuMultiplier == 1.0 || m->cpuMultiplier == 2.0 || m->cpuMultiplier == 4.0);
}

void play(WQ10Processor& p)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
        buffer.clear();
        p.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = buffer.getSample(c, i);
                FUZZ_CHECK(std::isfinite(s) && s >= -1.0f && s <= 1.0f);
            }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session* session = new Session;
    if (size > size_t(1) << 24) return 0;

    auto p = std::make_unique<WQ10Processor>();
    // Ends the session before the framework's own statics, which the first processor made.
    static const bool ending = std::atexit([] { delete session; }) == 0;
    (void) ending;
    p->prepareToPlay(48000.0, blockSize);
    p->setStateInformation(data, int(size));
    checkSane(*p);
    play(*p);
    checkSane(*p);

    // What the host stores next must bring back the same instance: save, restore, save.
    juce::MemoryBlock saved;
    p->getStateInformation(saved);
    p->setStateInformation(saved.getData(), int(saved.getSize()));
    checkSane(*p);
    juce::MemoryBlock again;
    p->getStateInformation(again);
    FUZZ_CHECK(sameBytes(saved, again));
    play(*p);
    return 0;
}
