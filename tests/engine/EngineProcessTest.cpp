// Construction, preparation and block processing: pitch end to end, panning, decimation,
// the output stage, display values, block splits and reruns.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace enginetest;

TEST(EngineConstruction, FreshEngineHasOneBootedBoardAndDefaultDisplay)
{
    // No prepare call: these are the values straight from construction.
    auto e = std::make_unique<WQEngine>();
    EXPECT_TRUE(e->machines[0]->booted);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(e->machines[i]->booted);
    EXPECT_EQ(e->activeMachines, 1);
    EXPECT_EQ(e->oversampling, 2);
    EXPECT_FLOAT_EQ(e->displayCutoff.load(), 1000.0f);
    EXPECT_FLOAT_EQ(e->displayResonance.load(), 0.0f);
    for (auto& s : e->displayShape)
        EXPECT_FLOAT_EQ(s.load(), 0.5f);
    EXPECT_EQ(e->arpRandom, 777u);
    EXPECT_EQ(e->arpNextStep, -1);
    EXPECT_EQ(e->arpParams.arpRate, 6);
    EXPECT_FLOAT_EQ(e->lastVelocity, 0.8f);
    EXPECT_EQ(e->noiseState, 22222u);
}

TEST(EngineConstruction, VoiceConstantsDependOnlyOnTheIndex)
{
    auto a = std::make_unique<WQEngine>();
    auto b = std::make_unique<WQEngine>();
    // Voice 0 by hand: seed 17.
    uint32_t x = 17u * 2654435761u + 12345u;
    uint32_t r[12];
    for (auto& ri : r)
        ri = x = 1664525u * x + 1013904223u;
    const Voice& v0 = a->voices[0];
    // Draws are read as signed fractions in [−1, 1): draw 0 spreads a tolerance by ±6 % and draw 3
    // by ±4 %; draws 4..11 seed the eight oscillator phases, and the last draw also seeds rng and,
    // times 7 and 13, the cross-mod phases.
    EXPECT_DOUBLE_EQ(v0.tolerance[0], 1.0 + 0.06 * (double(int32_t(r[0])) / 2147483648.0));
    EXPECT_DOUBLE_EQ(v0.tolerance[3], 1.0 + 0.04 * (double(int32_t(r[3])) / 2147483648.0));
    EXPECT_EQ(v0.osc[0].phase, r[4]);
    EXPECT_EQ(v0.osc[7].phase, r[11]);
    EXPECT_EQ(v0.rng, r[11]);
    EXPECT_EQ(v0.xPhase, 7u * r[11]);
    EXPECT_EQ(v0.xLfoPhase, 13u * r[11]);
    for (int v = 0; v < 32; ++v)
    {
        for (int t = 0; t < 4; ++t)
        {
            EXPECT_EQ(a->voices[v].tolerance[t], b->voices[v].tolerance[t]);
            // The bound 0.0601 covers the widest spread, ±6 %.
            EXPECT_LT(std::fabs(a->voices[v].tolerance[t] - 1.0), 0.0601);
        }
        for (int o = 0; o < 8; ++o)
            EXPECT_EQ(a->voices[v].osc[o].phase, b->voices[v].osc[o].phase);
        EXPECT_DOUBLE_EQ(a->voices[v].rate, 96000.0);
        EXPECT_DOUBLE_EQ(a->voices[v].gate, 1.0);
    }
    EXPECT_NE(a->voices[0].tolerance[0], a->voices[1].tolerance[0]);
}

