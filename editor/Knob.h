#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A rotary knob bound to one parameter, with its caption underneath. */
class Knob : public juce::Component
{
  public:
    /** `largeLabel` draws the caption at 12.5 in place of 11 (knobs of 60 px and more). */
    Knob(juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterId,
         const juce::String& label, const juce::String& tooltip, bool largeLabel);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::String label;
    bool largeLabel = false;
    // Declared after the slider so that it goes first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};
