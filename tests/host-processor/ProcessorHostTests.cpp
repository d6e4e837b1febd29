// The processor as a VST3 host sees it, from the built bundle: notes, voices, automation
// both ways, options and state round trips, hostile states and the mono mix.
#include "tests/host-processor/Analysis.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
using wq10host::MidiSequence;
using wq10host::TestHost;
using namespace analysis;

constexpr double rate = 48000.0;

std::unique_ptr<TestHost> loadPlugin(int block = 512)
{
    auto host = loadTestPlugin();
    if (host) host->prepare(rate, block);
    return host;
}

MidiSequence notes(const std::vector<int>& keys, double on, double off, int velocity = 100)
{
    MidiSequence seq;
    for (int k : keys)
    {
        seq.addEvent(juce::MidiMessage::noteOn(1, k, static_cast<juce::uint8>(velocity)), on);
        if (off > on) seq.addEvent(juce::MidiMessage::noteOff(1, k), off);
    }
    seq.updateMatchedPairs();
    seq.sort();
    return seq;
}

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i))) return false;
    return true;
}

/** Sets a parameter by its value in its own range 0..max (a pot's 0..255, a choice's item index). */
void setPlain(TestHost& host, const char* id, float plain, float max)
{
    ASSERT_TRUE(host.setParameter(id, plain / max)) << id;
}

/** The plug-in's own document out of the component state. */
std::unique_ptr<juce::XmlElement> documentOf(TestHost& host)
{
    const auto bytes = host.getComponentState();
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
}

juce::MemoryBlock wrap(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

/** Magnitude at each note's fundamental, in dB below the strongest of them. */
std::vector<double> fundamentals(const std::vector<float>& x, const std::vector<int>& keys)
{
    std::vector<double> m;
    for (int k : keys) m.push_back(db(magnitudeAt(x, rate, noteHz(k))));
    const double top = *std::max_element(m.begin(), m.end());
    for (auto& v : m) v -= top;
    return m;
}
} // namespace

TEST(ProcessorNotes, ANoteSoundsAtItsPitchAndStopsAfterItsRelease)
{
    auto host = loadPlugin();
    ASSERT_NE(host, nullptr);
    setPlain(*host, "analog", 0.0f, 1.0f); // no component drift: the pitch is the tuning's alone
    const auto audio = host->render(notes({69}, 0.05, 1.0), 5.0);
    ASSERT_TRUE(allFinite(audio));

    const auto held = segment(audio, rate, 0.45, 0.5);
    const double level = db(rms(held));
    ASSERT_GT(level, -50.0) << "the held note is silent";
    const double hz = peakFrequency(held, rate, 300.0, 600.0);
    EXPECT_NEAR(cents(hz, 440.0), 0.0, 3.0) << hz << " Hz";
    // The partial found is the fundamental: nothing as strong sits an octave or a fifth below.
    EXPECT_LT(db(magnitudeAt(held, rate, 220.0)), db(magnitudeAt(held, rate, hz)) - 20.0);
    EXPECT_LT(db(magnitudeAt(held, rate, 146.67)), db(magnitudeAt(held, rate, hz)) - 20.0);

    const auto before = segment(audio, rate, 0.0, 0.04);
    EXPECT_LT(db(rms(before)), level - 60.0) << "sound before the note-on";
    const auto after = segment(audio, rate, 4.5, 0.5);
    EXPECT_LT(db(rms(after)), level - 60.0) << "the note still sounds long after its release";
}

TEST(ProcessorNotes, EightNotesSoundOnEightVoices)
{
    // Fundamentals that are no low harmonic of one another, so each one is seen alone.
    const std::vector<int> keys {36, 38, 40, 42, 44, 46, 89, 93};
    auto host = loadPlugin();
    ASSERT_NE(host, nullptr);
    setPlain(*host, "analog", 0.0f, 1.0f);
    const auto audio = host->render(notes(keys, 0.05, 2.0), 1.5);
    const auto x = segment(audio, rate, 0.8, 0.6);
    const auto m = fundamentals(x, keys);
    // A fundamental that does not sound lies at the noise floor, far below the others.
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_GT(m[i], -30.0) << "note " << keys[i] << " does not sound";
}

