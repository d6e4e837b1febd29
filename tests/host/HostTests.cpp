// What a VST3 host sees of the built bundle: identity, buses, parameters, programs,
// tail and state, all through JUCE's VST3 hosting.
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using wq10host::TestHost;

// Selects which checks the parameter table test applies to a row.
enum class Kind
{
    Float,
    Choice,
    Bool
};

/** One row of the parameter table; for choices `def` is the item index, for bools 0 or 1. */
struct Row
{
    // The plug-in's parameter id, used for lookups and for TestHost::vstIdFor.
    const char* id;
    const char* name;
    Kind kind;
    // The plain range and default. A step of 0 means continuous; for a choice, max is the last
    // item index.
    float min, max, step, def;
    // The label the host is expected to show; empty for most rows.
    const char* unit;
    // Expected texts of a choice, in index order; empty for the other kinds.
    std::vector<const char*> items;
};

// A pot runs over 0..255 in whole steps with a default of 128, whose normalised value is 128/255,
// about 0.502.
Row pot(const char* id, const char* name)
{
    return {id, name, Kind::Float, 0, 255, 1, 128, "", {}};
}
Row flt(const char* id, const char* name, float min, float max, float step, float def, const char* unit = "")
{
    return {id, name, Kind::Float, min, max, step, def, unit, {}};
}
// max is the item count minus one, so item k sits at k/(count-1). For example, the 4-item
// Saturator with default 2 sits at 2/3.
Row choice(const char* id, const char* name, std::vector<const char*> items, int def)
{
    return {id, name, Kind::Choice, 0, static_cast<float>(items.size() - 1), 1, static_cast<float>(def), "", items};
}
Row boolean(const char* id, const char* name, bool def)
{
    return {id, name, Kind::Bool, 0, 1, 1, def ? 1.0f : 0.0f, "", {}};
}

