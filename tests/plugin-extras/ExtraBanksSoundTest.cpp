// Every preset of the two extra banks as a player meets it: loaded through the processor,
// played as a chord with its own effects (and arpeggiator) on. Each must be audible at a
// sensible level, never clip and carry no DC; the table of levels goes to the test output.
#include "tests/plugin-presets/PresetTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using presettest::Rig;

int bankIndex(const WQ10Processor& p, const juce::String& name)
{
    for (size_t i = 0; i < p.banks.size(); ++i)
        if (p.banks[i].name == name && !p.banks[i].isFavourites) return int(i);
    return -1;
}

struct Level
{
    double peakDb = -300.0;
    double rmsDb = -300.0; ///< over the held chord
    double dc = 0.0;       ///< largest per-channel mean over the settled part of the chord
};

/** Plays C3 G3 C4 E4 for `holdSeconds`, then lets it ring for `tailSeconds`. The DC is
    taken over the held chord after its onsets, where an offset cannot be a transient. */
Level playChord(Rig& rig, double holdSeconds, double tailSeconds)
{
    const int notes[] = {48, 55, 60, 64};
    const int holdBlocks = int(std::ceil(holdSeconds * 48000.0 / Rig::blockSize));
    const int tailBlocks = int(std::ceil(tailSeconds * 48000.0 / Rig::blockSize));
    const int settledBlock = holdBlocks / 3;
    double peak = 0.0, heldSquares = 0.0, sum[2] = {0.0, 0.0};
    size_t heldFrames = 0, settledFrames = 0;

    for (int b = 0; b < holdBlocks + tailBlocks; ++b)
    {
        juce::MidiBuffer midi;
        for (int n : notes)
        {
            if (b == 0) midi.addEvent(juce::MidiMessage::noteOn(1, n, juce::uint8(100)), 0);
            if (b == holdBlocks) midi.addEvent(juce::MidiMessage::noteOff(1, n), 0);
        }
        const auto& audio = rig.block(midi);
        for (int s = 0; s < Rig::blockSize; ++s)
        {
            for (int c = 0; c < 2; ++c)
            {
                const double x = audio.getSample(c, s);
                peak = std::max(peak, std::abs(x));
                if (b >= settledBlock && b < holdBlocks) sum[c] += x;
                if (b < holdBlocks) heldSquares += x * x;
            }
            if (b >= settledBlock && b < holdBlocks) ++settledFrames;
            if (b < holdBlocks) ++heldFrames;
        }
    }

    Level level;
    level.peakDb = 20.0 * std::log10(peak + 1e-15);
    level.rmsDb = 10.0 * std::log10(heldSquares / double(2 * heldFrames) + 1e-30);
    level.dc = std::max(std::abs(sum[0]), std::abs(sum[1])) / double(settledFrames);
    return level;
}

struct Shard
{
    const char* bank;
    int first;
    int count;
};

void PrintTo(const Shard& s, std::ostream* os) { *os << s.bank << " from " << s.first; }

class ExtraBankSound : public ::testing::TestWithParam<Shard>
{
};

// Peak window for a four-note chord at velocity 100 and the default output level.
constexpr double quietestPeakDb = -30.0;
constexpr double loudestPeakDb = -3.0;
// The ladder's drive and the tube curve turn uneven waves into a small offset that nothing
// after them blocks (reverb and echo feedback build it up, and a slow pulse-width LFO makes
// it wander); -28 dBFS is the most a preset may leave.
constexpr double largestDc = 0.04;

TEST_P(ExtraBankSound, EveryPresetIsAudibleUnclippedAndWithoutDc)
{
    const auto shard = GetParam();
    Rig rig(1);
    auto& p = rig.p();
    const int bank = bankIndex(p, shard.bank);
    ASSERT_GE(bank, 0) << shard.bank;
    const int end = std::min(shard.first + shard.count, int(p.banks[size_t(bank)].presets.size()));
    ASSERT_LT(shard.first, end);

    for (int i = shard.first; i < end; ++i)
    {
        const auto& preset = p.banks[size_t(bank)].presets[size_t(i)];
        SCOPED_TRACE(preset.name.toStdString());
        p.loadPreset(bank, i);
        ASSERT_TRUE(rig.settle());
        // A fresh start for the effect lines, so no tail of the last preset is measured.
        p.prepareToPlay(48000.0, Rig::blockSize);

        const auto level = playChord(rig, 0.9, 0.5);
        std::printf("%-14s %3d  %-8s %-24s peak %6.1f dBFS  rms %6.1f dBFS  dc %.5f\n", shard.bank, i,
                    preset.category.toRawUTF8(), preset.name.toRawUTF8(), level.peakDb, level.rmsDb, level.dc);
        EXPECT_GE(level.peakDb, quietestPeakDb);
        EXPECT_LE(level.peakDb, loudestPeakDb);
        EXPECT_LE(level.dc, largestDc);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ExtraBankSound,
                         ::testing::Values(Shard {"WQ-10 Extra A", 0, 64}, Shard {"WQ-10 Extra A", 64, 64},
                                           Shard {"WQ-10 Extra A", 128, 64}, Shard {"WQ-10 Extra A", 192, 62},
                                           Shard {"WQ-10 Extra B", 0, 64}, Shard {"WQ-10 Extra B", 64, 64},
                                           Shard {"WQ-10 Extra B", 128, 64}, Shard {"WQ-10 Extra B", 192, 62}));

// A stored value between two items of a choice, or off the step of a stepped control,
// would load as something else than the file says.
TEST(ExtraBankValues, LandOnTheItemsAndStepsOfTheirParameters)
{
    Rig rig(1);
    auto& p = rig.p();
    for (const char* name : {"WQ-10 Extra A", "WQ-10 Extra B"})
    {
        const int bank = bankIndex(p, name);
        ASSERT_GE(bank, 0) << name;
        for (const auto& preset : p.banks[size_t(bank)].presets)
            for (const auto& entry : preset.modern)
            {
                const auto id = entry.name.toString();
                if (id == "voices") continue;
                auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p.parameters.getParameter(id));
                ASSERT_NE(parameter, nullptr) << id;
                const float v = float(double(entry.value));
                EXPECT_NEAR(parameter->convertTo0to1(parameter->convertFrom0to1(v)), v, 1e-5)
                    << preset.name << " " << id;
            }
    }
}
} // namespace
