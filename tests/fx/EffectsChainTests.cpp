/*
 * Tests EffectsChain on stereo Q24 samples, where 16777216 stands for 1.0. The fixture builds the
 * lookup tables and then calls prepare at 48 kHz before each test, because process reads the
 * tables and the line sections need the buffers that prepare sizes. Helpers make seeded noise and
 * sines and measure RMS, peaks and onsets, and run feeds whole arrays through process in
 * host-sized blocks. Tests that need state which prepare does not reset, such as filter states or
 * the chorus wet smoothing, build a new chain. A replaced global operator new counts allocations,
 * so a test can show that process allocates nothing once it has warmed up.
 */
#include "engine/EffectsChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// GCC sees malloc behind operator new and free behind operator delete and warns; they do match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counting allocator: every allocation in this test program goes through here, so a window in which the
// count must not move shows that the chain allocates nothing.
namespace
{
// Read only as a difference before and after a window, so relaxed ordering is enough; it also
// counts allocations made by gtest and the standard library outside that window.
std::atomic<long> allocationCount{0};
}

// Each plain allocation goes through here. Size 0 asks malloc for one byte so that a distinct
// pointer comes back, and failure throws bad_alloc as the standard operator does.
void* operator new(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Pairs with the malloc above; the sized form below ignores the size and frees the same way.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
// The Q24 scale: 0.5 becomes 8388608 and -1.0 becomes -16777216.
constexpr double q24 = 16777216.0;
constexpr double pi = 3.14159265358979323846;

// Rounds to the nearest integer. The input must stay below 128 in magnitude to fit an int32; the
// largest used here is an amplitude of 60.
int32_t toQ24(double v)
{
    return static_cast<int32_t>(std::lround(v * q24));
}

/** Settings with every section off and all gains at unity. */
FxParams allOff()
{
    // FxParams fields not set here keep their defaults, and tests override the few they exercise.
    FxParams fx;
    fx.satMode = 0;
    fx.chorus = 0;
    fx.dlyOn = 0;
    fx.revOn = 0;
    fx.patchLevel = 0.0f;
    fx.eqLow = 0.0f;
    fx.eqHigh = 0.0f;
    fx.outGain = 1.0f;
    return fx;
}

// A linear congruential sequence, so the same seed always gives the same samples. The arithmetic
// shift keeps the sign: shift 0 fills the full 32 bits, shift 4 peaks near ±8.0 and shift 8 near
// ±0.5 in Q24.
std::vector<int32_t> noise(int n, uint32_t seed, int shift)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int32_t>(seed) >> shift;
    }
    return v;
}

// Sample i is amplitude·sin(2π·hz·i/sr) in Q24, so at 48 kHz a 110 Hz sine repeats about every 436
// samples.
std::vector<int32_t> sine(int n, double hz, double amplitude, double sr = 48000.0)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = toQ24(amplitude * std::sin(2.0 * pi * hz * i / sr));
    return v;
}