TEST(ProcessorNotes, ThirtyTwoVoicesPlayThirtyTwoNotesAtOnce)
{
    std::vector<int> keys;
    for (int k = 36; k < 68; ++k) keys.push_back(k);
    // The lowest octave is played last: its notes are the ones beyond the first board's
    // eight voices, and no lower note puts a harmonic on their fundamentals.
    std::rotate(keys.begin(), keys.begin() + 12, keys.end());

    auto playAll = [&](float voicesItem) {
        auto host = loadPlugin();
        setPlain(*host, "voices", voicesItem, 3.0f);
        setPlain(*host, "analog", 0.0f, 1.0f);
        setPlain(*host, "outLevel", 0.3f, 1.0f); // keep the sum of 32 notes out of the output clipper
        host->render({}, 0.05);            // the voice count takes effect in this block
        MidiSequence seq;
        for (size_t i = 0; i < keys.size(); ++i)
            seq.addEvent(juce::MidiMessage::noteOn(1, keys[i], juce::uint8(100)), 0.02 * double(i));
        seq.sort();
        return host->render(seq, 2.0);
    };
    const auto many = playAll(3.0f);
    const auto few = playAll(0.0f);
    ASSERT_TRUE(allFinite(many));

    const std::vector<int> lowest(keys.end() - 12, keys.end());
    const auto m32 = fundamentals(segment(many, rate, 1.2, 0.6), keys);
    for (size_t i = keys.size() - 12; i < keys.size(); ++i)
        EXPECT_GT(m32[i], -30.0) << "note " << keys[i] << " is missing with 32 voices";

    // Four boards sound four times the notes of one.
    const double gain = db(rms(segment(many, rate, 1.2, 0.6))) - db(rms(segment(few, rate, 1.2, 0.6)));
    EXPECT_GT(gain, 3.0) << "32 voices are hardly louder than 8";
}

TEST(ProcessorAutomation, AHostCutoffMoveReachesTheSound)
{
    // A bright saw-like note; then the cutoff pot goes to 0 from the host.
    auto brightness = [](const std::vector<float>& x) {
        const auto bands = octaveBands(x, rate);
        double hi = 0.0, all = 0.0;
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const double e = std::pow(10.0, bands[b] / 10.0);
            all += e;
            if (b >= 4) hi += e; // 1 kHz and up
        }
        return 10.0 * std::log10(hi / all);
    };

    auto host = loadPlugin();
    ASSERT_NE(host, nullptr);
    // The host parameters take over the power-on program's pots first: until the timer has
    // shown the host the board's values, a host move waits (how long depends on the load).
    host->settle();
    setPlain(*host, "p_fL2", 255.0f, 255.0f);
    setPlain(*host, "p_reso", 0.0f, 255.0f);
    auto open = host->render(notes({48}, 0.0, 0.0), 1.0);
    setPlain(*host, "p_fL2", 0.0f, 255.0f);
    auto closed = host->render({}, 1.0);
    const auto a = segment(open, rate, 0.5, 0.5), b = segment(closed, rate, 0.5, 0.5);
    ASSERT_GT(db(rms(a)), -50.0);
    EXPECT_GT(brightness(a) - brightness(b), 6.0) << "closing the cutoff leaves the sound as bright";
}