// Row order must match the plug-in's parameter order, because the table test compares row i with
// parameter i. The 78 rows come just before bypass.
const std::vector<Row>& table()
{
    static const std::vector<Row> rows{
        pot("p_glide", "Glide Time"),
        pot("p_tempo", "Firmware Tempo"),
        pot("p_depth", "LFO Depth"),
        pot("p_rate", "LFO Rate"),
        pot("p_tune", "Tune"),
        pot("p_detune", "Detune"),
        pot("p_vT1", "Amp Attack"),
        pot("p_vT2", "Amp Decay"),
        pot("p_shape", "Wave Shape"),
        pot("p_vL1", "Amp Peak"),
        pot("p_vL2", "Amp Sustain"),
        pot("p_vT3", "Amp Release"),
        pot("p_noise", "Noise"),
        pot("p_fL1", "Filter Env Peak"),
        pot("p_fL2", "Filter Cutoff"),
        pot("p_fL3", "Filter Release Level"),
        pot("p_reso", "Resonance"),
        pot("p_fT1", "Filter Attack"),
        pot("p_fT2", "Filter Decay"),
        pot("p_fT3", "Filter Release"),
        flt("outLevel", "Output Level", 0, 1, 0, 0.75f),
        flt("pitchWheel", "Pitch Wheel", -1, 1, 0, 0),
        flt("modWheel", "Mod Wheel", 0, 1, 0, 0),
        flt("outDrive", "Output Drive", 0, 1, 0, 0.25f),
        choice("satMode", "Saturator", {"OFF", "TAPE", "TUBE", "WQ OUT"}, 2),
        flt("satWarmth", "Saturator Warmth", 0, 1, 0, 0.35f),
        flt("satMix", "Saturator Mix", 0, 1, 0, 1),
        flt("vcfDrive", "VCF Drive", 0.25f, 4, 0, 1),
        flt("patchLevel", "Patch Level", -12, 12, 0, 0, "dB"),
        boolean("arpOn", "Arp On", false),
        boolean("arpLatch", "Arp Latch", false),
        choice("arpOrder", "Arp Pattern",
               {"UP", "DOWN", "UP / DOWN", "DOWN / UP", "UP & DOWN", "CONVERGE", "DIVERGE", "RANDOM", "AS PLAYED",
                "CHORD", "THUMB", "PINKY", "1-3-2-4", "ALBERTI", "OCTAVE PUMP", "UP x2"},
               0),
        choice("arpRhythm", "Arp Rhythm",
               {"STRAIGHT", "OFFBEAT", "DOTTED 3-3-2", "GALLOP", "SKIP", "EUCLID 3/8", "EUCLID 5/8", "EUCLID 7/16",
                "EUCLID 9/16", "TRANCE 1", "TRANCE 2", "SYNCOPATED", "STUTTER", "BOUNCE", "SPARSE", "HALF"},
               0),
        choice("arpRate", "Arp Rate", {"1/4", "1/8 D", "1/4 T", "1/8", "1/8 T", "1/16 D", "1/16", "1/16 T", "1/32"},
               6),
        choice("arpOct", "Arp Octaves", {"1", "2", "3", "4"}, 0),
        flt("arpGate", "Arp Gate", 0.05f, 1, 0, 0.6f),
        flt("arpSwing", "Arp Swing", 0, 0.75f, 0, 0),
        flt("arpTempo", "Arp Tempo (no host)", 60, 200, 1, 120, "bpm"),
        boolean("xOn", "X-Osc On", false),
        choice("xOct", "X-Osc Range", {"32'", "16'", "8'", "4'", "2'"}, 2),
        flt("xTune", "X-Osc Tune", -12, 12, 1, 0, "st"),
        flt("xFine", "X-Osc Fine", -50, 50, 0, 0, "ct"),
        flt("xSaw", "X-Osc Saw", 0, 1, 0, 0.8f),
        flt("xPulse", "X-Osc Pulse", 0, 1, 0, 0),
        flt("xPW", "X-Osc Pulse Width", 0, 1, 0, 0),
        choice("xPwmSrc", "X-Osc PWM Source", {"MAN", "LFO", "ENV"}, 0),
        flt("xPwmDepth", "X-Osc PWM Depth", 0, 1, 0, 0.5f),
        flt("xLfoRate", "X-Osc LFO Rate", 0.05f, 12, 0, 0.8f, "Hz"),
        flt("xSub", "X-Osc Sub Level", 0, 1, 0, 0),
        choice("xSubType", "X-Osc Sub Type", {"SQR -1", "SQR -2", "PLS -1", "PLS -2"}, 0),
        flt("xNoise", "X-Osc Noise", 0, 1, 0, 0),
        choice("hpf", "HPF", {"0", "1", "2", "3"}, 1),
        flt("dcoLevel", "WQ DCO Level", 0, 1, 0, 1),
        choice("voices", "Voices", {"8", "16", "24", "32"}, 0),
        choice("unison", "Unison", {"1", "2", "3", "4"}, 0),
        flt("uniDetune", "Unison Detune", 0, 50, 0, 12, "ct"),
        flt("analog", "Analog Tolerance", 0, 1, 0, 0.3f),
        flt("spread", "Stereo Spread", 0, 1, 0, 0.5f),
        flt("velVca", "Velocity > VCA", 0, 1, 0, 0.7f),
        flt("velCut", "Velocity > VCF", 0, 1, 0, 0),
        flt("cutOffset", "Cutoff Offset", -3, 3, 0, 0, "oct"),
        choice("chorus", "Chorus", {"OFF", "I", "II", "I+II", "III"}, 0),
        flt("chDepth", "Chorus Depth", 0, 1, 0, 0.5f),
        flt("chMix", "Chorus Mix", 0, 1, 0, 0.5f),
        boolean("dlyOn", "Delay On", false),
        choice("dlySync", "Delay Sync",
               {"FREE", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2",
                "1/1"},
               8),
        flt("dlyTime", "Delay Time", 10, 2000, 1, 375, "ms"),
        flt("dlyFb", "Delay Feedback", 0, 0.95f, 0, 0.35f),
        flt("dlyMix", "Delay Mix", 0, 1, 0, 0.25f),
        flt("dlyTone", "Delay Tone", 0, 1, 0, 0.6f),
        boolean("dlyPing", "Delay Ping-Pong", true),
        boolean("revOn", "Reverb On", false),
        flt("revSize", "Reverb Size", 0, 1, 0, 0.6f),
        flt("revDamp", "Reverb Damping", 0, 1, 0, 0.5f),
        flt("revWidth", "Reverb Width", 0, 1, 0, 1),
        flt("revMix", "Reverb Mix", 0, 1, 0, 0.2f),
        flt("eqLow", "EQ Low", -12, 12, 0, 0, "dB"),
        flt("eqHigh", "EQ High", -12, 12, 0, 0, "dB"),
    };
    return rows;
}

// A linear mapping of plain to normalised. For example, Patch Level 0 dB over -12..12 gives 0.5,
// and VCF Drive 1 over 0.25..4 gives 0.2.
float normalise(const Row& r, float plain)
{
    return (plain - r.min) / (r.max - r.min);
}

