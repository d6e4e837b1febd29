#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
 * The host-facing audio processor: one stereo (or mono) output bus "Output", MIDI in,
 * the 78 parameters of createParameterLayout() and the host state. Until the sound
 * engine is attached it renders silence.
 */
class WQ10Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    WQ10Processor();
    ~WQ10Processor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;
    juce::CriticalSection processLock;

    // Options; they travel in the host state.
    int model = 1;
    int cpu = 1;
    int os = 4;
    bool hostSync = true;
    bool autoPanel = true;
    float dcHz = 15.0f;
    float bendRange = 2.0f;

    int currentBank = 0;
    int currentPreset = 0;
    juce::String presetName{"INIT"};

    std::atomic<bool> uiDirty{false};
    double sampleRate = 48000.0;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WQ10Processor)
};
