/*
 * Drives one loaded VST3 plug-in through JUCE's hosting layer for tests. Load takes the bundle's
 * first class, creates it at the default 48000 Hz and 512-sample block, and attaches a play head
 * that reads the host's public transport and sample counter on every query. Process and render
 * activate the instance on first use, feed it blocks of MIDI and silence, and advance
 * samplePosition and the transport's quarter-note position after each block. Layout changes and
 * state round-trips go through the JUCE instance, while event buses, the controller ID and program
 * names are asked of the raw VST3 component through the probe functions. The editor window, editor
 * and placeholder are owned here and torn down before the instance.
 */
#include "tests/host/TestHost.h"

#include "tests/host/Vst3Probe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wq10host
{

namespace
{
// Number of live Runtime objects; exists() only tests it against zero, so a second Runtime in one
// process is counted rather than refused.
int runtimes = 0;

/** The plug-in's VST3 component, for what JUCE's hosting layer does not pass on. */
void* componentOf(juce::AudioPluginInstance& plugin)
{
    // JUCE hands out the VST3 component only through this visitor; for a non-VST3 instance the
    // callback never runs and the result stays null, which every vst3:: probe treats as nothing to
    // report.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}
} // namespace

// The GUI initialiser sets up the message manager on this thread and goes away with the Runtime,
// which is why the Runtime must outlive every TestHost.
Runtime::Runtime() : juce(std::make_unique<juce::ScopedJuceInitialiser_GUI>())
{
    ++runtimes;
}

Runtime::~Runtime()
{
    --runtimes;
}

bool Runtime::exists()
{
    return runtimes > 0;
}

class TestHost::PlayHead : public juce::AudioPlayHead
{
public:
    // Holds a reference, not a copy, so each getPosition call sees the transport and sample count
    // as they are at that moment; the host owns the play head, so it never outlives what it points
    // to.
    explicit PlayHead(TestHost& h) : host(h) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto& t = host.transport;
        // An invalid transport yields an empty optional, so the plug-in sees no position at all
        // rather than zeros.
        if (!t.valid) return {};
        PositionInfo info;
        info.setIsPlaying(t.playing);
        // Tempo is left unset when bpm is empty, while process still advances ppq at 120 bpm in
        // that case.
        if (t.bpm) info.setBpm(*t.bpm);
        info.setPpqPosition(t.ppqPosition);
        info.setTimeInSamples(host.samplePosition);
        // Seconds come from the sample counter, which prepare resets to zero; at 48000 Hz a count
        // of 96000 reports 2.0 s.
        info.setTimeInSeconds(static_cast<double>(host.samplePosition) / host.rate);
        // A default-constructed signature is always reported, since Transport has no field for
        // one.
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{});
        return info;
    }

private:
    TestHost& host;
};

std::unique_ptr<TestHost> TestHost::load(const juce::String& bundlePath, juce::String& error)
{
    // Shutting JUCE down from an exit handler would run after statics it still needs,
    // so a runtime made here lives until the process ends.
    if (!Runtime::exists()) new Runtime();

    // The constructor is private, so the host is made with new rather than make_unique.
    std::unique_ptr<TestHost> host(new TestHost());
    host->formats.addFormat(new juce::VST3PluginFormat());

    const juce::File bundle(bundlePath);
    if (!bundle.exists())
    {
        error = "no such bundle: " + bundlePath;
        return nullptr;
    }

    // Only the first class found is used; a bundle with several classes loads types[0].
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : host->formats.getFormats())
        format->findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 class in " + bundlePath;
        return nullptr;
    }

    host->desc = *types[0];
    // Created at the member defaults, 48000 Hz and 512 samples, before any prepare; JUCE may fill
    // error itself, so the fallback only covers an empty message.
    host->plugin = host->formats.createPluginInstance(host->desc, host->rate, host->block, error);
    if (host->plugin == nullptr)
    {
        if (error.isEmpty()) error = "could not instantiate " + host->desc.name;
        return nullptr;
    }

    // The play head is attached only once creation has succeeded.
    host->playHead = std::make_unique<PlayHead>(*host);
    host->plugin->setPlayHead(host->playHead.get());
    return host;
}

