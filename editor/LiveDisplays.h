#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class WQEngine;

/**
 * The scope with its level meter, the filter-response curve and the arpeggiator's step
 * strip, drawn by the root panel into its display areas. They read the engine's published
 * values without a lock; the scope's snapshot and the paths are kept here and reused, so a
 * frame allocates nothing of its own. Message thread only.
 */
class LiveDisplays
{
  public:
    static constexpr int scopeSize = 4096;

    /** What the scope makes of a snapshot that runs from the oldest sample to the newest. */
    struct ScopeView
    {
        int trigger = 0;       ///< first sample shown: the latest rising zero crossing
        float gain = 0.0f;     ///< 0.9 / peak of the shown stretch
        float levelDb = -60.0f; ///< RMS of the newest 2048 samples, floored at -60
    };
    static ScopeView analyseScope(const float* snapshot);
    /** The filter plot's gain in dB at frequency `hz` for a cutoff and resonance, as drawn. */
    static float responseDb(float hz, float cutoff, float resonance);
    static juce::String scopeCaption(float levelDb);
    static juce::String filterCaption(float cutoff, float resonance);
    /** The 16-step mask the strip shows for a raw "arpRhythm" value. */
    static int arpMask(float rhythmRaw);

    void drawScope(juce::Graphics& g, juce::Rectangle<float> area, const WQEngine& engine);
    void drawFilterResponse(juce::Graphics& g, juce::Rectangle<float> area, float cutoff, float resonance);
    static void drawArpSteps(juce::Graphics& g, juce::Rectangle<float> area, float rhythmRaw, bool on, int step);

    // What the last paint drew, kept for reuse (and for a look from tests).
    ScopeView lastScope;
    juce::Path scopeTrace, filterLine, filterFill;

  private:
    float snapshot[scopeSize] {};
};