TEST(EnginePrepare, RatesLinesAndDecimationFilter)
{
    auto e = std::make_unique<WQEngine>();
    e->prepare(48000.0, 2);
    // The line lengths are compared as exact sample counts for a 48 kHz host at oversampling 2.
    EXPECT_EQ(e->effects.chorusLine.buffer.size(), 1928u);
    EXPECT_EQ(e->effects.delayLineL.buffer.size(), 100808u);
    EXPECT_EQ(e->effects.preDelayLine.buffer.size(), 4808u);
    EXPECT_DOUBLE_EQ(e->voices[31].rate, 96000.0);
    ASSERT_EQ(e->decimTaps.size(), 62u);
    EXPECT_EQ(e->decimTaps.front(), 0);
    EXPECT_EQ(e->decimTaps.back(), 0);
    const int64_t sum = std::accumulate(e->decimTaps.begin(), e->decimTaps.end(), int64_t {0});
    // Each tap is rounded on its own, so the fixed-point sum, with 2^30 as unity, may miss by up
    // to one unit per tap.
    EXPECT_NEAR(double(sum), double(int64_t {1} << 30), 62.0);
    // The history holds twice as many entries as there are taps.
    EXPECT_EQ(e->decimHistL.size(), 124u);
    for (size_t i = 0; i < 31; ++i)
        EXPECT_EQ(e->decimTaps[i], e->decimTaps[61 - i]) << "symmetric";

    e->prepare(44100.0, 2);
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ(int(e->effects.combL[size_t(j)].size()), EffectsChain::combTunings[j]);
        // At 44100 Hz the left combs match the tuning table exactly and each right comb is 23
        // samples longer.
        EXPECT_EQ(int(e->effects.combR[size_t(j)].size()), EffectsChain::combTunings[j] + 23);
    }

    struct Case
    {
        int asked, used;
        size_t taps;
    } cases[] = {{0, 1, 1}, {-3, 1, 1}, {1, 1, 1}, {3, 3, 93}, {4, 4, 124}, {7, 4, 124}};
    for (const Case& c : cases)
    {
        e->prepare(48000.0, c.asked);
        EXPECT_EQ(e->oversampling, c.used) << c.asked;
        EXPECT_EQ(e->decimTaps.size(), c.taps) << c.asked;
        EXPECT_DOUBLE_EQ(e->voices[0].rate, 48000.0 * c.used);
    }
    e->prepare(48000.0, 1);
    // The single tap at factor 1 is 2^30, unity, so samples pass unfiltered.
    EXPECT_EQ(e->decimTaps[0], int64_t {1} << 30);
}

TEST(EnginePrepare, UnusableSampleRatesNeitherHangNorDivideByZero)
{
    // Zero, negative, NaN, infinite and vanishing rates must all be replaced by a finite positive
    // rate before any period or step is derived.
    const double rates[] = {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e-300};
    for (double sr : rates)
    {
        auto e = std::make_unique<WQEngine>();
        e->prepare(sr, 2);
        EXPECT_TRUE(std::isfinite(e->sampleRate) && e->sampleRate > 0) << sr;
        std::vector<float> l(256), r(256);
        e->process(l.data(), r.data(), 256, {noteOnAt(3, 60, 100)}, {});
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << sr;
        EXPECT_TRUE(std::isfinite(e->engineTime));
        EXPECT_TRUE(std::isfinite(e->wheelLfoPhase));
    }
}