class TestHost::Window : public juce::DocumentWindow
{
public:
    // Black background, no title-bar buttons, and added to the desktop at once.
    explicit Window(const juce::String& name) : juce::DocumentWindow(name, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar(true);
    }

    // Left empty so the user cannot close the window; only closeEditor removes it.
    void closeButtonPressed() override {}
};

TestHost::~TestHost()
{
    // The editor goes before the instance that created it; then the instance is deactivated and
    // drops its play head pointer before it is destroyed.
    closeEditor();
    if (plugin != nullptr)
    {
        release();
        plugin->setPlayHead(nullptr);
        plugin.reset();
    }
}

Identity TestHost::identity() const
{
    Identity id;
    id.name = desc.name;
    id.vendor = desc.manufacturerName;
    id.version = desc.version;
    id.category = desc.category;
    id.isInstrument = desc.isInstrument;
    // The controller class ID is not in JUCE's description, so it is read from the VST3 component;
    // it comes back empty when the component cannot be reached.
    id.controllerClassId = vst3::controllerClassId(componentOf(*plugin));
    return id;
}

std::vector<AudioBusInfo> TestHost::audioBuses() const
{
    std::vector<AudioBusInfo> buses;
    // Inputs are listed first, then outputs, each in bus index order.
    for (const bool isInput : {true, false})
        for (int i = 0; i < plugin->getBusCount(isInput); ++i)
        {
            const auto* bus = plugin->getBus(isInput, i);
            buses.push_back({isInput, bus->getName(), bus->getCurrentLayout(), bus->isEnabledByDefault()});
        }
    return buses;
}

int TestHost::eventBusCount(bool isInput) const
{
    return vst3::eventBusCount(componentOf(*plugin), isInput);
}

juce::String TestHost::eventBusName(bool isInput, int index) const
{
    return vst3::eventBusName(componentOf(*plugin), isInput, index);
}

std::vector<ParameterInfo> TestHost::parameters() const
{
    std::vector<ParameterInfo> list;
    const auto* bypass = plugin->getBypassParameter();
    const auto& params = plugin->getParameters();
    list.reserve(static_cast<size_t>(params.size()));
    for (auto* p : params)
    {
        ParameterInfo info;
        info.index = p->getParameterIndex();
        // The VST3 ID is parsed from the decimal ID string of JUCE's hosted parameter; parameters
        // of any other type keep vstId 0.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            info.vstId = static_cast<juce::uint32>(withId->getParameterID().getLargeIntValue());
        info.name = p->getName(1024);
        info.label = p->getLabel();
        info.numSteps = p->getNumSteps();
        info.discrete = p->isDiscrete();
        info.automatable = p->isAutomatable();
        // Compared by pointer, so only the instance's own bypass parameter is flagged.
        info.isBypass = p == bypass;
        info.defaultValue = p->getDefaultValue();
        // Texts are asked at both ends of the range and at the default, each capped at 1024
        // characters.
        info.textAtMin = p->getText(0.0f, 1024);
        info.textAtMax = p->getText(1.0f, 1024);
        info.defaultText = p->getText(info.defaultValue, 1024);
        list.push_back(info);
    }
    return list;
}

juce::uint32 TestHost::vstIdFor(const juce::String& parameterId)
{
    // Masking with 0x7fffffff clears the sign bit of the 32-bit hash, leaving a value from 0 to
    // 2147483647.
    return static_cast<juce::uint32>(parameterId.hashCode()) & 0x7fffffffu;
}

