#pragma once

#include "engine/WQEngine.h"
#include "plugin/BankList.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <vector>

/** Receives the bytes of a captured program on the message thread. */
using CaptureCallback = std::function<void(juce::MemoryBlock)>;

/**
 * The host-facing audio processor: one stereo (or mono) output bus "Output", MIDI in,
 * the 78 parameters of createParameterLayout(), the sound engine with its boards, the
 * options and host state, the banks, presets and favourites, and the sound capture.
 *
 * Everything that changes the engine or the boards from outside the audio thread
 * holds `processLock`; the audio callback only ever tries it.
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

    // Options: callers write the fields, then call applySettings (HostState.cpp).
    void applySettings();

    // Presets (PresetLoading.cpp).
    void loadPreset(int bank, int index);
    juce::NamedValueSet captureModernValues() const;
    void applyModernValues(const juce::NamedValueSet& values);

    // Front panel and capture (PanelCapture.cpp).
    void pressPanelSwitch(int row, int column);
    /** Starts a capture; false (and the callback untouched) while another one still runs. */
    bool requestCapture(CaptureCallback callback);

    // Banks and favourites (ProcessorBanks.cpp); the message thread's, never the audio thread's.
    juce::File getBanksFolder() const;
    bool saveBank(int bankIndex);
    int createBank(const juce::String& name);
    void rescanBanks();
    void rebuildFavouritesBank();
    void toggleFavourite(int bankIndex, int presetIndex);
    bool isFavourite(int bankIndex, int presetIndex) const;

    juce::AudioProcessorValueTreeState parameters;
    WQEngine engine;
    juce::CriticalSection processLock;
    juce::MidiKeyboardState keyboardState;

    // Options; they travel in the host state.
    int model = 1;
    int cpu = 1;
    int os = 4;
    bool hostSync = true;
    bool autoPanel = true;
    // Read by the audio thread every block, written by the options panel and the host state.
    std::atomic<float> dcHz {15.0f};
    std::atomic<float> bendRange {2.0f};

    std::vector<Bank> banks;
    int currentBank = 0;
    int currentPreset = 0;
    juce::String presetName {"INIT"};
    Favourites favourites;

    std::atomic<bool> hostTempoSeen {false};
    std::atomic<bool> uiDirty {false};
    /** Per pot: the host's last value, or -1 - v while the firmware's new value v waits for the timer. */
    std::atomic<float> pendingPots[32] {};
    float lastPitch = -9.0f;
    float lastMod = -9.0f;
    double sampleRate = 48000.0;
    std::vector<MidiEvent> midiEvents;
    std::vector<float> renderL, renderR;

    CaptureCallback pendingCapture;
    int captureState = 0;
    double captureTime = 0.0;
    uint8_t lastPots[32] {};

    /** Where banks and favourites live; the user's documents folder unless a test points it elsewhere. */
    juce::File documentsFolder;

private:
    void timerCallback() override;

    /** Hands the parameters to the engine and the boards; audio thread, lock held (ParameterSync.cpp). */
    void syncParametersToEngine();
    /** Drops the arpeggiator's notes and every held key on every board (PresetLoading.cpp). */
    void releaseAllNotes();
    /** Advances a running capture by a block of n samples; audio thread, lock held (PanelCapture.cpp). */
    void advanceCapture(int numSamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WQ10Processor)
};
