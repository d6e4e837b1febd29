// Signal tests on rendered voice audio: pitch, wave shapes, coupling capacitor, filter, HPF
// switch, aliasing, unison detune and the extra oscillator.

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using namespace voicetest;

namespace
{
constexpr double rate96 = 96000.0;

/** DCO 1 (or 2) playing a given count with the wave shaper at the given rates; DCO 2 off. */
Voice dcoVoice(double rate, int dco, double hz, double high, double rise, double fall)
{
    Voice v = openVoice(rate);
    if (dco == 1)
    {
        v.dco1Set = true;
        v.dco1Hz = hz;
        v.duty1 = high;
        v.rise1 = rise;
        v.fall1 = fall;
    }
    else
    {
        v.dco2Set = true;
        v.dco2Hz = hz;
        v.pulseWidth2 = high;
        v.rise2 = rise;
        v.fall2 = fall;
    }
    return v;
}

/** Quiet DCO level keeps the ladder's saturation out of spectral measurements. */
VoiceParams quietDcoParams()
{
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.1f;
    return p;
}

constexpr double steep = 1e12; // swings per second: the shaper passes the square through
} // namespace

// ---------------------------------------------------------------------------------------------

struct PitchCase
{
    const char* name;
    int dco;
    int count;
    double factor; // DCO 2 of a single copy runs at 0.9995
};

class DcoPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P(DcoPitch, RendersTwoMillionOverTheCountWithinOneCent)
{
    const auto& c = GetParam();
    const double expected = 2000000.0 / c.count * c.factor;
    Voice v = dcoVoice(rate96, c.dco, 2000000.0 / c.count, 0.5, steep, steep);
    const auto out = render(v, quietDcoParams(), 19200 + 131072);
    const Analyzer an(toDouble(out, 19200), rate96);
    const double f = an.peak(expected * 0.985, expected * 1.015);
    EXPECT_LT(std::abs(cents(f, expected)), 1.0) << "measured " << f << " Hz, expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(Counts, DcoPitch,
                         ::testing::Values(PitchCase {"dco1_440Hz", 1, 4545, 1.0},
                                           PitchCase {"dco1_65Hz", 1, 30578, 1.0},
                                           PitchCase {"dco1_2kHz", 1, 1000, 1.0},
                                           PitchCase {"dco1_8kHz", 1, 250, 1.0},
                                           PitchCase {"dco2_440Hz_runs_at_0_9995", 2, 4545, 0.9995},
                                           PitchCase {"dco2_262Hz_runs_at_0_9995", 2, 7644, 0.9995}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct ShapeCase
{
    const char* name;
    double high;                      // DCO high fraction
    double riseMul, fallMul;          // shaper rates as multiples of the frequency
    std::array<double, 7> harmonics;  // expected amplitude of harmonics 2..8 relative to the fundamental
    int direction;                    // +1 mostly rising samples, -1 mostly falling, 0 symmetric, 2 not checked
};

namespace
{
/** Harmonics 2..8 of a triangle that rises for the fraction h of the cycle and falls for the rest:
    |sin(pi n h)| / n^2, relative to the fundamental. */
std::array<double, 7> triangleHarmonics(double h)
{
    std::array<double, 7> r {};
    for (int n = 2; n <= 8; ++n)
    {
        const double v = std::abs(std::sin(pi * n * h)) / (n * n) / std::sin(pi * h);
        r[size_t(n - 2)] = v < 1e-9 ? 0.0 : v;
    }
    return r;
}

/** A shaper case that reaches each rail exactly at its phase event: rise over the high part, fall
    over the rest. */
ShapeCase triangleCase(const char* name, double h, int direction)
{
    return ShapeCase {name, h, 1.0 / h, 1.0 / (1.0 - h), triangleHarmonics(h), direction};
}
} // namespace

class ShaperSpectrum : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(ShaperSpectrum, HarmonicsMatchTheIdealWave)
{
    const auto& c = GetParam();
    const double f = 2000000.0 / 8000; // 250 Hz
    Voice v = dcoVoice(rate96, 1, f, c.high, c.riseMul * f, c.fallMul * f);
    VoiceParams p = quietDcoParams();
    p.couplingHz = 15.0f; // the silent DCO 2 sits at a rail: let its offset decay before measuring
    const auto out = render(v, p, 28800 + 65536);
    const auto x = toDouble(out, 28800);
    const Analyzer an(x, rate96);
    const double a1 = an.amplitude(f);
    ASSERT_GT(a1, 0.01);
    for (int h = 2; h <= 8; ++h)
    {
        const double rel = an.amplitude(h * f) / a1;
        const double want = c.harmonics[size_t(h - 2)];
        if (want == 0)
        {
            EXPECT_LT(dB(rel), -50.0) << "harmonic " << h;
        }
        else
        {
            EXPECT_NEAR(dB(rel), dB(want), 0.3) << "harmonic " << h;
        }
    }
    int rising = 0;
    for (size_t i = 1; i < x.size(); ++i)
        rising += x[i] > x[i - 1];
    const double risingShare = double(rising) / double(x.size() - 1);
    if (c.direction == 1)
    {
        EXPECT_NEAR(risingShare, c.high, 0.02);
    }
    else if (c.direction == -1)
    {
        EXPECT_NEAR(risingShare, c.high, 0.02);
    }
    else if (c.direction == 0)
    {
        EXPECT_NEAR(risingShare, 0.5, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShaperSpectrum,
    ::testing::Values(
        // Equal slopes, each taking half a cycle for a full swing: odd harmonics at 1/n^2.
        triangleCase("triangle", 0.5, 0),
        // Slow rise over the high part, quick fall: a rising ramp (harmonics near 1/n).
        triangleCase("rising_ramp", 0.96, 1),
        triangleCase("falling_ramp", 0.04, -1),
        // Steep slopes pass the square itself: odd harmonics at 1/n.
        ShapeCase {"square", 0.5, 1e12, 1e12, {0, 1.0 / 3, 0, 1.0 / 5, 0, 1.0 / 7, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShaperSpectrum, ShallowSlopesNoLongerReachTheRails)
{
    // Rates at a quarter of a triangle's: a smaller, rounder wave.
    const double f = 250.0;
    Voice full = dcoVoice(rate96, 1, f, 0.5, 2 * f, 2 * f);
    Voice shallow = dcoVoice(rate96, 1, f, 0.5, 0.5 * f, 0.5 * f);
    VoiceParams p = quietDcoParams();
    p.couplingHz = 15.0f;
    const auto a = toDouble(render(full, p, 38400), 19200);
    const auto b = toDouble(render(shallow, p, 38400), 19200);
    const auto peakToPeak = [](const std::vector<double>& x) {
        return *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end());
    };
    EXPECT_NEAR(peakToPeak(b) / peakToPeak(a), 0.25, 0.02);
}

// ---------------------------------------------------------------------------------------------

struct CouplingCase
{
    const char* name;
    float couplingHz;
    double effectiveHz;
};

class CouplingCapacitor : public ::testing::TestWithParam<CouplingCase>
{
};

TEST_P(CouplingCapacitor, RemovesAConstantInputWithItsTimeConstant)
{
    const auto& c = GetParam();
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.0f;
    p.hpf = 1;
    p.couplingHz = c.couplingHz;
    Voice v = openVoice(rate96);
    v.noiseCv = 1.0f;
    render(v, p, 9600); // settle with silence

    const double tau = 1.0 / (2 * pi * c.effectiveHz);
    const int total = int(12 * tau * rate96);
    std::vector<int32_t> step(size_t(total), int32_t(fullScale / 16));
    const auto y = toDouble(render(v, p, total, 128, step));
    const double peak = *std::max_element(y.begin(), y.end());
    ASSERT_GT(peak, 0.04);
    const auto at = [&](double t) { return y[size_t(t * rate96)] / peak; };
    EXPECT_NEAR(at(tau), std::exp(-1.0), 0.01);
    EXPECT_NEAR(at(3 * tau), std::exp(-3.0), 0.01);
    // The Q30 one-pole stops short of its input by up to 2^30 / coefficient LSB (the arithmetic
    // shift floors small steps away), so a small residue of the step may stay.
    const double coef = std::llround((1 - std::exp(-2 * pi * c.effectiveHz / rate96)) * 1073741824.0);
    const double deadband = 1073741824.0 / coef / (0.9 * fullScale / 16);
    EXPECT_LT(std::abs(at(11 * tau)), deadband + 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Corners, CouplingCapacitor,
                         ::testing::Values(CouplingCase {"default_15Hz_about_10ms", 15.0f, 15.0},
                                           CouplingCase {"corner_40Hz", 40.0f, 40.0},
                                           CouplingCase {"below_1Hz_acts_as_1Hz", 0.2f, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

namespace
{
/** Gain of the whole voice (noise slot in, output out) for a sine at f. */
double voiceGain(double f, double rate, float cutoff, const VoiceParams& p, int hpfPos = 1)
{
    Voice v = openVoice(rate);
    v.noiseCv = 1.0f;
    v.cutoffCv = cutoff;
    v.smoothedCutoff = cutoff;
    VoiceParams q = p;
    q.dcoLevel = 0.0f;
    q.hpf = hpfPos;
    const double amplitude = 0.02;
    const int settle = int(rate * 0.25);
    const int measure = 32768;
    const auto in = sineInput(f, rate, amplitude, settle + measure);
    const auto out = render(v, q, settle + measure, 128, in);
    const Analyzer an(toDouble(out, size_t(settle)), rate);
    return an.amplitude(f) / amplitude;
}
} // namespace

struct LadderCutoffCase
{
    const char* name;
    float cv;
    float cutOffset;
};

class LadderCutoff : public ::testing::TestWithParam<LadderCutoffCase>
{
};

TEST_P(LadderCutoff, MinusThreeDecibelPointFollowsTheCutoff)
{
    const auto& c = GetParam();
    VoiceParams p = cleanParams();
    p.cutOffset = c.cutOffset;
    const double fc = (c.cv * 21000.0 + 20.0) * std::exp2(c.cutOffset);
    const double passband = voiceGain(fc / 40, rate96, c.cv, p);
    EXPECT_NEAR(passband, 0.9 * 0.9 * 1.1, 0.01); // noise gain, drive 1, ladder output gain

    // Four equal trapezoidal one-poles: each is -3 dB at the cutoff, so the whole is -12 dB there
    // and -3 dB where each stage gives -0.75 dB (prewarped).
    EXPECT_NEAR(dB(voiceGain(fc, rate96, c.cv, p) / passband), -12.04, 0.3);
    const double expected3dB = rate96 / pi * std::atan(std::sqrt(std::pow(2.0, 0.25) - 1) * std::tan(pi * fc / rate96));
    double lo = fc / 10, hi = fc;
    for (int it = 0; it < 14; ++it)
    {
        const double mid = std::sqrt(lo * hi);
        (voiceGain(mid, rate96, c.cv, p) / passband > std::sqrt(0.5) ? lo : hi) = mid;
    }
    EXPECT_NEAR(std::sqrt(lo * hi) / expected3dB, 1.0, 0.01) << "-3 dB at " << std::sqrt(lo * hi) << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, LadderCutoff,
                         ::testing::Values(LadderCutoffCase {"cv_0_02_about_440Hz", 0.02f, 0.0f},
                                           LadderCutoffCase {"cv_0_05_about_1070Hz", 0.05f, 0.0f},
                                           LadderCutoffCase {"cv_0_2_about_4220Hz", 0.2f, 0.0f},
                                           LadderCutoffCase {"cv_0_05_plus_one_octave", 0.05f, 1.0f},
                                           LadderCutoffCase {"cv_0_2_minus_two_octaves", 0.2f, -2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

namespace
{
/** One-pole low-pass y += c (x - y) at frequency f, as a complex gain. */
std::complex<double> onePoleLow(double corner, double f, double fs)
{
    const double c = 1 - std::exp(-2 * pi * corner / fs);
    const auto z1 = std::polar(1.0, -2 * pi * f / fs);
    return c / (1.0 - (1.0 - c) * z1);
}
} // namespace

struct HpfCase
{
    const char* name;
    int position;
    double frequency;
};

class HpfSwitch : public ::testing::TestWithParam<HpfCase>
{
};

TEST_P(HpfSwitch, GainRelativeToTheFlatPosition)
{
    const auto& c = GetParam();
    const VoiceParams p = cleanParams();
    const double flat = voiceGain(c.frequency, rate96, 1.0f, p, 1);
    const double got = voiceGain(c.frequency, rate96, 1.0f, p, c.position);
    const int pos = std::clamp(c.position, 0, 3);
    double want = 1;
    if (pos == 0)
        want = std::abs(1.0 + onePoleLow(90, c.frequency, rate96));
    else if (pos >= 2)
        want = std::norm(1.0 - onePoleLow(pos == 2 ? 240 : 720, c.frequency, rate96));
    EXPECT_NEAR(dB(got / flat), dB(want), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Positions, HpfSwitch,
                         ::testing::Values(HpfCase {"boost_raises_30Hz", 0, 30}, HpfCase {"boost_leaves_2kHz", 0, 2000},
                                           HpfCase {"hpf240_cuts_100Hz", 2, 100}, HpfCase {"hpf240_at_240Hz", 2, 240},
                                           HpfCase {"hpf720_cuts_300Hz", 3, 300}, HpfCase {"hpf720_at_2kHz", 3, 2000},
                                           HpfCase {"position_9_acts_as_3", 9, 300},
                                           HpfCase {"position_minus_1_acts_as_0", -1, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

namespace
{
/** Non-harmonic power in 0..20 kHz relative to the fundamental's, in dB, for a 48 kHz signal
    with fundamental f. */
double aliasLevel(const std::vector<double>& x48, double f)
{
    const size_t n = 32768;
    const auto ps = powerSpectrum(x48, n);
    const double bin = 48000.0 / n;
    double fundamental = 0, alias = 0;
    for (size_t k = size_t(20 / bin); k < ps.size(); ++k)
    {
        const double fk = k * bin;
        if (fk > 20000)
            break;
        const double h = fk / f;
        const double nearest = std::round(h);
        const bool harmonic = nearest >= 1 && std::abs(h - nearest) * f < 6 * bin;
        if (harmonic && nearest == 1)
            fundamental += ps[k];
        else if (!harmonic)
            alias += ps[k];
    }
    return 10 * std::log10(alias / fundamental);
}

std::vector<double> renderDecimated(Voice& v, const VoiceParams& p, int os)
{
    const int settle = 4800 * os;
    const int total = settle + (32768 + 200) * os;
    return decimate(toDouble(render(v, p, total, 32 * os), size_t(settle)), os);
}

/** The same wave without any band limiting, through the same decimator. */
std::vector<double> naiveDecimated(double f, double fs, int os, bool square)
{
    std::vector<double> x;
    double phase = 0;
    const int total = (32768 + 200) * os;
    for (int i = 0; i < total; ++i)
    {
        x.push_back(square ? (phase < 0.5 ? 0.05 : -0.05) : 0.1 * (phase - 0.5));
        phase += f / fs;
        phase -= std::floor(phase);
    }
    return decimate(x, os);
}
} // namespace

struct AliasCase
{
    const char* name;
    int source;    // 0 shaper square, 1 shaper rising ramp, 2 extra-oscillator saw, 3 extra-oscillator pulse
    double limit;  // dB, measured and fixed with some margin
};

class Aliasing : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P(Aliasing, BrightWaveNear5kHzAtOversampling4StaysBelowTheLimit)
{
    const auto& c = GetParam();
    const int os = 4;
    const double fs = 48000.0 * os;
    const double f = 2000000.0 / 397; // about 5038 Hz, not a divisor of 48 kHz
    VoiceParams p = quietDcoParams();
    p.couplingHz = 15.0f;
    Voice v = openVoice(fs);
    bool square = true;
    switch (c.source)
    {
    case 0:
        v = dcoVoice(fs, 1, f, 0.5, steep, steep);
        break;
    case 1:
        v = dcoVoice(fs, 1, f, 0.96, f / 0.96, steep);
        square = false;
        break;
    default:
        v = dcoVoice(fs, 1, f, 0.5, steep, steep);
        p.dcoLevel = 0.0f;
        p.xOn = true;
        p.xDrift = 0.0f;
        (c.source == 2 ? p.xSaw : p.xPulse) = 0.1f;
        square = c.source == 3;
        break;
    }
    const double level = aliasLevel(renderDecimated(v, p, os), f);
    const double naive = aliasLevel(naiveDecimated(f, fs, os, square), f);
    std::printf("[ measure  ] %s: aliasing %.1f dB (naive wave %.1f dB)\n", c.name, level, naive);
    EXPECT_LT(level, c.limit);
    EXPECT_LT(level, naive - 10.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, Aliasing,
                         // Measured: shaper square -93 dB, shaper ramp -91 dB, extra saw -75 dB,
                         // extra pulse -78 dB (naive waves -20 to -23 dB); the shaper figures sit
                         // near the window's own floor.
                         ::testing::Values(AliasCase {"shaper_square", 0, -85.0},
                                           AliasCase {"shaper_rising_ramp", 1, -85.0},
                                           AliasCase {"extra_saw", 2, -70.0},
                                           AliasCase {"extra_pulse", 3, -72.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct UnisonCase
{
    const char* name;
    int unison;
    float detune;
    int dco;
    std::vector<double> ratios; // expected copy frequencies relative to the DCO frequency
};

class UnisonDetune : public ::testing::TestWithParam<UnisonCase>
{
};

TEST_P(UnisonDetune, CopiesRenderAtTheirDetunedFrequencies)
{
    const auto& c = GetParam();
    const double f = 1000.0;
    Voice v = dcoVoice(rate96, c.dco, f, 0.5, 2 * f, 2 * f); // triangle: few harmonics
    VoiceParams p = quietDcoParams();
    p.unison = c.unison;
    p.uniDetune = c.detune;
    const auto out = render(v, p, 9600 + 262144);
    const Analyzer an(toDouble(out, 9600), rate96);
    std::vector<double> amps;
    for (double r : c.ratios)
    {
        const double want = f * r;
        const double got = an.peak(want * std::exp2(-1.5 / 1200), want * std::exp2(1.5 / 1200));
        EXPECT_LT(std::abs(cents(got, want)), 0.2) << "copy at " << want << " Hz measured at " << got;
        amps.push_back(an.amplitude(got));
    }
    const double maxAmp = *std::max_element(amps.begin(), amps.end());
    for (double a : amps)
        EXPECT_GT(a, 0.7 * maxAmp); // every copy is there at about the same level
}

namespace
{
double c2r(double cents)
{
    return std::exp2(cents / 1200);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, UnisonDetune,
    ::testing::Values(UnisonCase {"single_dco1_at_its_frequency", 1, 30.0f, 1, {1.0}},
                      UnisonCase {"single_dco2_at_0_9995", 1, 30.0f, 2, {0.9995}},
                      UnisonCase {"two_copies_12_cents_dco1", 2, 12.0f, 1, {c2r(-6), c2r(6)}},
                      UnisonCase {"two_copies_12_cents_dco2", 2, 12.0f, 2, {c2r(-6) * 0.9995, c2r(6) * 1.0007}},
                      UnisonCase {"four_copies_30_cents", 4, 30.0f, 1, {c2r(-15), c2r(-5), c2r(5), c2r(15)}},
                      UnisonCase {"unison_9_acts_as_4", 9, 30.0f, 1, {c2r(-15), c2r(-5), c2r(5), c2r(15)}},
                      UnisonCase {"three_copies_dco2", 3, 20.0f, 2, {c2r(-10) * 0.9995, 1.0007, c2r(10) * 0.9995}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct SubCase
{
    const char* name;
    int subType;
    int divider;
    double harmonics[3]; // harmonics 2..4 of the sub relative to its fundamental
};

class ExtraSub : public ::testing::TestWithParam<SubCase>
{
};

TEST_P(ExtraSub, SubOscillatorShapeAndOctave)
{
    const auto& c = GetParam();
    const double f = 800.0;
    Voice v = dcoVoice(rate96, 1, f, 0.5, steep, steep);
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.0f;
    p.xOn = true;
    p.xDrift = 0.0f;
    p.xSub = 0.1f;
    p.xSubType = c.subType;
    const auto out = render(v, p, 9600 + 131072);
    const Analyzer an(toDouble(out, 9600), rate96);
    const double fs = f / c.divider;
    EXPECT_LT(std::abs(cents(an.peak(fs * 0.99, fs * 1.01), fs)), 0.5);
    const double a1 = an.amplitude(fs);
    ASSERT_GT(a1, 0.02);
    for (int h = 2; h <= 4; ++h)
    {
        const double rel = an.amplitude(h * fs) / a1;
        if (c.harmonics[h - 2] == 0)
        {
            EXPECT_LT(dB(rel), -50.0) << "harmonic " << h;
        }
        else
        {
            EXPECT_NEAR(dB(rel), dB(c.harmonics[h - 2]), 0.3) << "harmonic " << h;
        }
    }
}

namespace
{
// A 25 % pulse has harmonic n at |sin(pi n / 4)| / n relative to sin(pi / 4).
constexpr double r2 = 0.70710678118654752;
} // namespace

INSTANTIATE_TEST_SUITE_P(Types, ExtraSub,
                         ::testing::Values(SubCase {"sqr_minus_1", 0, 2, {0, 1.0 / 3, 0}},
                                           SubCase {"sqr_minus_2", 1, 4, {0, 1.0 / 3, 0}},
                                           SubCase {"pls_minus_1", 2, 2, {1.0 / (2 * r2), 1.0 / 3, 0}},
                                           SubCase {"pls_minus_2", 3, 4, {1.0 / (2 * r2), 1.0 / 3, 0}},
                                           SubCase {"type_7_acts_as_pls_minus_2", 7, 4, {1.0 / (2 * r2), 1.0 / 3, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtraPitchCase
{
    const char* name;
    int octave;
    float tune, fine;
    double ratio;
};

class ExtraPitch : public ::testing::TestWithParam<ExtraPitchCase>
{
};

TEST_P(ExtraPitch, FollowsTheDcoWithOctaveTuneAndFine)
{
    const auto& c = GetParam();
    const double f = 300.0;
    Voice v = dcoVoice(rate96, 1, f, 0.5, steep, steep);
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.0f;
    p.xOn = true;
    p.xDrift = 0.0f;
    p.xSaw = 0.1f;
    p.xOct = c.octave;
    p.xTune = c.tune;
    p.xFine = c.fine;
    const auto out = render(v, p, 9600 + 131072);
    const Analyzer an(toDouble(out, 9600), rate96);
    const double want = f * c.ratio;
    EXPECT_LT(std::abs(cents(an.peak(want * 0.99, want * 1.01), want)), 0.5);
    // A saw: second harmonic at half the fundamental.
    EXPECT_NEAR(dB(an.amplitude(2 * want) / an.amplitude(want)), dB(0.5), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Settings, ExtraPitch,
                         ::testing::Values(ExtraPitchCase {"unison", 0, 0, 0, 1.0},
                                           ExtraPitchCase {"two_octaves_down", -2, 0, 0, 0.25},
                                           ExtraPitchCase {"one_octave_up_plus_fifth", 1, 7, 0, 2 * 1.4983070768766815},
                                           ExtraPitchCase {"fine_minus_50_cents", 0, 0, -50, 0.9715319411536059},
                                           ExtraPitchCase {"octave_5_acts_as_2", 5, 0, 0, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtraOscillator, PulseWidthSetsTheHarmonicPattern)
{
    // At 75 % high the 4th harmonic vanishes; at 50 % every even one.
    const double f = 500.0;
    for (const float pw : {0.5f, 0.75f})
    {
        Voice v = dcoVoice(rate96, 1, f, 0.5, steep, steep);
        VoiceParams p = cleanParams();
        p.dcoLevel = 0.0f;
        p.xOn = true;
        p.xDrift = 0.0f;
        p.xPulse = 0.1f;
        p.xPW = pw;
        const auto out = render(v, p, 9600 + 65536);
        const Analyzer an(toDouble(out, 9600), rate96);
        const double a1 = an.amplitude(f);
        EXPECT_LT(dB(an.amplitude(4 * f) / a1), -50.0) << "pw " << pw;
        if (pw == 0.5f)
        {
            EXPECT_LT(dB(an.amplitude(2 * f) / a1), -50.0);
        }
        else
        {
            EXPECT_NEAR(dB(an.amplitude(2 * f) / a1), dB(1.0 / (2 * r2)), 0.3);
        }
    }
}

struct PwmCase
{
    const char* name;
    int source;
    float depth;
    double lfoCentre; // LFO phase (cycles) at the middle of the measured window
    double width;     // expected high fraction, 0.5 meaning "no even harmonics"
};

class PulseWidthModulation : public ::testing::TestWithParam<PwmCase>
{
};

TEST_P(PulseWidthModulation, SourceAndDepthSetTheWidth)
{
    const auto& c = GetParam();
    const double f = 500.0;
    Voice v = dcoVoice(rate96, 1, f, 0.5, steep, steep);
    VoiceParams p = cleanParams();
    p.dcoLevel = 0.0f;
    p.xOn = true;
    p.xDrift = 0.0f;
    p.xPulse = 0.1f;
    p.xPW = 0.5f;
    p.xPwmSrc = c.source;
    p.xPwmDepth = c.depth;
    p.xLfoRate = 1.0f;
    const int settle = 9600, window = 4096;
    const uint32_t lfoInc = uint32_t(1.0 / rate96 * 4294967296.0);
    v.xLfoPhase = uint32_t(c.lfoCentre * 4294967296.0) - uint32_t(settle + window / 2) * lfoInc;
    const auto out = render(v, p, settle + window);
    const Analyzer an(toDouble(out, size_t(settle)), rate96);
    const double ratio = an.amplitude(2 * f) / an.amplitude(f);
    if (c.width == 0.5)
    {
        EXPECT_LT(dB(ratio), -25.0);
    }
    else
    {
        const double want = std::abs(std::sin(2 * pi * c.width)) / (2 * std::abs(std::sin(pi * c.width)));
        EXPECT_NEAR(dB(ratio), dB(want), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PulseWidthModulation,
                         ::testing::Values(PwmCase {"manual_ignores_depth", 0, 1.0f, 0.5, 0.5},
                                           PwmCase {"lfo_trough_square", 1, 1.0f, 0.0, 0.5},
                                           PwmCase {"lfo_peak_95_percent", 1, 1.0f, 0.5, 0.95},
                                           PwmCase {"lfo_half_depth_peak", 1, 0.5f, 0.5, 0.725},
                                           PwmCase {"env_full_depth", 2, 1.0f, 0.0, 0.95},
                                           PwmCase {"env_half_depth", 2, 0.5f, 0.0, 0.725}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnisonLevel, CopiesInPhaseSumToRootUTimesOneCopy)
{
    // With no detune and equal start phases the copies coincide, so the 1/sqrt(u) gain leaves
    // sqrt(u) times the single copy.
    const double f = 440.0;
    const auto level = [&](int unison) {
        Voice v = dcoVoice(rate96, 1, f, 0.5, 4 * f, 4 * f);
        VoiceParams p = quietDcoParams();
        p.couplingHz = 15.0f;
        p.dcoLevel = 0.02f; // four copies in phase: stay where the ladder's tanh is linear
        p.unison = unison;
        const auto out = render(v, p, 19200 + 16384);
        return Analyzer(toDouble(out, 19200), rate96).amplitude(f);
    };
    const double one = level(1);
    EXPECT_NEAR(level(2) / one, std::sqrt(2.0), 0.005);
    EXPECT_NEAR(level(4) / one, 2.0, 0.005);
}