int TestHost::parameterIndex(const juce::String& parameterId) const
{
    // Matches by text: the ID is rendered as the decimal string getParameterID returns, and the
    // first parameter with that string wins, found by a linear scan on every call.
    const auto wanted = juce::String(static_cast<juce::int64>(vstIdFor(parameterId)));
    for (auto* p : plugin->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (withId->getParameterID() == wanted) return p->getParameterIndex();
    return -1;
}

juce::AudioProcessorParameter* TestHost::parameter(const juce::String& parameterId) const
{
    const auto index = parameterIndex(parameterId);
    return index < 0 ? nullptr : plugin->getParameters()[index];
}

float TestHost::getParameter(const juce::String& parameterId) const
{
    auto* p = parameter(parameterId);
    // NaN compares unequal to everything, so an unknown ID cannot pass an equality check by
    // accident.
    return p == nullptr ? std::nanf("") : p->getValue();
}

bool TestHost::setParameter(const juce::String& parameterId, float normalised)
{
    auto* p = parameter(parameterId);
    if (p == nullptr) return false;
    p->setValue(normalised);
    return true;
}

juce::String TestHost::parameterText(const juce::String& parameterId, std::optional<float> normalised) const
{
    auto* p = parameter(parameterId);
    if (p == nullptr) return {};
    // Without a value, the parameter's current normalised value is formatted.
    return p->getText(normalised.value_or(p->getValue()), 1024);
}

bool TestHost::supportsOutputLayout(const juce::AudioChannelSet& output)
{
    if (plugin->getBusCount(false) == 0) return false;
    // Only the main output bus, index 0, is replaced in a copy of the current layout; every other
    // bus keeps its present layout.
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet(false, 0) = output;
    // An active VST3 plug-in cannot be asked: the host only checks the layout's shape then.
    const bool wasPrepared = prepared;
    if (prepared) release();
    const bool ok = plugin->checkBusesLayoutSupported(layout);
    // Re-activating goes through prepare with the old rate and block, which also resets
    // samplePosition to zero while the transport's ppq is left as is.
    if (wasPrepared) prepare(rate, block);
    return ok;
}

bool TestHost::setOutputLayout(const juce::AudioChannelSet& output)
{
    if (plugin->getBusCount(false) == 0) return false;
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet(false, 0) = output;
    const bool wasPrepared = prepared;
    if (prepared) release();
    // The same release and re-prepare surround the change as in supportsOutputLayout; on refusal
    // the instance is re-prepared all the same.
    const bool ok = plugin->setBusesLayout(layout);
    if (wasPrepared) prepare(rate, block);
    return ok;
}

juce::AudioChannelSet TestHost::outputLayout() const
{
    // With no output bus, disabled() stands for no layout.
    return plugin->getBusCount(false) == 0 ? juce::AudioChannelSet::disabled()
                                           : plugin->getChannelLayoutOfBus(false, 0);
}

int TestHost::numOutputChannels() const
{
    return plugin->getTotalNumOutputChannels();
}

void TestHost::prepare(double sampleRate, int blockSize)
{
    // Re-preparing always deactivates first, so prepareToPlay never runs twice without a release
    // in between.
    if (prepared) release();
    rate = sampleRate;
    block = blockSize;
    plugin->setRateAndBufferSizeDetails(rate, block);
    plugin->prepareToPlay(rate, block);
    prepared = true;
    // The sample counter restarts with each activation; transport.ppqPosition does not.
    samplePosition = 0;
}

void TestHost::release()
{
    // A second release, or one before any prepare, does nothing.
    if (!prepared) return;
    plugin->releaseResources();
    prepared = false;
}

void TestHost::process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Activates on first use with the current rate and block, so a test can process without
    // calling prepare.
    if (!prepared) prepare(rate, block);
    plugin->processBlock(buffer, midi);

    const auto n = buffer.getNumSamples();
    // Time advances by the block's length only after processing, so the play head reports the
    // block's start while it runs.
    samplePosition += n;
    if (transport.valid && transport.playing)
    {
        // Quarter notes per block are n / rate × bpm / 60, at 120 bpm when no tempo is set: 24000
        // samples at 48000 Hz and 120 bpm advance exactly 1.0.
        transport.ppqPosition += static_cast<double>(n) / rate * transport.bpm.value_or(120.0) / 60.0;
        // Within a rounding of the end counts as there, so a loop of whole blocks wraps exactly.
        const double length = transport.loopEnd - transport.loopStart;
        // With loopStart 0, loopEnd 4 and 1.0 per block, the fourth block lands on 4.0 and wraps
        // to 0; an end at 4.3 wraps to 0.3; 3.9999999999 counts as the end, and max clamps its
        // negative overshoot to give 0.
        if (length > 0.0 && transport.ppqPosition >= transport.loopEnd - 1e-9)
            transport.ppqPosition =
                transport.loopStart + std::fmod(std::max(0.0, transport.ppqPosition - transport.loopEnd), length);
    }
}

