// Machine registers into voice parameters: counts, CVs, routings, the wheel LFO, velocity onsets.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// Each test gets a fresh engine built on the idle firmware set. m0 is machine board 0 and r0 is
// its register block for voice 0, which the tests write before calling readMachineVoices and then
// read back through e.voices[0].
struct VoiceParamsFixture : ::testing::Test
{
    std::unique_ptr<WQEngine> engine = makeEngine(idleFirmware().set);
    WQEngine& e = *engine;
    MachineBoard& m0 = *e.machines[0];
    VoiceRegisters& r0 = m0.voiceRegisters[0];
};
} // namespace

TEST_F(VoiceParamsFixture, CountsBecomeFrequenciesDutyAndPulseWidth)
{
    // The expectations give each frequency as 2e6 / count, and a zero count acts as 65536 (2e6 /
    // 65536 = 30.517578125). Duty 1 is 0.5 whenever the mode bit is set. Otherwise it is 0.96 at
    // low rates, 1 - 0.00006 f at 2000 Hz (0.88), and 0.75 at 5000 Hz, where the linear form would
    // go below 0.75. Pulse width 2 follows c1 / c2 (500 / 1000 = 0.5), bounded by 0.004 and 0.999.
    struct Case
    {
        uint16_t c0, c1, c2;
        bool modeBit;
        double f1, f2, duty1, pw2;
    } cases[] = {
        {0, 0, 0, false, 30.517578125, 30.517578125, 0.96, 0.5},     // zero counts are 65536
        {4545, 0, 4545, true, 2e6 / 4545, 2e6 / 4545, 0.5, 0.004},   // c1 0: narrowest
        {4545, 9000, 4545, false, 2e6 / 4545, 2e6 / 4545, 0.96, 0.999}, // c1 > c2: widest
        {1000, 500, 1000, false, 2000.0, 2000.0, 1.0 - 0.00006 * 2000.0, 0.5},
        {400, 100, 400, false, 5000.0, 5000.0, 0.75, 0.25},          // above ~4167 Hz: 0.75
    };
    for (const Case& c : cases)
    {
        r0.count[0] = c.c0;
        r0.count[1] = c.c1;
        r0.count[2] = c.c2;
        // 0xFE clears only bit 0, so the result turns on that single latch bit and not on the
        // others.
        m0.dcoModeLatch = c.modeBit ? 0x01 : 0xFE;
        // The argument is a frame count. The wheel LFO phase advances by it, as
        // WheelLfoWavesAndRate shows.
        e.readMachineVoices(32);
        const Voice& v = e.voices[0];
        EXPECT_DOUBLE_EQ(v.dco1Hz, c.f1) << c.c0;
        EXPECT_DOUBLE_EQ(v.dco2Hz, c.f2) << c.c2;
        EXPECT_NEAR(v.duty1, c.duty1, 1e-12) << c.c0;
        EXPECT_NEAR(v.pulseWidth2, c.pw2, 1e-12) << c.c1 << "/" << c.c2;
    }
}

// The rise and fall times are cv[0..3] × 0.238. Cutoff, resonance and VCA are cv[4..6] / 65535, so
// 13107 gives 0.2. Noise comes from the board's globalCv, so r0.cv[7] = 999 has no effect.
TEST_F(VoiceParamsFixture, ControlVoltagesBecomeRatesAndLevels)
{
    const uint16_t cv[8] = {1000, 2000, 3000, 4000, 32768, 65535, 13107, 999};
    for (int k = 0; k < 8; ++k)
        r0.cv[k] = cv[k];
    // The written flags for counters 0 and 2 surface as dco1Set and dco2Set.
    r0.written[0] = true;
    r0.written[2] = false;
    m0.globalCv = 6553;
    // Only voice 5's VCA register is set, so voice 5's level can only come from its own block.
    m0.voiceRegisters[5].cv[6] = 65535;
    e.readMachineVoices(32);
    const Voice& v = e.voices[0];
    EXPECT_DOUBLE_EQ(v.rise1, 1000 * 0.238);
    EXPECT_DOUBLE_EQ(v.fall1, 2000 * 0.238);
    EXPECT_DOUBLE_EQ(v.rise2, 3000 * 0.238);
    EXPECT_DOUBLE_EQ(v.fall2, 4000 * 0.238);
    EXPECT_FLOAT_EQ(v.cutoffCv, 32768.0f / 65535.0f);
    EXPECT_FLOAT_EQ(v.resonanceCv, 1.0f);
    EXPECT_FLOAT_EQ(v.vcaCv, 0.2f);
    EXPECT_FLOAT_EQ(v.noiseCv, 6553.0f / 65535.0f);
    EXPECT_TRUE(v.dco1Set);
    EXPECT_FALSE(v.dco2Set);
    EXPECT_FLOAT_EQ(e.voices[5].vcaCv, 1.0f) << "each voice reads its own registers";
    EXPECT_FLOAT_EQ(e.voices[5].noiseCv, 6553.0f / 65535.0f) << "the global channel feeds every voice";
    EXPECT_FLOAT_EQ(e.voices[8].vcaCv, 0.0f) << "inactive machines' voices are left alone";
}

