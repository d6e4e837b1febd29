#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class WQ10Processor;

/**
 * The wave-shape editor of one oscillator: RISE, WIDTH and FALL buttons, a SHAPE knob and a
 * preview of the loudest voice's wave. Edits are not parameters: they go to the engine as a
 * wave-edit request, which the firmware stores and recalls (about a second, shown as
 * "WRITING..."). With WQ-5 the buttons pick the waveform type and post it; with WQ-3 they only
 * pick which of the three amounts the knob edits. Message thread only.
 */
class WaveEditBlock : public juce::Component
{
  public:
    WaveEditBlock(WQ10Processor& processor, int oscIndex);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Highlights button `param` (0 RISE, 1 WIDTH, 2 FALL); on WQ-5 posts it when `post`, on
        WQ-3 loads the knob with that amount. */
    void selectShapeParam(int param, bool post);
    /** Reloads the controls from the engine's program cache when its serial or the firmware
        changed and no edit is under way; repaints the preview. The root calls it at 30 Hz. */
    void syncFromProgram();

    /** True while the engine has a request of ours waiting or is writing it. */
    bool isWriting() const;

    /** The preview's curve for duty `d`, rise time `a` and fall time `f` (in periods), as drawn
        into the block: 801 points over two periods, after three settling periods. */
    static void buildPreview(juce::Path& path, float d, float a, float f);

    WQ10Processor& processor;
    const int oscIndex;
    int selectedParam = 0;
    int syncedSerial = -1;
    int syncedModel = -1;
    bool dragging = false;
    juce::uint32 lastWriteTime = 0;
    juce::Slider shapeSlider;
    std::array<juce::TextButton, 3> paramButtons;

  private:
    void postWaveEdit(int value);
    int boardModel() const;
    /** 255 - the WQ-3 program byte of amount `param` of this oscillator. */
    int wq3Amount(int param) const;

    juce::Path preview; // reused by every paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveEditBlock)
};
