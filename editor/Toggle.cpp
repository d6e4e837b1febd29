/*
 * A text button bound to a bool parameter, relabelled from its toggle state, with a caption drawn
 * by paint.
 */
#include "editor/Toggle.h"

#include "editor/WQLookAndFeel.h"

Toggle::Toggle(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
               const juce::String& labelText, const juce::String& onText)
    : label(labelText)
{
    button.setClickingTogglesState(true);
    addAndMakeVisible(button);

    // With an unknown id the button works but changes no parameter.
    if (parameters.getParameter(parameterId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            parameters, parameterId, button);

    // Follows the toggle state, so host and preset changes relabel the button too.
    button.onStateChange = [this, onText]
    {
        const auto wanted = button.getToggleState() ? onText : juce::String("OFF");
        if (button.getButtonText() != wanted) button.setButtonText(wanted);
    };
    // Run once, so the first label matches the attached state.
    button.onStateChange();
}

void Toggle::paint(juce::Graphics& g)
{
    drawWidgetCaption(g, getLocalBounds(), label);
}

void Toggle::resized()
{
    button.setBounds(getLocalBounds().withHeight(juce::jmin(26, getHeight())));
}
