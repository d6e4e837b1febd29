/*
 * Checks the parameter layout the processor builds against fixed expectations: the 53 ids of the
 * modern preset list, the 20 pots that open the 78-parameter tree, version hints, unique ids and
 * whole-number snapping of pots. processorParameters flattens the processor's parameters into an
 * ordered list that several tests walk. Each test builds its own WQ10Processor, so no test shares
 * state with another. The last two tests cover what a host asks for directly: name, programs, tail
 * length, MIDI flags and which output layouts are accepted.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/WQ10Processor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The modern list in its exact expected order; it is compared element by element with
// modernParameterIds, so reordering either side fails.
const juce::StringArray expectedModern{
    "xOn",      "xOct",      "xTune",    "xFine",      "xSaw",     "xPulse",   "xPW",      "xPwmSrc",  "xPwmDepth",
    "xLfoRate", "xSub",      "xSubType", "xNoise",     "hpf",      "dcoLevel", "unison",   "uniDetune", "analog",
    "spread",   "velVca",    "velCut",   "cutOffset",  "chorus",   "chMix",    "chDepth",  "dlyOn",    "dlySync",
    "dlyTime",  "dlyFb",     "dlyMix",   "dlyTone",    "dlyPing",  "revOn",    "revSize",  "revDamp",  "revWidth",
    "revMix",   "eqLow",     "eqHigh",   "outDrive",   "satMode",  "satWarmth", "satMix",  "vcfDrive", "patchLevel",
    "arpOn",    "arpLatch",  "arpOrder", "arpRhythm",  "arpRate",  "arpOct",   "arpGate",  "arpSwing",
};

/** The processor's parameters in order, as the tree built from the layout holds them. */
std::vector<juce::AudioProcessorParameterWithID*> processorParameters(WQ10Processor& processor)
{
    std::vector<juce::AudioProcessorParameterWithID*> list;
    for (auto* p : processor.getParameters())
        list.push_back(dynamic_cast<juce::AudioProcessorParameterWithID*>(p));
    return list;
}

TEST(ParameterLayout, ModernParameterIdsHoldThe53PresetParametersInListOrder)
{
    const auto& ids = modernParameterIds();
    ASSERT_EQ(ids.size(), 53);
    EXPECT_EQ(ids, expectedModern);
    // Comparing addresses shows that modernParameterIds returns one stored list by reference
    // instead of building a new one per call.
    EXPECT_EQ(&ids, &modernParameterIds()) << "one shared list";

    for (const char* absent : {"arpTempo", "voices", "outLevel", "pitchWheel", "modWheel"})
        EXPECT_FALSE(ids.contains(absent)) << absent;
    for (const char* id : potParameterIds) EXPECT_FALSE(ids.contains(id)) << id;
}

TEST(ParameterLayout, ModernIdsAreTheParametersFromOutDriveOnExceptArpTempoAndVoices)
{
    WQ10Processor processor;
    const auto params = processorParameters(processor);
    std::set<juce::String> fromOutDrive;
    bool on = false;
    // on latches at outDrive, so every later parameter counts except arpTempo and voices. The
    // comparison is by set because the tree's order differs from the list's: xOn, first in the
    // list, must sit after outDrive in the tree.
    for (auto* p : params)
    {
        ASSERT_NE(p, nullptr);
        on = on || p->getParameterID() == "outDrive";
        if (on && p->getParameterID() != "arpTempo" && p->getParameterID() != "voices")
            fromOutDrive.insert(p->getParameterID());
    }
    const auto& ids = modernParameterIds();
    EXPECT_EQ(fromOutDrive, std::set<juce::String>(ids.begin(), ids.end()));
}

TEST(ParameterLayout, PotListsNameTheFirst20ParametersInPotOrder)
{
    WQ10Processor processor;
    const auto params = processorParameters(processor);
    ASSERT_EQ(params.size(), 78u);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(params[static_cast<size_t>(i)]->getParameterID(), potParameterIds[i]) << i;
        EXPECT_EQ(params[static_cast<size_t>(i)]->getName(100), potParameterNames[i]) << i;
        auto* pot = processor.parameters.getParameter(potParameterIds[i]);
        ASSERT_NE(pot, nullptr);
        // An interval of 1 keeps each pot on whole numbers, and each pot defaults to a plain value
        // of 128.
        EXPECT_EQ(pot->getNormalisableRange().interval, 1.0f);
        EXPECT_EQ(pot->convertFrom0to1(pot->getDefaultValue()), 128.0f);
    }
}

TEST(ParameterLayout, EveryParameterCarriesVersionHintOneAndAUniqueId)
{
    WQ10Processor processor;
    std::set<juce::String> seen;
    for (auto* p : processorParameters(processor))
    {
        EXPECT_EQ(p->getVersionHint(), 1) << p->getParameterID();
        // set::insert reports a repeat through .second, so any duplicate id fails with that id
        // named.
        EXPECT_TRUE(seen.insert(p->getParameterID()).second) << p->getParameterID();
    }
}

TEST(ParameterLayout, AFractionalPotValueSnapsToAWholeNumber)
{
    WQ10Processor processor;
    auto* glide = processor.parameters.getParameter("p_glide");
    glide->setValueNotifyingHost(glide->convertTo0to1(37.4f));
    // Because the pot's interval is 1, 37.4 rounds to 37 in the raw value the audio code reads.
    EXPECT_EQ(processor.parameters.getRawParameterValue("p_glide")->load(), 37.0f);
}

TEST(Processor, ReportsTheHostFacingBasics)
{
    WQ10Processor processor;
    EXPECT_EQ(processor.getName(), "VORLEK WQ-10");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // One program, named after the loaded preset whatever the index.
    const auto name = processor.presetName;
    EXPECT_TRUE(name.isNotEmpty());
    // Indices outside the single program (1, -1, 99) still return the preset name instead of
    // failing.
    for (int index : {0, 1, -1, 99}) EXPECT_EQ(processor.getProgramName(index), name);
    // Both calls must be ignored: the current program stays 0 and the name stays the preset's.
    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "OTHER");
    EXPECT_EQ(processor.getProgramName(0), name);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getBusCount(true), 0);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.parameters.state.getType().toString(), "PARAMS");
}
TEST(Processor, AcceptsExactlyMonoAndStereoOutputs)
{
    WQ10Processor processor;
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        {juce::AudioChannelSet::mono(), true},
        {juce::AudioChannelSet::stereo(), true},
        {juce::AudioChannelSet::disabled(), false},
        {juce::AudioChannelSet::createLCR(), false},
        {juce::AudioChannelSet::quadraphonic(), false},
        {juce::AudioChannelSet::create5point1(), false},
    };
    // Each layout holds one output bus; only mono and stereo are accepted, and a disabled bus
    // counts as unsupported.
    for (const auto& [set, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(set);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), accepted) << set.getDescription();
    }
}
} // namespace
