// Per-call behaviour of the voice: limits, clamps, smoothing and gate, tolerances, reruns and
// the bounds of the output under extreme settings.

#include "VoiceTestSupport.h"

#include "engine/TanhTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

using namespace voicetest;

namespace
{
constexpr double rate96 = 96000.0;

/** Everything switched on: unison, detune, extra oscillator with PWM, noise, drive and resonance. */
void makeBusy(Voice& v, VoiceParams& p)
{
    // Sets every control to a non-trivial value, including per-stage tolerances, a fixed rng seed
    // and offset phases for oscillators 1 and 5, so two calls give identical voices.
    v = openVoice(rate96);
    v.dco1Set = v.dco2Set = true;
    v.dco1Hz = 311.1;
    v.dco2Hz = 466.2;
    v.duty1 = 0.9;
    v.pulseWidth2 = 0.3;
    v.rise1 = 300;
    v.fall1 = 20000;
    v.rise2 = 1500;
    v.fall2 = 900;
    v.cutoffCv = 0.35f;
    v.resonanceCv = 0.7f;
    v.vcaCv = 0.8f;
    v.noiseCv = 0.2f;
    v.velocity = 0.6f;
    v.tolerance[0] = 1.03;
    v.tolerance[1] = 0.97;
    v.tolerance[2] = 1.02;
    v.tolerance[3] = 0.99;
    v.rng = 12345;
    v.osc[1].phase = 0x40000000u;
    v.osc[5].phase = 0x9000000u;
    // Parameters are reset to defaults first so that nothing from a previous call carries over.
    p = VoiceParams {};
    p.unison = 4;
    p.uniDetune = 25;
    p.analog = 1.0f;
    p.xOn = true;
    p.xOct = -1;
    p.xSaw = 0.5f;
    p.xPulse = 0.4f;
    p.xSub = 0.6f;
    p.xNoise = 0.2f;
    p.xSubType = 3;
    p.xPwmSrc = 1;
    p.xPwmDepth = 0.8f;
    p.xLfoRate = 3.0f;
    p.hpf = 0;
    p.velVca = 0.5f;
    p.velCut = 0.5f;
    p.cutOffset = 0.5f;
    p.vcfDrive = 2.0f;
}

std::vector<int32_t> whiteNoise(int total, uint32_t seed = 22222)
{
    std::vector<int32_t> x(static_cast<size_t>(total));
    for (auto& s : x)
    {
        // A linear congruential step with a fixed default seed, so equal seeds give equal input.
        // Shifting the signed 32-bit state right by 7 bounds samples to ±2^24.
        seed = 1664525u * seed + 1013904223u;
        s = int32_t(seed) >> 7;
    }
    return x;
}
} // namespace

TEST(VoiceRender, RerunsAreBitIdentical)
{
    Voice a, b;
    VoiceParams p;
    makeBusy(a, p);
    makeBusy(b, p);
    const auto in = whiteNoise(48000);
    const auto x = render(a, p, 48000, 128, in);
    const auto y = render(b, p, 48000, 128, in);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(x[i], y[i]) << "first difference at frame " << i;
    // A non-zero peak rules out two silent renders agreeing trivially.
    EXPECT_NE(*std::max_element(x.begin(), x.end()), 0);
}

TEST(VoiceRender, AddsToTheOutputInsteadOfOverwriting)
{
    Voice a, b;
    VoiceParams p;
    makeBusy(a, p);
    makeBusy(b, p);
    // The noise is zero, so the only difference between the two calls is the buffer's starting
    // content.
    std::vector<int32_t> zeros(128, 0), base(128, 1000), noise(128, 0);
    a.render(zeros.data(), 128, noise.data(), p);
    b.render(base.data(), 128, noise.data(), p);
    // Each frame of the 1000 buffer ends exactly 1000 above the zeroed one, so render adds into
    // out instead of assigning to it.
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(base[i], zeros[i] + 1000);
}

// ---------------------------------------------------------------------------------------------