// RMS over [from, to). Squares are summed in double because a full-scale int32 squared overflows
// 64-bit integers once a few are added; callers pass a non-empty range.
double rms(const std::vector<int32_t>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Clamps the range to the vector, so a window running past the end reads only what exists; an
// empty range gives 0.
double peakIn(const std::vector<int32_t>& v, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        p = std::max(p, std::fabs(static_cast<double>(v[i])));
    return p;
}

class EffectsChainTest : public ::testing::Test
{
  protected:
    // A fresh chain per test. buildTables must come before process, and prepare before the chorus,
    // delay and reverb do anything.
    void SetUp() override
    {
        chain = std::make_unique<EffectsChain>();
        chain->buildTables();
        chain->prepare(48000.0);
    }

    /** Runs both arrays through the chain in host blocks of `block` frames. */
    void run(std::vector<int32_t>& l, std::vector<int32_t>& r, const FxParams& fx, int block = 512)
    {
        // With 10000 frames in blocks of 333 this gives 30 full blocks and a last one of 10
        // frames.
        const int n = static_cast<int>(l.size());
        for (int off = 0; off < n; off += block)
            chain->process(l.data() + off, r.data() + off, std::min(block, n - off), fx);
    }

    // Held on the heap because the lines hold over 100000 samples each at 48 kHz.
    std::unique_ptr<EffectsChain> chain;
};

// ---------------------------------------------------------------------------------------------- tables

TEST_F(EffectsChainTest, SineTableIsAQ16SineWithZerosAtTheHalfCycles)
{
    // The table has 1024 steps per cycle with amplitude 65536 (Q16): index 256 is the quarter
    // cycle, 512 the half and 1024 the full cycle.
    EXPECT_EQ(chain->sineTable[0], 0);
    EXPECT_EQ(chain->sineTable[512], 0);
    EXPECT_EQ(chain->sineTable[1024], 0);
    EXPECT_EQ(chain->sineTable[256], 65536);
    EXPECT_EQ(chain->sineTable[768], -65536);
    EXPECT_EQ(chain->sineTable[128], 46341); // sin(pi/4) x 65536 = 46340.95
}

TEST_F(EffectsChainTest, SaturatorCurvesHoldTheirValuesOnTheGrid)
{
    struct Case
    {
        const char* what;
        int curve;
        // The grid has 256 points per unit from -16 to 16: k = 4096 is x = 0, 4352 is x = 1 and
        // 8192 is x = 16.
        int k; // x = k / 256 - 16
        bool integral;
        int32_t expected;
    };
    const Case cases[] = {
        {"tanh(0)", 0, 4096, false, 0},
        {"tanh(1)", 0, 4352, false, 12777430},
        {"tanh(-0.5)", 0, 3968, false, -7753039},
        {"tanh(16)", 0, 8192, false, 16777216},
        {"ln cosh(0)", 0, 4096, true, 0},
        {"ln cosh(1)", 0, 4352, true, 7277635},
        {"ln cosh(16)", 0, 8192, true, 256806376},
        {"TUBE at 0 is 0", 1, 4096, false, 0},
        {"TUBE at -16", 1, 0, false, -21355803},
        {"TUBE at 16", 1, 8192, false, 12198629},
        {"TUBE integral at 0 is ln cosh 0.28", 1, 4096, true, toQ24(std::log(std::cosh(0.28)))},
        {"WQ OUT at 0.5", 2, 4224, false, 9611947},
        {"WQ OUT at 1", 2, 4352, false, 13981013},
        {"WQ OUT beyond 1 is flat", 2, 6000, false, 13981013},
        {"WQ OUT below -1 is flat", 2, 100, false, -13981013},
        {"WQ OUT integral at 1, both branches meet", 2, 4352, true, 8738133},
    };
    for (const auto& c : cases)
    {
        // Integral cases read satIntegral and the others read satCurve, at the same curve and grid
        // index.
        const int32_t got = c.integral ? chain->satIntegral[c.curve][c.k] : chain->satCurve[c.curve][c.k];
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(EffectsChainTest, EachIntegralTableIsTheAntiderivativeOfItsCurve)
{
    // Checks every curve the chain builds, not only those named in the cases above.
    for (int n = 0; n < EffectsChain::satCurveCount; ++n)
    {
        double worst = 0.0;
        for (int k = 0; k + 1 < EffectsChain::satTableSize; ++k)
        {
            // Grid points are 1/256 apart, so the difference of neighbouring integral entries
            // times 256 is the integral's slope, compared against the trapezoid mean of the curve
            // over that step.
            const double slope = (chain->satIntegral[n][k + 1] - chain->satIntegral[n][k]) * 256.0;
            const double mean = 0.5 * (chain->satCurve[n][k] + chain->satCurve[n][k + 1]);
            worst = std::max(worst, std::fabs(slope - mean));
        }
        // Rounding each integral entry to Q24 costs up to 256 LSB of slope; the trapezoid adds a little.
        EXPECT_LT(worst, 600.0) << "curve " << n;
    }
}

// ---------------------------------------------------------------------------------------------- lines

TEST(EffectsChainSizes, LinesCombsAndAllpassesFollowTheRate)
{
    struct Case
    {
        double sr;
        size_t chorus, delay, pre;
        size_t combL[8];
        size_t allpassL[4];
        size_t combR0, allpassR3;
    };
    const Case cases[] = {
        {44100.0,
         1772,
         92618,
         4418,
         {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
         {556, 441, 341, 225},
         1139,
         248},
        {48000.0,
         1928,
         100808,
         4808,
         {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760},
         {605, 480, 371, 244},
         1239,
         269},
    };
    // One chain serves both rates, so prepare must resize every line and not only size the first.
    auto chain = std::make_unique<EffectsChain>();
    for (const auto& c : cases)
    {
        chain->prepare(c.sr);
        EXPECT_EQ(chain->sampleRate, c.sr);
        EXPECT_EQ(chain->chorusLine.buffer.size(), c.chorus) << c.sr;
        EXPECT_EQ(chain->delayLineL.buffer.size(), c.delay) << c.sr;
        EXPECT_EQ(chain->delayLineR.buffer.size(), c.delay) << c.sr;
        EXPECT_EQ(chain->preDelayLine.buffer.size(), c.pre) << c.sr;
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(chain->combL[static_cast<size_t>(j)].size(), c.combL[j]) << c.sr << " comb " << j;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(chain->allpassL[static_cast<size_t>(j)].size(), c.allpassL[j])
                << c.sr << " allpass " << j;
        EXPECT_EQ(chain->combR[0].size(), c.combR0) << c.sr;
        EXPECT_EQ(chain->allpassR[3].size(), c.allpassR3) << c.sr;
    }
    // At 44.1 kHz the right side is exactly 23 longer.
    chain->prepare(44100.0);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(chain->combR[static_cast<size_t>(j)].size(),
                  static_cast<size_t>(EffectsChain::combTunings[j] + 23));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(chain->allpassR[static_cast<size_t>(j)].size(),
                  static_cast<size_t>(EffectsChain::allpassTunings[j] + 23));
}

// State from a run with every section on; the ASSERTs make sure the kept values are not trivially
// zero before prepare is checked.
TEST_F(EffectsChainTest, PrepareClearsLinesAndDelayTimeButKeepsPhasesAndFilterStates)
{
    FxParams fx = allOff();
    fx.chorus = 1;
    fx.dlyOn = 1;
    fx.revOn = 1;
    fx.satMode = 2;
    auto l = noise(4800, 1, 8);
    auto r = noise(4800, 2, 8);
    run(l, r, fx);
    const uint32_t phase = chain->chorusPhase;
    const int32_t eqLow = chain->eqLowL;
    const int32_t warmth = chain->warmthR;
    ASSERT_NE(phase, 0u);
    ASSERT_GE(chain->delaySmoothed, 0);

    chain->prepare(48000.0);
    // -1 marks that no delay time has been set yet, which makes the next block jump straight to
    // its target instead of gliding.
    EXPECT_EQ(chain->delaySmoothed, -1);
    EXPECT_EQ(chain->delayLineL.writePos, 0);
    EXPECT_EQ(chain->chorusLine.writePos, 0);
    EXPECT_EQ(chain->combPosR[5], 0);
    EXPECT_EQ(chain->combDampL[0], 0);
    EXPECT_TRUE(std::all_of(chain->delayLineR.buffer.begin(), chain->delayLineR.buffer.end(),
                            [](int32_t s) { return s == 0; }));
    EXPECT_TRUE(
        std::all_of(chain->combL[3].begin(), chain->combL[3].end(), [](int32_t s) { return s == 0; }));
    // The chorus phase and the EQ and warmth filter states carry across prepare unchanged.
    EXPECT_EQ(chain->chorusPhase, phase);
    EXPECT_EQ(chain->eqLowL, eqLow);
    EXPECT_EQ(chain->warmthR, warmth);
}

// Never prepared, so the lines have no storage; with chorus, delay and reverb switched on, process
// leaves the samples exactly as they were.
TEST(EffectsChainUnprepared, SkipsTheLineSectionsBeforePrepare)
{
    auto chain = std::make_unique<EffectsChain>();
    chain->buildTables();
    FxParams fx = allOff();
    fx.chorus = 4;
    fx.dlyOn = 1;
    fx.revOn = 1;
    auto l = noise(256, 3, 8);
    auto r = noise(256, 4, 8);
    const auto l0 = l;
    const auto r0 = r;
    chain->process(l.data(), r.data(), 256, fx);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

// ---------------------------------------------------------------------------------------------- pass-through

TEST_F(EffectsChainTest, EverythingOffAtUnityGainPassesAudioBitExactly)
{
    const FxParams fx = allOff();
    // Full-scale noise too: nothing may limit or round on the way.
    for (int shift : {0, 4, 8})
    {
        // A different seed per shift, so each scale gets its own sequence.
        auto l = noise(10000, 11u + static_cast<uint32_t>(shift), shift);
        auto r = noise(10000, 99u + static_cast<uint32_t>(shift), shift);
        const auto l0 = l;
        const auto r0 = r;
        // Blocks of 333 leave a short last block, so the bit-exact check also covers a partial
        // block.
        run(l, r, fx, 333);
        EXPECT_EQ(l, l0) << "shift " << shift;
        EXPECT_EQ(r, r0) << "shift " << shift;
    }
}

// satMode is on, yet with zero frames no sample is read or written and the warmth state stays 0.
// The delay time is still worked out from fx, so delaySmoothed leaves -1.
TEST_F(EffectsChainTest, ZeroFrameBlockChangesNothingButSetsTheDelayTime)
{
    FxParams fx = allOff();
    fx.satMode = 1;
    int32_t l = 5;
    int32_t r = 7;
    chain->process(&l, &r, 0, fx);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(chain->warmthL, 0);
    EXPECT_GE(chain->delaySmoothed, 0);
}

// ---------------------------------------------------------------------------------------------- gains and EQ

TEST_F(EffectsChainTest, InputAndOutputGainsScaleAndLimit)
{
    FxParams fx = allOff();
    // 10^(6/20) = 1.99526.
    fx.patchLevel = 6.0f; // x 1.9953
    fx.outGain = 0.5f;
    // The last two exceed the int32 range after ×1.995: they are limited to 2147483647 and
    // -2147483648 and then halved, giving 1073741823 and -1073741824.
    std::vector<int32_t> l = {toQ24(0.5), toQ24(-1.0), 2000000000, -2000000000};
    std::vector<int32_t> r = l;
    run(l, r, fx);
    EXPECT_NEAR(l[0], toQ24(0.5 * 1.99526 * 0.5), 64);
    EXPECT_NEAR(l[1], toQ24(-1.0 * 1.99526 * 0.5), 64);
    // Beyond 32 bits after the input gain: limited, then halved.
    EXPECT_EQ(l[2], 2147483647 / 2);
    EXPECT_EQ(l[3], -1073741824);
    // Both sides are processed the same way, so equal inputs must give equal outputs.
    EXPECT_EQ(r, l);
}

TEST_F(EffectsChainTest, ShelvesBoostTheirBandsAndLeaveTheMiddle)
{
    struct Case
    {
        const char* what;
        float low, high;
        double hz;
        double minGain, maxGain;
    };
    // +6 dB is x 2.0 at the far end of a shelf; the one-pole corners leave the middle nearly untouched.
    const Case cases[] = {
        {"low shelf at 30 Hz", 6.0f, 0.0f, 30.0, 1.85, 2.0},
        {"low shelf leaves 2 kHz", 6.0f, 0.0f, 2000.0, 0.98, 1.06},
        {"low cut at 30 Hz", -12.0f, 0.0f, 30.0, 0.24, 0.33},
        {"high shelf at 16 kHz", 0.0f, 6.0f, 16000.0, 1.5, 2.0},
        {"high shelf leaves 200 Hz", 0.0f, 6.0f, 200.0, 0.99, 1.02},
    };
    for (const auto& c : cases)
    {
        // A new chain per case, because prepare keeps the shelf filter states and one case's state
        // would otherwise leak into the next.
        chain = std::make_unique<EffectsChain>();
        chain->buildTables();
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.eqLow = c.low;
        fx.eqHigh = c.high;
        auto l = sine(48000, c.hz, 0.1);
        auto r = l;
        const auto in = l;
        run(l, r, fx);
        // The gain is measured over the second half second only, after the one-pole filters have
        // settled; -12 dB would be ×0.251 at the far end of the shelf.
        const double gain = rms(l, 24000, 48000) / rms(in, 24000, 48000);
        EXPECT_GT(gain, c.minGain) << c.what;
        EXPECT_LT(gain, c.maxGain) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------- saturator

TEST_F(EffectsChainTest, TapeAtDriveZeroStillShapes)
{
    FxParams fx = allOff();
    // satMode 1 reads curve 0, the tanh table, as the next test shows.
    fx.satMode = 1;
    fx.outDrive = 0.0f;
    fx.satWarmth = 0.0f;
    fx.satMix = 1.0f;
    auto l = sine(48000, 110.0, 1.5);
    auto r = l;
    run(l, r, fx);
    // tanh(1.5) = 0.905: the peaks are pressed down, not passed at 1.5.
    const double peak = peakIn(l, 24000, 48000) / q24;
    EXPECT_GT(peak, 0.85);
    EXPECT_LT(peak, 0.95);

    // Small signals pass nearly linearly (tanh has slope 1 at 0).
    chain->prepare(48000.0);
    auto s = sine(48000, 110.0, 0.01);
    auto s2 = s;
    const auto in = s;
    run(s, s2, fx);
    EXPECT_NEAR(rms(s, 24000, 48000) / rms(in, 24000, 48000), 1.0, 0.01);
    // ... and keep their shape: the antiderivative path must not round them to the 1/256 grid of its table.
    double worst = 0.0;
    for (size_t i = 24000; i < 48000; ++i)
        worst = std::max(worst, std::fabs(double(s[i]) - in[i]));
    // Any sample may be off by no more than 2% of the 0.01 amplitude.
    EXPECT_LT(worst, 0.02 * 0.01 * q24);
}

TEST_F(EffectsChainTest, EqualSuccessiveInputsReadTheCurveDirectly)
{
    struct Case
    {
        int satMode;
        int curve;
    };
    // The satMode to curve mapping: 1 reads curve 0, 2 reads curve 1, 3 reads curve 2, and 7 also
    // reads curve 2.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{7, 2}})
    {
        chain = std::make_unique<EffectsChain>();
        chain->buildTables();
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.satMode = c.satMode;
        fx.outDrive = 0.0f;
        fx.satWarmth = 0.0f;
        // A constant input means each step of the difference quotient has zero width, so the chain
        // must read the curve value at that point rather than divide.
        std::vector<int32_t> l(20000, toQ24(0.5)); // x = 0.5 lies on grid point 4224
        auto r = l;
        run(l, r, fx);
        // The post low-pass settles to within a step of its input.
        EXPECT_NEAR(l.back(), chain->satCurve[c.curve][4224], 2) << "satMode " << c.satMode;
        // satPrevL holds the last input sample, which the next sample's difference quotient starts
        // from.
        EXPECT_EQ(chain->satPrevL, toQ24(0.5));
    }
}

TEST_F(EffectsChainTest, AntiAliasedSaturatorSaturatesBeyondItsTable)
{
    // A sine of amplitude 60 spends most of its time beyond +-16, with large steps between samples: the
    // difference quotient must give the flat ends of the curve there, not a zero difference of clamped
    // values.
    struct Case
    {
        int satMode;
        double positive, negative; // the curve's level far out on each side
    };
    // The expected levels are the table ends at ±16: 12198629/2^24 = 0.7271 and -21355803/2^24 =
    // -1.2729 for TUBE, and 13981013/2^24 = 0.8333 for WQ OUT.
    const Case cases[] = {{1, 1.0, -1.0}, {2, 0.7271, -1.2729}, {3, 0.8333, -0.8333}};
    for (const auto& c : cases)
    {
        chain = std::make_unique<EffectsChain>();
        chain->buildTables();
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.satMode = c.satMode;
        fx.outDrive = 0.0f;
        fx.satWarmth = 0.0f;
        // 9600 samples are ten 50 Hz cycles; the first half is skipped for settling.
        const auto in = sine(9600, 50.0, 60.0);
        auto l = in;
        auto r = in;
        run(l, r, fx);
        double posSum = 0.0, negSum = 0.0;
        int posCount = 0, negCount = 0;
        for (size_t i = 4800; i < in.size(); ++i)
        {
            // Only samples where the input is beyond ±30 count, well past the ±16 table edge.
            if (in[i] > toQ24(30.0))
            {
                posSum += l[i] / q24;
                ++posCount;
            }
            else if (in[i] < toQ24(-30.0))
            {
                negSum += l[i] / q24;
                ++negCount;
            }
        }
        ASSERT_GT(posCount, 100);
        ASSERT_GT(negCount, 100);
        EXPECT_NEAR(posSum / posCount, c.positive, 0.02) << "satMode " << c.satMode;
        EXPECT_NEAR(negSum / negCount, c.negative, 0.02) << "satMode " << c.satMode;
    }
}

TEST_F(EffectsChainTest, DriveRaisesDistortionWithMakeupKeepingLevel)
{
    FxParams fx = allOff();
    fx.satMode = 2;
    fx.satWarmth = 0.0f;
    fx.outDrive = 1.0f; // gain 8, makeup 8^-0.72
    auto l = sine(48000, 220.0, 0.5);
    auto r = l;
    run(l, r, fx);
    // The peak is measured over the second half second, after the post filters settle.
    const double peak = peakIn(l, 24000, 48000) / q24;
    // Driven hard into the TUBE curve (ends at 0.727 / -1.273) and brought back by 8^-0.72 = 0.224.
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 0.35);
}

// ---------------------------------------------------------------------------------------------- chorus

/** A rising ramp through the chorus at full depth, starting with the write position on the last slot: the
    wet signal must always come from the recent past of the ramp (1 sample to the mode's deepest tap), never
    from the far end of the line or beyond it. */
TEST_F(EffectsChainTest, ChorusAtFullDepthReadsOnlyInsideItsLine)
{
    struct Case
    {
        int mode;
        float depth;
        int oldest;  // the deepest tap in samples at 48 kHz, with margin for the wet smoothing
        double gain; // mode III mixes its three taps to (1 + 9011/16384) x 12780/16384 = 1.209
    };
    const Case cases[] = {
        {1, 1.0f, 370, 1.0},   {2, 1.0f, 370, 1.0},  {3, 1.0f, 220, 1.0},
        {4, 1.0f, 600, 1.209}, {1, 4.0f, 1930, 1.0},
    };
    for (const auto& c : cases)
    {
        chain = std::make_unique<EffectsChain>(); // the wet smoothing is never reset by prepare
        chain->buildTables();
        chain->prepare(48000.0);
        const int size = static_cast<int>(chain->chorusLine.buffer.size());
        // With the write position on the last slot, the read taps wrap around the end of the
        // buffer from the very first samples.
        chain->chorusLine.writePos = size - 1;
        FxParams fx = allOff();
        fx.chorus = c.mode;
        fx.chDepth = c.depth;
        fx.chMix = 1.0f; // wet x 1, dry x 0.5
        constexpr int n = 200000;
        // The ramp reaches 200000 × 1000 = 2·10^8, within int32 even after the ×1.209 mix.
        constexpr int32_t step = 1000;
        std::vector<int32_t> l(n), r(n);
        for (int i = 0; i < n; ++i)
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = i * step;
        const auto in = l;
        // Blocks of 97 put block edges at many different offsets into the modulation cycle.
        run(l, r, fx, 97);
        int bad = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<size_t>(i);
            // Taking away half the dry input leaves the wet part alone.
            const int64_t wetL = int64_t{l[k]} - in[k] / 2;
            const int64_t wetR = int64_t{r[k]} - in[k] / 2;
            // A wet sample must lie between the ramp value `oldest` samples ago and the current
            // one, scaled by the mode's gain, with 8 LSB for rounding. In mode 1 at i = 1000 that
            // is 630000 - 8 to 1000000 + 8.
            const double lo = c.gain * std::max(0, i - c.oldest) * step - 8.0;
            const double hi = c.gain * i * step + 8.0;
            if (double(wetL) < lo || double(wetL) > hi || double(wetR) < lo || double(wetR) > hi) ++bad;
        }
        EXPECT_EQ(bad, 0) << "mode " << c.mode << " depth " << c.depth;
    }
}

TEST_F(EffectsChainTest, ChorusModesWidenAMonoSignal)
{
    // Reuses the fixture's chain: prepare clears the line between modes while the phase runs on.
    for (int mode = 1; mode <= 4; ++mode)
    {
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.chorus = mode;
        fx.chDepth = 0.5f;
        fx.chMix = 0.5f;
        auto l = sine(48000, 440.0, 0.3);
        auto r = l;
        run(l, r, fx);
        double diff = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            diff = std::max(diff, std::fabs(double(l[i]) - r[i]));
        // A mono input must come out with the sides differing by more than 0.01 full scale.
        EXPECT_GT(diff, 0.01 * q24) << "mode " << mode;
        // The 0.3 input mixed at depth and mix 0.5 must stay below 0.6 at its peak.
        EXPECT_LT(peakIn(l, 0, l.size()), 0.6 * q24) << "mode " << mode;
    }
}

// ---------------------------------------------------------------------------------------------- delay

TEST(EffectsChainDelayTime, NoteValuesFollowTheTempoWithinTenMillisecondsToTwoSeconds)
{
    struct Case
    {
        const char* what;
        int sync;
        float timeMs;
        double bpm;
        double seconds;
    };
    // sync 0 is FREE and takes dlyTime; 1 to 13 run from 1/32 to 1/1. A tempo below 30 or NaN is
    // taken as 30, so 1/4 at 20 gives 60/30 = 2 s, and the result is held between 10 ms and 2 s,
    // so 1/1 at 60 (4 s) gives 2 s.
    const Case cases[] = {
        {"1/4 at 120", 9, 0.0f, 120.0, 0.5},
        {"1/4 at 20 is taken at 30", 9, 0.0f, 20.0, 2.0},
        {"1/1 at 60 is limited to 2 s", 13, 0.0f, 60.0, 2.0},
        {"1/1 at 240", 13, 0.0f, 240.0, 1.0},
        {"beyond 1/1 reads 1/1", 20, 0.0f, 240.0, 1.0},
        {"1/32 at 150", 1, 0.0f, 150.0, 0.05},
        {"1/32 at 300", 1, 0.0f, 300.0, 0.025},
        {"1/16T at 150", 2, 0.0f, 150.0, 60.0 / 6.0 / 150.0},
        {"1/16 at 90", 3, 0.0f, 90.0, 60.0 * 0.25 / 90.0},
        {"1/8T at 100", 4, 0.0f, 100.0, 0.2},
        {"1/16D at 100", 5, 0.0f, 100.0, 0.225},
        {"1/8 at 100", 6, 0.0f, 100.0, 0.3},
        {"1/4T at 100", 7, 0.0f, 100.0, 0.4},
        {"1/8D at 100", 8, 0.0f, 100.0, 0.45},
        {"1/2T at 100", 10, 0.0f, 100.0, 0.8},
        {"1/4D at 100", 11, 0.0f, 100.0, 0.9},
        {"1/2 at 100", 12, 0.0f, 100.0, 1.2},
        {"FREE 375 ms", 0, 375.0f, 120.0, 0.375},
        {"FREE 5 ms is raised to 10 ms", 0, 5.0f, 120.0, 0.01},
        {"FREE 3000 ms is limited to 2 s", 0, 3000.0f, 120.0, 2.0},
        {"negative sync is FREE", -1, 100.0f, 120.0, 0.1},
        {"a tempo of NaN is taken at 30", 9, 0.0f, std::nan(""), 2.0},
    };
    for (const auto& c : cases)
    {
        // Fields other than sync, time and tempo keep their defaults; delayTimeSeconds is static
        // and needs no chain.
        FxParams fx;
        fx.dlySync = c.sync;
        fx.dlyTime = c.timeMs;
        fx.bpm = c.bpm;
        EXPECT_NEAR(EffectsChain::delayTimeSeconds(fx), c.seconds, 1e-7) << c.what;
    }
}

/** First index at or after `from` whose magnitude exceeds `threshold`, or -1. */
int onset(const std::vector<int32_t>& v, size_t from, double threshold)
{
    for (size_t i = from; i < v.size(); ++i)
        if (std::fabs(static_cast<double>(v[i])) > threshold) return static_cast<int>(i);
    return -1;
}

TEST_F(EffectsChainTest, EchoesArriveAtTheNoteValueAtSeveralTempos)
{
    struct Case
    {
        int sync;
        float timeMs;
        double bpm;
        int samples; // expected echo distance at 48 kHz
    };
    // The expected distances are seconds × 48000: 1/4 at 120 is 0.5 s, so 24000; FREE 5 ms is
    // raised to 10 ms, so 480; 1/8 at 140 is 0.2143 s, so 10285.7, and the check accepts 10285 or
    // 10286.
    const Case cases[] = {
        {9, 0.0f, 120.0, 24000}, {3, 0.0f, 90.0, 8000},   {13, 0.0f, 60.0, 96000},
        {0, 5.0f, 120.0, 480},   {6, 0.0f, 140.0, 10285},
    };
    for (const auto& c : cases)
    {
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.dlyOn = 1;
        fx.dlyPing = 0;
        // Zero feedback gives a single echo, and full tone leaves its onset sharp.
        fx.dlyFb = 0.0f;
        fx.dlyMix = 0.5f;
        fx.dlyTone = 1.0f;
        fx.dlySync = c.sync;
        fx.dlyTime = c.timeMs;
        fx.bpm = c.bpm;
        // 2000 samples past the expected echo leave room for the late case.
        std::vector<int32_t> l(static_cast<size_t>(c.samples + 2000), 0);
        l[0] = toQ24(0.5);
        auto r = l;
        run(l, r, fx);
        const int at = onset(l, 1, 0.01 * q24);
        // The line is read before the new sample is written: an echo n samples behind sounds at n or n + 1.
        EXPECT_GE(at, c.samples) << "sync " << c.sync << " at " << c.bpm;
        EXPECT_LE(at, c.samples + 1) << "sync " << c.sync << " at " << c.bpm;
        // Equal inputs with ping-pong off must echo on both sides at the same sample.
        EXPECT_EQ(onset(r, 1, 0.01 * q24), at);
    }
}

TEST_F(EffectsChainTest, DelayGlidesToANewTimeExceptRightAfterPrepare)
{
    FxParams fx = allOff();
    fx.dlyOn = 1;
    fx.dlySync = 0;
    fx.dlyTime = 100.0f;
    // delaySmoothed counts samples in Q16: 0.1 s × 48000 × 65536 = 314572800.
    const int64_t t100 = static_cast<int64_t>(0.1 * 48000.0 * 65536.0);
    const int64_t t300 = static_cast<int64_t>(0.3 * 48000.0 * 65536.0);
    std::vector<int32_t> l(64, 0), r(64, 0);

    // Right after prepare: the first block jumps to the target.
    chain->process(l.data(), r.data(), 64, fx);
    EXPECT_EQ(chain->delaySmoothed, t100);

    // A change glides by 1/2048 of the distance per sample.
    fx.dlyTime = 300.0f;
    chain->process(l.data(), r.data(), 1, fx);
    // Shifting right by 11 divides the remaining distance by 2048.
    EXPECT_EQ(chain->delaySmoothed, t100 + ((t300 - t100) >> 11));
    std::vector<int32_t> longL(2048, 0), longR(2048, 0);
    run(longL, longR, fx);
    const double covered = double(chain->delaySmoothed - t100) / double(t300 - t100);
    // After 2049 steps, each of 1/2048 of the remaining distance, the covered fraction is 1 - (1 -
    // 1/2048)^2049, about 1 - e^(-2049/2048), close to 0.632.
    EXPECT_NEAR(covered, 1.0 - std::exp(-2049.0 / 2048.0), 0.01); // one time constant
    EXPECT_LT(chain->delaySmoothed, t300);

    // After prepare the new time applies at once again.
    chain->prepare(48000.0);
    chain->process(l.data(), r.data(), 64, fx);
    EXPECT_EQ(chain->delaySmoothed, t300);
}

TEST_F(EffectsChainTest, PingPongEchoesAlternateBetweenTheSides)
{
    FxParams fx = allOff();
    fx.dlyOn = 1;
    fx.dlyPing = 1;
    fx.dlyFb = 0.8f;
    fx.dlyMix = 0.5f;
    fx.dlyTone = 1.0f;
    fx.dlySync = 0;
    // Echoes are 481 apart rather than 480, since the line is read before the new sample is
    // written.
    fx.dlyTime = 10.0f; // 480 samples
    std::vector<int32_t> l(6000, 0), r(6000, 0);
    l[0] = toQ24(0.5); // left input only
    run(l, r, fx);
    // Echo k sits about k x 481 samples in; odd echoes on the left, even ones on the right.
    for (int k = 1; k <= 6; ++k)
    {
        // The window runs from 20 before to 60 past the expected echo, allowing for the tone
        // filter's spread.
        const auto from = static_cast<size_t>(k * 481 - 20);
        const auto to = static_cast<size_t>(k * 481 + 60);
        const double pl = peakIn(l, from, to);
        const double pr = peakIn(r, from, to);
        if (k % 2 == 1)
        {
            EXPECT_GT(pl, 0.002 * q24) << "echo " << k;
            // The silent side may carry under 5% of the sounding side's peak.
            EXPECT_LT(pr, 0.05 * pl) << "echo " << k;
        }
        else
        {
            EXPECT_GT(pr, 0.002 * q24) << "echo " << k;
            EXPECT_LT(pl, 0.05 * pr) << "echo " << k;
        }
    }
}

TEST_F(EffectsChainTest, FullFeedbackOnLoudInputCannotRunAway)
{
    FxParams fx = allOff();
    fx.dlyOn = 1;
    fx.dlyPing = 0;
    fx.dlyFb = 0.95f;
    fx.dlyMix = 1.0f;
    fx.dlySync = 0;
    fx.dlyTime = 10.0f;
    // Loud noise at 0.95 feedback and full wet mix would grow without bound if nothing in the loop
    // limited it.
    auto l = noise(96000, 5, 4); // +-8.0
    auto r = noise(96000, 6, 4);
    run(l, r, fx);
    // Each stored delay sample stays within ±1.0 (2^24), and so does the tone filter state checked
    // below.
    for (const auto* line : {&chain->delayLineL, &chain->delayLineR})
        for (int32_t s : line->buffer)
            ASSERT_LE(std::abs(s), 1 << 24);
    EXPECT_LE(std::abs(chain->toneL), 1 << 24);
}

TEST_F(EffectsChainTest, ASectionSwitchedOffKeepsItsLinesFrozen)
{
    FxParams fx = allOff();
    fx.dlyOn = 1;
    fx.revOn = 1;
    fx.chorus = 2;
    auto l = noise(4800, 7, 8);
    auto r = noise(4800, 8, 8);
    run(l, r, fx);
    // A snapshot of line contents, write position, tone state and chorus phase after running with
    // the sections on.
    const auto delay = chain->delayLineL.buffer;
    const auto comb = chain->combR[2];
    const auto chorusLine = chain->chorusLine.buffer;
    const int pos = chain->delayLineL.writePos;
    const int32_t tone = chain->toneL;
    const uint32_t phase = chain->chorusPhase;

    fx.dlyOn = 0;
    fx.revOn = 0;
    fx.chorus = 0;
    auto l2 = noise(4800, 9, 8);
    auto r2 = noise(4800, 10, 8);
    // New noise with every section off must leave all of the snapshot as it was, phases and write
    // positions included.
    run(l2, r2, fx);
    EXPECT_EQ(chain->delayLineL.buffer, delay);
    EXPECT_EQ(chain->combR[2], comb);
    EXPECT_EQ(chain->chorusLine.buffer, chorusLine);
    EXPECT_EQ(chain->delayLineL.writePos, pos);
    EXPECT_EQ(chain->toneL, tone);
    EXPECT_EQ(chain->chorusPhase, phase);
}

// ---------------------------------------------------------------------------------------------- reverb

TEST_F(EffectsChainTest, ReverbWidthZeroGivesIdenticalSidesAndOneKeepsThemApart)
{
    for (float width : {0.0f, 1.0f})
    {
        chain->prepare(48000.0);
        FxParams fx = allOff();
        fx.revOn = 1;
        fx.revWidth = width;
        fx.revMix = 0.5f;
        std::vector<int32_t> l(24000, 0), r(24000, 0);
        // An impulse on the left only, so any right-side wet output comes from the reverb's
        // spreading.
        l[0] = toQ24(0.8);
        run(l, r, fx);
        int differing = 0;
        for (size_t i = 1; i < l.size(); ++i)
            differing += l[i] != r[i];
        // At width 0 the sides match from sample 1 on, even though only the left had input; at
        // sample 0 the dry impulse itself differs.
        if (width == 0.0f)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 10000);
        // A tail that starts after the pre-delay and decays.
        EXPECT_EQ(peakIn(l, 1, 576), 0.0);
        // The tail must decay: the 2000 to 6000 window carries over ten times the RMS of the last
        // 6000 samples and is not silent.
        EXPECT_GT(rms(l, 2000, 6000), 10.0 * rms(l, 18000, 24000));
        EXPECT_GT(rms(l, 2000, 6000), 1e-4 * q24);
    }
}

// ---------------------------------------------------------------------------------------------- real time

TEST_F(EffectsChainTest, ProcessAllocatesNothing)
{
    // Default settings except for the sections switched on, so the saturator, chorus, delay,
    // reverb and both shelves all run.
    FxParams fx;
    fx.satMode = 3;
    fx.outDrive = 0.7f;
    fx.chorus = 4;
    fx.dlyOn = 1;
    fx.revOn = 1;
    fx.eqLow = 3.0f;
    fx.eqHigh = -3.0f;
    auto l = noise(512, 12, 8);
    auto r = noise(512, 13, 8);
    // The warm-up lets any work done on the first call happen before counting starts.
    chain->process(l.data(), r.data(), 512, fx); // warm-up

    const long before = allocationCount.load();
    for (int block = 0; block < 200; ++block)
    {
        // Modes, ping-pong and sync change every block, and the second call's size steps through 1
        // to 37, so neither a parameter change nor an odd block size may allocate.
        fx.chorus = 1 + block % 4;
        fx.satMode = block % 4;
        fx.dlyPing = block % 2;
        fx.dlySync = block % 14;
        chain->process(l.data(), r.data(), 512, fx);
        chain->process(l.data(), r.data(), 1 + block % 37, fx);
    }
    EXPECT_EQ(allocationCount.load(), before);
}

TEST_F(EffectsChainTest, SameInputGivesTheSameOutputWhateverTheBlockSize)
{
    FxParams fx;
    fx.satMode = 1;
    fx.outDrive = 0.4f;
    fx.chorus = 3;
    fx.dlyOn = 1;
    fx.revOn = 1;
    fx.eqLow = 2.0f;
    const auto inL = noise(20000, 21, 7);
    const auto inR = noise(20000, 22, 7);
    std::vector<std::vector<int32_t>> outs;
    // From one frame to 4096 per block; a new chain per size makes the starting state identical.
    for (int block : {1, 32, 333, 4096})
    {
        chain = std::make_unique<EffectsChain>();
        chain->buildTables();
        chain->prepare(48000.0);
        auto l = inL;
        auto r = inR;
        run(l, r, fx, block);
        // Appending the right side to the left compares both sides with a single check.
        l.insert(l.end(), r.begin(), r.end());
        outs.push_back(l);
    }
    for (size_t i = 1; i < outs.size(); ++i)
        EXPECT_EQ(outs[i], outs[0]) << "block size case " << i;
}
} // namespace
