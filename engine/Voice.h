#pragma once

#include "engine/EngineParams.h"

#include <cstdint>

/** One wave-shaper oscillator copy: a square or pulse driving a slope-limited integrator. */
struct OscState
{
    uint32_t phase = 0;    ///< 2^32 = one cycle; the square is high while below the threshold
    int64_t level = 0;     ///< integrator level, 0 .. 2^30
    int64_t slope = 0;     ///< slope in effect at the end of the last sample (level units per sample)
    int64_t carry = 0;     ///< band-limiting correction owed to the next output sample
    int64_t lastLevel = 0; ///< level at the end of the previous sample (the output is one sample late)
};

/** Advances one wave-shaper copy by one frame and returns the frame's output (Q24, centred on 0,
    one frame late). inc and thr are the phase increment and square threshold (2^32 = one cycle),
    rise and fall the integrator slopes in level units per frame (2^30 = a full swing). */
int64_t shaperFrame(OscState& o, uint32_t inc, uint32_t thr, int64_t rise, int64_t fall) noexcept;

/** One analog voice: two DCOs with wave shapers (and unison copies), the extra oscillator,
    noise, coupling capacitor, HPF switch, driven ladder low-pass and amplifier.
    Fields are plain data written by the engine; construction values are set by the engine. */
struct Voice
{
    OscState osc[8] {};      ///< DCO 1 copies 0..3, then DCO 2 copies 0..3
    uint32_t xPhase = 0;     ///< extra-oscillator phase
    uint32_t xLfoPhase = 0;  ///< extra-oscillator PWM LFO phase
    uint32_t xWraps = 0;     ///< wraps of xPhase, modulo 2^32
    double drift = 0.0;      ///< extra-oscillator drift, random walk around 0
    double rate = 96000.0;   ///< render rate in Hz (oversampling x sample rate)
    double dco1Hz = 0.0;
    double dco2Hz = 0.0;
    bool dco1Set = false;    ///< counter holds a complete count since its last control word
    bool dco2Set = false;
    double duty1 = 0.5;      ///< DCO 1 high fraction
    double pulseWidth2 = 0.5;///< DCO 2 high fraction
    double rise1 = 0.0;      ///< wave-shaper rates in full swings per second
    double fall1 = 0.0;
    double rise2 = 0.0;
    double fall2 = 0.0;
    float cutoffCv = 0.0f;   ///< controls 0..1
    float resonanceCv = 0.0f;
    float vcaCv = 0.0f;
    float noiseCv = 0.0f;
    double smoothedCutoff = 0.0;
    double smoothedResonance = 0.0;
    double smoothedVca = 0.0;
    double gate = 1.0;       ///< mute gate 0..1
    float velocity = 1.0f;   ///< 0..1
    bool muted = false;      ///< set by all-sound-off
    float muteFloor = 0.0f;  ///< lowest vcaCv since muting
    double shownCutoff = 1000.0;  ///< cutoff in Hz at the end of the last call
    double shownResonance = 0.0;  ///< resonance factor k at the end of the last call
    int32_t ladderState[4] {};
    int32_t ladderOut = 0;   ///< fourth-stage output (fed back)
    int32_t dcState = 0;     ///< coupling capacitor
    int32_t hpState1 = 0;    ///< HPF positions 2 and 3
    int32_t hpState2 = 0;
    int32_t lowBoostState = 0; ///< HPF position 0
    uint32_t rng = 0;        ///< the voice's random generator
    double tolerance[4] {1.0, 1.0, 1.0, 1.0}; ///< cutoff, wave-shaper slopes, resonance, amplifier

    /** Adds `frames` Q24 samples at `rate` to out[0..frames-1]; noise[i] is the shared white noise
        of frame i (Q24). frames is at most 32 x 4. Audio thread; allocates nothing. */
    void render(int32_t* out, int frames, const int32_t* noise, const VoiceParams& p) noexcept;
};
