/*
 * Tests the rules that enable or dim panel controls from parameter values and firmware inputs; a
 * dimmed control is expected to be disabled at alpha 0.32, and an enabled one at alpha 1. The
 * Enablement fixture creates a plain Component for every dimmable and switch ID and maps the IDs
 * to them, and dimmed() reads back which ones are disabled while checking each alpha. The table
 * test applies raw settings on top of the defaults in a fresh parameter tree and compares the
 * dimmed set with the dimmable IDs the case does not enable. The remaining tests cover repeated
 * updates, alpha left alone, controls missing from the map and a real Knob.
 */
#include "EditorTestSupport.h"

#include "editor/ControlEnablement.h"
#include "editor/Knob.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Components keep their alpha in eight bits.
constexpr float alphaStep = 1.0f / 255.0f;

// Every control the rules name; then the switches and a control outside the rules, never dimmed.
const char* const dimmableIds[] = {
    "xOct",      "xTune",     "xFine",    "xSaw",     "xPulse",    "xNoise",   "xSub",      "xPW",
    "xPwmSrc",   "xPwmDepth", "xLfoRate", "xSubType", "arpLatch",  "arpOrder", "arpRhythm", "arpRate",
    "arpOct",    "arpGate",   "arpSwing", "arpTempo", "uniDetune", "chMix",    "chDepth",   "outDrive",
    "satWarmth", "dlySync",   "dlyFb",    "dlyMix",   "dlyPing",   "dlyTime",  "revSize",   "revMix",
    "revDamp",   "p_glide",   "p_rate",   "p_depth",  "p_detune",
};
// expectedDimmed is built only from dimmableIds, so every table case also checks that none of
// these switches is dimmed.
const char* const switchIds[] = {"xOn", "arpOn", "dlyOn", "revOn", "chorus", "satMode", "unison", "p_tune"};

class Enablement : public ::testing::Test
{
  protected:
    // Every control starts enabled at full alpha; no update has run yet.
    Enablement()
    {
        for (const auto* id : dimmableIds)
            add(id);
        for (const auto* id : switchIds)
            add(id);
    }

    void add(const char* id)
    {
        // The vector owns the components and the map holds plain pointers to them; those pointers
        // stay valid as the vector grows, because only the unique_ptrs move.
        controls.push_back(std::make_unique<juce::Component>());
        controlsById[id] = controls.back().get();
    }

    // Uses the fixture's own tree and inputs, which tests change between calls.
    void update() { updateControlEnablement(controlsById, tree.parameters, inputs); }

    /** The IDs of the controls that are dimmed now, checking their alpha on the way. */
    std::set<juce::String> dimmed() const
    {
        std::set<juce::String> result;
        for (const auto& [id, control] : controlsById)
        {
            // The check covers every mapped control, switches included, so any control whose alpha
            // disagrees with its enabled state fails here.
            EXPECT_NEAR(control->getAlpha(), control->isEnabled() ? 1.0f : 0.32f, alphaStep) << id;
            if (!control->isEnabled()) result.insert(id);
        }
        return result;
    }

    ParameterTree tree;
    EnablementInputs inputs;
    std::vector<std::unique_ptr<juce::Component>> controls;
    std::map<juce::String, juce::Component*> controlsById;
};

std::set<juce::String> ids(std::initializer_list<const char*> list)
{
    return {list.begin(), list.end()};
}

// A braced list of string literals deduces std::initializer_list<const char*>, so the all() helper
// below can merge these groups with inline ones.
const auto extraOsc = {"xOct", "xTune", "xFine", "xSaw", "xPulse", "xNoise", "xSub"};
const auto arp = {"arpLatch", "arpOrder", "arpRhythm", "arpRate",
                  "arpOct",   "arpGate",  "arpSwing",  "arpTempo"};
} // namespace

TEST(ControlEnablementRules, NameEachControlOnce)
{
    ParameterTree tree;
    std::set<juce::String> seen;
    // Empty inputs are enough here: the test only checks that each rule names an existing
    // parameter and that no ID appears twice.
    for (const auto& rule : wantedControlEnablement(tree.parameters, {}))
    {
        EXPECT_TRUE(seen.insert(rule.parameterId).second) << rule.parameterId;
        EXPECT_NE(tree.parameters.getParameter(rule.parameterId), nullptr) << rule.parameterId;
    }
    // The rules must cover exactly the 37 dimmable IDs; the switches have no rule.
    EXPECT_EQ(seen.size(), std::size(dimmableIds));
}

