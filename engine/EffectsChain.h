#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/EngineParams.h"

/** A ring of Q24 samples; `writePos` is the next slot written. */
struct DelayLine
{
    std::vector<int32_t> buffer;
    int writePos = 0;
};

/** The stereo master-effects stage: input gain, saturator, two-band EQ, chorus, delay, reverb and output
   gain, in integer arithmetic on Q24 samples with Q30 coefficients.

    Life cycle: construct (states zero, lines empty), then `buildTables()` once (the engine's constructor does
    this), then `prepare(sampleRate)` whenever the rate changes (the engine's `prepare`), then `process` once
   per host block. Only `prepare` allocates. The tables are large (about 200 KB): hold the chain inside a heap
    object, not on a small stack. */
struct EffectsChain
{
    double sampleRate = 48000.0;

    DelayLine chorusLine; // mono chorus input, int(0.04 sr) + 8 slots
    DelayLine delayLineL; // int(2.1 sr) + 8 slots each
    DelayLine delayLineR;
    DelayLine preDelayLine; // reverb pre-delay, int(0.1 sr) + 8 slots

    uint32_t chorusPhase = 0;  // chorus LFO, 2^32 = one cycle
    uint32_t chorusPhase2 = 0; // mode III's 6.1 Hz LFO
    int32_t chorusWetL = 0;
    int32_t chorusWetR = 0;
    int32_t toneL = 0; // delay tone low-pass states
    int32_t toneR = 0;
    int32_t eqLowL = 0; // EQ 180 Hz low-pass states
    int32_t eqLowR = 0;
    int32_t eqHighL = 0; // EQ 3.5 kHz low-pass states
    int32_t eqHighR = 0;
    int64_t delaySmoothed = -1; // smoothed delay time in 1/65536 samples; -1 = unset (jumps to the target)

    std::array<std::vector<int32_t>, 8> combL;
    std::array<std::vector<int32_t>, 8> combR;
    std::array<std::vector<int32_t>, 4> allpassL;
    std::array<std::vector<int32_t>, 4> allpassR;
    int combPosL[8] = {};
    int combPosR[8] = {};
    int allpassPosL[4] = {};
    int allpassPosR[4] = {};
    int32_t combDampL[8] = {};
    int32_t combDampR[8] = {};

    static constexpr int sineTableSize = 1025;
    static constexpr int satTableSize = 8194; // grid x = k / 256 - 16
    static constexpr int satCurveCount = 3;   // "TAPE", "TUBE", "WQ OUT"

    int32_t sineTable[sineTableSize] = {};                 // Q16 sine over one cycle
    int32_t satCurve[satCurveCount][satTableSize] = {};    // Q24 curves
    int32_t satIntegral[satCurveCount][satTableSize] = {}; // their antiderivatives, Q24

    int32_t satPrevL = 0; // previous saturator input
    int32_t satPrevR = 0;
    int32_t warmthL = 0; // saturator warmth 110 Hz low-pass states
    int32_t warmthR = 0;
    int32_t satLowL = 0; // saturator post low-pass states
    int32_t satLowR = 0;

    /** The comb and allpass tunings at 44.1 kHz; the right side is `stereoSpread` longer. */
    static constexpr int combTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int allpassTunings[4] = {556, 441, 341, 225};
    static constexpr int stereoSpread = 23;

    /** Builds the sine table and the saturator curves and antiderivatives, and makes sure the shared tanh
        table exists. Call once, off the audio thread. */
    void buildTables();

    /** Stores the rate, resizes and zeroes every line, comb and allpass, resets their positions and the comb
        damping states, and unsets the smoothed delay time. Allocates; never call it under a running block. */
    void prepare(double sampleRate);

    /** Runs `frames` samples of both Q24 arrays through the chain in place. Allocates nothing. Before the
        first `prepare` the chorus, delay and reverb are skipped (their lines are empty). */
    void process(int32_t* left, int32_t* right, int frames, const FxParams& fx) noexcept;

    /** The delay time in seconds for these settings: free or a note value at `fx.bpm` (at least 30 BPM),
        limited to 0.01 .. 2 s. */
    static double delayTimeSeconds(const FxParams& fx) noexcept;
};
