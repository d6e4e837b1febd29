/*
 * Holds a wheel position as an integer from 0 to 255. For the pitch wheel 128 is the centre,
 * mapping to -1..1; otherwise the range maps to 0..1. Drags move the value relative to the press
 * and write it through setParameter. Between drags, followEngine copies the engine's reading so
 * outside MIDI moves the wheel on screen. Paint draws a shaded drum whose ridges shift and whose
 * accent bar rises with the value.
 */
#include "editor/WheelComponent.h"

#include "editor/WQLookAndFeel.h"

#include <cmath>

WheelComponent::WheelComponent(int32_t id, bool springs, EngineValueFunction readEngine,
                               ParameterFunction writeParameter)
    : wheelId(id), springsBack(springs), engineValue(std::move(readEngine)),
      setParameter(std::move(writeParameter))
{
}

WheelComponent::ParameterFunction
WheelComponent::parameterSetter(juce::AudioProcessorValueTreeState& parameters,
                                const juce::String& parameterId)
{
    // parameters is captured by reference, so the setter must not outlive it. An unknown id does
    // nothing.
    return [&parameters, parameterId](float raw)
    {
        if (auto* parameter = parameters.getParameter(parameterId))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
    };
}

bool WheelComponent::followEngine()
{
    // Skipping while held keeps the engine's lagging value from fighting the user's drag.
    if (engineValue == nullptr || held || isMouseButtonDown()) return false;

    const float engine = engineValue();
    // Pitch maps -1..1 to 1..255 with 0 at 128, so an engine value of 0.5 gives 191.5, rounded to
    // 192. The mod wheel maps 0..1 to 0..255.
    const float target = wheelId == pitchWheelId ? engine * 127.0f + 128.0f : engine * 255.0f;
    const auto next = static_cast<int32_t>(juce::jlimit(0.0f, 255.0f, std::round(target)));
    if (next == value) return false;
    value = next;
    repaint();
    return true;
}

void WheelComponent::sendValue()
{
    if (setParameter == nullptr) return;
    // convertTo0to1 clamps, so value 0 of the pitch wheel gives -1.
    if (wheelId == pitchWheelId)
        setParameter(static_cast<float>(value - 128) / 127.0f);
    else
        setParameter(static_cast<float>(value) / 255.0f);
}

void WheelComponent::mouseDown(const juce::MouseEvent& event)
{
    held = true;
    dragStartY = event.position.y;
    dragStartValue = value;
}

void WheelComponent::mouseDrag(const juce::MouseEvent& event)
{
    // 1.6 value steps per pixel moved upward, truncated toward zero; 10 px up from 128 gives 144.
    const auto travel = static_cast<int32_t>((dragStartY - event.position.y) * 1.6f);
    value = juce::jlimit(0, 255, dragStartValue + travel);
    sendValue();
    repaint();
}

void WheelComponent::mouseUp(const juce::MouseEvent&)
{
    held = false;
    if (!springsBack) return;
    // Springs back to 128, which sends 0.0 for the pitch wheel and 128/255 otherwise.
    value = 128;
    sendValue();
    repaint();
}

void WheelComponent::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colour(0xff0c0d10u));
    g.fillRoundedRectangle(bounds, 6.0f);

    const juce::Rectangle<float> drum{bounds.getX() + 5.0f, bounds.getY() + 7.0f,
                                      juce::jmax(0.0f, bounds.getWidth() - 10.0f),
                                      juce::jmax(0.0f, bounds.getHeight() - 14.0f)};
    juce::ColourGradient shade(juce::Colour(0xff121418u), 0.0f, drum.getY(), juce::Colour(0xff121418u), 0.0f,
                               drum.getBottom(), false);
    shade.addColour(0.5, juce::Colour(0xff3d424au));
    g.setGradientFill(shade);
    g.fillRoundedRectangle(drum, 6.0f);

    // The ridges scroll with the value, so the drum looks as if it turns.
    const float r = static_cast<float>(value) / 255.0f;
    g.setColour(juce::Colour(0xff0d0f12u));
    // The ridge phase shifts by 24 px over the full range, wrapped to the 7 px ridge spacing.
    for (float ridge = drum.getY() + std::fmod(24.0f * r, 7.0f); ridge < drum.getBottom(); ridge += 7.0f)
        g.drawLine(drum.getX() + 3.0f, ridge, drum.getRight() - 3.0f, ridge, 1.0f);

    // The marker runs from the drum's bottom at value 0 to its top at 255.
    const float m = drum.getBottom() - drum.getHeight() * r;
    g.setColour(Palette::accent);
    g.fillRoundedRectangle(drum.getX() + 2.0f, m - 2.0f, drum.getWidth() - 4.0f, 4.0f, 2.0f);
}
