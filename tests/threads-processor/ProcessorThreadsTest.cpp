// The processor with its audio thread running: one thread processes blocks without pause
// while the message thread does what a host and the editor do to it (parameters, presets,
// options, captures, panel presses, state saves and restores) and, between those steps,
// reads what the editor polls. Each step waits for the audio thread to finish a block, so
// the two really interleave. Under ThreadSanitizer (scripts/sanitize.sh) any unguarded
// access shared by the two fails the test; in the normal build they check what stays true.
#include "plugin/ParameterLayout.h"
#include "plugin/WQ10Processor.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's own loop step
}

namespace
{
constexpr int block = 128;

void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {}
}

// What the editor's 30 Hz timer reads, as it reads it, on the message thread; one function
// per reading so that a ThreadSanitizer report (and tsan-suppressions.txt) names it.
#define POLL __attribute__((noinline))
POLL long pollLeds(const WQ10Processor& p) // FwButton LEDs, control enablement
{
    return long(p.engine.shownLeds.load() & 0xFFFF) + p.engine.shownModel.load();
}
POLL long pollScope(const WQ10Processor& p) // LiveDisplays::drawScope
{
    static float scope[4096];
    const int at = p.engine.scopeWritePos.load();
    for (int k = 0; k < 4096; ++k) scope[k] = p.engine.scopeBuffer[(at + k) & 4095].load(std::memory_order_relaxed);
    return long(scope[at & 4095] * 1000.0f);
}
POLL long pollWaveEdit(const WQ10Processor& p) // WaveEditBlock::isWriting and syncFromProgram
{
    return p.engine.waveEditState + int(p.engine.waveEditPending.load()) + p.engine.programSerial.load() +
           p.engine.currentProgram[3];
}
POLL long pollAtomics(WQ10Processor& p) // uiDirty, arpStep, the filter display, wheels, parameters
{
    long sum = p.uiDirty.exchange(false) ? 1 : 0;
    sum += p.engine.arpStep.load() + long(p.engine.displayCutoff.load() + p.engine.displayResonance.load());
    sum += long(p.engine.pitchBend.load() * 100.0f + p.engine.modWheel.load() * 100.0f);
    sum += long(p.engine.displayShape[0].load() * 100.0f) + p.hostTempoSeen.load();
    for (const char* id : {"arpRhythm", "arpOn", "outLevel"}) sum += long(p.parameters.getRawParameterValue(id)->load());
    return sum;
}
#undef POLL

/** A processor whose audio thread runs from construction to destruction. */
struct Running
{
    std::unique_ptr<WQ10Processor> p = std::make_unique<WQ10Processor>();
    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::atomic<int> badSamples {0};
    std::thread audio;
    long polled = 0;

    Running()
    {
        p->prepareToPlay(48000.0, block);
        audio = std::thread([this] { audioLoop(); });
    }
    ~Running()
    {
        stop = true;
        audio.join();
    }

    void audioLoop()
    {
        juce::AudioBuffer<float> buffer(2, block);
        for (int n = 0; !stop.load(); ++n)
        {
            juce::MidiBuffer midi;
            // A chord that comes and goes, a wheel and a controller, so voices, arpeggiator and
            // boards all have work.
            if (n % 24 == 0)
                for (int note : {48, 55, 60, 64}) midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(90)), n % 7);
            if (n % 24 == 12)
                for (int note : {48, 55, 60, 64}) midi.addEvent(juce::MidiMessage::noteOff(1, note), 3);
            if (n % 5 == 0) midi.addEvent(juce::MidiMessage::pitchWheel(1, (n * 97) % 16384), 1);
            if (n % 9 == 0) midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, n % 128), 2);
            buffer.clear();
            p->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float s = buffer.getSample(c, i);
                    if (!(std::isfinite(s) && std::fabs(s) <= 1.0f)) badSamples.fetch_add(1);
                }
            blocks.fetch_add(1);
        }
    }

    /** Lets the audio thread finish `count` more blocks, delivering messages and polling as the editor does. */
    void waitBlocks(int count = 1)
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
        {
            pumpMessages();
            polled += pollLeds(*p) + pollScope(*p) + pollWaveEdit(*p) + pollAtomics(*p);
            std::this_thread::yield();
        }
    }

    void set(const char* id, float plain)
    {
        auto* parameter = p->parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }
};

