#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 20 pot parameters in pot order: entry i belongs to pot byte i of every machine. */
inline constexpr const char* potParameterIds[20] = {
    "p_glide", "p_tempo", "p_depth", "p_rate", "p_tune", "p_detune", "p_vT1",  "p_vT2",  "p_shape", "p_vL1",
    "p_vL2",   "p_vT3",   "p_noise", "p_fL1",  "p_fL2",  "p_fL3",    "p_reso", "p_fT1",  "p_fT2",   "p_fT3",
};

/** Display names of the pot parameters, in the order of `potParameterIds`. */
inline constexpr const char* potParameterNames[20] = {
    "Glide Time",  "Firmware Tempo", "LFO Depth",       "LFO Rate",      "Tune",
    "Detune",      "Amp Attack",     "Amp Decay",       "Wave Shape",    "Amp Peak",
    "Amp Sustain", "Amp Release",    "Noise",           "Filter Env Peak", "Filter Cutoff",
    "Filter Release Level", "Resonance", "Filter Attack", "Filter Decay", "Filter Release",
};

/** The version hint every parameter is created with. */
inline constexpr int parameterVersionHint = 1;

/** The 78 host parameters, in the order the host sees them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Appends one linear float parameter; `step` 0 means continuous. */
void addFloatParameter(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                       const juce::String& name, const juce::String& unit, float min, float max,
                       float defaultValue, float step);

/** Appends one choice parameter; `defaultIndex` indexes `items`. */
void addChoiceParameter(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                        const juce::String& name, const juce::StringArray& items, int defaultIndex);

/**
 * The 53 parameters a preset stores and restores, in the order presets collect and
 * apply them. Built on first use and kept for the life of the module.
 */
const juce::StringArray& modernParameterIds();
