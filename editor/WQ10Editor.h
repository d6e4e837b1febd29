#pragma once

#include "editor/WQ10Root.h"

#include <juce_audio_processors/juce_audio_processors.h>

class WQ10Processor;

/** The plug-in window: the root panel, scaled uniformly to whatever size the host gives. */
class WQ10Editor : public juce::AudioProcessorEditor
{
  public:
    static constexpr int initialWidth = 1275;
    static constexpr int initialHeight = 765;

    explicit WQ10Editor(WQ10Processor& processor);
    ~WQ10Editor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    WQ10Processor& processor;
    WQ10Root root;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WQ10Editor)
};
