// The wave-shaper walk against a literal, division-per-segment form of the same walk, on random
// states and settings: the shortcuts that skip divisions must not change a single bit.

#include "engine/Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
constexpr int64_t one30 = int64_t{1} << 30;

// Cube of a Q16 frame fraction, kept in Q16: a = 65536 (a whole frame) gives 65536.
int64_t cube(int64_t a)
{
    return (((a * a) >> 16) * a) >> 16;
}

// Reference walk of one frame in up to ten segments, dividing afresh in each. carry holds the part
// of a slope-change correction owed to the next frame, which is why the output is built on
// lastLevel and shows the level one frame late.
int64_t literalShaper(OscState& o, uint32_t inc, uint32_t thr, int64_t rise, int64_t fall)
{
    int64_t bs = o.carry;
    o.carry = 0;
    if (inc == 0)
    {
        // With no increment nothing moves, and the frame only pays out the carried correction over
        // the previous level. Level 0..2^30 maps to -2^24..2^24; for example lastLevel = one30
        // with bs = 0 gives 2^24.
        const int64_t out = ((bs + o.lastLevel) * 2 - one30) >> 6;
        o.lastLevel = o.level;
        return out;
    }
    int64_t pos = 0, prev = o.slope, slope = 0, level = o.level;
    uint32_t phase = o.phase;
    for (int segment = 0; segment < 10; ++segment)
    {
        slope = phase < thr ? rise : -fall;
        bool canEnd = slope != 0;
        // Pushing into a rail forces a flat segment, and clearing canEnd stops a second rail
        // correction from being booked.
        if ((slope > 0 && level >= one30) || (slope < 0 && level <= 0))
        {
            slope = 0;
            canEnd = false;
        }
        const int64_t rem = 65536 - pos;
        if (slope != prev)
        {
            const int64_t d = slope - prev;
            // A slope change at pos is split between this frame (cube of the remainder) and the
            // next (cube of pos), both scaled by the slope difference.
            bs += cube(rem) * d / 393216;
            o.carry += cube(pos) * d / 393216;
        }
        // Phase distance to the next event in Q16 frame units: up to the threshold while below it,
        // otherwise up to the wrap to zero, which is a whole 2^32 cycle when phase is already 0.
        const uint64_t dist = phase < thr ? uint64_t(thr - phase) << 16
                                          : (phase == 0 ? uint64_t{1} << 48 : ((uint64_t{1} << 32) - phase) << 16);
        const uint32_t event = phase < thr ? thr : 0u;
        // Rounded up so that the event is never reached a fraction early.
        const int64_t e = int64_t((dist + inc - 1) / inc);
        int64_t r = 0;
        if (slope > 0)
            r = (one30 - level) * 65536 / slope;
        else if (slope < 0)
            r = level * 65536 / -slope;
        const bool progress = r != 0;
        if (slope == 0)
        {
            if (rem >= e)
            {
                pos += e;
                phase = event;
            }
            else
            {
                phase += uint32_t((uint64_t(inc) * uint64_t(rem)) >> 16);
                pos = 65536;
            }
        }
        else
        {
            // The segment ends at the earliest of rail, event and frame end.
            const int64_t unclamped = std::min({r, e, rem});
            const int64_t step = std::max<int64_t>(unclamped, 0);
            phase += uint32_t((uint64_t(inc) * uint64_t(step)) >> 16);
            level += (slope * step) >> 16;
            if (rem >= e && e == step)
                phase = event;
            pos += step;
            // Reaching the rail inside the frame is a second slope change, to zero. It is booked
            // like the first, and the level is pinned to the rail.
            if (step < rem && step == r && canEnd)
            {
                const int64_t d = -slope;
                bs += cube(65536 - pos) * d / 393216;
                o.carry += cube(pos) * d / 393216;
                level = slope > 0 ? one30 : 0;
                slope = 0;
            }
            if (unclamped <= 0 && progress)
                phase += 1;
        }
        if (pos > 65535)
            break;
        prev = slope;
    }
    o.phase = phase;
    o.slope = slope;
    level = std::clamp<int64_t>(level, 0, one30);
    const int64_t out = ((bs + o.lastLevel) * 2 - one30) >> 6;
    o.level = level;
    o.lastLevel = level;
    return out;
}
} // namespace

