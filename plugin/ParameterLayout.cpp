/*
 * Builds the host parameter list and the smaller set that presets carry. Three helpers wrap the
 * JUCE parameter classes with the shared version hint. createParameterLayout calls them in a fixed
 * order, and that order is the order the host shows. ParameterSync reads each parameter by id
 * every block and turns several choice indexes into counts or offsets. PresetLoading saves and
 * restores the ids from modernParameterIds as normalised values, so the ids, ranges and item lists
 * here are tied to both files.
 */
#include "plugin/ParameterLayout.h"

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The range is linear with `step` as its interval, so a step of 1 keeps values on whole numbers,
// as the pots' byte values need.
void addFloatParameter(Layout& layout, const juce::String& id, const juce::String& name, const juce::String& unit,
                       float min, float max, float defaultValue, float step)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, parameterVersionHint}, name, juce::NormalisableRange<float>(min, max, step),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel(unit)));
}

void addChoiceParameter(Layout& layout, const juce::String& id, const juce::String& name,
                        const juce::StringArray& items, int defaultIndex)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, parameterVersionHint}, name,
                                                            items, defaultIndex));
}

namespace
{
// addBool and addChoice take plain C strings and are local to this file; addChoice builds the same
// kind of parameter as the exported addChoiceParameter.
void addBool(Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, parameterVersionHint}, name,
                                                          defaultValue));
}

void addChoice(Layout& layout, const char* id, const char* name, const juce::StringArray& items, int defaultIndex)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, parameterVersionHint}, name,
                                                            items, defaultIndex));
}
} // namespace