/** A legal value of the row other than its default, for the state round trip. */
float otherPlainValue(const Row& r)
{
    // Booleans flip.
    if (r.kind == Kind::Bool) return 1.0f - r.def;
    // Choices move to the next item and wrap from the last to the first; for example, Saturator
    // goes from 2 to 3, and a default of 3 of 4 items goes to 0.
    if (r.kind == Kind::Choice) return std::fmod(r.def + 1.0f, r.max + 1.0f);
    // Floats take 37% of their range, snapped to whole steps when stepped. For example, a pot
    // gives 94.35, rounded to 94, and Arp Tempo gives 60 + 51.8 = 111.8, rounded to 112.
    float v = r.min + 0.37f * (r.max - r.min);
    if (r.step > 0) v = r.min + std::round((v - r.min) / r.step) * r.step;
    return v;
}

/** The plain value a host shows, read from the plug-in's own text for it. */
double plainFromText(const juce::String& text)
{
    // Only the leading number is read, so any text after it is ignored.
    return text.getDoubleValue();
}

TEST(HostIdentity, NameVendorVersionAndCategoryComeFromTheFactory)
{
    // Each test loads its own fresh instance, so no test sees another's parameter changes.
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    const auto id = host->identity();
    EXPECT_EQ(id.name, "VORLEK WQ-10");
    EXPECT_EQ(id.vendor, "Vesperly");
    EXPECT_EQ(id.version, "1.0.0");
    EXPECT_EQ(id.category, "Instrument|Synth");
    EXPECT_TRUE(id.isInstrument);
    // The class identifiers carry the manufacturer code "Vspy" and the plug-in code "Wq10".
    EXPECT_TRUE(id.controllerClassId.endsWith("5673707957713130")) << id.controllerClassId;
    EXPECT_EQ(host->instance().getName(), "VORLEK WQ-10");
}

// Exactly one bus is expected: a stereo output enabled by default. There are no audio inputs, one
// MIDI input and no MIDI output.
TEST(HostBuses, OneStereoOutputNamedOutputNoInputAndOneMidiInput)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    const auto buses = host->audioBuses();
    ASSERT_EQ(buses.size(), 1u);
    EXPECT_FALSE(buses[0].isInput);
    EXPECT_EQ(buses[0].name, "Output");
    EXPECT_EQ(buses[0].layout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE(buses[0].enabledByDefault);

    EXPECT_EQ(host->eventBusCount(true), 1);
    EXPECT_EQ(host->eventBusCount(false), 0);
    EXPECT_TRUE(host->instance().acceptsMidi());
    EXPECT_FALSE(host->instance().producesMidi());
}

// A refused layout leaves the previous one in place, and the channel count of rendered audio
// follows the current layout. After the switch back to stereo, the render runs without a new
// prepare.
TEST(HostBuses, StereoAndMonoAreAcceptedAndFiveOneIsRefused)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->supportsOutputLayout(juce::AudioChannelSet::stereo()));
    EXPECT_TRUE(host->supportsOutputLayout(juce::AudioChannelSet::mono()));
    EXPECT_FALSE(host->supportsOutputLayout(juce::AudioChannelSet::create5point1()));
    EXPECT_FALSE(host->supportsOutputLayout(juce::AudioChannelSet::quadraphonic()));

    ASSERT_TRUE(host->setOutputLayout(juce::AudioChannelSet::mono()));
    EXPECT_EQ(host->outputLayout(), juce::AudioChannelSet::mono());
    host->prepare(48000.0, 256);
    EXPECT_EQ(host->render(wq10host::builtInPhrase(), 0.1).getNumChannels(), 1);

    EXPECT_FALSE(host->setOutputLayout(juce::AudioChannelSet::create5point1()));
    EXPECT_EQ(host->outputLayout(), juce::AudioChannelSet::mono());

    ASSERT_TRUE(host->setOutputLayout(juce::AudioChannelSet::stereo()));
    EXPECT_EQ(host->outputLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(host->render(wq10host::builtInPhrase(), 0.1).getNumChannels(), 2);
}