TEST(ShaperWalk, MatchesTheLiteralWalkBitForBit)
{
    std::mt19937_64 rng(7);
    const auto slopeOf = [&]() -> int64_t {
        switch (rng() % 5)
        {
        case 0: return 1 + int64_t(rng() % 100);       // barely moving
        case 1: return one30;                           // a full swing per frame
        case 2: return 1 + int64_t(rng() % one30);
        case 3: return 1 + int64_t(rng() % 100000);
        default: return 1 + int64_t(rng() % 10000000);
        }
    };
    const uint32_t thresholds[] = {2147483u, 4292819812u, 0x80000000u};
    long frames = 0;
    // 4000 seeded trials of 200 frames each. Later overrides win, so trials 0 and 52 get inc 0 and
    // trial 44 gets the largest inc.
    for (int trial = 0; trial < 4000; ++trial)
    {
        OscState a;
        a.phase = uint32_t(rng());
        a.level = int64_t(rng() % uint64_t(one30 + 1));
        OscState b = a;
        uint32_t inc = uint32_t(rng() % 1932735283u);
        if (trial % 4 == 0)
            inc = uint32_t(rng() % 3000);
        if (trial % 11 == 0)
            inc = 1932735283u;
        if (trial % 13 == 0)
            inc = 0;
        const uint32_t thr = trial % 3 == 0 ? thresholds[rng() % 3] : 2147483u + uint32_t(rng() % 4290672329u);
        const int64_t rise = slopeOf(), fall = slopeOf();
        for (int f = 0; f < 200; ++f, ++frames)
        {
            const int64_t x = shaperFrame(a, inc, thr, rise, fall);
            const int64_t y = literalShaper(b, inc, thr, rise, fall);
            // Every state field is compared on every frame, so the first frame and field that
            // diverge are reported.
            ASSERT_EQ(x, y) << "trial " << trial << " frame " << f;
            ASSERT_EQ(a.phase, b.phase) << "trial " << trial << " frame " << f;
            ASSERT_EQ(a.level, b.level) << "trial " << trial << " frame " << f;
            ASSERT_EQ(a.slope, b.slope) << "trial " << trial << " frame " << f;
            ASSERT_EQ(a.carry, b.carry) << "trial " << trial << " frame " << f;
        }
    }
    EXPECT_EQ(frames, 800000);
}

TEST(ShaperWalk, StopsAtTheRailAndOutputsOneFrameLate)
{
    // From the bottom rail with a full-swing slope: the first frame still shows the old level.
    OscState o;
    o.phase = 0;
    const uint32_t inc = 1u << 24; // 256 frames a cycle
    // Frame 1 rises from 0 with slope one30 and meets the rail exactly at frame end, so level
    // becomes one30 with no rail correction yet. bs = 2^30/6 (178956970) over lastLevel 0 gives
    // (357913940 - 2^30) >> 6 = -11184811, which is below -2^23.
    const int64_t first = shaperFrame(o, inc, 0x80000000u, one30, one30);
    EXPECT_LT(first, -(int64_t{1} << 23)); // mostly the old level (bottom), eased by the correction
    EXPECT_EQ(o.level, one30);
    // Frame 2 finds the level on the rail, flattens the slope and books the opposite correction.
    shaperFrame(o, inc, 0x80000000u, one30, one30);
    EXPECT_EQ(o.slope, 0); // resting on the rail
    for (int i = 0; i < 10; ++i)
        shaperFrame(o, inc, 0x80000000u, one30, one30);
    // Only the rail level is left: ((0 + 2^30) * 2 - 2^30) >> 6 = 2^24.
    EXPECT_EQ(shaperFrame(o, inc, 0x80000000u, one30, one30), int64_t{1} << 24); // top, Q24
}
