// Eight voices resting in their sustain under a global modulation (LFO on the filter
// or the amplifier): every voice follows it on its own CV, at every instant, and the
// rise rule below 0.12 holds for each of them.
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr int keys[8] = {10, 15, 20, 25, 30, 35, 40, 45};

struct Case
{
    const char* name;
    int dest;        // LFO destination bits
    bool keyTrack;   // KEY TRACK lit
    uint8_t sustain; // amp sustain
    uint8_t depth;   // LFO depth
    int channel;     // the CV that moves
};

// The CVs `channel` of the eight voices every 0.5 ms, as a list of snapshots.
std::vector<std::array<uint16_t, 8>> snapshots(FirmwareRig& rig, int channel, double ms)
{
    std::vector<std::array<uint16_t, 8>> out;
    for (int i = 0; i < ms * 2; ++i)
    {
        rig.board->run(1000);
        std::array<uint16_t, 8> s{};
        for (int k = 0; k < 8; ++k) s[k] = rig.cv(rig.voiceOf(keys[k]), channel);
        out.push_back(s);
    }
    return out;
}
/** Key 30 held for `heldMs` on A11 with attack 0, short decays to `sustain`, no glide, no key
    tracking, and a triangle LFO at `depth` and `rate` on the amplifier (or on nothing). */
int holdUnderTremolo(FirmwareRig& rig, int sustain, bool tremolo, int depth, int rate, double heldMs)
{
    const RecordLayout& at = rig.layout();
    auto& wc = rig.board->ram;
    const uint16_t base = rig.workingCopy();
    rig.setWc(at.sw, uint8_t((wc[base + at.sw] & 0xC3) | 0x20));
    rig.setWc(at.att, 0);
    rig.setWc(at.dec, 60);
    rig.setWc(at.sus, uint8_t(sustain));
    rig.setWc(at.fatt, 0);
    rig.setWc(at.fdec, 60);
    rig.setWc(at.dest, uint8_t((wc[base + at.dest] & 0xF0) | (tremolo ? 0x08 : 0)));
    rig.setWc(at.depth, uint8_t(depth));
    rig.setWc(at.rate, uint8_t(rate));
    rig.runMs(60);
    rig.key(30, true);
    rig.runMs(heldMs);
    return rig.voiceOf(30);
}
} // namespace

TEST(FirmwareModulation, SettledVoicesEachFollowTheLfo)
{
    const Case cases[] = {
        {"filter", 0x4, false, 120, 200, 4},
        {"filter, key tracking", 0x4, true, 120, 200, 4},
        {"amplifier", 0x8, false, 120, 100, 6}, // stays above 0.12
        {"amplifier below 0.12", 0x8, false, 20, 255, 6},
    };
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << c.name);
            FirmwareRig rig(model);
            auto& ram = rig.board->ram;
            const uint16_t wc = rig.workingCopy();
            const bool wq5 = model == 1;
            const int sw = wq5 ? 4 : 21, dest = wq5 ? 6 : 22;
            ram[wc + sw] = uint8_t((ram[wc + sw] & 0xC0) | 0x20 | 0x01 | (c.keyTrack ? 0x08 : 0)); // 8', triangle
            ram[wc + dest] = uint8_t((ram[wc + dest] & 0xF0) | c.dest);
            ram[wc + 2] = c.depth;
            ram[wc + 3] = 180; // about 5.6 Hz
            const int amp[] = {wq5 ? 11 : 6, wq5 ? 12 : 7, wq5 ? 14 : 9, wq5 ? 15 : 10}; // attack, decay, peak, sustain
            ram[wc + amp[0]] = 0;
            ram[wc + amp[1]] = 60;
            ram[wc + amp[2]] = 230;
            ram[wc + amp[3]] = c.sustain;
            const int fatt = 17, fdec = 18, fpeak = wq5 ? 20 : 13, cut = wq5 ? 21 : 14;
            ram[wc + fatt] = 0;
            ram[wc + fdec] = 60;
            ram[wc + fpeak] = 200;
            ram[wc + cut] = 150;
            rig.edited();
            rig.runMs(100);
            for (int k : keys)
            {
                rig.key(k, true);
                rig.runMs(13); // voices settle at different moments
            }
            rig.runMs(600);
            for (int k : keys) ASSERT_GE(rig.voiceOf(k), 0);

            const auto s = snapshots(rig, c.channel, 400);
            int stable = 0, bigRises = 0, apart = 0;
            uint16_t lo = 0xFFFF, hi = 0;
            for (size_t i = 1; i < s.size(); ++i)
            {
                for (int v = 0; v < 8; ++v)
                {
                    lo = std::min(lo, s[i][v]);
                    hi = std::max(hi, s[i][v]);
                    if (c.channel == 6 && s[i][v] > s[i - 1][v] + 16 && s[i - 1][v] < 7864) ++bigRises;
                }
                if (s[i] != s[i - 1]) continue; // a pass is writing: only whole snapshots count
                ++stable;
                for (int v = 1; v < 8; ++v)
                {
                    if (!c.keyTrack)
                    {
                        apart += s[i][v] != s[i][0];
                        continue;
                    }
                    // an octave per octave, within the cutoff table's steps (1/25.6 octave)
                    const double hz0 = 20 + 21000.0 * s[i][0] / 65535, hz = 20 + 21000.0 * s[i][v] / 65535;
                    apart += std::fabs(std::log2((hz - 20) / (hz0 - 20)) - (keys[v] - keys[0]) / 12.0) > 0.09;
                }
            }
            EXPECT_EQ(bigRises, 0) << "rises of more than 16 from below 0.12";
            EXPECT_EQ(apart, 0) << "voices off their own value in a whole snapshot";
            EXPECT_GT(stable, int(s.size()) / 2);
            EXPECT_GT(hi - lo, c.sustain < 30 ? 200 : 2000) << "the LFO moves the CV";
        }
}

