/*
 * Fills a combo box from a choice parameter's list, with item IDs from 1, and attaches it so combo
 * and parameter stay in step.
 */
#include "editor/Choice.h"

#include "editor/WQLookAndFeel.h"

Choice::Choice(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
               const juce::String& labelText)
    : label(labelText)
{
    auto* parameter = parameters.getParameter(parameterId);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        combo.addItemList(choice->choices, 1);

    addAndMakeVisible(combo);

    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
            parameters, parameterId, combo);
}

void Choice::paint(juce::Graphics& g)
{
    drawWidgetCaption(g, getLocalBounds(), label);
}

void Choice::resized()
{
    // Caps the combo at 26 px from the top and leaves the rest of the height to the caption.
    combo.setBounds(getLocalBounds().withHeight(juce::jmin(26, getHeight())));
}
