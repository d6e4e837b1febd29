// What a host sees of the first preset load: a new instance names and plays the first factory
// program, and its state shows the firmware playing that program's ROM record.
#include "machine/FirmwareSet.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using wq10host::TestHost;

// Offsets in the machine snapshot the state carries.
constexpr size_t workRamOffset = 5;        // 0x4000..0x4FFF
constexpr size_t outputLatchOffset = 6640; // LED rows 0..7
constexpr size_t potsOffset = 6655;
constexpr size_t snapshotSize = 6687;

// WQ-5 pot map: {pot, record byte}.
constexpr int wq5PotBytes[][2] = {
    {0, 0},   {2, 2},   {3, 3},   {6, 11},  {7, 12},  {9, 14},  {10, 15}, {11, 13},
    {12, 16}, {13, 20}, {14, 21}, {15, 22}, {16, 23}, {17, 17}, {18, 18}, {19, 19},
};
constexpr const char* potIds[20] = {
    "p_glide", "p_tempo", "p_depth", "p_rate", "p_tune", "p_detune", "p_vT1",  "p_vT2",  "p_shape", "p_vL1",
    "p_vL2",   "p_vT3",   "p_noise", "p_fL1",  "p_fL2",  "p_fL3",    "p_reso", "p_fT1",  "p_fT2",   "p_fT3",
};

/** B11 of the WQ-5 firmware: ROM bank 1, program 0, at 0xC000. */
std::vector<uint8_t> b11Record()
{
    const uint8_t* rom = embeddedFirmwareSet(1).images[2].bytes;
    return {rom, rom + 24};
}

struct State
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock machine;
};

State readState(TestHost& host)
{
    State state;
    const auto component = host.getComponentState();
    state.xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
    if (state.xml != nullptr)
        if (auto* machine = state.xml->getChildByName("Machine"))
        {
            juce::MemoryOutputStream out(state.machine, false);
            juce::Base64::convertFromBase64(out, machine->getAllSubText().trim());
        }
    return state;
}

double rmsDb(const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            sum += double(audio.getSample(c, i)) * audio.getSample(c, i);
    return 10.0 * std::log10(sum / double(audio.getNumChannels() * (to - from)) + 1e-30);
}
} // namespace

TEST(HostPresets, ANewInstancePlaysTheFirstFactoryProgramAtOnce)
{
    auto host = loadTestPlugin();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->programName().startsWith("B11 ")) << host->programName();

    host->prepare(48000.0, 512);
    wq10host::MidiSequence notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 57, juce::uint8(100)), 0.0);
    notes.addEvent(juce::MidiMessage::noteOff(1, 57), 1.5);
    const auto audio = host->render(notes, 2.0);
    EXPECT_GT(rmsDb(audio, 4800, 24000), -50.0) << "the first note sounds";

    const auto state = readState(*host);
    ASSERT_NE(state.xml, nullptr);
    EXPECT_EQ(state.xml->getIntAttribute("bank", -1), 1);
    EXPECT_EQ(state.xml->getIntAttribute("preset", -1), 0);
    EXPECT_EQ(state.xml->getStringAttribute("presetName"), host->programName());
    EXPECT_EQ(state.xml->getIntAttribute("model"), 5);
    ASSERT_EQ(state.machine.getSize(), snapshotSize);

    // The firmware plays B11 as the ROM holds it; the load's follow-up switched on the routings
    // "pitch wheel bends the pitch" and "mod wheel adds LFO depth" (byte 6, bits 4 and 6).
    const auto* snapshot = static_cast<const uint8_t*>(state.machine.getData());
    auto record = b11Record();
    auto expected = record;
    expected[6] |= 0x50;
    const std::vector<uint8_t> working(snapshot + workRamOffset + 0x600, snapshot + workRamOffset + 0x600 + 24);
    EXPECT_EQ(working, expected);
    EXPECT_EQ(snapshot[outputLatchOffset + 4] & 0xF0, 0x20) << "bank B";
    EXPECT_EQ(snapshot[outputLatchOffset + 5] & 0xF0, 0x10) << "first digit 1";
    EXPECT_EQ(snapshot[outputLatchOffset + 1] & 0xF0, 0x10) << "second digit 1";
    for (auto [pot, byte] : wq5PotBytes)
        EXPECT_EQ(snapshot[potsOffset + pot], record[size_t(byte)]) << "board pot " << pot;

    // The processor's timer hands the new pot values to the host.
    for (int i = 0; i < 20; ++i)
    {
        host->pumpMessages(30);
        host->render({}, 0.02);
    }
    for (auto [pot, byte] : wq5PotBytes)
        EXPECT_NEAR(host->getParameter(potIds[pot]) * 255.0f, float(record[size_t(byte)]), 0.01f) << potIds[pot];
}
