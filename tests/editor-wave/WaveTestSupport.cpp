/*
 * Drives the synth processor with its editor open, all on the test's thread, without a real
 * message loop. play renders audio block by block; after enough rendered time it delivers queued
 * message-thread work with pumpMessages and then calls the root's timerCallback by hand, so the
 * editor keeps pace with the audio. finishEdits, hold, loadFactory and setRaw all move time
 * forward through play, so every wait here is measured in rendered audio. A GUI environment is
 * registered once for the whole run. compareWithReference writes each rendered image out and
 * checks it against a stored PNG with a per-channel tolerance.
 */
#include "tests/editor-wave/WaveTestSupport.h"
#include "tests/support/GuiEnvironment.h"

#include <cmath>
#include <cstdlib>

namespace juce
{
// The event loop's own single step (JUCE's Linux messaging), for tests without a modal loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace wavetest
{
namespace
{
// Registered during static initialisation, so the environment is in place before any test runs;
// GoogleTest takes ownership of the object.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment("wq10-editor-wave-home"));

} // namespace

void EditorFixture::pumpMessages()
{
    // The true argument makes the step return false once nothing is pending, which ends the loop
    // early; the cap of 1000 keeps a message that reposts itself from hanging the test.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

void EditorFixture::SetUp()
{
    // The processor is prepared first, so the editor's constructor sees a prepared processor.
    processor.prepareToPlay(rate, blockSize);
    editor = std::make_unique<WQ10Editor>(processor);
    // The popup value display is switched off on each wave block's shape slider, so drags in the
    // tests open no popup windows.
    for (auto* b : root().waveEditors)
        b->shapeSlider.setPopupDisplayEnabled(false, false, nullptr);
    play(1.0); // the constructor's preset load
}

void EditorFixture::TearDown()
{
    // The editor is released here, while the processor it was built on still exists.
    editor.reset();
}

juce::AudioBuffer<float> EditorFixture::play(double seconds, const juce::MidiBuffer& midi)
{
    // The length rounds down. 0.05 s at 48 kHz is 2400 samples: five 512-sample blocks, with only
    // 352 samples of the last block copied.
    const int total = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> out(2, total);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int done = 0; done < total; done += blockSize)
    {
        juce::MidiBuffer events;
        // MIDI goes only into the first block, at its own sample offsets.
        if (done == 0) events = midi;
        // Each block starts from silence rather than from the previous block's output.
        buffer.clear();
        processor.processBlock(buffer, events);
        const int n = std::min(blockSize, total - done);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, done, buffer, c, 0, n);
        // sinceTick carries over between play calls. It is reset to zero rather than keeping the
        // remainder, so the callback runs every fourth block: three blocks give 32 ms, short of
        // 33.3 ms, and four give 42.7 ms.
        sinceTick += blockSize / rate;
        if (sinceTick >= 1.0 / 30.0)
        {
            sinceTick = 0.0;
            // Posted messages are delivered before the timer callback runs, so the callback sees
            // what the processor and the framework posted.
            pumpMessages();
            root().timerCallback();
        }
    }
    return out;
}

bool EditorFixture::finishEdits(double limit)
{
    // Polls in 0.05 s steps of rendered audio, so the default 4 s limit allows 80 checks.
    for (double t = 0.0; t < limit; t += 0.05)
    {
        const auto& e = processor.engine;
        // All four conditions must hold at the same check; otherwise another 0.05 s is rendered
        // and the check repeats.
        if (!block(0).isWriting() && !block(1).isWriting() && !e.programLoadPending.load() &&
            e.machines[0]->isIdle())
        {
            // The knob holds its value for 400 ms after a drag: let that pass, then resync.
            juce::Thread::sleep(420);
            // 0.05 s is five blocks, which is always enough for at least one timer tick after the
            // sleep.
            play(0.05);
            return true;
        }
        play(0.05);
    }
    // False means the limit passed with work still in progress; the caller decides whether that
    // fails the test.
    return false;
}

Spectrum EditorFixture::hold(int note, double seconds)
{
    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    const auto audio = play(seconds, on);
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    // The release renders a full second, so the next measurement starts a second after note-off.
    play(1.0, off);
    // Only the second half is analysed, skipping the onset. The default 0.6 s gives 28800 samples;
    // channel 0 is read from sample 14400 to the end.
    const int n = audio.getNumSamples() / 2;
    return analyse(audio.getReadPointer(0, n), n, midiHz(note));
}

void EditorFixture::loadFactory(int model, int index)
{
    // The first bank whose name starts with "Factory" and whose first preset has the requested
    // model is used; empty banks are skipped.
    for (size_t b = 0; b < processor.banks.size(); ++b)
    {
        const auto& bank = processor.banks[b];
        if (bank.name.startsWith("Factory") && !bank.presets.empty() && bank.presets.front().model == model)
        {
            processor.loadPreset(static_cast<int>(b), index);
            play(1.5);
            return;
        }
    }
    // FAIL records a fatal failure and returns only from this helper; the calling test continues
    // unless it checks for a fatal failure.
    FAIL() << "no factory bank for model " << model;
}

void EditorFixture::drag(WaveEditBlock& block, int value)
{
    auto& s = block.shapeSlider;
    s.onDragStart();
    // The value halfway between the current and target values is sent first, so listeners see a
    // move and then a final value, both synchronously, between the drag start and end callbacks.
    s.setValue((s.getValue() + value) / 2.0, juce::sendNotificationSync);
    s.setValue(value, juce::sendNotificationSync);
    s.onDragEnd();
}

juce::Image EditorFixture::paint(juce::Component& c)
{
    // An RGB image cleared to black, so the result is opaque and does not depend on alpha.
    juce::Image image(juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

void EditorFixture::setRaw(const juce::String& id, float raw)
{
    // A pot the firmware changed follows the firmware until the timer has told the host.
    for (int wait = 0; wait < 40; ++wait)
    {
        bool waiting = false;
        for (const auto& pot : processor.pendingPots)
            waiting = waiting || pot.load() < 0.0f;
        if (!waiting) break;
        juce::Thread::sleep(30);
        play(0.05);
    }
    auto* parameter = processor.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    // The raw value is mapped into the parameter's 0..1 range, as a host sends it.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
}

void compareWithReference(const juce::Image& image, const juce::String& name)
{
    // Creates the folder, replaces any existing file and encodes PNG; returns false when the
    // stream fails to open or the encoding fails.
    auto write = [&](const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream(image, out);
    };
    const auto reference = juce::File(WQ10_REFERENCE_DIR).getChildFile(name + ".png");
    const auto actual = juce::File(WQ10_ACTUAL_DIR).getChildFile(name + ".png");
    // The actual image is always written first, so a failed comparison leaves it on disk to
    // inspect.
    ASSERT_TRUE(write(actual));
    // With the variable set to any value, the reference is overwritten and no comparison is made.
    if (std::getenv("WQ10_UPDATE_REFERENCES") != nullptr)
    {
        ASSERT_TRUE(write(reference));
        return;
    }
    ASSERT_TRUE(reference.existsAsFile()) << "no reference " << reference.getFullPathName()
                                          << "; run with WQ10_UPDATE_REFERENCES=1 to write it";
    const auto expected = juce::ImageFileFormat::loadFrom(reference);
    // A size mismatch stops the check before the pixel loop reads outside the reference.
    ASSERT_EQ(expected.getBounds(), image.getBounds()) << name;
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y), q = expected.getPixelAt(x, y);
            // A pixel differs when any colour channel is more than 48 apart; alpha is ignored.
            if (std::abs(p.getRed() - q.getRed()) > 48 || std::abs(p.getGreen() - q.getGreen()) > 48 ||
                std::abs(p.getBlue() - q.getBlue()) > 48)
                ++differing;
        }
    // Font rasterising may differ by a shade; a moved or missing trace does not.
    EXPECT_LT(differing, image.getWidth() * image.getHeight() / 200)
        << name << ": " << differing << " pixels differ; see " << actual.getFullPathName();
}
} // namespace wavetest