TEST(EngineOutput, SoftClipCurve)
{
    struct Case
    {
        double in, out;
    } cases[] = {{0.0, 0.0}, {0.75, 0.6875}, {-0.75, -0.6875}, {1.5, 1.0}, {2.0, 1.0}, {-3.0, -1.0}, {127.0, 1.0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WQEngine::softClip(int32_t(c.in * 16777216.0)), float(c.out)) << c.in;
    EXPECT_FLOAT_EQ(WQEngine::softClip(INT32_MAX), 1.0f);
    EXPECT_FLOAT_EQ(WQEngine::softClip(INT32_MIN), -1.0f);
}

TEST(EngineOutput, PanPositions)
{
    // The places fit 5v mod n: for n = 8 that is 0, 5, 2, 7, 4, 1, 6, 3. A place maps to −1..1 and
    // is scaled by the spread.
    const double expected[8] = {-1, 3.0 / 7, -3.0 / 7, 1, 1.0 / 7, -5.0 / 7, 5.0 / 7, -1.0 / 7};
    const int places[8] = {0, 5, 2, 7, 4, 1, 6, 3};
    for (int v = 0; v < 8; ++v)
    {
        const float pf = float(places[v]) / 7.0f * 2.0f - 1.0f;
        EXPECT_NEAR(pf, expected[v], 1e-6);
        const double p = pf;
        const auto [gL, gR] = WQEngine::panGains(v, 8, 1.0f);
        // Equal-power gains sqrt((1 ∓ p)/2), times 0.45, in fixed point with 2^30 as 1.
        EXPECT_EQ(gL, std::llround(std::sqrt((1 - p) / 2) * 0.45 * 1073741824.0)) << v;
        EXPECT_EQ(gR, std::llround(std::sqrt((1 + p) / 2) * 0.45 * 1073741824.0)) << v;
        // At spread 0 every voice sits at the centre, with both gains sqrt(0.5) × 0.45.
        const auto [cL, cR] = WQEngine::panGains(v, 8, 0.0f);
        EXPECT_EQ(cL, std::llround(std::sqrt(0.5) * 0.45 * 1073741824.0));
        EXPECT_EQ(cL, cR);
    }
    // Voice 0 fully left at spread 1: no right gain at all.
    EXPECT_EQ(WQEngine::panGains(0, 8, 1.0f).second, 0);
    EXPECT_EQ(WQEngine::panGains(3, 8, 1.0f).first, 0);
    // 32 voices: voice 7 takes place 35 mod 32 = 3 of 32.
    const double p7 = double(float(3.0f / 31.0f * 2.0f - 1.0f) * 0.5f);
    EXPECT_EQ(WQEngine::panGains(7, 32, 0.5f).first, std::llround(std::sqrt((1 - p7) / 2) * 0.45 * 1073741824.0));
    // Out-of-range spread is held to 0..1.
    EXPECT_EQ(WQEngine::panGains(0, 8, 5.0f), WQEngine::panGains(0, 8, 1.0f));
}

namespace
{
struct RenderFixture : ::testing::Test
{
    // As in the notes tests, the idle firmware leaves registers set by hand untouched.
    std::unique_ptr<WQEngine> engine = makeEngine(idleFirmware().set);
    WQEngine& e = *engine;
    MachineBoard& m0 = *e.machines[0];
};
} // namespace

TEST_F(RenderFixture, ADcoAtAHandSetCountRendersAtItsPitch)
{
    struct Case
    {
        uint16_t count;
        int os;
    } cases[] = {{4545, 2}, {4545, 1}, {1136, 4}, {15289, 2}};
    for (const Case& c : cases)
    {
        e.prepare(48000.0, c.os);
        // Reboots give each case a fresh machine 0 before the voice registers are set by hand.
        m0.reboot(idleFirmware().set, 0, nullptr);
        setSteadyVoice(m0, 0, c.count);
        const int total = 48000;
        const Render out = render(e, total, 512, {});
        // The first 9600 frames (0.2 s) are skipped, so only the steady tone is measured.
        const double hz = zeroCrossingHz(out.left, 9600, size_t(total), 48000.0);
        // The pitch is 2 MHz over the count: 4545 gives about 440 Hz, 1136 about 1760.6 Hz and
        // 15289 about 130.8 Hz; the check allows 1 cent.
        const double expected = 2000000.0 / c.count;
        EXPECT_LT(std::fabs(1200.0 * std::log2(hz / expected)), 1.0) << c.count << " os " << c.os << ": " << hz;
        EXPECT_GT(rms(out.left, 9600, size_t(total)), 0.05);
        EXPECT_GT(rms(out.left, 9600, size_t(total)), rms(out.right, 9600, size_t(total)))
            << "voice 0 sits left of centre";
    }
}

TEST_F(RenderFixture, OnlyActiveBoardsAreRendered)
{
    // Machine 1 gets a sounding voice while activeMachines is still 1, so the first render must be
    // silent.
    setSteadyVoice(*e.machines[1], 0, 4545);
    const Render silent = render(e, 4800, 480, {});
    EXPECT_LT(rms(silent.left, 0, 4800), 1e-6);
    e.activeMachines = 2;
    const Render sounding = render(e, 4800, 480, {});
    // Measured from frame 2400, after the voice has settled.
    EXPECT_GT(rms(sounding.left, 2400, 4800), 0.05);
}

TEST_F(RenderFixture, DisplayShowsTheLoudestVoiceAndKeepsItInSilence)
{
    // Voice 2's amplifier CV is 0xFFFF from setSteadyVoice, against 20000 for voice 4, so voice 2
    // is the loudest and is shown.
    setSteadyVoice(m0, 2, 4000);
    m0.voiceRegisters[2].count[1] = 1000;
    m0.voiceRegisters[2].count[2] = 4000;
    m0.voiceRegisters[2].cv[0] = 16806; // rise: 500 Hz / (16806 x 0.238) = 0.125 periods
    m0.voiceRegisters[2].cv[1] = 1;     // fall: at least 1 swing/s, capped at 2 periods
    m0.voiceRegisters[2].cv[2] = 0;
    m0.voiceRegisters[2].cv[3] = 4201;  // 500 / (4201 x 0.238) ~ 0.5
    m0.dcoModeLatch = 0xFB;             // voice 2's mode bit clear
    setSteadyVoice(m0, 4, 3000);
    m0.voiceRegisters[4].cv[6] = 20000;
    render(e, 4800, 480, {});
    EXPECT_EQ(e.displayVoice, 2);
    EXPECT_FLOAT_EQ(e.displayShape[0].load(), 0.95f);
    EXPECT_FLOAT_EQ(e.displayShape[1].load(), 0.25f);
    EXPECT_NEAR(e.displayShape[2].load(), 500.0 / (16806 * 0.238), 1e-6);
    EXPECT_FLOAT_EQ(e.displayShape[4].load(), 2.0f);
    EXPECT_FLOAT_EQ(e.displayShape[3].load(), 2.0f) << "a CV of 0 counts as one swing per second";
    EXPECT_NEAR(e.displayShape[5].load(), 500.0 / (4201 * 0.238), 1e-6);
    EXPECT_FLOAT_EQ(e.displayCutoff.load(), float(e.voices[2].shownCutoff));
    EXPECT_GT(e.displayCutoff.load(), 10000.0f);

    // With both amplifiers at 0 nothing passes the threshold, so the display keeps voice 2 and
    // keeps reading its registers.
    m0.voiceRegisters[2].cv[6] = 0;
    m0.voiceRegisters[4].cv[6] = 0;
    render(e, 48000, 480, {});
    EXPECT_EQ(e.displayVoice, 2) << "below 0.0005 the shown voice stays";
    m0.voiceRegisters[2].count[1] = 2000;
    // One block is enough to read the changed count: 2000 against 4000 gives 0.5.
    render(e, 480, 480, {});
    EXPECT_FLOAT_EQ(e.displayShape[1].load(), 0.5f) << "with its current values";
}

TEST_F(RenderFixture, ZeroSampleBlockStillPublishes)
{
    e.scopeWritePos = 17;
    // A zero-frame block with null buffers writes nothing and leaves the scope position at 17.
    e.process(nullptr, nullptr, 0, {}, {});
    EXPECT_EQ(e.scopeWritePos.load(), 17);
    std::vector<float> l(5000), r(5000);
    e.process(l.data(), r.data(), 5000, {}, {});
    // The position wraps in a 4096-entry ring: 5017 mod 4096 = 921.
    EXPECT_EQ(e.scopeWritePos.load(), (17 + 5000) % 4096);
}

TEST_F(RenderFixture, NoSampleLeavesTheUnitRange)
{
    // Every voice loud and bright at once, all effects on at high drive and gain.
    e.fxParams.outDrive = 1.0f;
    e.fxParams.outGain = 3.0f;
    e.fxParams.dlyOn = e.fxParams.revOn = 1;
    e.fxParams.chorus = 3;
    e.activeMachines = 4;
    for (int m = 1; m < 4; ++m)
        e.machines[m]->reboot(idleFirmware().set, 0, nullptr);
    for (int m = 0; m < 4; ++m)
        for (int j = 0; j < 8; ++j)
            setSteadyVoice(*e.machines[m], j, uint16_t(300 + 37 * (8 * m + j)));
    const Render out = render(e, 9600, 512, {});
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        // Even at the highest drive and gain, every output sample stays within ±1.
        ASSERT_LE(std::fabs(out.left[i]), 1.0f);
        ASSERT_LE(std::fabs(out.right[i]), 1.0f);
    }
    EXPECT_GT(rms(out.left, 4800, 9600), 0.1);
}