juce::AudioBuffer<float> TestHost::render(const MidiSequence& events, double seconds,
                                          const std::vector<int>& blockSizes)
{
    if (!prepared) prepare(rate, block);

    // The length is rounded up to whole samples: 0.05 s at 48000 Hz is 2400 samples.
    const auto total = static_cast<int>(std::ceil(seconds * rate));
    // The work buffer takes the larger of the input and output channel counts, since processBlock
    // uses one buffer for both; the returned buffer holds only the outputs, and at least one
    // channel.
    const auto channels = juce::jmax(numOutputChannels(), plugin->getTotalNumInputChannels());
    juce::AudioBuffer<float> out(juce::jmax(1, numOutputChannels()), total);
    out.clear();
    int largest = block;
    // Sized once for the largest block, so the later setSize calls, with reallocation avoided,
    // never need to grow it.
    for (const int size : blockSizes) largest = juce::jmax(largest, size);
    juce::AudioBuffer<float> work(channels, largest);
    juce::MidiBuffer midi;

    int next = 0;
    size_t blockIndex = 0;
    for (int start = 0, n = 0; start < total; start += n)
    {
        // Block sizes cycle through the list, and any entry below 1 is played as 1; with the
        // default 512-sample block, 2400 samples run as four full blocks and a 352-sample tail.
        const int size = blockSizes.empty() ? block : juce::jmax(1, blockSizes[blockIndex++ % blockSizes.size()]);
        n = juce::jmin(size, total - start);
        work.setSize(channels, n, false, false, true);
        work.clear();
        midi.clear();
        while (next < events.getNumEvents())
        {
            const auto& m = events.getEventPointer(next)->message;
            // Each event's time in seconds is floored to a sample; events before the block start
            // go to offset 0, events at or past the block's end wait, and events past the render's
            // end are never sent.
            const auto at = static_cast<juce::int64>(std::floor(m.getTimeStamp() * rate));
            if (at >= start + n) break;
            midi.addEvent(m, static_cast<int>(juce::jmax<juce::int64>(0, at - start)));
            ++next;
        }
        process(work, midi);
        // Only channels both buffers have are copied, so a plug-in with no outputs leaves the
        // single returned channel silent.
        for (int c = 0; c < out.getNumChannels() && c < work.getNumChannels(); ++c)
            out.copyFrom(c, start, work, c, 0, n);
    }
    return out;
}

void TestHost::settle(double seconds)
{
    // Silence first, then 150 ms of message loop so async work posted meanwhile runs, then another
    // 50 ms of audio so its results reach the audio side.
    render({}, seconds);
    pumpMessages(150);
    render({}, 0.05);
}

juce::MemoryBlock TestHost::getState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    return state;
}