TEST(ProcessorAutomation, WithoutAutoPanelAHostPotMoveChangesTheBoardOnly)
{
    // Auto panel off: the pot moves but PANEL is not pressed, so the firmware keeps playing
    // its program's cutoff; with it on (the default), the move is heard.
    auto host = loadPlugin();
    ASSERT_NE(host, nullptr);
    auto doc = documentOf(*host);
    ASSERT_NE(doc, nullptr);
    doc->setAttribute("autoPanel", 0);
    host->setComponentState(wrap(*doc));
    EXPECT_EQ(documentOf(*host)->getIntAttribute("autoPanel"), 0);
    setPlain(*host, "p_fL2", 255.0f, 255.0f);
    const auto a = host->render(notes({48}, 0.0, 0.0), 1.0);
    setPlain(*host, "p_fL2", 0.0f, 255.0f);
    const auto b = host->render({}, 1.0);
    const double change = db(rms(segment(a, rate, 0.5, 0.5))) - db(rms(segment(b, rate, 0.5, 0.5)));
    EXPECT_LT(std::abs(change), 3.0) << "a pot moved without PANEL changed the sound by " << change << " dB";
}

TEST(ProcessorAutomation, AFirmwarePotChangeReachesTheHostParameter)
{
    // A change the board makes itself: with WQ-3, auto panel on and PANEL off, moving any pot
    // first reloads detune from the firmware's working program; the timer then reports the
    // board's value to the host.
    auto host = loadPlugin();
    ASSERT_NE(host, nullptr);
    auto restoreWith = [&host](int autoPanel) {
        auto doc = documentOf(*host);
        ASSERT_NE(doc, nullptr);
        doc->setAttribute("model", 3);
        doc->setAttribute("autoPanel", autoPanel);
        doc->deleteAllChildElementsWithTagName("Machine"); // keep the board as it is
        host->setComponentState(wrap(*doc));
    };
    restoreWith(0);
    host->render({}, 0.3);
    setPlain(*host, "p_detune", 7.0f, 255.0f); // without auto panel: PANEL stays off
    host->render({}, 0.1);
    restoreWith(1);
    host->render({}, 0.1);

    setPlain(*host, "p_glide", 77.0f, 255.0f);
    host->render({}, 0.1);
    host->pumpMessages(300);
    host->render({}, 0.05);

    // The board's own view, from its snapshot: the pot and the working program's detune.
    auto doc = documentOf(*host);
    ASSERT_NE(doc, nullptr);
    juce::MemoryOutputStream snapshot;
    ASSERT_TRUE(juce::Base64::convertFromBase64(snapshot, doc->getChildByName("Machine")->getAllSubText().trim()));
    ASSERT_EQ(snapshot.getDataSize(), 6687u);
    const auto* bytes = static_cast<const uint8_t*>(snapshot.getData());
    const int model = bytes[4];
    EXPECT_EQ(model, 0) << "the board does not run WQ-3";
    const int boardDetune = bytes[6655 + 5];
    const int workingDetune = bytes[5 + 0x7CE + 4], workingDetune2 = bytes[5 + 0x7CE + 5];
    EXPECT_TRUE(boardDetune == workingDetune || boardDetune == workingDetune2)
        << "detune " << boardDetune << " is not the working program's " << workingDetune << "/" << workingDetune2;
    EXPECT_NE(boardDetune, 7) << "the board kept the host's detune";
    EXPECT_EQ(std::lround(host->getParameter("p_detune") * 255.0f), boardDetune)
        << "the firmware's detune never reached the host";
    EXPECT_EQ(std::lround(host->getParameter("p_glide") * 255.0f), 77);
}

