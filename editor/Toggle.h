#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** An on/off text button bound to one bool parameter, with its caption underneath. */
class Toggle : public juce::Component
{
  public:
    /** The button reads `onText` while the parameter is on and "OFF" while it is off. */
    Toggle(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
           const juce::String& label, const juce::String& onText);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton button;
    juce::String label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Toggle)
};