// A settled voice whose scale came back up from below 0.12 climbs by at most 16 a pass until
// it is back at its level, also once the scale has stopped moving (the expression pedal
// raised and left, the amplifier destination turned dark at a trough): it had stayed where
// the first pass clamped it.
TEST(FirmwareModulation, SettledVoicesClimbBackOnceTheirScaleStopsMoving)
{
    enum How
    {
        pedal,
        destinationDark
    };
    struct Case
    {
        How how;
        int expression, sustain;
    } cases[] = {{pedal, 10, 200}, {pedal, 20, 60}, {destinationDark, 255, 25}}; // a quiet note: a tremolo holds a louder one at 0.12
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << (c.how == pedal ? ", pedal at " : ", dark at a trough, ")
                                            << c.expression << ", sustain " << c.sustain);
            FirmwareRig rig(model);
            const int v = holdUnderTremolo(rig, c.sustain, c.how == destinationDark, 255, 40, 700);
            const RecordLayout& at = rig.layout();
            auto& wc = rig.board->ram;
            const uint16_t base = rig.workingCopy();
            if (c.how == pedal)
            {
                rig.pot(26, uint8_t(c.expression));
                rig.runMs(200);
                rig.pot(26, 255);
            }
            else
            {
                for (int i = 0; i < 60000 && rig.cv(v, 6) > 1000; ++i) rig.board->run(200);
                ASSERT_LE(rig.cv(v, 6), 1000);
                rig.setWc(at.dest, uint8_t(wc[base + at.dest] & 0xF0));
            }
            uint16_t top = 0, prev = rig.cv(v, 6);
            for (int i = 0; i < 6000; ++i) // 3 s
            {
                rig.board->run(1000);
                const uint16_t x = rig.cv(v, 6);
                top = std::max(top, x);
                if (x > prev && prev < 7864)
                {
                    EXPECT_LE(x - prev, 16) << "at " << i;
                }
                prev = x;
            }
            EXPECT_GT(top, c.sustain * 257 * 0.9) << "back at the sustain level";
        }
}

// A deep tremolo swings a held note between about 0.12 and its level and never silences
// it: below 0.12 the rise rule lets it climb by only 16 a pass, which at full depth had
// kept the note at about 1% from its first trough on for as long as it was held.
TEST(FirmwareModulation, ADeepTremoloSwingsANoteWithoutSilencingIt)
{
    for (int model : {1, 0})
        for (int depth : {200, 255})
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " depth " << depth);
            FirmwareRig rig(model);
            const int v = holdUnderTremolo(rig, 200, true, depth, 160, 1000); // about 1.6 Hz
            uint16_t low = 0xFFFF, high = 0;
            for (int i = 0; i < 2000; ++i) // 2 s: three periods
            {
                rig.runMs(1);
                low = std::min(low, rig.cv(v, 6));
                high = std::max(high, rig.cv(v, 6));
            }
            EXPECT_GE(low, 7864) << "the trough holds at 0.12";
            EXPECT_GT(high, 200 * 257 * 0.9) << "the crest comes back to the level";
        }
}