namespace
{
// A played phrase: the gate firmware opens voice 0 while any key is down.
std::vector<MidiEvent> phrase()
{
    // The off for 64 at 15000 comes while the pedal, pressed at 14000, is down, so the note lasts
    // until the pedal rises at 20007; no position is a multiple of 32.
    return {noteOnAt(1000, 60, 100),   noteOffAt(7013, 60),        noteOnAt(12345, 64, 40),
            controllerAt(14000, 64, 127), noteOffAt(15000, 64),    controllerAt(20007, 64, 0),
            noteOnAt(26111, 67, 127),  noteOffAt(30000, 67)};
}

// Delay, reverb and chorus carry state from block to block, so block splits are tested through
// them too.
std::unique_ptr<WQEngine> gateEngine(const TestFirmware& fw, bool effectsOn = true)
{
    auto e = makeEngine(fw.set);
    if (effectsOn)
    {
        e->fxParams.dlyOn = 1; // effects that carry state across blocks
        e->fxParams.revOn = 1;
        e->fxParams.chorus = 1;
    }
    return e;
}

// First sample at or after `from` whose magnitude exceeds `threshold`.
int onsetAfter(const std::vector<float>& x, int from, float threshold)
{
    // Returns −1 when no sample passes the threshold.
    for (size_t i = size_t(from); i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return int(i);
    return -1;
}
} // namespace

TEST(EngineBlockSplit, BlocksOf32And512And4096RenderIdenticalAudio)
{
    // The engine splits every block into 32-frame sub-blocks, and 32, 512 and 4096 are all
    // multiples of 32, so sub-block starts, and the frames where events apply, fall at the same
    // absolute frames; the output must match bit for bit.
    const TestFirmware fw = makeGateFirmware(4545);
    const int total = 36000;
    Render reference;
    for (int block : {32, 512, 4096})
    {
        auto e = gateEngine(fw);
        const Render out = render(*e, total, block, phrase());
        if (block == 32)
        {
            reference = out;
            EXPECT_GT(rms(out.left, 2000, 7000), 0.05) << "the phrase sounds";
            continue;
        }
        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ(out.left[size_t(i)], reference.left[size_t(i)]) << "block " << block << " frame " << i;
            ASSERT_EQ(out.right[size_t(i)], reference.right[size_t(i)]) << "block " << block << " frame " << i;
        }
    }
}