TEST(ProcessorState, ARestoredInstanceBringsBackParametersOptionsAndBoardAndSoundsTheSame)
{
    auto original = loadPlugin();
    ASSERT_NE(original, nullptr);
    // Options travel only in the state: set them through one.
    auto doc = documentOf(*original);
    ASSERT_NE(doc, nullptr);
    doc->setAttribute("cpu", 2);
    doc->setAttribute("os", 2);
    doc->setAttribute("hostSync", 0);
    doc->setAttribute("dcHz", 22.5);
    doc->setAttribute("bendRange", 12.0);
    doc->deleteAllChildElementsWithTagName("Machine");
    original->setComponentState(wrap(*doc));
    setPlain(*original, "analog", 0.0f, 1.0f);
    setPlain(*original, "p_fL2", 180.0f, 255.0f);
    setPlain(*original, "p_vT3", 40.0f, 255.0f);
    setPlain(*original, "satMode", 1.0f, 3.0f);
    original->render(notes({60}, 0.0, 0.3), 1.0);

    const auto saved = original->getComponentState();
    const auto savedDoc = juce::AudioProcessor::getXmlFromBinary(saved.getData(), int(saved.getSize()));
    ASSERT_NE(savedDoc, nullptr);

    auto restored = loadPlugin();
    ASSERT_NE(restored, nullptr);
    restored->setComponentState(saved);
    const auto back = documentOf(*restored);
    ASSERT_NE(back, nullptr);
    for (const char* a : {"model", "cpu", "os", "hostSync", "autoPanel", "dcHz", "bendRange", "bank", "preset", "presetName"})
        EXPECT_EQ(back->getStringAttribute(a), savedDoc->getStringAttribute(a)) << a;
    EXPECT_EQ(back->getIntAttribute("cpu"), 2);
    EXPECT_DOUBLE_EQ(back->getDoubleAttribute("dcHz"), 22.5);
    EXPECT_EQ(back->getChildByName("Machine")->getAllSubText(), savedDoc->getChildByName("Machine")->getAllSubText())
        << "board 0's snapshot did not come back";
    for (const char* id : {"analog", "p_fL2", "p_vT3", "satMode"})
        EXPECT_FLOAT_EQ(restored->getParameter(id), original->getParameter(id)) << id;

    // Same MIDI, same sound: pitch, level and spectrum shape per note.
    const auto phrase = notes({57}, 0.0, 0.8);
    const auto a = original->render(phrase, 1.2), b = restored->render(phrase, 1.2);
    const auto xa = segment(a, rate, 0.3, 0.45), xb = segment(b, rate, 0.3, 0.45);
    ASSERT_GT(db(rms(xa)), -50.0);
    EXPECT_NEAR(cents(peakFrequency(xb, rate, 180.0, 260.0), peakFrequency(xa, rate, 180.0, 260.0)), 0.0, 1.0);
    EXPECT_NEAR(db(rms(xb)), db(rms(xa)), 0.5);
    const auto ba = octaveBands(xa, rate), bb = octaveBands(xb, rate);
    const double strongest = *std::max_element(ba.begin(), ba.end());
    for (size_t i = 0; i < ba.size(); ++i)
    {
        if (ba[i] > strongest - 40.0)
        {
            EXPECT_NEAR(bb[i], ba[i], 2.0) << "octave band " << i;
        }
    }
}