TEST_F(Enablement, RulesAsATable)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings; // raw values on top of the defaults
        EnablementInputs inputs;
        std::set<juce::String> enabled; // among the dimmable controls; the rest are dimmed
    };

    // Merges several ID groups into one set, so a case can list a shared group such as extraOsc
    // next to its own extras.
    const auto all = [](std::initializer_list<std::initializer_list<const char*>> groups)
    {
        std::set<juce::String> result;
        for (const auto& group : groups)
            result.insert(group.begin(), group.end());
        return result;
    };

    // The defaults enable outDrive and satWarmth, so most cases set satMode to 0 to leave the
    // saturator's controls out of the enabled list.
    const std::vector<Case> cases = {
        // Defaults: everything off but the saturator (TUBE).
        {"defaults", {}, {}, ids({"outDrive", "satWarmth", "p_detune"})},
        {"extra osc on, no pulse, no sub",
         {{"xOn", 1.0f}},
         {},
         all({extraOsc, {"outDrive", "satWarmth", "p_detune"}})},
        {"pulse with manual width",
         {{"xOn", 1.0f}, {"xPulse", 0.5f}, {"xPwmSrc", 0.0f}},
         {},
         all({extraOsc, {"xPW", "xPwmSrc", "outDrive", "satWarmth", "p_detune"}})},
        {"pulse width from the envelope",
         {{"xOn", 1.0f}, {"xPulse", 0.5f}, {"xPwmSrc", 2.0f}},
         {},
         all({extraOsc, {"xPW", "xPwmSrc", "xPwmDepth", "outDrive", "satWarmth", "p_detune"}})},
        {"pulse width from the LFO",
         {{"xOn", 1.0f}, {"xPulse", 0.5f}, {"xPwmSrc", 1.0f}},
         {},
         all({extraOsc, {"xPW", "xPwmSrc", "xPwmDepth", "xLfoRate", "outDrive", "satWarmth", "p_detune"}})},
        {"pulse just above the threshold",
         {{"xOn", 1.0f}, {"xPulse", 0.002f}},
         {},
         all({extraOsc, {"xPW", "xPwmSrc", "outDrive", "satWarmth", "p_detune"}})},
        {"sub oscillator",
         {{"xOn", 1.0f}, {"xSub", 0.4f}},
         {},
         all({extraOsc, {"xSubType", "outDrive", "satWarmth", "p_detune"}})},
        {"extra osc off dims everything under it",
         {{"xOn", 0.0f}, {"xPulse", 0.5f}, {"xPwmSrc", 1.0f}, {"xSub", 0.5f}},
         {},
         ids({"outDrive", "satWarmth", "p_detune"})},
        {"arpeggiator on, no host tempo", {{"arpOn", 1.0f}, {"satMode", 0.0f}}, {}, all({arp, {"p_detune"}})},
        {"arpeggiator on under a host tempo",
         {{"arpOn", 1.0f}, {"satMode", 0.0f}},
         {true, 0, 0},
         all({{"arpLatch", "arpOrder", "arpRhythm", "arpRate", "arpOct", "arpGate", "arpSwing"},
              {"p_detune"}})},
        {"unison, chorus, saturator",
         {{"unison", 1.0f}, {"chorus", 4.0f}, {"satMode", 3.0f}},
         {},
         ids({"uniDetune", "chMix", "chDepth", "outDrive", "satWarmth", "p_detune"})},
        {"delay synced to a note value",
         {{"dlyOn", 1.0f}, {"dlySync", 3.0f}, {"satMode", 0.0f}},
         {},
         ids({"dlySync", "dlyFb", "dlyMix", "dlyPing", "p_detune"})},
        {"delay free running",
         {{"dlyOn", 1.0f}, {"dlySync", 0.0f}, {"satMode", 0.0f}},
         {},
         ids({"dlySync", "dlyFb", "dlyMix", "dlyPing", "dlyTime", "p_detune"})},
        {"free time but delay off",
         {{"dlyOn", 0.0f}, {"dlySync", 0.0f}, {"satMode", 0.0f}},
         {},
         ids({"p_detune"})},
        {"reverb",
         {{"revOn", 1.0f}, {"satMode", 0.0f}},
         {},
         ids({"revSize", "revMix", "revDamp", "p_detune"})},
        {"GLIDE lit", {{"satMode", 0.0f}}, {false, 0x10, 0}, ids({"p_glide", "p_detune"})},
        {"every LED of row 3 but GLIDE", {{"satMode", 0.0f}}, {false, 0xef, 0xf0}, ids({"p_detune"})},
        {"one LFO destination lit",
         {{"satMode", 0.0f}},
         {false, 0, 0x04},
         ids({"p_rate", "p_depth", "p_detune"})},
        {"LFO destination 0 lit",
         {{"satMode", 0.0f}},
         {false, 0, 0x01},
         ids({"p_rate", "p_depth", "p_detune"})},
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh tree so earlier settings do not carry over. The components
        // are shared, however, so a case also checks the change from the previous case's enabled
        // state.
        ParameterTree fresh;
        for (const auto& [id, value] : c.settings)
            fresh.set(id, value);
        inputs = c.inputs;
        updateControlEnablement(controlsById, fresh.parameters, inputs);

        std::set<juce::String> expectedDimmed;
        for (const auto* id : dimmableIds)
            if (c.enabled.count(id) == 0) expectedDimmed.insert(id);
        EXPECT_EQ(dimmed(), expectedDimmed) << c.name;
    }
}