TEST(EngineBlockSplit, OddBlocksKeepOnsetsAndLevels)
{
    // Onsets move by at most one sub-block (32 frames) plus one firmware scan (~150 cycles,
    // under 4 frames at 48 kHz); levels stay within 0.5 dB. Measured: onsets within 34 frames,
    // levels within 1e-7 dB.
    const TestFirmware fw = makeGateFirmware(4545);
    const int total = 36000;
    // Effects are off so that no delay or reverb tail enters the onset search or the level
    // windows.
    auto refEngine = gateEngine(fw, false);
    const Render ref = render(*refEngine, total, 32, phrase());
    const int starts[] = {1000, 12345, 26111};
    const int ends[] = {7013, 20007, 30000};
    for (int block : {1, 31, 33, 100})
    {
        auto e = gateEngine(fw, false);
        const Render out = render(*e, total, block, phrase());
        for (int k = 0; k < 3; ++k)
        {
            // The search starts 40 frames before each note-on, with a 0.02 threshold.
            const int a = onsetAfter(ref.left, starts[k] - 40, 0.02f);
            const int b = onsetAfter(out.left, starts[k] - 40, 0.02f);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            // Allows 36 frames, a little above the 34 measured.
            EXPECT_LE(std::abs(a - b), 36) << "block " << block << " note " << k;
            // The level window starts 1200 frames after the note-on and ends 200 before the
            // release, so attack and release are left out.
            const size_t from = size_t(starts[k] + 1200), to = size_t(ends[k] - 200);
            const double db = 20.0 * std::log10(rms(out.left, from, to) / rms(ref.left, from, to));
            EXPECT_LT(std::fabs(db), 0.5) << "block " << block << " note " << k;
        }
    }
}