void TestHost::setState(const juce::MemoryBlock& state)
{
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

juce::MemoryBlock TestHost::getComponentState()
{
    const auto state = getState();
    juce::MemoryBlock component;
    // Unwraps JUCE's XML-in-binary host blob; the result is empty when the blob is not that XML or
    // has no IComponent child.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
        if (auto* part = xml->getChildByName("IComponent")) component.fromBase64Encoding(part->getAllSubText());
    return component;
}

void TestHost::setComponentState(const juce::MemoryBlock& componentState)
{
    // The same wrapping JUCE's VST3 host uses for its project blobs.
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(xml, state);
    setState(state);
}

int TestHost::numPrograms() const
{
    // Each call queries the component afresh and counts zero when the component or its unit info
    // cannot be reached.
    return vst3::programNames(componentOf(*plugin)).size();
}

juce::String TestHost::programName(int index) const
{
    // An index out of range gives an empty string, as StringArray's operator[] does.
    return vst3::programNames(componentOf(*plugin))[index];
}

double TestHost::tailSeconds() const
{
    return plugin->getTailLengthSeconds();
}

int TestHost::latencySamples() const
{
    return plugin->getLatencySamples();
}

void TestHost::pumpMessages(int milliseconds)
{
    // Blocks the calling thread, which must be the message thread, for that long while dispatching
    // messages.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool TestHost::canOpenWindows()
{
    const char* display = std::getenv("DISPLAY");
    // DISPLAY alone is not enough: a primary display must also be found before any window is made.
    return display != nullptr && *display != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::AudioProcessorEditor* TestHost::openEditor()
{
    // Any open window is torn down first, so at most one editor exists at a time.
    closeEditor();
    if (!canOpenWindows()) return nullptr;

    window = std::make_unique<Window>(desc.name);
    // createEditorIfNeeded can still give null; that case, like no editor at all, falls through to
    // the placeholder.
    if (plugin->hasEditor()) editor.reset(plugin->createEditorIfNeeded());
    if (editor != nullptr)
        window->setContentNonOwned(editor.get(), true);
    else
    {
        placeholder = std::make_unique<juce::Component>();
        placeholder->setSize(320, 200);
        window->setContentNonOwned(placeholder.get(), true);
    }
    window->setTopLeftPosition(20, 20);
    window->setVisible(true);
    // A short dispatch lets the window appear and the editor paint before the caller inspects it.
    pumpMessages(50);
    return editor.get();
}

void TestHost::closeEditor()
{
    if (window != nullptr)
    {
        // Detaching the content first keeps the window from touching the editor while the window
        // is destroyed.
        window->clearContentComponent();
        window.reset();
    }
    // The plug-in's view goes before the instance that made it.
    editor.reset();
    placeholder.reset();
}

unsigned long TestHost::windowId() const
{
    if (window == nullptr) return 0;
    // The native handle is returned as the X window id; a window with no peer yet also gives 0.
    if (auto* peer = window->getPeer()) return reinterpret_cast<unsigned long>(peer->getNativeHandle());
    return 0;
}

MidiSequence builtInPhrase()
{
    MidiSequence seq;
    // Adds a note-on at `on` and its note-off at `off`, both on channel 1, with times in seconds.
    auto note = [&seq](int key, double on, double off, int velocity) {
        seq.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity)), on);
        seq.addEvent(juce::MidiMessage::noteOff(1, key), off);
    };
    // A held C minor chord under a short line, then a bend and a last chord.
    for (int key : {48, 55, 63}) note(key, 0.0, 2.0, 90);
    const int line[] = {72, 74, 75, 79, 77, 75, 74, 72};
    // Eight notes start every 0.25 s and last 0.2 s each, so the line runs from 0 to 1.95 s under
    // the chord.
    for (int i = 0; i < 8; ++i) note(line[i], 0.25 * i, 0.25 * i + 0.2, 100);
    // Bends up by a quarter of the wheel's range at 2.2 s and returns to centre at 2.6 s; CC 1
    // goes to 64 at 2.0 s and back to 0 when the last chord ends.
    seq.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 4096), 2.2);
    seq.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 2.6);
    seq.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 2.0);
    for (int key : {53, 60, 65, 68}) note(key, 2.0, 3.5, 80);
    seq.addEvent(juce::MidiMessage::controllerEvent(1, 1, 0), 3.5);
    // Events were added out of time order, so pairs are matched and the sequence sorted before
    // use.
    seq.updateMatchedPairs();
    seq.sort();
    return seq;
}

bool readMidiFile(const juce::File& file, MidiSequence& events, juce::String& error)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    // The stream check comes first, so readFrom is never tried on a file that did not open.
    if (!in.openedOk() || !midi.readFrom(in))
    {
        error = "cannot read MIDI file " + file.getFullPathName();
        return false;
    }
    // Ticks become seconds before merging, as render expects; events is cleared only after a
    // successful read, so a failure leaves it untouched.
    midi.convertTimestampTicksToSeconds();
    events.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t) events.addSequence(*midi.getTrack(t), 0.0);
    events.updateMatchedPairs();
    events.sort();
    return true;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
              juce::String& error)
{
    // Any existing file is deleted first, so the new WAV is not written after old contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    // 32 bits per sample, with no metadata and no quality option.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "no WAV writer for " + file.getFullPathName();
        return false;
    }
    // Ownership moves only once the writer exists; on the earlier failure path the unique_ptr
    // still deletes the stream.
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
    {
        error = "write failed: " + file.getFullPathName();
        return false;
    }
    // The writer is destroyed on return, which finishes and closes the file.
    return true;
}

} // namespace wq10host