TEST(ProcessorState, ThousandsOfHostileBlobsLeaveTheInstanceUnchangedOrValidAndWorking)
{
    auto host = loadPlugin(256);
    ASSERT_NE(host, nullptr);
    host->render(notes({69}, 0.0, 0.05), 0.2);
    // The host parameters take over the loaded preset's pots through the processor's timer:
    // pump and play until they stand still (on a loaded machine one pump can fall short, and
    // the rest arrived between two of the states compared below).
    juce::String lastParams;
    for (int i = 0; i < 100; ++i)
    {
        host->pumpMessages(50);
        host->render({}, 0.02);
        const auto state = host->getComponentState();
        const auto doc = juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize()));
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(doc->getChildByName("PARAMS"), nullptr);
        const juce::String params = doc->getChildByName("PARAMS")->toString();
        if (i >= 3 && params == lastParams) break;
        lastParams = params;
    }
    const auto good = host->getComponentState();
    const auto goodDoc = juce::AudioProcessor::getXmlFromBinary(good.getData(), int(good.getSize()));
    ASSERT_NE(goodDoc, nullptr);

    std::mt19937 rng(1234);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    std::vector<std::pair<juce::MemoryBlock, bool>> blobs; // blob, must be refused whole

    for (int i = 0; i < 600; ++i) // noise, sometimes behind the container's magic number
    {
        juce::MemoryBlock b(size_t(pick(3000)));
        for (size_t j = 0; j < b.getSize(); ++j) b[j] = char(rng());
        if (i % 2 && b.getSize() >= 8) std::memcpy(b.getData(), good.getData(), 4);
        blobs.emplace_back(b, false);
    }
    for (int i = 0; i < 600; ++i) // cut short
        blobs.emplace_back(juce::MemoryBlock(good.getData(), size_t(pick(int(good.getSize()) - 1))), false);
    // Damage stays inside the plug-in's own document: the framework's VST3 client trusts the
    // length in the trailer it appends after it, and a wrong one makes it read out of bounds
    // before the plug-in sees anything.
    juce::uint32 documentLength = 0;
    std::memcpy(&documentLength, static_cast<const char*>(good.getData()) + 4, 4);
    const int ownBytes = int(std::min<size_t>(good.getSize(), 8 + size_t(documentLength) + 1));
    for (int i = 0; i < 1200; ++i) // damaged bytes
    {
        juce::MemoryBlock b(good);
        for (int k = 1 + pick(8); k > 0; --k) b[size_t(pick(ownBytes))] = char(rng());
        blobs.emplace_back(b, false);
    }
    { // deeply nested elements
        // (Built in one go: appending 200,000 times copies the text over and over.)
        const juce::String text = "<WQ10>" + juce::String::repeatedString("<a>", 200000);
        juce::MemoryBlock b;
        const juce::uint32 magic = 0x21324356, len = juce::uint32(text.getNumBytesAsUTF8() + 1);
        b.append(&magic, 4);
        b.append(&len, 4);
        b.append(text.toRawUTF8(), len);
        blobs.emplace_back(b, true);
    }
    // Documents that parse but hold values no instance could have written.
    const std::vector<std::pair<const char*, const char*>> attributes {
        {"cpu", "0"}, {"cpu", "-4"}, {"cpu", "3"}, {"cpu", "1000000000"}, {"cpu", "x"}, {"os", "0"}, {"os", "99"},
        {"dcHz", "nan"}, {"dcHz", "inf"}, {"dcHz", "-1"}, {"dcHz", "1e300"}, {"dcHz", "0"},
        {"bendRange", "nan"}, {"bendRange", "-inf"}, {"bendRange", "-3"}, {"bendRange", "1e9"},
        {"bank", "-7"}, {"bank", "2147483647"}, {"preset", "-1"}, {"preset", "99999999"}, {"model", "x"},
        {"presetName", ""}, {"hostSync", "maybe"}};
    for (const auto& [name, value] : attributes)
    {
        auto d = std::make_unique<juce::XmlElement>(*goodDoc);
        d->setAttribute(name, value);
        blobs.emplace_back(wrap(*d), false);
    }
    for (const char* value : {"nan", "inf", "-1e30", "1e30", "", "abc"}) // parameter values
    {
        auto d = std::make_unique<juce::XmlElement>(*goodDoc);
        for (auto* p : d->getChildByName("PARAMS")->getChildIterator()) p->setAttribute("value", value);
        d->getChildByName("PARAMS")->createNewChildElement("PARAM")->setAttribute("id", "noSuchThing");
        blobs.emplace_back(wrap(*d), false);
    }
    for (const char* text : {"", "!!!!", "AAAA", "MDFRVw==", "MDFRVwE="}) // boards
    {
        auto d = std::make_unique<juce::XmlElement>(*goodDoc);
        d->getChildByName("Machine")->deleteAllTextElements();
        d->getChildByName("Machine")->addTextElement(text);
        blobs.emplace_back(wrap(*d), false);
    }

    int refusedChecked = 0;
    auto before = host->getComponentState();
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        const auto& [blob, refusedWhole] = blobs[i];
        // (The nesting blob would overflow this thread's stack in the parser: never parse it here.)
        const auto xml = refusedWhole ? nullptr
                                      : juce::AudioProcessor::getXmlFromBinary(blob.getData(), int(blob.getSize()));
        const bool unwraps = xml != nullptr && xml->hasTagName("WQ10");
        host->setComponentState(blob);
        const auto after = host->getComponentState();
        if (!unwraps)
        {
            ++refusedChecked;
            ASSERT_TRUE(after == before) << "blob " << i << " that does not unwrap changed the instance";
            continue;
        }
        // What was taken over is only what an instance can hold.
        const auto doc = juce::AudioProcessor::getXmlFromBinary(after.getData(), int(after.getSize()));
        ASSERT_NE(doc, nullptr) << "blob " << i;
        const int cpu = doc->getIntAttribute("cpu"), os = doc->getIntAttribute("os");
        const double dc = doc->getDoubleAttribute("dcHz"), bend = doc->getDoubleAttribute("bendRange");
        EXPECT_TRUE(cpu == 1 || cpu == 2 || cpu == 4) << "blob " << i << " cpu " << cpu;
        EXPECT_TRUE(os >= 1 && os <= 4) << "blob " << i << " os " << os;
        EXPECT_TRUE(std::isfinite(dc) && dc >= 2.0 && dc <= 60.0) << "blob " << i << " dcHz " << dc;
        EXPECT_TRUE(std::isfinite(bend) && bend >= 0.0 && bend <= 24.0) << "blob " << i << " bendRange " << bend;
        for (const char* id : {"p_glide", "cutOffset", "outLevel", "voices", "dlyTime"})
            ASSERT_TRUE(std::isfinite(host->getParameter(id))) << "blob " << i << " " << id;
        const auto audio = host->render(notes({69}, 0.0, 0.003), 0.005);
        ASSERT_TRUE(allFinite(audio)) << "blob " << i;
        before = host->getComponentState();
    }
    EXPECT_GT(refusedChecked, 1500);

    // Still an instrument: the good state back, and A4 plays at its pitch.
    host->setComponentState(good);
    setPlain(*host, "analog", 0.0f, 1.0f);
    const auto audio = host->render(notes({69}, 0.05, 1.0), 1.0);
    const auto held = segment(audio, rate, 0.45, 0.5);
    ASSERT_GT(db(rms(held)), -50.0);
    EXPECT_NEAR(cents(peakFrequency(held, rate, 300.0, 600.0), 440.0), 0.0, 3.0);
}

TEST(ProcessorOutput, MonoIsTheMeanOfTheTwoChannels)
{
    const auto phrase = wq10host::builtInPhrase();
    auto stereo = loadPlugin();
    ASSERT_NE(stereo, nullptr);
    const auto two = stereo->render(phrase, 2.0);

    auto monoHost = loadTestPlugin();
    ASSERT_NE(monoHost, nullptr);
    ASSERT_TRUE(monoHost->setOutputLayout(juce::AudioChannelSet::mono()));
    monoHost->prepare(rate, 512);
    const auto one = monoHost->render(phrase, 2.0);
    ASSERT_EQ(one.getNumChannels(), 1);
    ASSERT_EQ(one.getNumSamples(), two.getNumSamples());

    double energy = 0.0, worst = 0.0;
    for (int i = 0; i < one.getNumSamples(); ++i)
    {
        const double mean = 0.5 * (double(two.getSample(0, i)) + two.getSample(1, i));
        worst = std::max(worst, std::abs(double(one.getSample(0, i)) - mean));
        energy += mean * mean;
    }
    ASSERT_GT(energy, 0.0) << "the phrase is silent";
    EXPECT_LT(worst, 1e-6);
}
