/*
 * Works out which dimmable controls matter from the current parameter values and two firmware LED
 * bytes, then applies that to components. wantedControlEnablement builds a fixed table of 37 ID
 * and flag pairs. updateControlEnablement looks each ID up in the caller's map and changes only
 * the controls whose enabled state differs.
 */
#include "editor/ControlEnablement.h"

namespace
{
// A missing parameter reads as 0, so the rules treat it as off.
float raw(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    const auto* value = parameters.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

bool on(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    // Switch parameters count as on above the midpoint.
    return raw(parameters, id) > 0.5f;
}

int index(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    // Truncates the stored choice value to its index, so 2.0 gives 2.
    return static_cast<int>(raw(parameters, id));
}
} // namespace

std::array<ControlEnablement, numDimmableControls>
wantedControlEnablement(const juce::AudioProcessorValueTreeState& parameters, const EnablementInputs& inputs)
{
    const bool xOn = on(parameters, "xOn");
    // Pulse rules need a level above 0.001 as well as xOn, so a pulse level at zero also dims PW
    // and its modulation.
    const bool xPulse = xOn && raw(parameters, "xPulse") > 0.001f;
    const int xPwmSrc = index(parameters, "xPwmSrc");
    const bool xSub = xOn && raw(parameters, "xSub") > 0.001f;
    const bool arpOn = on(parameters, "arpOn");
    const bool unison = index(parameters, "unison") > 0;
    const bool chorus = index(parameters, "chorus") > 0;
    const bool saturator = index(parameters, "satMode") > 0;
    const bool dlyOn = on(parameters, "dlyOn");
    // The free delay time is used only when sync index 0 is selected.
    const bool dlyFree = dlyOn && index(parameters, "dlySync") == 0;
    const bool revOn = on(parameters, "revOn");
    // These follow the firmware's LEDs, not parameters.
    const bool glideLit = (inputs.ledRow3 & 0x10) != 0;
    // Any of the four LFO destination bits lights these controls.
    const bool lfoRouted = (inputs.ledRow6 & 0x0f) != 0;

    // Each entry pairs a parameter ID with its rule; arpTempo is dimmed once the host reports a
    // tempo, and p_detune always stays enabled.
    return {{
        {"xOct", xOn},
        {"xTune", xOn},
        {"xFine", xOn},
        {"xSaw", xOn},
        {"xPulse", xOn},
        {"xNoise", xOn},
        {"xSub", xOn},
        {"xPW", xPulse},
        {"xPwmSrc", xPulse},
        {"xPwmDepth", xPulse && xPwmSrc != 0},
        {"xLfoRate", xPulse && xPwmSrc == 1},
        {"xSubType", xSub},
        {"arpLatch", arpOn},
        {"arpOrder", arpOn},
        {"arpRhythm", arpOn},
        {"arpRate", arpOn},
        {"arpOct", arpOn},
        {"arpGate", arpOn},
        {"arpSwing", arpOn},
        {"arpTempo", arpOn && !inputs.hostTempoSeen},
        {"uniDetune", unison},
        {"chMix", chorus},
        {"chDepth", chorus},
        {"outDrive", saturator},
        {"satWarmth", saturator},
        {"dlySync", dlyOn},
        {"dlyFb", dlyOn},
        {"dlyMix", dlyOn},
        {"dlyPing", dlyOn},
        {"dlyTime", dlyFree},
        {"revSize", revOn},
        {"revMix", revOn},
        {"revDamp", revOn},
        {"p_glide", glideLit},
        {"p_rate", lfoRouted},
        {"p_depth", lfoRouted},
        {"p_detune", true},
    }};
}

void updateControlEnablement(const std::map<juce::String, juce::Component*>& controlsById,
                             const juce::AudioProcessorValueTreeState& parameters,
                             const EnablementInputs& inputs)
{
    for (const auto& wanted : wantedControlEnablement(parameters, inputs))
    {
        const auto found = controlsById.find(wanted.parameterId);
        // IDs without a control, or mapped to null, are skipped.
        if (found == controlsById.end() || found->second == nullptr) continue;

        auto& control = *found->second;
        // A control already in the wanted state keeps its alpha untouched.
        if (control.isEnabled() == wanted.enabled) continue;
        control.setEnabled(wanted.enabled);
        // Alpha is set together with the enabled flag, so a dimmed control is both greyed out and
        // inactive.
        control.setAlpha(wanted.enabled ? 1.0f : dimmedAlpha);
    }
}