// Checks each of the first 78 parameters against its table row, then checks that bypass comes at
// index 78.
TEST(HostParameters, TheFirst78FollowTheTableThenBypass)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    const auto params = host->parameters();
    const auto& rows = table();
    // Fixes the table size so that index 78 below is the one right after the table.
    ASSERT_EQ(rows.size(), 78u);
    // Bypass and the framework's hidden parameters make the list longer than the table.
    ASSERT_GT(params.size(), rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const auto& p = params[i];
        // Trace numbers are one-based, so "1 p_glide" is parameter index 0.
        SCOPED_TRACE(juce::String(static_cast<int>(i + 1)) + " " + r.id);
        EXPECT_EQ(p.vstId, TestHost::vstIdFor(r.id));
        EXPECT_EQ(p.name, juce::String(r.name));
        EXPECT_EQ(p.label, juce::String(r.unit));
        EXPECT_TRUE(p.automatable);
        EXPECT_FALSE(p.isBypass);
        // The host's normalised default must equal the row's plain default mapped through
        // normalise.
        EXPECT_NEAR(p.defaultValue, normalise(r, r.def), 1e-6);

        switch (r.kind)
        {
        case Kind::Float:
            // Floats reach a VST3 host as continuous; the range shows in their texts.
            EXPECT_FALSE(p.discrete);
            EXPECT_NEAR(plainFromText(p.textAtMin), r.min, 1e-6);
            EXPECT_NEAR(plainFromText(p.textAtMax), r.max, 1e-6);
            EXPECT_NEAR(plainFromText(p.defaultText), r.def, 1e-6);
            if (r.step > 0)
            {
                // A stepped float shows whole steps and no decimals.
                EXPECT_FALSE(p.textAtMax.containsChar('.')) << p.textAtMax;
                // A value 2.4 steps above the minimum must show as exactly 2 steps. For example, a
                // pot at 2.4/255 reads "2", and X-Osc Tune at -9.6 reads "-10".
                const float between = normalise(r, r.min + 2.4f * r.step);
                EXPECT_NEAR(plainFromText(host->parameterText(r.id, between)), r.min + 2 * r.step, 1e-6);
            }
            else
            {
                // A continuous float at normalised 0.25 must show a quarter of the way along its
                // range. For example, VCF Drive gives 0.25 + 0.9375 = 1.1875.
                const float quarter = r.min + 0.25f * (r.max - r.min);
                EXPECT_NEAR(plainFromText(host->parameterText(r.id, 0.25f)), quarter, 1e-5);
            }
            break;
        case Kind::Choice:
        {
            ASSERT_TRUE(p.discrete);
            // A choice reports as many steps as it has items.
            ASSERT_EQ(p.numSteps, static_cast<int>(r.items.size()));
            const auto last = static_cast<float>(r.items.size() - 1);
            for (size_t k = 0; k < r.items.size(); ++k)
                EXPECT_EQ(host->parameterText(r.id, static_cast<float>(k) / last), juce::String(r.items[k])) << "item " << k;
            // For a choice, def is the item index, so the default text is that item's text.
            EXPECT_EQ(p.defaultText, juce::String(r.items[static_cast<size_t>(r.def)]));
            break;
        }
        case Kind::Bool:
            EXPECT_TRUE(p.discrete);
            EXPECT_EQ(p.numSteps, 2);
            EXPECT_EQ(p.textAtMin, "Off");
            EXPECT_EQ(p.textAtMax, "On");
            break;
        }
    }

    // Index 78 must be the same parameter object the instance reports as its bypass.
    EXPECT_TRUE(params[78].isBypass);
    EXPECT_EQ(host->instance().getBypassParameter(), host->instance().getParameters()[78]);
    // Whatever follows bypass is the framework's: the hidden MIDI-controller parameters.
    for (size_t i = 79; i < params.size(); ++i)
        EXPECT_FALSE(params[i].isBypass);
}

TEST(HostParameters, APotSetToAFractionReadsBackAsAWholeNumber)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    host->prepare(48000.0, 128);
    host->settle();
    // 37.4 steps of 255 must come back as a whole 37, both as text and, after a save and reopen,
    // as exactly 37/255.
    const float fraction = 37.4f / 255.0f;
    ASSERT_TRUE(host->setParameter("p_glide", fraction));
    host->render({}, 0.01);
    EXPECT_EQ(host->parameterText("p_glide"), "37");

    // A project saved and reopened holds the value the plug-in kept.
    const auto state = host->getState();
    auto reopened = loadTestPlugin();
    ASSERT_NE(reopened, nullptr);
    reopened->setState(state);
    // Read from a second instance that never received the fraction, so the value can only come
    // from the saved state.
    EXPECT_FLOAT_EQ(reopened->getParameter("p_glide"), 37.0f / 255.0f);
    EXPECT_EQ(reopened->parameterText("p_glide"), "37");
}

