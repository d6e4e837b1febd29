// Every factory program recalled through the panel of a board running its firmware, then
// played as a chord: each key gets a sounding voice (amplifier up, filter open above a floor,
// both DCOs counting).
#include "tests/factory-programs/FactoryPrograms.h"
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace factory;

namespace
{
// The recall a player does: PANEL off if lit, recall mode on if dark, bank, two digits.
void recall(FirmwareRig& rig, int bank, int index)
{
    const int first = index / 8, second = index % 8;
    const PanelPress presses[] = {
        {7, 4, 0.045, 2},
        {7, 5, 0.045, 1},
        {4, 4 + bank, 0.045, 0},
        {first < 4 ? 5 : 6, 4 + first % 4, 0.045, 0},
        {second < 4 ? 1 : 2, 4 + second % 4, 0.045, 0},
    };
    for (const auto& p : presses) rig.board->panelPresses.push_back(p);
    rig.settle();
}

// The record as a call leaves it in the working copy: the layout's zero bytes cleared.
std::vector<uint8_t> asCalled(int model, std::vector<uint8_t> r)
{
    if (model == modelWQ5)
    {
        r[4] &= 0x3F;
        r[5] &= 0xC0;
        r[7] &= 0xC0;
        r[8] = 0;
    }
    else
    {
        for (int z : {1, 8, 23, 24, 25, 26}) r[size_t(z)] = 0;
        r[21] &= 0x3F;
    }
    return r;
}

double cutoffHz(uint16_t cv4) { return cv4 / 65535.0 * 21000.0 + 20.0; }

struct Case
{
    int model, bank;
};
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.model == modelWQ5 ? "WQ5" : "WQ3") + "_Bank" + char('A' + info.param.bank);
}
} // namespace

class FactoryPlay : public testing::TestWithParam<Case>
{
};

TEST_P(FactoryPlay, EveryProgramRecalledAndPlayedAsAChordSounds)
{
    const auto [model, bank] = GetParam();
    FirmwareRig rig(model);
    const int chord[] = {20, 25, 29, 32}; // G, C, E, G around middle C (key 25)

    for (int index = 0; index < 64; ++index)
    {
        SCOPED_TRACE(std::string(setName(model)) + " " + callName(bank, index));
        recall(rig, bank, index);
        const std::vector<uint8_t> working(rig.board->ram + rig.workingCopy(),
                                           rig.board->ram + rig.workingCopy() + rig.recordSize());
        ASSERT_EQ(working, asCalled(model, romRecord(model, bank, index))) << "the call plays the ROM record";

        for (int k : chord) rig.key(k, true);
        uint16_t peakAmp[4] {}, peakCutoff[4] {};
        int voice[4] = {-1, -1, -1, -1};
        for (int t = 0; t < 300; ++t) // 600 ms
        {
            rig.runMs(2);
            for (int c = 0; c < 4; ++c)
            {
                voice[c] = rig.voiceOf(chord[c]);
                if (voice[c] < 0) continue;
                peakAmp[c] = std::max(peakAmp[c], rig.cv(voice[c], 6));
                peakCutoff[c] = std::max(peakCutoff[c], rig.cv(voice[c], 4));
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(testing::Message() << "key " << chord[c]);
            ASSERT_GE(voice[c], 0) << "a voice plays the key";
            const VoiceRegisters& regs = rig.board->voiceRegisters[voice[c]];
            EXPECT_TRUE(regs.written[0] && regs.written[2]) << "both DCOs have counts";
            EXPECT_NE(regs.count[0], 0);
            EXPECT_NE(regs.count[2], 0);
            EXPECT_GE(peakAmp[c], 0x3000) << "the amplifier opens";
            EXPECT_GE(cutoffHz(peakCutoff[c]), 200.0) << "the filter opens above its floor";
        }
        for (int k : chord) rig.key(k, false);
        rig.runMs(20);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, FactoryPlay,
                         testing::Values(Case {modelWQ5, 1}, Case {modelWQ5, 2}, Case {modelWQ5, 3},
                                         Case {modelWQ3, 1}, Case {modelWQ3, 2}, Case {modelWQ3, 3}),
                         caseName);
