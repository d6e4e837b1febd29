/*
 * Shows one oscillator's wave preview and lets the user pick a shape parameter and set its amount,
 * sending each edit to the engine as a wave-edit request rather than as a plugin parameter. Knob
 * drags and button clicks go through postWaveEdit, which fills the engine's request fields under
 * processor.processLock. The periodic syncFromProgram reloads the knob and selection from
 * engine.currentProgram, but only when programSerial or the model changed and no edit is pending,
 * in progress or just released. The paint method rebuilds the preview each time from
 * engine.displayShape. On modelWQ5 the buttons select a waveform type that is posted; on other
 * models they only choose which stored amount the knob shows.
 */
#include "editor/WaveEditBlock.h"

#include "editor/WQLookAndFeel.h"
#include "plugin/WQ10Processor.h"

#include <cmath>

namespace
{
const char* const buttonTexts[3] = {"RISE", "WIDTH", "FALL"};
const char* const buttonTips[3] = {"Ramp-up waveform: SHAPE sets the rise time (saw up ... triangle)",
                                   "Pulse waveform: SHAPE sets the pulse width",
                                   "Ramp-down waveform: SHAPE sets the fall time (saw down ... triangle)"};

// WQ-5 record bytes of each oscillator: the type in the top two bits, and the amount.
constexpr int wq5TypeByte[2] = {5, 7};
// Both WQ-5 byte tables are indexed by oscIndex, so this path expects oscIndex to be 0 or 1.
constexpr int wq5AmountByte[2] = {9, 10};

// A knob just let go keeps its value this long, even before the engine took the request.
constexpr juce::uint32 holdAfterDragMs = 400;

const juce::Colour previewField{0xff0b1110u};
} // namespace

WaveEditBlock::WaveEditBlock(WQ10Processor& owner, int osc) : processor(owner), oscIndex(osc)
{
    shapeSlider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    shapeSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    shapeSlider.setRange(0.0, 255.0, 1.0);
    // Sweeps 1.5π, 270 degrees, from lower left to lower right, and stops at the ends instead of
    // wrapping.
    shapeSlider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi,
                                    2.75f * juce::MathConstants<float>::pi, true);
    shapeSlider.setPopupDisplayEnabled(true, true, nullptr, 2000);
    shapeSlider.setTooltip(
        "Amount of the selected shape parameter. The change is written into the program (takes about a second).");
    // While dragging, every value step is posted. On release the final value is posted again and
    // lastWriteTime is stamped, so syncFromProgram leaves the knob alone for holdAfterDragMs.
    shapeSlider.onDragStart = [this] { dragging = true; };
    shapeSlider.onDragEnd = [this]
    {
        dragging = false;
        lastWriteTime = juce::Time::getMillisecondCounter();
        postWaveEdit(static_cast<int>(shapeSlider.getValue()));
    };
    shapeSlider.onValueChange = [this]
    {
        if (dragging) postWaveEdit(static_cast<int>(shapeSlider.getValue()));
    };
    addAndMakeVisible(shapeSlider);

    for (int i = 0; i < 3; ++i)
    {
        auto& button = paramButtons[static_cast<size_t>(i)];
        button.setButtonText(buttonTexts[i]);
        button.setTooltip(buttonTips[i]);
        // Toggle state is set only by selectShapeParam, so exactly one button stays lit.
        button.setClickingTogglesState(false);
        button.onClick = [this, i] { selectShapeParam(i, true); };
        addAndMakeVisible(button);
    }

    // Sets the initial selection without posting, so building the block sends nothing to the
    // engine.
    selectShapeParam(0, false);
}

int WaveEditBlock::boardModel() const
{
    return processor.engine.shownModel.load();
}

int WaveEditBlock::wq3Amount(int param) const
{
    const int p = juce::jlimit(0, 2, param);
    // Picks entry 3 * oscIndex + p, so oscillator 1 with WIDTH reads entry 4. The byte is stored
    // inverted, hence 255 minus it.
    return 255 - processor.engine.currentProgram[WQEngine::shapeByteTable[3 * oscIndex + p]];
}

void WaveEditBlock::selectShapeParam(int param, bool post)
{
    selectedParam = param;
    for (int i = 0; i < 3; ++i)
        paramButtons[static_cast<size_t>(i)].setToggleState(i == param, juce::dontSendNotification);

    // On WQ-5 the request carries selectedParam as the type, so posting the knob's current value
    // switches the type.
    if (boardModel() == modelWQ5)
    {
        if (post) postWaveEdit(static_cast<int>(shapeSlider.getValue()));
    }
    else
    {
        shapeSlider.setValue(wq3Amount(param), juce::dontSendNotification);
    }
    repaint();
}

void WaveEditBlock::postWaveEdit(int value)
{
    auto& engine = processor.engine;
    // All four fields are written under processLock, so code that holds the same lock never sees a
    // half-written request.
    const juce::ScopedLock lock(processor.processLock);
    engine.waveEditOsc.exchange(oscIndex);
    engine.waveEditParam.exchange(selectedParam);
    engine.waveEditValue.exchange(value);
    engine.waveEditPending.exchange(true); // last: the audio thread takes the request by it
}