TEST(ProcessorThreads, ParametersAndTheFirmwaresPotsMeetTheAudioThread)
{
    Running run;
    const auto& all = run.p->getParameters();
    // Every parameter through its range, voices and arpeggiator included, while the timer
    // hands the firmware's pot moves back to the host.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < all.size(); ++i)
        {
            all[i]->setValueNotifyingHost(float((i * 7 + round * 3) % 11) / 10.0f);
            if (i % 8 == 0) run.waitBlocks();
        }
    run.set("voices", 3.0f);
    run.waitBlocks(4);
    run.set("voices", 0.0f);
    run.waitBlocks(4);
    EXPECT_EQ(run.badSamples.load(), 0);
}

TEST(ProcessorThreads, PresetLoadsOptionsAndPanelPressesMeetTheAudioThread)
{
    Running run;
    WQ10Processor& p = *run.p;
    int loads = 0;
    for (size_t b = 0; b < p.banks.size() && loads < 12; ++b)
        for (size_t i = 0; i < p.banks[b].presets.size() && i < 3; ++i, ++loads)
        {
            p.loadPreset(int(b), int(i)); // both firmwares, so boards reboot under the audio thread
            run.waitBlocks(2);
        }
    ASSERT_GT(loads, 1) << "no presets to load";

    struct Options { int model, cpu, os; bool autoPanel; };
    for (const Options o : {Options {modelWQ3, 2, 1, false}, {modelWQ5, 4, 3, true}, {modelWQ5, 1, 2, true}})
    {
        p.model = o.model;
        p.cpu = o.cpu;
        p.os = o.os;
        p.autoPanel = o.autoPanel;
        p.applySettings();
        p.dcHz.store(20.0f + float(o.cpu));
        p.bendRange.store(float(o.os));
        run.waitBlocks(2);
    }
    for (int k = 0; k < 8; ++k)
    {
        p.pressPanelSwitch(7, k % 2 == 0 ? 4 : 5);
        run.waitBlocks(2);
    }
    p.pressPanelSwitch(7, 7); // the reboot button
    run.waitBlocks(4);
    EXPECT_EQ(run.badSamples.load(), 0);
}

TEST(ProcessorThreads, ACaptureRunsOnTheAudioThreadAndArrivesOnTheMessageThread)
{
    Running run;
    WQ10Processor& p = *run.p;
    const auto messageThread = std::this_thread::get_id();
    std::atomic<int> arrived {0};
    size_t size = 0;
    bool onMessageThread = false;
    ASSERT_TRUE(p.requestCapture([&](juce::MemoryBlock bytes) {
        size = bytes.getSize();
        onMessageThread = std::this_thread::get_id() == messageThread;
        arrived = 1;
    }));
    EXPECT_FALSE(p.requestCapture([](juce::MemoryBlock) {})) << "a second capture replaced the running one";
    // Audio time, not wall time: the capture's steps wait for the firmware.
    for (int i = 0; i < 4000 && arrived.load() == 0; ++i) run.waitBlocks();
    ASSERT_EQ(arrived.load(), 1) << "the capture never arrived";
    EXPECT_TRUE(onMessageThread);
    EXPECT_TRUE(size == 24 || size == 32 || size == 256) << size;
    EXPECT_EQ(run.badSamples.load(), 0);
}

TEST(ProcessorThreads, StateSavesAndRestoresMeetTheAudioThread)
{
    Running run;
    WQ10Processor& p = *run.p;
    juce::MemoryBlock first;
    p.getStateInformation(first);
    for (int k = 0; k < 10; ++k)
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        run.waitBlocks();
        p.setStateInformation((k % 2 ? first : state).getData(), int((k % 2 ? first : state).getSize()));
        run.set("vcfDrive", 0.25f + 0.3f * float(k));
        run.waitBlocks();
    }
    // A capture cut off by a restore, a restore into a running preset load.
    ASSERT_TRUE(p.requestCapture([](juce::MemoryBlock) {}));
    run.waitBlocks(3);
    p.setStateInformation(first.getData(), int(first.getSize()));
    p.loadPreset(1, 1);
    run.waitBlocks();
    p.setStateInformation(first.getData(), int(first.getSize()));
    run.waitBlocks(4);
    EXPECT_EQ(run.badSamples.load(), 0);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Banks and favourites go to a folder of this run's own.
    const auto home = createUniqueTempFolder("wq10-threads-test-home");
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
