/*
 * Builds a rotary knob wired to one parameter through a SliderAttachment, and paints its caption
 * in the 16 px strip that resized leaves free below the slider.
 */
#include "editor/Knob.h"

#include "editor/WQLookAndFeel.h"

Knob::Knob(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& labelText, const juce::String& tooltip, bool large)
    : label(labelText), largeLabel(large)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled(true, true, nullptr, 2000);
    // The sweep runs from 1.25π to 2.75π: 270 degrees with the gap at the bottom. Dragging stops
    // at both ends.
    slider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                               true);

    auto* parameter = parameters.getParameter(parameterId);
    if (parameter != nullptr)
        slider.getProperties().set("bipolar", parameter->getNormalisableRange().start < 0.0f);

    slider.setTooltip(tooltip);
    addAndMakeVisible(slider);

    // With an unknown id the slider gets no attachment, so moving it changes no parameter.
    if (parameter == nullptr) return;
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters,
                                                                                        parameterId, slider);

    // The attachment turns double-click-to-default on for every slider; only the
    // front-panel pots have a value to return to.
    if (parameterId.startsWith("p_"))
        slider.setDoubleClickReturnValue(true, 128.0);
    else
        slider.setDoubleClickReturnValue(false, 0.0);
}

void Knob::paint(juce::Graphics& g)
{
    drawWidgetCaption(g, getLocalBounds(), label, largeLabel);
}

void Knob::resized()
{
    slider.setBounds(getLocalBounds().withTrimmedBottom(16));
}