struct ExtremeCase
{
    const char* name;
    double dcoHz;
    double shaperRate;
    float drive;
    float resonance;
    int hpf;
    int32_t noiseLevel; // constant magnitude of the input noise, alternating sign
};

class ExtremeSettings : public ::testing::TestWithParam<ExtremeCase>
{
};

TEST_P(ExtremeSettings, NoSampleOverflows)
{
    const auto& c = GetParam();
    Voice v;
    VoiceParams p;
    makeBusy(v, p);
    v.dco1Hz = c.dcoHz;
    v.dco2Hz = c.dcoHz * 1.01;
    // One shaper rate serves all four edges; 0 and 1e12 test both ends.
    v.rise1 = v.fall1 = v.rise2 = v.fall2 = c.shaperRate;
    v.cutoffCv = 1.0f;
    v.resonanceCv = c.resonance;
    v.vcaCv = 1.0f;
    v.noiseCv = 1.0f;
    v.velocity = 1.0f;
    p.dcoLevel = 1.0f;
    p.xSaw = p.xPulse = p.xSub = p.xNoise = 1.0f;
    // An offset of 3 with full controls drives the cutoff to its ceiling.
    p.cutOffset = 3.0f;
    p.vcfDrive = c.drive;
    p.hpf = c.hpf;
    std::vector<int32_t> in(48000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 7) % 2 ? c.noiseLevel : -c.noiseLevel;
    const auto out = render(v, p, 48000, 128, in);
    int64_t peak = 0;
    for (int32_t s : out)
        peak = std::max<int64_t>(peak, std::abs(int64_t(s)));
    EXPECT_GT(peak, 0);
    // The ladder saturates before its first two stages, so the output stays within a few times
    // full scale, far from the 32-bit rails.
    EXPECT_LT(peak, int64_t(1) << 28);
    // The ladder's internal state must stay bounded as well as the output.
    for (const int32_t s : v.ladderState)
        EXPECT_LT(std::abs(int64_t(s)), int64_t(1) << 28);
}

