#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

/**
 * A small VST3 host for tests and the wq10-host program. It loads a bundle by path
 * through JUCE's VST3 hosting, the way a DAW does, and sees the plug-in only through
 * VST3: identity from the factory, buses, parameters by their VST3 IDs, MIDI in,
 * audio out and the opaque state.
 *
 * Everything here runs on the thread that made the `Runtime` (the message thread
 * of the process); `process` is the only call meant for "audio".
 */
namespace wq10host
{

/**
 * JUCE's message manager for the process, made on the calling thread. A program makes
 * one at the top of main and lets it go last, after every TestHost: that shuts JUCE
 * down and unloads the plug-in modules. (Host test programs get one from
 * HostTestMain.cpp.) Loading a bundle without one makes one that is never shut down.
 */
class Runtime
{
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static bool exists();

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

/** What the factory and the class info say about the plug-in. */
struct Identity
{
    juce::String name;
    juce::String vendor;
    juce::String version;
    juce::String category;          // VST3 sub-categories, e.g. "Instrument|Synth"
    juce::String controllerClassId; // 32 hex digits
    bool isInstrument = false;
};

/** One audio bus as the host sees it after loading. */
struct AudioBusInfo
{
    bool isInput = false;
    juce::String name;
    juce::AudioChannelSet layout;
    bool enabledByDefault = false;
};

/** One parameter as the host sees it. */
struct ParameterInfo
{
    int index = 0;
    juce::uint32 vstId = 0;
    juce::String name;
    juce::String label;
    int numSteps = 0; // juce::AudioProcessor::getDefaultNumParameterSteps() for continuous ones
    bool discrete = false;
    bool automatable = false;
    bool isBypass = false;
    float defaultValue = 0.0f; // normalised
    juce::String textAtMin, textAtMax, defaultText;
};

/** What the play head reports; `valid` false means no position at all. */
struct Transport
{
    bool valid = false;
    bool playing = false;
    std::optional<double> bpm;
    double ppqPosition = 0.0;
    /**
     * A cycle (loop) region in quarter notes, used while playing when loopEnd > loopStart: a
     * block that ends at or past loopEnd makes the next one start at loopStart plus the
     * overshoot, as a host that wraps between blocks reports it.
     */
    double loopStart = 0.0, loopEnd = 0.0;
};

/** MIDI events with time stamps in seconds. */
using MidiSequence = juce::MidiMessageSequence;

class TestHost
{
public:
    /** Loads the bundle; on failure returns null and fills `error`. */
    static std::unique_ptr<TestHost> load(const juce::String& bundlePath, juce::String& error);

    ~TestHost();

    const juce::PluginDescription& description() const { return desc; }
    Identity identity() const;
    std::vector<AudioBusInfo> audioBuses() const;
    int eventBusCount(bool isInput) const;
    juce::String eventBusName(bool isInput, int index) const;

    /** Every parameter in the host's order: the plug-in's own, then what its framework adds. */
    std::vector<ParameterInfo> parameters() const;
    /** The VST3 ID that JUCE's VST3 client gives a parameter ID (a string hash, top bit clear). */
    static juce::uint32 vstIdFor(const juce::String& parameterId);
    /** Index in the host's list of the parameter with that ID, or -1. */
    int parameterIndex(const juce::String& parameterId) const;
    juce::AudioProcessorParameter* parameter(const juce::String& parameterId) const;

    /** Normalised value as the host last saw it; NaN for an unknown ID. */
    float getParameter(const juce::String& parameterId) const;
    /** Sets a normalised value the way host automation does; false for an unknown ID. */
    bool setParameter(const juce::String& parameterId, float normalised);
    /** The plug-in's text for a normalised value (its current one when omitted). */
    juce::String parameterText(const juce::String& parameterId, std::optional<float> normalised = {}) const;

    /** Asks whether the plug-in takes this main output layout, without changing it. */
    bool supportsOutputLayout(const juce::AudioChannelSet& output);
    /** Applies a main output layout; false when the plug-in refuses it. Releases first. */
    bool setOutputLayout(const juce::AudioChannelSet& output);
    juce::AudioChannelSet outputLayout() const;
    int numOutputChannels() const;

    /** Activates for this rate and block size (releasing a previous activation). */
    void prepare(double sampleRate, int blockSize);
    void release();
    bool isPrepared() const { return prepared; }
    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

    /**
     * Plays `seconds` of silence and runs the message loop, so that what a fresh instance
     * starts by itself (its first preset load, the pot values it reports back) is over
     * before a test sets values of its own, as it is long over when a DAW user does.
     */
    void settle(double seconds = 0.5);

    /** One block: MIDI in, audio out; the buffer must hold numOutputChannels() channels. */
    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /**
     * Plays `events` (time stamps in seconds) for `seconds` and returns the output. Blocks
     * have the prepared size, or cycle through `blockSizes` when given, as hosts that
     * vary their blocks do.
     */
    juce::AudioBuffer<float> render(const MidiSequence& events, double seconds,
                                    const std::vector<int>& blockSizes = {});

    /** The play head the plug-in sees; a playing transport advances with every block. */
    Transport transport;

    /** The host's state blob (what a DAW stores in its project). */
    juce::MemoryBlock getState();
    void setState(const juce::MemoryBlock& state);
    /** The plug-in component's own state bytes, unwrapped from the host blob. */
    juce::MemoryBlock getComponentState();
    /** Hands the component these bytes as its state, as a DAW reloading a project would. */
    void setComponentState(const juce::MemoryBlock& componentState);

    int numPrograms() const;
    juce::String programName(int index = 0) const;
    double tailSeconds() const;
    int latencySamples() const;

    /** Runs the message loop for a while, so the plug-in's timers and async updates fire. */
    void pumpMessages(int milliseconds);

    /** True when an X display is there to open windows on (DISPLAY set and reachable). */
    static bool canOpenWindows();
    /**
     * Opens the plug-in's editor in a host window, as a DAW does when the user shows
     * it; a plug-in without an editor gets an empty window. Returns the editor (owned
     * here), or null without one or without a display.
     */
    juce::AudioProcessorEditor* openEditor();
    void closeEditor();
    bool isWindowOpen() const { return window != nullptr; }
    /** The X window id of the host window (for xwd -id), 0 when none is open. */
    unsigned long windowId() const;

    juce::AudioPluginInstance& instance() { return *plugin; }

private:
    TestHost() = default;

    class PlayHead;
    class Window;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription desc;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<PlayHead> playHead;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> placeholder;
    std::unique_ptr<Window> window;
    bool prepared = false;
    double rate = 48000.0;
    int block = 512;
    juce::int64 samplePosition = 0;
};

/** A short built-in phrase: a melody over a held chord, about four seconds. */
MidiSequence builtInPhrase();

/** Reads a standard MIDI file, all tracks merged, time stamps in seconds. */
bool readMidiFile(const juce::File& file, MidiSequence& events, juce::String& error);

/** Writes a 32-bit float WAV file. */
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
              juce::String& error);

} // namespace wq10host
