/*
 * Draws one front-panel key and passes clicks on to the board. A press only calls the press
 * callback with the key's row and column. The lit look changes only when refreshLed reads a
 * different LED state through readLed. Painting takes its gradient, outline and ink colours from
 * lit, then draws either the caption or one of four wave icons.
 */
#include "editor/FwButton.h"

#include "editor/WQLookAndFeel.h"

FwButton::FwButton(int rowIndex, int columnIndex, const juce::String& keyText, int iconIndex,
                   PressFunction pressSwitch, LedFunction led)
    : row(rowIndex), column(columnIndex), text(keyText), icon(iconIndex), press(std::move(pressSwitch)),
      readLed(std::move(led))
{
}

bool FwButton::refreshLed()
{
    // A key built without an LED reader always reads as off, so refreshLed never repaints it.
    const bool on = readLed != nullptr && readLed(row, column);
    if (on == lit) return false;
    lit = on;
    repaint();
    return true;
}

void FwButton::mouseDown(const juce::MouseEvent&)
{
    // The key keeps its look: only the firmware's LED lights it.
    if (press != nullptr) press(row, column);
}

void FwButton::paint(juce::Graphics& g)
{
    const auto key = getLocalBounds().toFloat().reduced(1.0f);

    const auto top = lit ? Palette::accent.brighter(0.1f) : juce::Colour(0xff2a2f37u);
    const auto bottom = lit ? Palette::accent.darker(0.25f) : juce::Colour(0xff1d2127u);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
    g.fillRoundedRectangle(key, 5.0f);

    g.setColour(lit ? Palette::accent.brighter(0.4f) : Palette::outline);
    g.drawRoundedRectangle(key, 5.0f, 1.0f);

    g.setColour(lit ? juce::Colour(0xff17191du) : Palette::text);

    // Any negative icon draws the caption on one line, shrunk to fit 3 px inside each side.
    if (icon < 0)
    {
        g.setFont(editorFont(12.0f, TextStyle::bold));
        g.drawFittedText(text, getLocalBounds().reduced(3, 0), juce::Justification::centred, 1);
        return;
    }

    const auto c = key.getCentre();
    // Each icon fills an 18 by 10 box around the centre. Ramp up, for example, climbs from the
    // lower left to 6 units right of centre at the top, then drops straight down.
    const float left = c.x - 9.0f, right = c.x + 9.0f, up = c.y - 5.0f, down = c.y + 5.0f;

    juce::Path wave;
    switch (icon)
    {
    case 0: // ramp up
        wave.startNewSubPath(left, down);
        wave.lineTo(right - 3.0f, up);
        wave.lineTo(right - 3.0f, down);
        break;
    case 1: // ramp down
        wave.startNewSubPath(left + 3.0f, down);
        wave.lineTo(left + 3.0f, up);
        wave.lineTo(right, down);
        break;
    case 2: // triangle
        wave.startNewSubPath(left, down);
        wave.lineTo(c.x, up);
        wave.lineTo(right, down);
        break;
    // Icon 3, and any value above 2, draws the square wave.
    default: // square
        wave.startNewSubPath(left, down);
        wave.lineTo(left + 3.0f, down);
        wave.lineTo(left + 3.0f, up);
        wave.lineTo(c.x + 1.0f, up);
        wave.lineTo(c.x + 1.0f, down);
        wave.lineTo(right, down);
        break;
    }
    g.strokePath(wave, {1.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt});
}