TEST_F(VoiceParamsFixture, RoutingBitsDecideWhatBendAndWheelMove)
{
    r0.count[0] = 4545;
    r0.cv[0] = 1000;
    r0.cv[4] = 32768;
    e.bendRange = 2.0f;
    e.pitchBend = 1.0f;
    e.modWheel = 1.0f;
    const double f1 = 2e6 / 4545;
    const float cut = 32768.0f / 65535.0f;

    // Square wave at phase just past 0 gives g = +1: predictable wheel LFO values.
    m0.outputLatch[2] = 0x08;
    // Pot 0 is the slowest rate, 0.15 Hz, so one frame barely moves the phase away from 0.
    m0.pots[3] = 0;

    struct Case
    {
        uint8_t routing;
        double semitones; // expected pitch offset
        double octaves;   // expected cutoff offset
    } cases[] = {
        {0x00, 0.0, 0.0},
        {0x01, 2.0, 0.0},
        {0x02, 0.0, 1.0},
        {0x04, 0.6, 0.0},
        {0x08, 0.0, 1.2},
        {0x0F, 2.6, 2.2},
    };
    for (const Case& c : cases)
    {
        m0.outputLatch[4] = c.routing;
        // The phase is reset so that every case reads the LFO at the same point.
        e.wheelLfoPhase = 0.0;
        e.readMachineVoices(1);
        const Voice& v = e.voices[0];
        // h is the pitch ratio. For example, 2.6 semitones gives 2^(2.6/12) ≈ 1.162.
        const double h = std::exp2(c.semitones / 12.0);
        EXPECT_NEAR(v.dco1Hz, f1 * h, 1e-9) << int(c.routing);
        EXPECT_NEAR(v.rise1, 1000 * 0.238 * h, 1e-9) << "shapes follow the pitch";
        // cut is just over 0.5, so every case that moves the cutoff lands on the clamp; one octave
        // already gives 1.0000153.
        EXPECT_FLOAT_EQ(v.cutoffCv, std::min(cut * float(std::exp2(c.octaves)), 1.0f)) << int(c.routing);
    }

    r0.cv[4] = 65535; // full cutoff with an upward bend stays at 1
    m0.outputLatch[4] = 0x02;
    e.readMachineVoices(1);
    EXPECT_FLOAT_EQ(e.voices[0].cutoffCv, 1.0f);
}

// The wave comes from outputLatch[2] and the rate from pot 3: 0.15 × 2^(7.4 × pot / 255) Hz. The
// phase advances by rate × frames / 48000.
TEST_F(VoiceParamsFixture, WheelLfoWavesAndRate)
{
    m0.outputLatch[4] = 0x04; // wheel to pitch
    e.modWheel = 1.0f;
    r0.count[0] = 2000;       // 1000 Hz
    m0.pots[3] = 0;           // 0.15 Hz
    // 0.15 × 3200 / 48000 = 0.01. The g values are therefore -0.98 for the rising saw and -0.96
    // for the triangle.
    const double step = 0.15 * 3200.0 / 48000.0; // phase advance of 3200 frames
    struct Case
    {
        uint8_t wave;
        double g;
    } cases[] = {
        {0x01, 2 * step - 1},           // rising saw
        {0x02, 1 - 2 * step},           // falling saw
        {0x03, 2 * step - 1},           // bit 0 wins
        {0x08, 1.0},                    // square, first half
        {0x00, 1 - 4 * std::fabs(step - 0.5)}, // triangle
        {0x04, 1 - 4 * std::fabs(step - 0.5)}, // bit 2 is no wave bit
    };
    for (const Case& c : cases)
    {
        m0.outputLatch[2] = c.wave;
        e.wheelLfoPhase = 0.0;
        e.readMachineVoices(3200);
        EXPECT_NEAR(e.wheelLfoPhase, step, 1e-12);
        // Wheel-to-pitch depth is 0.6 semitones × g. With the rising saw: 1000 × 2^(-0.588/12) ≈
        // 966.6 Hz.
        EXPECT_NEAR(e.voices[0].dco1Hz, 1000.0 * std::exp2(0.6 * c.g / 12.0), 1e-9) << int(c.wave);
    }

    // Pot 255: about 25.3 Hz. The phase wraps into 0..1.
    m0.pots[3] = 255;
    // 0.9 plus about 25.34 cycles leaves about 0.24 after wrapping.
    e.wheelLfoPhase = 0.9;
    e.readMachineVoices(48000);
    const double r = 0.15 * std::exp2(7.4);
    EXPECT_NEAR(r, 25.3, 0.05);
    EXPECT_NEAR(e.wheelLfoPhase, 0.9 + r - std::floor(0.9 + r), 1e-9);
}

