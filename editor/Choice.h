#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A combo box bound to one choice parameter, with its caption underneath. */
class Choice : public juce::Component
{
  public:
    /** A parameter that is not a choice parameter leaves the combo box empty. */
    Choice(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& label);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox combo;
    juce::String label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Choice)
};