TEST_F(Enablement, FollowsChangesAndRestoresAlpha)
{
    // xSaw starts dimmed because the extra oscillator switch is off by default; switching it on
    // must re-enable the control and restore alpha 1.
    tree.set("satMode", 0.0f);
    update();
    EXPECT_EQ(dimmed().count("xSaw"), 1u);

    tree.set("xOn", 1.0f);
    update();
    EXPECT_TRUE(controlsById["xSaw"]->isEnabled());
    EXPECT_NEAR(controlsById["xSaw"]->getAlpha(), 1.0f, alphaStep);

    // The firmware switches GLIDE on and off without any parameter changing.
    inputs.ledRow3 = 0x10;
    update();
    EXPECT_TRUE(controlsById["p_glide"]->isEnabled());
    // Clearing the bit again dims GLIDE, so the updater reads the inputs afresh on each call.
    inputs.ledRow3 = 0;
    update();
    EXPECT_FALSE(controlsById["p_glide"]->isEnabled());
    EXPECT_NEAR(controlsById["p_glide"]->getAlpha(), 0.32f, alphaStep);
}

TEST_F(Enablement, TouchesOnlyControlsWhoseStateChanges)
{
    update();
    // p_detune is always enabled: an alpha set elsewhere survives.
    controlsById["p_detune"]->setAlpha(0.5f);
    // xTune is already dimmed: its alpha is not set again either.
    controlsById["xTune"]->setAlpha(0.7f);
    // Neither control changes state on this call, so neither alpha may be rewritten; reapplying
    // alphas on every call would put them back to 1 and 0.32.
    update();
    EXPECT_NEAR(controlsById["p_detune"]->getAlpha(), 0.5f, alphaStep);
    EXPECT_NEAR(controlsById["xTune"]->getAlpha(), 0.7f, alphaStep);
}

TEST_F(Enablement, SkipsControlsThatAreNotThere)
{
    // The null pointer under an unknown ID must be skipped; xTune is not in this map and keeps its
    // enabled state.
    std::map<juce::String, juce::Component*> partial{{"xSaw", controlsById["xSaw"]}, {"nothing", nullptr}};
    updateControlEnablement(partial, tree.parameters, inputs);
    EXPECT_FALSE(controlsById["xSaw"]->isEnabled());
    EXPECT_TRUE(controlsById["xTune"]->isEnabled());
}

TEST_F(Enablement, ADimmedKnobTakesNoInput)
{
    // A real Knob is used because disabling it must also disable its inner slider, so a dimmed
    // knob ignores drags; dlyTime is dimmed under the defaults.
    Knob knob(tree.parameters, "dlyTime", "TIME", "", false);
    std::map<juce::String, juce::Component*> map{{"dlyTime", &knob}};
    updateControlEnablement(map, tree.parameters, inputs);
    ASSERT_FALSE(knob.isEnabled());
    EXPECT_FALSE(knob.slider.isEnabled());
    EXPECT_NEAR(knob.getAlpha(), 0.32f, alphaStep);

    // Delay on and free running is the combination that enables dlyTime in the table above.
    tree.set("dlyOn", 1.0f);
    tree.set("dlySync", 0.0f);
    updateControlEnablement(map, tree.parameters, inputs);
    EXPECT_TRUE(knob.slider.isEnabled());
    EXPECT_NEAR(knob.getAlpha(), 1.0f, alphaStep);
}