bool WaveEditBlock::isWriting() const
{
    return processor.engine.waveEditState != 0 || processor.engine.waveEditPending.load();
}

void WaveEditBlock::syncFromProgram()
{
    const int serial = processor.engine.programSerial.load();
    const int model = boardModel();
    // Unsigned subtraction stays correct when the millisecond counter wraps.
    const bool recentlyLetGo = juce::Time::getMillisecondCounter() - lastWriteTime < holdAfterDragMs;
    // syncedSerial and syncedModel start at -1, so the first call always loads.
    const bool unchanged = serial == syncedSerial && model == syncedModel;

    // The synced values are left unchanged while an edit is active, so the reload still happens
    // once the edit settles and does not snap the knob back to the old byte first.
    if (!isWriting() && !dragging && !recentlyLetGo && !unchanged)
    {
        syncedSerial = serial;
        syncedModel = model;
        const auto* program = processor.engine.currentProgram;
        if (model == modelWQ5)
        {
            const int type = program[wq5TypeByte[oscIndex]] >> 6;
            // Type 3 has no button, so the current selection is kept. Passing false means syncing
            // never posts an edit.
            if (type != 3) selectShapeParam(type, false);
            shapeSlider.setValue(program[wq5AmountByte[oscIndex]], juce::dontSendNotification);
        }
        else
        {
            shapeSlider.setValue(wq3Amount(selectedParam), juce::dontSendNotification);
        }
    }
    // Repaints only the top 58 px, which holds the title, the preview field (16 + 42) and
    // "WRITING...".
    repaint(0, 0, getWidth(), 58);
}

// Simulates the wave at 400 samples per period. It rises by 1/(400a) while the phase is below d
// and falls by 1/(400f) otherwise, clamped to 0..1. The 0.002 floor avoids dividing by zero and
// caps a step at 1.25. For example, d = 0.5 with a = f = 0.5 gives a triangle. Points run along x
// from 4 to 132 and along y from 53 to 21, inside the field.
void WaveEditBlock::buildPreview(juce::Path& path, float d, float a, float f)
{
    path.clear();
    a = a > 0.002f ? a : 0.002f;
    f = f > 0.002f ? f : 0.002f;
    const double up = 1.0 / (400.0 * a), down = 1.0 / (400.0 * f);
    double q = 0.0;
    auto step = [&](int i)
    {
        const double phase = std::fmod(i / 400.0, 1.0);
        q += phase < d ? up : -down;
        q = juce::jlimit(0.0, 1.0, q);
    };
    for (int i = 0; i < 1200; ++i)
        step(i);
    for (int j = 0; j <= 800; ++j)
    {
        step(j);
        const float x = 4.0f + 128.0f * static_cast<float>(j) / 800.0f;
        const float y = 53.0f - 32.0f * static_cast<float>(q);
        if (j == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
}

void WaveEditBlock::paint(juce::Graphics& g)
{
    g.setColour(Palette::text);
    g.setFont(editorFont(11.5f, TextStyle::bold));
    g.drawText("OSC " + juce::String(oscIndex + 1), juce::Rectangle<float>(0.0f, 0.0f, 60.0f, 14.0f),
               juce::Justification::centredLeft, true);

    g.setColour(Palette::textDim);
    g.setFont(editorFont(10.0f, TextStyle::plain));
    g.drawText("SHAPE", juce::Rectangle<float>(142.0f, 74.0f, 52.0f, 12.0f), juce::Justification::centred, true);

    g.setColour(previewField);
    g.fillRoundedRectangle(0.0f, 16.0f, 136.0f, 42.0f, 4.0f);

    const auto& shape = processor.engine.displayShape;
    // Duty, rise and fall for this oscillator sit at oscIndex, 2 + oscIndex and 4 + oscIndex.
    buildPreview(preview, shape[oscIndex].load(), shape[2 + oscIndex].load(), shape[4 + oscIndex].load());
    // A wide, faint stroke under the thin one gives the trace a glow.
    g.setColour(Palette::teal.withAlpha(0.25f));
    g.strokePath(preview, juce::PathStrokeType(3.0f));
    g.setColour(Palette::teal);
    g.strokePath(preview, juce::PathStrokeType(1.3f));

    if (isWriting())
    {
        g.setColour(Palette::accent);
        g.setFont(editorFont(9.5f, TextStyle::bold));
        g.drawText("WRITING...", juce::Rectangle<float>(4.0f, 18.0f, 128.0f, 38.0f),
                   juce::Justification::topRight, true);
    }
}

void WaveEditBlock::resized()
{
    // Three 44 px buttons with 2 px gaps span the preview's 136 px width. The knob sits to the
    // right, above the SHAPE label.
    paramButtons[0].setBounds(0, 62, 44, 24);
    paramButtons[1].setBounds(46, 62, 44, 24);
    paramButtons[2].setBounds(92, 62, 44, 24);
    shapeSlider.setBounds(142, 22, 52, 52);
}
