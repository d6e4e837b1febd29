// The processor with its editor open, played block by block on the test's thread, and the
// measurements the wave and display tests share.
#pragma once

#include "editor/WQ10Editor.h"
#include "plugin/WQ10Processor.h"
#include "tests/editor-wave/Harmonics.h"

#include <gtest/gtest.h>

#include <array>

namespace wavetest
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

class EditorFixture : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    WQ10Root& root() { return editor->root; }
    WaveEditBlock& block(int osc) { return *root().waveEditors[static_cast<size_t>(osc)]; }

    /** Renders `seconds` with `midi` in the first block, running the root's timer about every 33 ms. */
    juce::AudioBuffer<float> play(double seconds, const juce::MidiBuffer& midi = {});
    /** Plays until neither block writes and the engine is idle, for at most `limit` seconds. */
    bool finishEdits(double limit = 4.0);
    /** Holds `note` for `seconds` and returns the last half of it; the note is released after. */
    Spectrum hold(int note, double seconds = 0.6);
    /** Loads the first preset of the first factory bank of `model` (1 WQ-5, 0 WQ-3) and lets it settle. */
    void loadFactory(int model, int index = 0);
    /** Drags the block's SHAPE knob to `value` the way the mouse does: start, move, let go. */
    static void drag(WaveEditBlock& block, int value);
    /** The block's preview and title painted alone, at panel scale. */
    static juce::Image paint(juce::Component& c);

    /** Sets a parameter as the host does, once the firmware's own pot changes have reached the host. */
    void setRaw(const juce::String& id, float raw);
    /** Delivers what the processor's timer and the framework posted to the message thread. */
    static void pumpMessages();

    WQ10Processor processor;
    std::unique_ptr<WQ10Editor> editor;
    double sinceTick = 0.0;
};

/** The test image against reference/<name>, or written there with WQ10_UPDATE_REFERENCES set. */
void compareWithReference(const juce::Image& image, const juce::String& name);

} // namespace wavetest
