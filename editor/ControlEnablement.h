#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <map>

/** What the enablement rules read besides the parameters. */
struct EnablementInputs
{
    bool hostTempoSeen = false; // the host has reported a tempo
    uint8_t ledRow3 = 0;        // board 0's LED latch row 3: bit 4 is GLIDE
    uint8_t ledRow6 = 0;        // board 0's LED latch row 6: bits 0 to 3 are the LFO destinations
};

/** The wanted state of one control that may be dimmed. */
struct ControlEnablement
{
    const char* parameterId;
    bool enabled;
};

inline constexpr int numDimmableControls = 37;
inline constexpr float dimmedAlpha = 0.32f;

/** The wanted state of every control that may be dimmed, rule by rule. */
std::array<ControlEnablement, numDimmableControls>
wantedControlEnablement(const juce::AudioProcessorValueTreeState& parameters, const EnablementInputs& inputs);

/**
 * Dims (disables, alpha 0.32) the controls that do not matter under the current settings
 * and restores the others (enabled, alpha 1). Only controls whose enabled flag differs
 * from the wanted state are touched; IDs missing from `controlsById` are skipped.
 */
void updateControlEnablement(const std::map<juce::String, juce::Component*>& controlsById,
                             const juce::AudioProcessorValueTreeState& parameters,
                             const EnablementInputs& inputs);
