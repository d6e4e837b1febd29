/*
 * The plug-in's audio processor. It declares a stereo output, builds the parameter tree, scans the
 * banks and, when there are at least two, loads preset 0 of bank 1. Each audio block takes
 * `processLock` with a try-lock, turns the host's MIDI into engine events, reads the host
 * transport and renders into scratch buffers that `prepareToPlay` sizes under the same lock. A 20
 * Hz timer passes pending pot values to the host parameters.
 */
#include "plugin/WQ10Processor.h"

#include "editor/WQ10Editor.h"

#include "editor/WQ10Editor.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
// Room for a busy block's MIDI, so that the audio callback does not grow the list.
constexpr size_t midiEventRoom = 2048;
} // namespace

WQ10Processor::WQ10Processor()
    : juce::AudioProcessor(
          BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMS", createParameterLayout())
{
    midiEvents.reserve(midiEventRoom);

    // Every entry first gets the fill value; the first 20 then take machine 0's current pots.
    std::fill(std::begin(lastPots), std::end(lastPots), uint8_t(0x80));
    std::copy(engine.machines[0]->pots, engine.machines[0]->pots + 20, lastPots);

    documentsFolder = userDocumentsFolder();
    rescanBanks();
    // Bank 1 is selected only when it exists, so a list of zero or one bank leaves the current
    // bank and preset as they are.
    if (banks.size() > 1)
    {
        currentBank = 1;
        loadPreset(1, 0);
    }
    engine.publishPanel();

    startTimerHz(20);
}

WQ10Processor::~WQ10Processor()
{
    stopTimer();
}

const juce::String WQ10Processor::getName() const
{
    return "VORLEK WQ-10";
}

void WQ10Processor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock lock(processLock);
    sampleRate = newSampleRate;
    engine.prepare(sampleRate, os);
    engine.publishPanel();
    // There are 64 frames of slack above the announced block size; a negative size still gives 64.
    const size_t room = static_cast<size_t>(std::max(0, maximumExpectedSamplesPerBlock)) + 64;
    renderL.assign(room, 0.0f);
    renderR.assign(room, 0.0f);
    keyboardState.reset();
}

void WQ10Processor::releaseResources() {}

void WQ10Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    keyboardState.processNextMidiBuffer(midi, 0, n, true);

    // A try-lock, so the audio thread never waits on message-thread work that holds the lock;
    // blocks that arrive meanwhile come out silent.
    const juce::ScopedTryLock lock(processLock);
    if (!lock.isLocked())
    {
        // A load, restore or options change holds the boards: this block is silent.
        if (!buffer.hasBeenCleared()) buffer.clear();
        return;
    }

    syncParametersToEngine();

    midiEvents.clear();
    for (const auto metadata : midi)
    {
        const int size = metadata.numBytes;
        // Empty messages and SysEx (first byte 0xF0) are skipped. Shorter messages get 0 for
        // missing data bytes, so a two-byte message has data2 = 0.
        if (size <= 0 || metadata.data[0] == 0xF0) continue;
        MidiEvent e;
        e.samplePosition = metadata.samplePosition;
        e.status = metadata.data[0];
        e.data1 = size > 1 ? metadata.data[1] : 0;
        e.data2 = size > 2 ? metadata.data[2] : 0;
        midiEvents.push_back(e);
    }

    TransportInfo transport;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            transport.valid = true;
            transport.isPlaying = position->getIsPlaying();
            if (const auto bpm = position->getBpm())
            {
                transport.bpm = *bpm;
                // This flag is set only when the host actually reports a tempo; a position without
                // BPM leaves it unchanged.
                hostTempoSeen.exchange(true);
            }
            if (const auto ppq = position->getPpqPosition()) transport.ppqPosition = *ppq;
        }
    }

    const size_t frames = static_cast<size_t>(std::max(0, n));
    // If a host sends more frames than it announced, the buffers grow here, and only then does the
    // callback allocate.
    if (frames > renderL.size())
    {
        renderL.resize(frames);
        renderR.resize(frames);
    }
    std::fill_n(renderL.begin(), frames, 0.0f);
    std::fill_n(renderR.begin(), frames, 0.0f);

    engine.process(renderL.data(), renderR.data(), n, midiEvents, transport);

    advanceCapture(n);

    buffer.setNotClear();
    const int channels = buffer.getNumChannels();
    // Mono output averages both sides, for example L 0.4 and R 0.2 give 0.3. A buffer with no
    // channels gets nothing written.
    if (channels == 1)
    {
        float* out = buffer.getWritePointer(0);
        for (int i = 0; i < n; ++i)
            out[i] = (renderL[size_t(i)] + renderR[size_t(i)]) * 0.5f;
    }
    else if (channels >= 2)
    {
        buffer.copyFrom(0, 0, renderL.data(), n);
        buffer.copyFrom(1, 0, renderR.data(), n);
    }
}

double WQ10Processor::getTailLengthSeconds() const
{
    return 4.0;
}

bool WQ10Processor::acceptsMidi() const
{
    return true;
}

bool WQ10Processor::producesMidi() const
{
    return false;
}

bool WQ10Processor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* WQ10Processor::createEditor()
{
    return new WQ10Editor(*this);
}

bool WQ10Processor::hasEditor() const
{
    return true;
}

int WQ10Processor::getNumPrograms()
{
    return 1;
}

int WQ10Processor::getCurrentProgram()
{
    return 0;
}

void WQ10Processor::setCurrentProgram(int) {}

const juce::String WQ10Processor::getProgramName(int)
{
    return presetName;
}

void WQ10Processor::changeProgramName(int, const juce::String&) {}

bool WQ10Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void WQ10Processor::timerCallback()
{
    // Firmware pot changes (a preset load, the firmware's own recall) reach the host here;
    // the transfer clears the mark once the parameter has arrived.
    for (int i = 0; i < 20; ++i)
    {
        const float entry = pendingPots[i].load();
        // Only negative entries are pending. Zero, positive values and NaN all fail `entry < 0`
        // and are skipped.
        if (!(entry < 0.0f)) continue;
        // Decodes value = -1 - entry, so -1 gives 0 and -129 gives 128. The result is clamped to
        // 0..255.
        const int v = juce::jlimit(0, 255, static_cast<int>(-1.0f - entry));
        auto* parameter = parameters.getParameter(potParameterIds[i]);
        if (parameter == nullptr) continue;
        const int current = static_cast<int>(std::lround(parameter->convertFrom0to1(parameter->getValue())));
        // Compares against the rounded current value, so the host is notified only when the pot
        // actually differs.
        if (current != v) parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(v)));
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WQ10Processor();
}