// 4800 frames in one block is matched against 685 blocks of 7 and a final block of 5. At pot 200
// the rate is about 8.38 Hz, so 0.1 s leaves a phase of about 0.838.
TEST_F(VoiceParamsFixture, TheWheelLfoRunsAtTheSameRateWhateverTheBlockSize)
{
    m0.pots[3] = 200;
    // l and r are scratch output shared by both engines; the audio is never checked.
    std::vector<float> l(4800), r(4800);
    auto other = makeEngine(idleFirmware().set);
    other->machines[0]->pots[3] = 200;
    e.process(l.data(), r.data(), 4800, {}, {});
    for (int i = 0; i < 4800; i += 7)
        other->process(l.data(), r.data(), std::min(7, 4800 - i), {}, {});
    EXPECT_NEAR(e.wheelLfoPhase, other->wheelLfoPhase, 1e-9);
    const double rate = 0.15 * std::exp2(7.4 * 200 / 255.0);
    const double expected = rate * 0.1 - std::floor(rate * 0.1);
    EXPECT_NEAR(e.wheelLfoPhase, expected, 1e-9);
}

namespace
{
// The level maps onto the 16-bit VCA register, so 0.5 rounds to 32768.
void setVca(MachineBoard& m, int j, float level) { m.voiceRegisters[j].cv[6] = uint16_t(std::lround(level * 65535.0f)); }
} // namespace

// Each keyOn queues its velocity stamped with engineTime. Onsets in the same read take entries
// oldest first, in voice order. A velocity of 64 becomes 64 / 127 ≈ 0.504.
TEST_F(VoiceParamsFixture, OnsetsTakeQueuedVelocitiesOldestFirst)
{
    e.engineTime = 1.0;
    e.keyOn(60, 127);
    e.engineTime = 1.1;
    e.keyOn(62, 64);
    setVca(m0, 2, 0.5f);
    setVca(m0, 5, 0.5f);
    e.readMachineVoices(32);
    EXPECT_FLOAT_EQ(e.voiceVelocity[2], 1.0f) << "the lower voice takes the older note";
    EXPECT_FLOAT_EQ(e.voiceVelocity[5], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(e.voices[2].velocity, 1.0f);
    EXPECT_TRUE(e.velocityQueue.empty());

    // No fresh entry: the last velocity. Stale entries are dropped.
    e.keyOn(64, 32); // at 1.1
    e.keyOn(66, 90);
    e.engineTime = 1.4;
    setVca(m0, 3, 0.3f);
    e.readMachineVoices(32);
    EXPECT_FLOAT_EQ(e.voiceVelocity[3], 90.0f / 127.0f);
    EXPECT_TRUE(e.velocityQueue.empty());

    // A voice that never had an onset plays at 0.8.
    EXPECT_FLOAT_EQ(e.voices[7].velocity, 0.8f);
}

// step sets voice 0's VCA and reads one 32-frame block. The sequence passes through arming, a fall
// that re-arms, a legato rise that takes nothing, and a rise from silence that takes the note.
TEST_F(VoiceParamsFixture, OnsetDetectorArmsOnlyFromNearSilence)
{
    auto step = [&](float level) {
        setVca(m0, 0, level);
        e.readMachineVoices(32);
    };
    e.keyOn(60, 100);
    step(0.05f); // rising from 0: onset
    EXPECT_TRUE(e.onsetTaken[0]);
    EXPECT_FLOAT_EQ(e.voiceVelocity[0], 100.0f / 127.0f);
    e.keyOn(61, 20);
    step(0.6f);  // keeps rising: no new onset while taken
    EXPECT_FLOAT_EQ(e.voiceVelocity[0], 100.0f / 127.0f);
    step(0.5f);  // falls by more than 0.001: re-armed, but above 0.12
    EXPECT_FALSE(e.onsetTaken[0]);
    step(0.7f);  // a legato retrigger from above 0.12 takes nothing
    EXPECT_FALSE(e.onsetTaken[0]);
    EXPECT_FLOAT_EQ(e.voiceVelocity[0], 100.0f / 127.0f);
    // The velocity-20 entry is still waiting, because the rise to 0.7 took nothing.
    EXPECT_EQ(e.velocityQueue.size(), 1);
    step(0.0f);
    step(0.3f);  // from silence: takes the waiting note
    EXPECT_FLOAT_EQ(e.voiceVelocity[0], 20.0f / 127.0f);
}

// Pushing 70 entries into a queue that keeps 64 drops the 6 oldest, leaving times 6 to 69.
TEST(VelocityQueue, HoldsTheNewest64)
{
    VelocityQueue q;
    for (int i = 0; i < 70; ++i)
        q.pushBack({double(i), float(i)});
    EXPECT_EQ(q.size(), 64);
    EXPECT_EQ(q.front().time, 6.0);
    EXPECT_EQ(q[63].time, 69.0);
    q.popFront();
    EXPECT_EQ(q.front().time, 7.0);
}