// Every table parameter is set to a value other than its default and saved. A second instance is
// forced to the defaults, then given the state, and must match the first both in normalised value
// and in text.
TEST(HostState, ARoundTripRestoresEveryParameter)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    host->prepare(44100.0, 64);
    host->settle();
    for (const auto& r : table())
        ASSERT_TRUE(host->setParameter(r.id, normalise(r, otherPlainValue(r)))) << r.id;
    host->render({}, 0.05);
    const auto state = host->getState();
    ASSERT_GT(state.getSize(), 0u);

    // The reopened instance holds other values (the defaults) until the state arrives.
    auto reopened = loadTestPlugin();
    ASSERT_NE(reopened, nullptr);
    reopened->settle();
    // Forcing the defaults first means a state that failed to load shows up as a mismatch on every
    // row.
    for (const auto& r : table()) ASSERT_TRUE(reopened->setParameter(r.id, normalise(r, r.def))) << r.id;
    reopened->render({}, 0.05);
    reopened->setState(state);
    for (const auto& r : table())
    {
        // The expected value is recomputed from the table rather than read back from the first
        // instance.
        EXPECT_NEAR(reopened->getParameter(r.id), normalise(r, otherPlainValue(r)), 1e-6) << r.id;
        EXPECT_EQ(reopened->parameterText(r.id), host->parameterText(r.id)) << r.id;
    }

    // The component's own bytes carry the plug-in's document.
    const auto component = reopened->getComponentState();
    // The component's bytes must parse as JUCE binary XML with a root tag of WQ10 and a PARAMS
    // child.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "WQ10");
    EXPECT_NE(xml->getChildByName("PARAMS"), nullptr);
}

// Neither a 19-byte junk block (18 characters plus the terminating NUL) nor an empty block may
// change a parameter or the program name.
TEST(HostState, ABlobThatIsNotAStateChangesNothing)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    host->settle();
    ASSERT_TRUE(host->setParameter("outLevel", 0.5f));
    host->render({}, 0.01);
    const auto program = host->programName();
    const char junk[] = "not a state at all";
    host->setComponentState(juce::MemoryBlock(junk, sizeof(junk)));
    host->setComponentState({});
    EXPECT_NEAR(host->getParameter("outLevel"), 0.5f, 1e-6);
    EXPECT_EQ(host->programName(), program);
}

TEST(HostPrograms, OneProgramNamedAfterThePreset)
{
    // The program carries the loaded preset's name: "INIT" until a preset is loaded,
    // the first factory preset once a fresh instance loads it. Never empty.
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    // Exactly one program is expected; its name, not its count, follows the preset.
    EXPECT_EQ(host->numPrograms(), 1);
    const auto name = host->programName(0);
    EXPECT_TRUE(name.trim().isNotEmpty());

    auto another = loadTestPlugin();
    ASSERT_NE(another, nullptr);
    EXPECT_EQ(another->programName(0), name) << "every fresh instance starts the same";
}

// The same instance is prepared at three rates. At each one the tail must be 4 s within one
// sample, and the latency must be zero.
TEST(HostTiming, TailIsFourSecondsAndThereIsNoLatency)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        host->prepare(rate, 512);
        EXPECT_NEAR(host->tailSeconds(), 4.0, 1.0 / rate) << rate;
        EXPECT_EQ(host->latencySamples(), 0);
    }
}

TEST(HostAudio, RendersFiniteAudioOfTheRequestedLengthAtAnyBlockSize)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    // The sizes run from single samples up to one larger than most hosts use. Every sample of
    // every channel must be finite.
    for (const int blockSize : {1, 31, 100, 512, 4096})
    {
        host->prepare(44100.0, blockSize);
        const auto audio = host->render(wq10host::builtInPhrase(), 0.25);
        // The length is rounded up. For example, 0.25 s at 44100 Hz is exactly 11025 samples,
        // whatever the block size.
        ASSERT_EQ(audio.getNumSamples(), static_cast<int>(std::ceil(0.25 * 44100.0)));
        ASSERT_EQ(audio.getNumChannels(), 2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(audio.getSample(c, i))) << "block " << blockSize << " sample " << i;
    }

    // A host that varies its blocks below the announced size.
    host->prepare(48000.0, 512);
    // The extra list gives the block sizes the render uses, all at most the prepared 512. The
    // length must still be ceil(0.2 × 48000) = 9600 samples.
    const auto varied = host->render(wq10host::builtInPhrase(), 0.2, {512, 1, 33, 100, 7});
    EXPECT_EQ(varied.getNumSamples(), static_cast<int>(std::ceil(0.2 * 48000.0)));
}

} // namespace