// Each case pushes one dimension past normal use: drive at 4 and at 100, minimum drive with hpf 3,
// DCOs at 1 GHz and 0.01 Hz, full-range input, and zero shaper rates. The lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeSettings,
    ::testing::Values(ExtremeCase {"max_drive_and_resonance_low_boost", 440, 1e9, 4.0f, 1.0f, 0, 1 << 24},
                      ExtremeCase {"drive_beyond_range", 440, 1e9, 100.0f, 1.0f, 0, 1 << 24},
                      ExtremeCase {"min_drive_hpf720", 440, 1e9, 0.25f, 1.0f, 3, 1 << 24},
                      ExtremeCase {"dco_far_above_nyquist", 1e9, 1e12, 4.0f, 1.0f, 0, 1 << 24},
                      ExtremeCase {"dco_far_below_audio", 0.01, 0.0, 4.0f, 1.0f, 0, 1 << 24},
                      ExtremeCase {"full_range_input_noise", 440, 5000, 4.0f, 1.0f, 0, INT32_MAX},
                      ExtremeCase {"shaper_rates_zero", 440, 0.0, 1.0f, 0.0f, 2, 1 << 24}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct SameAsCase
{
    const char* name;
    void (*change)(VoiceParams&, bool reference);
};

class ClampedValues : public ::testing::TestWithParam<SameAsCase>
{
};

// Passing means the out-of-range value is clamped exactly to the limit before it can change a
// single bit of output.
TEST_P(ClampedValues, RenderBitIdenticalToTheLimit)
{
    const auto& c = GetParam();
    Voice a, b;
    VoiceParams pa, pb;
    makeBusy(a, pa);
    makeBusy(b, pb);
    // change writes the out-of-range value into pa and the limit into pb.
    c.change(pa, false);
    c.change(pb, true);
    const auto in = whiteNoise(9600);
    const auto x = render(a, pa, 9600, 128, in);
    const auto y = render(b, pb, 9600, 128, in);
    EXPECT_TRUE(x == y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClampedValues,
    ::testing::Values(SameAsCase {"drive_8_as_4", [](VoiceParams& p, bool r) { p.vcfDrive = r ? 4.0f : 8.0f; }},
                      SameAsCase {"drive_0_1_as_0_25", [](VoiceParams& p, bool r) { p.vcfDrive = r ? 0.25f : 0.1f; }},
                      SameAsCase {"drive_nan_as_0_25",
                                  [](VoiceParams& p, bool r) {
                                      p.vcfDrive = r ? 0.25f : std::numeric_limits<float>::quiet_NaN();
                                  }},
                      SameAsCase {"unison_0_as_1", [](VoiceParams& p, bool r) { p.unison = r ? 1 : 0; }},
                      SameAsCase {"unison_9_as_4", [](VoiceParams& p, bool r) { p.unison = r ? 4 : 9; }},
                      SameAsCase {"hpf_7_as_3", [](VoiceParams& p, bool r) { p.hpf = r ? 3 : 7; }},
                      SameAsCase {"hpf_minus_2_as_0", [](VoiceParams& p, bool r) { p.hpf = r ? 0 : -2; }},
                      SameAsCase {"sub_type_9_as_3", [](VoiceParams& p, bool r) { p.xSubType = r ? 3 : 9; }},
                      SameAsCase {"sub_type_minus_1_as_0", [](VoiceParams& p, bool r) { p.xSubType = r ? 0 : -1; }},
                      SameAsCase {"pwm_source_5_as_env", [](VoiceParams& p, bool r) { p.xPwmSrc = r ? 2 : 5; }},
                      SameAsCase {"octave_minus_4_as_minus_2", [](VoiceParams& p, bool r) { p.xOct = r ? -2 : -4; }},
                      SameAsCase {"coupling_0_as_1Hz", [](VoiceParams& p, bool r) { p.couplingHz = r ? 1.0f : 0.0f; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive of 3, inside the range, changes the output compared with makeBusy's 2. So the drive
// cases above match because of clamping, not because drive has no effect.
TEST(ClampedValues, DriveInsideTheRangeDoesChangeTheSound)
{
    Voice a, b;
    VoiceParams pa, pb;
    makeBusy(a, pa);
    makeBusy(b, pb);
    pb.vcfDrive = 3.0f;
    EXPECT_FALSE(render(a, pa, 4800) == render(b, pb, 4800));
}

// ---------------------------------------------------------------------------------------------

struct ResonanceCase
{
    const char* name;
    float control;
    float analog;
    double tolerance;
    double k;
};

class ResonanceLimit : public ::testing::TestWithParam<ResonanceCase>
{
};

TEST_P(ResonanceLimit, FactorKFromControlAndTolerance)
{
    const auto& c = GetParam();
    Voice v = openVoice(rate96);
    v.resonanceCv = c.control;
    // Setting smoothedResonance to the target removes the smoothing lag, so one block already
    // shows the final k.
    v.smoothedResonance = c.control;
    v.tolerance[2] = c.tolerance;
    VoiceParams p = cleanParams();
    p.analog = c.analog;
    std::vector<int32_t> out(128), noise(128);
    v.render(out.data(), 128, noise.data(), p);
    EXPECT_NEAR(v.shownResonance, c.k, 1e-9);
}

// The expected k fits control × 1.12 × (1 + analog × (tolerance − 1)), capped at 1.15. Full
// control at 1.05 gives 1.176, which is held to 1.15. Half control at 0.95 gives 0.532. Half
// analog takes half of the 10% spread: 0.5 × 1.12 × 1.05 = 0.588.
INSTANTIATE_TEST_SUITE_P(Cases, ResonanceLimit,
                         ::testing::Values(ResonanceCase {"full_control_no_analog", 1.0f, 0.0f, 1.05, 1.12},
                                           ResonanceCase {"full_control_tolerance_reaches_limit", 1.0f, 1.0f, 1.05, 1.15},
                                           ResonanceCase {"half_control_low_tolerance", 0.5f, 1.0f, 0.95, 0.532},
                                           ResonanceCase {"half_analog_mixes_half_the_spread", 0.5f, 0.5f, 1.1, 0.588},
                                           ResonanceCase {"zero", 0.0f, 1.0f, 1.05, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CutoffLimitCase
{
    const char* name;
    float control;
    float cutOffset;
    float velCut;
    float velocity;
    double rate;
    double hz;
};

class CutoffLimit : public ::testing::TestWithParam<CutoffLimitCase>
{
};

TEST_P(CutoffLimit, ShownCutoffInHz)
{
    const auto& c = GetParam();
    Voice v = openVoice(c.rate);
    v.cutoffCv = c.control;
    // Pre-setting smoothedCutoff removes smoothing lag, so shownCutoff is final after one block.
    v.smoothedCutoff = c.control;
    v.velocity = c.velocity;
    VoiceParams p = cleanParams();
    p.cutOffset = c.cutOffset;
    p.velCut = c.velCut;
    std::vector<int32_t> out(128), noise(128);
    v.render(out.data(), 128, noise.data(), p);
    EXPECT_NEAR(v.shownCutoff, c.hz, 1e-6 * c.hz);
}

// The values fit 20 + 21000 × control, so half control gives 10520 Hz. Velocity 0.7 is neutral and
// 1.0 adds 0.9 octave (2^0.9 ≈ 1.866). An offset of -1 halves the cutoff. The top is capped at
// 0.43 of the rate (41280 at 96 kHz, 20640 at 48 kHz), and the bottom is held at 10 Hz.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutoffLimit,
    ::testing::Values(CutoffLimitCase {"half_control", 0.5f, 0, 0, 1, 96000, 10520},
                      CutoffLimitCase {"velocity_0_7_is_neutral", 0.5f, 0, 1, 0.7f, 96000, 10520},
                      CutoffLimitCase {"full_velocity_raises_0_9_octave", 0.5f, 0, 1, 1.0f, 96000,
                                  10520 * 1.8660659830736148},
                      CutoffLimitCase {"offset_one_octave_down", 0.5f, -1, 0, 1, 96000, 5260},
                      CutoffLimitCase {"limited_to_0_43_of_the_rate", 1.0f, 3, 0, 1, 96000, 41280},
                      CutoffLimitCase {"limited_at_48kHz_oversampling_1", 1.0f, 0, 0, 1, 48000, 20640},
                      CutoffLimitCase {"at_least_10Hz", 0.0f, -3, 0, 1, 96000, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(VoiceTolerance, AnalogAmountScalesTheSpread)
{
    // Shallow triangle (never reaching the rails): its height follows the slope tolerance.
    const auto height = [](double slopeTolerance, float analog) {
        Voice v = openVoice(rate96);
        v.dco1Set = true;
        v.dco1Hz = 250;
        // Edges this slow never reach the rails at 250 Hz, so the triangle's height follows the
        // slope directly.
        v.rise1 = v.fall1 = 250;
        v.tolerance[1] = slopeTolerance;
        VoiceParams p = cleanParams();
        p.dcoLevel = 0.1f;
        p.analog = analog;
        p.couplingHz = 15.0f;
        const auto x = toDouble(render(v, p, 38400), 19200);
        return *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end());
    };
    // At full analog the 5% tolerance shows in full, at half analog as 2.5%, and at zero analog
    // not at all, each relative to an untouched voice.
    EXPECT_NEAR(height(1.05, 1.0f) / height(1.0, 1.0f), 1.05, 0.003);
    EXPECT_NEAR(height(1.05, 0.5f) / height(1.0, 1.0f), 1.025, 0.003);
    EXPECT_NEAR(height(1.05, 0.0f) / height(1.0, 1.0f), 1.0, 0.003);
}

struct AmpCase
{
    const char* name;
    float velocity;
    float velVca;
    double amplifierTolerance;
    float analog;
    double gain; // relative to velocity 1, no tolerance
};

class AmplifierGain : public ::testing::TestWithParam<AmpCase>
{
};

TEST_P(AmplifierGain, VelocityAndToleranceScaleTheOutput)
{
    const auto& c = GetParam();
    const auto level = [](float velocity, float velVca, double tolerance, float analog) {
        Voice v = openVoice(rate96);
        // Only the noise path sounds (dcoLevel 0, noiseCv 1), and the 1 kHz sine is passed as that
        // input, so its amplitude tracks the amplifier's gain.
        v.noiseCv = 1.0f;
        v.velocity = velocity;
        v.tolerance[3] = tolerance;
        VoiceParams p = cleanParams();
        p.dcoLevel = 0.0f;
        p.velVca = velVca;
        p.analog = analog;
        const auto in = sineInput(1000, rate96, 0.05, 9600 + 16384);
        const Analyzer an(toDouble(render(v, p, 9600 + 16384, 128, in), 9600), rate96);
        return an.amplitude(1000);
    };
    // The ratio is taken against velocity 1 with no amount and no tolerance, so each expected gain
    // is relative to that.
    EXPECT_NEAR(level(c.velocity, c.velVca, c.amplifierTolerance, c.analog) / level(1.0f, 0.0f, 1.0, 0.0f), c.gain,
                1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmplifierGain,
                         ::testing::Values(AmpCase {"velocity_ignored_without_amount", 0.25f, 0.0f, 1.0, 0.0f, 1.0},
                                           AmpCase {"full_amount_quarter_velocity", 0.25f, 1.0f, 1.0, 0.0f, 0.125},
                                           AmpCase {"half_amount_quarter_velocity", 0.25f, 0.5f, 1.0, 0.0f, 0.5625},
                                           AmpCase {"tolerance_at_full_analog", 1.0f, 0.0f, 1.04, 1.0f, 1.04},
                                           AmpCase {"tolerance_without_analog", 1.0f, 0.0f, 1.04, 0.0f, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(VoiceState, DcoLevelZeroFreezesTheDcosAndTheyContinueAfterwards)
{
    Voice v = openVoice(rate96);
    v.dco1Set = v.dco2Set = true;
    v.dco1Hz = 440;
    v.dco2Hz = 660;
    v.rise1 = v.fall1 = v.rise2 = v.fall2 = 5000;
    VoiceParams p = cleanParams();
    render(v, p, 1000);
    const Voice before = v;
    p.dcoLevel = 0.0f;
    render(v, p, 5000);
    // All eight oscillators keep phase, level and slope through 5000 frames at zero level.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(v.osc[i].phase, before.osc[i].phase);
        EXPECT_EQ(v.osc[i].level, before.osc[i].level);
        EXPECT_EQ(v.osc[i].slope, before.osc[i].slope);
    }
    p.dcoLevel = 1.0f;
    render(v, p, 10);
    // Ten frames back at level 1 move oscillators 0 and 4 again.
    EXPECT_NE(v.osc[0].phase, before.osc[0].phase);
    EXPECT_NE(v.osc[4].phase, before.osc[4].phase);
}

TEST(VoiceState, ExtraOscillatorNeedsACompleteDcoCount)
{
    Voice a, b;
    VoiceParams pa, pb;
    makeBusy(a, pa);
    a.dco1Set = a.dco2Set = false;
    // b copies a after both DCO flags are cleared, so xOn is the only difference.
    b = a;
    pb = pa;
    pb.xOn = false;
    const auto in = whiteNoise(4800);
    EXPECT_TRUE(render(a, pa, 4800, 128, in) == render(b, pb, 4800, 128, in));
    // Beyond equal audio, rng, xPhase and drift also match: without both DCO counts the extra
    // oscillator draws no random numbers and advances nothing.
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_EQ(a.xPhase, b.xPhase);
    EXPECT_EQ(a.drift, b.drift);
}

TEST(VoiceState, ExtraOscillatorFallsBackToDco2)
{
    Voice v;
    VoiceParams p;
    makeBusy(v, p);
    // Only dco2 stays set, and the moving xPhase shows that the extra oscillator then follows
    // DCO2.
    v.dco1Set = false;
    const uint32_t phase = v.xPhase;
    render(v, p, 256);
    EXPECT_NE(v.xPhase, phase);
}

TEST(VoiceState, DriftIsABoundedWalkAroundZero)
{
    Voice v;
    VoiceParams p;
    makeBusy(v, p);
    p.xDrift = 0.0f;
    std::vector<int32_t> out(1), noise(1);
    for (int i = 0; i < 100; ++i)
        v.render(out.data(), 0, noise.data(), p);
    EXPECT_EQ(v.drift, 0.0);
    p.xDrift = 1.0f;
    double lo = 0, hi = 0;
    for (int i = 0; i < 20000; ++i)
    {
        v.render(out.data(), 0, noise.data(), p);
        lo = std::min(lo, v.drift);
        hi = std::max(hi, v.drift);
    }
    // Over 20000 steps the walk passes ±0.05 on both sides but never reaches magnitude 1.
    EXPECT_GT(hi, 0.05);
    EXPECT_LT(lo, -0.05);
    EXPECT_LT(std::max(hi, -lo), 1.0);
}

TEST(VoiceState, MuteGateFallsUntilTheAmplifierRisesAgain)
{
    Voice v = openVoice(rate96);
    v.vcaCv = 0.5f;
    v.muted = true;
    v.muteFloor = 0.5f;
    VoiceParams p = cleanParams();
    std::vector<int32_t> out(128), noise(128);
    v.render(out.data(), 128, noise.data(), p);
    // While muted, the gate falls by 0.92 per render call, whatever the frame count.
    EXPECT_DOUBLE_EQ(v.gate, 0.92);
    v.vcaCv = 0.4f; // falls: the floor follows
    v.render(out.data(), 128, noise.data(), p);
    // A falling amplifier drags the floor down with it.
    EXPECT_FLOAT_EQ(v.muteFloor, 0.4f);
    v.vcaCv = 0.415f; // not more than 0.02 above the floor
    v.render(out.data(), 128, noise.data(), p);
    // 0.415 is within 0.02 of the 0.4 floor, so the mute holds and the gate takes its third 0.92
    // step.
    EXPECT_TRUE(v.muted);
    EXPECT_NEAR(v.gate, 0.92 * 0.92 * 0.92, 1e-12);
    v.vcaCv = 0.43f;
    v.render(out.data(), 0, noise.data(), p); // frames 0 still runs the gate
    // 0.43 exceeds floor + 0.02, so the mute clears and the gate closes 90% of its gap to 1 in a
    // single call.
    EXPECT_FALSE(v.muted);
    const double g = 0.92 * 0.92 * 0.92;
    EXPECT_NEAR(v.gate, g + 0.9 * (1 - g), 1e-12);
}

TEST(VoiceState, FramesZeroUpdatesTheDisplayButRendersNothing)
{
    Voice v;
    VoiceParams p;
    makeBusy(v, p);
    const Voice before = v;
    std::vector<int32_t> out(4, 77), noise(4, 0);
    v.render(out.data(), 0, noise.data(), p);
    for (int32_t s : out)
        EXPECT_EQ(s, 77);
    // The shown cutoff is recomputed even though no frame renders.
    EXPECT_NE(v.shownCutoff, before.shownCutoff);
    EXPECT_NE(v.rng, before.rng); // the drift walk stepped
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v.osc[i].phase, before.osc[i].phase);
}

TEST(VoiceState, SmoothingReachesTheControlsWithA1Point5MsTimeConstant)
{
    Voice v = openVoice(rate96);
    v.smoothedCutoff = 0.0;
    v.cutoffCv = 1.0f;
    VoiceParams p = cleanParams();
    // 1.5 ms at 96 kHz is 144 frames.
    std::vector<int32_t> out(144), noise(144);
    v.render(out.data(), 144, noise.data(), p);
    // After one time constant, a one-pole path from 0 to 1 sits at 1 − e^−1. Matching to 1e-12
    // means the per-frame coefficient is exact.
    EXPECT_NEAR(v.smoothedCutoff, 1 - std::exp(-1.0), 1e-12);
}

// ---------------------------------------------------------------------------------------------

TEST(VoiceRate, UnusableRatesRenderNothingAndChangeNothing)
{
    for (const double bad : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    {
        Voice v;
        VoiceParams p;
        makeBusy(v, p);
        v.rate = bad;
        Voice before = v;
        // out holds 5 and noise holds 1000, so any frame written or any noise added would show.
        std::vector<int32_t> out(128, 5), noise(128, 1000);
        v.render(out.data(), 128, noise.data(), p);
        for (int32_t s : out)
            ASSERT_EQ(s, 5) << "rate " << bad;
        // No smoothing step, oscillator step or random draw happens either.
        EXPECT_EQ(v.smoothedCutoff, before.smoothedCutoff);
        EXPECT_EQ(v.osc[0].phase, before.osc[0].phase);
        EXPECT_EQ(v.rng, before.rng);
    }
}

TEST(VoiceRate, TinyAndHugeRatesStayBounded)
{
    for (const double r : {1e-6, 1.0, 20.0, 1e12})
    {
        Voice v;
        VoiceParams p;
        makeBusy(v, p);
        v.rate = r;
        const auto out = render(v, p, 4096, 128, whiteNoise(4096));
        for (int32_t s : out)
            ASSERT_LT(std::abs(int64_t(s)), int64_t(1) << 28) << "rate " << r;
        // shownCutoff stays under 0.43 × rate or the 10 Hz floor, whichever is higher; at rate 1
        // the floor wins.
        EXPECT_LE(v.shownCutoff, std::max(0.43 * r, 10.0) + 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Ladder, FullResonanceSelfOscillatesNearTheCutoffAndStaysBounded)
{
    Voice v = openVoice(rate96);
    v.cutoffCv = v.smoothedCutoff = float(980.0 / 21000.0); // 1000 Hz
    v.resonanceCv = 1.0f;
    v.smoothedResonance = 1.0;
    v.noiseCv = 1.0f;
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.0f;
    std::vector<int32_t> kick(96000, 0);
    // A single impulse of 2^22 on the noise input is the filter's only excitation.
    kick[10] = 1 << 22;
    const auto out = render(v, p, 96000, 128, kick);
    const auto tail = toDouble(out, 48000);
    double peak = 0;
    for (double s : tail)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.1);  // still ringing after half a second
    EXPECT_LT(peak, 8.0);
    const Analyzer an(tail, rate96);
    // The strongest peak between 800 and 1200 Hz must lie within 5% of 1000 Hz.
    EXPECT_NEAR(an.peak(800, 1200) / 1000.0, 1.0, 0.05);
}

TEST(TanhTable, EntriesAndLookup)
{
    const int32_t* t = tanhTable();
    EXPECT_EQ(t, tanhTable()); // one table for the process
    // 128 entries per unit of input: t[2048] is tanh(0), t[2048+128] is tanh(1) in Q24, and t[0]
    // stands for −16, whose tanh rounds to −2^24.
    EXPECT_EQ(t[2048], 0);
    EXPECT_EQ(t[0], -16777216);
    EXPECT_EQ(t[4097], 16777216);
    EXPECT_EQ(t[2048 + 128], std::lround(16777216.0 * std::tanh(1.0)));
    struct Case
    {
        int64_t x;
        int32_t want;
    };
    const Case cases[] = {
        {0, 0},
        {int64_t(1) << 24, t[2048 + 128]},          // exactly on a grid point
        {-(int64_t(1) << 28), t[0]},                // -16
        {int64_t(1) << 28, t[4096]},                // +16: beyond the last interval
        {int64_t(1) << 40, t[4096]},
        {-(int64_t(1) << 40), t[0]},
        {(int64_t(1) << 16), (t[2048] + t[2049]) / 2}, // half way between two entries
    };
    for (const auto& c : cases)
        EXPECT_EQ(tanhLookup(t, c.x), c.want) << "x = " << c.x;
    // Sweeps ±2^28 (±16) in steps of 1234567 and compares the interpolated value with std::tanh to
    // within 2e-5 of full scale.
    for (int64_t x = -(int64_t(1) << 28); x <= (int64_t(1) << 28); x += 1234567)
        EXPECT_NEAR(tanhLookup(t, x) / fullScale, std::tanh(x / fullScale), 2e-5) << "x = " << x;
}