// Ids must match the strings ParameterSync reads exactly: a lookup that finds no parameter reads
// as 0 there, and preset restore skips it.
Layout createParameterLayout()
{
    Layout layout;

    // Pot i takes the id and name at index i, so both header arrays must stay in pot order;
    // ParameterSync rounds the value and clamps it to 0..255 before writing it to each active
    // board's pot i.
    for (int i = 0; i < 20; ++i)
        addFloatParameter(layout, potParameterIds[i], potParameterNames[i], {}, 0.0f, 255.0f, 128.0f, 1.0f);

    // Output gain is level squared times 1.8, so the default 0.75 gives about 1.01.
    addFloatParameter(layout, "outLevel", "Output Level", {}, 0.0f, 1.0f, 0.75f, 0.0f);
    // The wheels are handed to the engine only when these values change, so MIDI wheel input is
    // not overwritten every block.
    addFloatParameter(layout, "pitchWheel", "Pitch Wheel", {}, -1.0f, 1.0f, 0.0f, 0.0f);
    addFloatParameter(layout, "modWheel", "Mod Wheel", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    addFloatParameter(layout, "outDrive", "Output Drive", {}, 0.0f, 1.0f, 0.25f, 0.0f);
    addChoiceParameter(layout, "satMode", "Saturator", {"OFF", "TAPE", "TUBE", "WQ OUT"}, 2);
    addFloatParameter(layout, "satWarmth", "Saturator Warmth", {}, 0.0f, 1.0f, 0.35f, 0.0f);
    addFloatParameter(layout, "satMix", "Saturator Mix", {}, 0.0f, 1.0f, 1.0f, 0.0f);
    addFloatParameter(layout, "vcfDrive", "VCF Drive", {}, 0.25f, 4.0f, 1.0f, 0.0f);
    addFloatParameter(layout, "patchLevel", "Patch Level", "dB", -12.0f, 12.0f, 0.0f, 0.0f);

    addBool(layout, "arpOn", "Arp On", false);
    addBool(layout, "arpLatch", "Arp Latch", false);
    addChoiceParameter(layout, "arpOrder", "Arp Pattern",
                       {"UP", "DOWN", "UP / DOWN", "DOWN / UP", "UP & DOWN", "CONVERGE", "DIVERGE", "RANDOM",
                        "AS PLAYED", "CHORD", "THUMB", "PINKY", "1-3-2-4", "ALBERTI", "OCTAVE PUMP", "UP x2"},
                       0);
    addChoiceParameter(layout, "arpRhythm", "Arp Rhythm",
                       {"STRAIGHT", "OFFBEAT", "DOTTED 3-3-2", "GALLOP", "SKIP", "EUCLID 3/8", "EUCLID 5/8",
                        "EUCLID 7/16", "EUCLID 9/16", "TRANCE 1", "TRANCE 2", "SYNCOPATED", "STUTTER", "BOUNCE",
                        "SPARSE", "HALF"},
                       0);
    addChoice(layout, "arpRate", "Arp Rate",
              {"1/4", "1/8 D", "1/4 T", "1/8", "1/8 T", "1/16 D", "1/16", "1/16 T", "1/32"}, 6);
    // ParameterSync adds one, so index 0 means one octave.
    addChoice(layout, "arpOct", "Arp Octaves", {"1", "2", "3", "4"}, 0);
    addFloatParameter(layout, "arpGate", "Arp Gate", {}, 0.05f, 1.0f, 0.6f, 0.0f);
    addFloatParameter(layout, "arpSwing", "Arp Swing", {}, 0.0f, 0.75f, 0.0f, 0.0f);
    addFloatParameter(layout, "arpTempo", "Arp Tempo (no host)", "bpm", 60.0f, 200.0f, 120.0f, 1.0f);

    addBool(layout, "xOn", "X-Osc On", false);
    // ParameterSync subtracts 2 from the index, so the default 8' becomes octave offset 0 and the
    // choices span -2..+2.
    addChoiceParameter(layout, "xOct", "X-Osc Range", {"32'", "16'", "8'", "4'", "2'"}, 2);
    addFloatParameter(layout, "xTune", "X-Osc Tune", "st", -12.0f, 12.0f, 0.0f, 1.0f);
    addFloatParameter(layout, "xFine", "X-Osc Fine", "ct", -50.0f, 50.0f, 0.0f, 0.0f);
    addFloatParameter(layout, "xSaw", "X-Osc Saw", {}, 0.0f, 1.0f, 0.8f, 0.0f);
    addFloatParameter(layout, "xPulse", "X-Osc Pulse", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    // Mapped as value * 0.45 + 0.5, so 0 gives a width of 0.5 and 1 gives 0.95.
    addFloatParameter(layout, "xPW", "X-Osc Pulse Width", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    addChoice(layout, "xPwmSrc", "X-Osc PWM Source", {"MAN", "LFO", "ENV"}, 0);
    addFloatParameter(layout, "xPwmDepth", "X-Osc PWM Depth", {}, 0.0f, 1.0f, 0.5f, 0.0f);
    addFloatParameter(layout, "xLfoRate", "X-Osc LFO Rate", "Hz", 0.05f, 12.0f, 0.8f, 0.0f);
    addFloatParameter(layout, "xSub", "X-Osc Sub Level", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    addChoice(layout, "xSubType", "X-Osc Sub Type", {"SQR -1", "SQR -2", "PLS -1", "PLS -2"}, 0);
    addFloatParameter(layout, "xNoise", "X-Osc Noise", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    addChoiceParameter(layout, "hpf", "HPF", {"0", "1", "2", "3"}, 1);
    addFloatParameter(layout, "dcoLevel", "WQ DCO Level", {}, 0.0f, 1.0f, 1.0f, 0.0f);

    // Index plus one is the number of boards, 1..4: raising it clones board 0 into the new boards,
    // and lowering it opens every key on the boards dropped.
    addChoiceParameter(layout, "voices", "Voices", {"8", "16", "24", "32"}, 0);
    // Also passed on plus one, so index 0 is a single unison voice.
    addChoice(layout, "unison", "Unison", {"1", "2", "3", "4"}, 0);
    addFloatParameter(layout, "uniDetune", "Unison Detune", "ct", 0.0f, 50.0f, 12.0f, 0.0f);
    addFloatParameter(layout, "analog", "Analog Tolerance", {}, 0.0f, 1.0f, 0.3f, 0.0f);
    addFloatParameter(layout, "spread", "Stereo Spread", {}, 0.0f, 1.0f, 0.5f, 0.0f);
    addFloatParameter(layout, "velVca", "Velocity > VCA", {}, 0.0f, 1.0f, 0.7f, 0.0f);
    addFloatParameter(layout, "velCut", "Velocity > VCF", {}, 0.0f, 1.0f, 0.0f, 0.0f);
    addFloatParameter(layout, "cutOffset", "Cutoff Offset", "oct", -3.0f, 3.0f, 0.0f, 0.0f);

    addChoiceParameter(layout, "chorus", "Chorus", {"OFF", "I", "II", "I+II", "III"}, 0);
    addFloatParameter(layout, "chDepth", "Chorus Depth", {}, 0.0f, 1.0f, 0.5f, 0.0f);
    addFloatParameter(layout, "chMix", "Chorus Mix", {}, 0.0f, 1.0f, 0.5f, 0.0f);

    addBool(layout, "dlyOn", "Delay On", false);
    // Default index 8 is 1/8D; the index reaches the effects as it is.
    addChoice(layout, "dlySync", "Delay Sync",
              {"FREE", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D",
               "1/2", "1/1"},
              8);
    addFloatParameter(layout, "dlyTime", "Delay Time", "ms", 10.0f, 2000.0f, 375.0f, 1.0f);
    addFloatParameter(layout, "dlyFb", "Delay Feedback", {}, 0.0f, 0.95f, 0.35f, 0.0f);
    addFloatParameter(layout, "dlyMix", "Delay Mix", {}, 0.0f, 1.0f, 0.25f, 0.0f);
    addFloatParameter(layout, "dlyTone", "Delay Tone", {}, 0.0f, 1.0f, 0.6f, 0.0f);
    addBool(layout, "dlyPing", "Delay Ping-Pong", true);

    addBool(layout, "revOn", "Reverb On", false);
    addFloatParameter(layout, "revSize", "Reverb Size", {}, 0.0f, 1.0f, 0.6f, 0.0f);
    addFloatParameter(layout, "revDamp", "Reverb Damping", {}, 0.0f, 1.0f, 0.5f, 0.0f);
    addFloatParameter(layout, "revWidth", "Reverb Width", {}, 0.0f, 1.0f, 1.0f, 0.0f);
    addFloatParameter(layout, "revMix", "Reverb Mix", {}, 0.0f, 1.0f, 0.2f, 0.0f);

    addFloatParameter(layout, "eqLow", "EQ Low", "dB", -12.0f, 12.0f, 0.0f, 0.0f);
    addFloatParameter(layout, "eqHigh", "EQ High", "dB", -12.0f, 12.0f, 0.0f, 0.0f);

    return layout;
}

// Pots, output level, wheels, voices and arp tempo are left out, so a preset load keeps their
// current values; patch presets set the pots from their record instead.
const juce::StringArray& modernParameterIds()
{
    // Values are saved as normalised 0..1 and restored with setValueNotifyingHost, so changing a
    // range or an item list of one of these parameters makes old presets land on different values;
    // an id a preset lacks falls back to the parameter's default.
    static const juce::StringArray ids{
        "xOn",       "xOct",     "xTune",     "xFine",    "xSaw",      "xPulse",     "xPW",      "xPwmSrc",
        "xPwmDepth", "xLfoRate", "xSub",      "xSubType", "xNoise",    "hpf",        "dcoLevel", "unison",
        "uniDetune", "analog",   "spread",    "velVca",   "velCut",    "cutOffset",  "chorus",   "chMix",
        "chDepth",   "dlyOn",    "dlySync",   "dlyTime",  "dlyFb",     "dlyMix",     "dlyTone",  "dlyPing",
        "revOn",     "revSize",  "revDamp",   "revWidth", "revMix",    "eqLow",      "eqHigh",   "outDrive",
        "satMode",   "satWarmth", "satMix",   "vcfDrive", "patchLevel", "arpOn",     "arpLatch", "arpOrder",
        "arpRhythm", "arpRate",  "arpOct",    "arpGate",  "arpSwing",
    };
    return ids;
}