TEST(EngineDeterminism, RerunsAreBitIdentical)
{
    // Two fresh engines with identical settings, noise and unison included, must produce identical
    // samples; any state taken from the clock or from memory addresses would break this.
    const TestFirmware fw = makeGateFirmware(3000);
    Render first;
    for (int run = 0; run < 2; ++run)
    {
        auto e = gateEngine(fw);
        e->voiceParams.xOn = true;
        e->voiceParams.xSaw = 0.5f;
        e->voiceParams.xNoise = 0.2f;
        e->voiceParams.unison = 3;
        e->voiceParams.uniDetune = 20.0f;
        e->fxParams.satMode = 1;
        e->fxParams.outDrive = 0.6f;
        e->machines[0]->globalCv = 3000;
        const Render out = render(*e, 24000, 480, phrase());
        if (run == 0)
        {
            first = out;
            continue;
        }
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_EQ(out.left[i], first.left[i]) << "frame " << i;
            ASSERT_EQ(out.right[i], first.right[i]) << "frame " << i;
        }
    }
}

namespace
{
bool firmwareIsPlaceholder()
{
    const FirmwareSet& set = embeddedFirmwareSet(1);
    // Counts as the placeholder when the first image has no bytes or its first 64 bytes are all
    // 0xFF, the same fill TestFirmware uses for blank images.
    if (!set.images[0].bytes)
        return true;
    for (size_t i = 0; i < 64; ++i)
        if (set.images[0].bytes[i] != 0xFF)
            return false;
    return true;
}
} // namespace

TEST(EngineWithFirmware, AHeldKeyOnBoardZeroPlaysItsPitch)
{
    if (firmwareIsPlaceholder())
        GTEST_SKIP() << "the embedded firmware is still the blank placeholder";
    auto e = std::make_unique<WQEngine>();
    e->prepare(48000.0, 2);
    // Note 69, concert A, is held from the first frame under the real firmware.
    const Render out = render(*e, 24000, 512, {noteOnAt(0, 69, 100)});
    int loudest = 0;
    // Voices 0..7 are the ones machine 0 drives; the one with the highest amplifier level is
    // checked.
    for (int v = 1; v < 8; ++v)
        if (e->voices[v].vcaCv > e->voices[loudest].vcaCv)
            loudest = v;
    const Voice& v = e->voices[loudest];
    ASSERT_GT(v.vcaCv, 0.05f) << "no voice opened its amplifier";
    ASSERT_TRUE(v.dco1Set);
    // The program's footage may move it by octaves; the pitch class must be A.
    double cents = std::fmod(1200.0 * std::log2(v.dco1Hz / 440.0), 1200.0);
    if (cents > 600.0)
        cents -= 1200.0;
    if (cents < -600.0)
        cents += 1200.0;
    // The pitch must be within 25 cents of some A, and the output must still sound in the second
    // half second.
    EXPECT_LT(std::fabs(cents), 25.0) << v.dco1Hz << " Hz";
    EXPECT_GT(rms(out.left, 12000, 24000), 0.01);
}
