/*
 * Renders one voice by adding Q24 samples into a caller's buffer. Each frame it sums the
 * wave-shaper oscillator copies advanced by shaperFrame, then adds the shared noise and, when
 * enabled, the extra oscillator: a saw, pulse, sub and noise, with polyBLEP edges. The sum then
 * passes a coupling high-pass, the switchable HPF or low boost, and a four-stage ladder low-pass
 * whose first two stages saturate through the tanh table, and is finally scaled by the amplifier
 * gain. Controls are smoothed once per call, and cutoff, feedback and amplifier gain ramp linearly
 * across the call through Ramp. The helpers at the top turn doubles into fixed point with guards
 * against NaN and out-of-range values.
 */
#include "engine/Voice.h"

#include "engine/TanhTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Q30 and Q24 unity, and the scales that turn a double into Q30 or into a 32-bit phase where 2^32
// is one cycle.
constexpr int64_t one30 = int64_t{1} << 30;
constexpr int64_t one24 = int64_t{1} << 24;
constexpr double two30 = 1073741824.0;
constexpr double two32 = 4294967296.0;
// Keeping the increment below half a cycle makes each cycle longer than two frames, so within one
// frame the phase passes the threshold at most once and the wrap at most once.
constexpr uint32_t maxIncrement = 1932735283u; // 0.45 of a cycle
constexpr double pi = 3.14159265358979323846;

// Out-of-range or non-finite control values must never reach an integer conversion (that is
// undefined behaviour), so every double-to-integer step below goes through these.

/** llround(v x 2^30), NaN as 0 and saturated to just under +-4.0 so 64-bit products stay in range. */
int64_t q30(double v) noexcept
{
    // 4294967295 is 2^32 - 1, so results stay within about ±4.0 in Q30, and clamping before
    // llround also turns ±infinity into the limits. Example: q30(1.5) = 1610612736 and q30(10) =
    // 4294967295.
    constexpr double limit = 4294967295.0;
    const double s = v * two30;
    // Only NaN fails s == s.
    if (!(s == s))
        return 0;
    return std::llround(std::clamp(s, -limit, limit));
}

/** trunc(v) as int64 for small fixed-point widths; NaN as 0. */
int64_t truncSmall(double v) noexcept
{
    // Clamping to ±2^32 first keeps the cast defined for huge or infinite values. Example: 0.75 x
    // 65536 gives 49152.
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -4294967296.0, 4294967296.0));
}

/** Oscillator phase increment for a frequency ratio r (cycles per sample). */
uint32_t oscIncrement(double r) noexcept
{
    // This is tested first, so +infinity and any ratio at or above 0.45 cycle per sample saturate
    // to maxIncrement.
    if (r >= 0.45)
        return maxIncrement;
    // Zero, negative and NaN ratios give 0, which shaperFrame treats as a stopped oscillator.
    if (!(r > 0.0))
        return 0;
    // A positive ratio too small to reach one phase unit still gets 1. Example: 440 Hz at 96 kHz
    // gives r ≈ 0.004583, about 19.7 million phase units per sample.
    return std::max<uint32_t>(1u, static_cast<uint32_t>(r * two32));
}

/** Square threshold from a high fraction. */
uint32_t oscThreshold(double h) noexcept
{
    // Fractions at or below 0.0005, and NaN, take the threshold for 0.0005 of a cycle, and
    // fractions at or above 0.9995 take the one for 0.9995, so the square keeps both a high and a
    // low part.
    if (!(h > 0.0005))
        return 2147483u;
    if (h >= 0.9995)
        return 4292819812u;
    return static_cast<uint32_t>(h * two32);
}

/** Wave-shaper slope in level units per sample from full swings per sample. */
int64_t shaperSlope(double x) noexcept
{
    // A full swing or more per sample crosses the whole level range in one frame.
    if (x >= 1.0)
        return one30;
    // Zero, negative and NaN give the smallest nonzero slope rather than 0, so the shaper still
    // moves.
    if (!(x > 0.0))
        return 1;
    // Example: 0.001 swings per sample gives 1073741 level units per sample.
    return std::max<int64_t>(1, static_cast<int64_t>(x * two30));
}

/** One-pole coefficient 1 - exp(-2 pi f / fs) in Q30. */
int64_t onePole(double f, double fs) noexcept
{
    // Example: 90 Hz at 96 kHz gives 1 - exp(-0.00589) ≈ 0.00587, about 6.3 million in Q30.
    return q30(1.0 - std::exp(-2.0 * pi * f / fs));
}

/** Clamp that maps NaN to the lower bound. */
double limitTo(double v, double lo, double hi) noexcept
{
    // !(v >= lo) is true for NaN as well as for values below lo.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Saturates a 64-bit intermediate to the int32 sample range.
int64_t sat32(int64_t v) noexcept
{
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

/** A Q value moving linearly from start to end over n frames: start + trunc(i (end - start) / n),
    stepped without a division per frame. */
struct Ramp
{
    // quotientStep and remainderStep hold |end - start| divided by n and the remainder of that
    // division; quotient and remainder accumulate them Bresenham style, and sign restores the
    // direction.
    int64_t start = 0;
    int64_t quotientStep = 0;
    int64_t remainderStep = 0;
    int64_t n = 1;
    int64_t sign = 1;
    int64_t quotient = 0;
    int64_t remainder = 0;

    // A frame count of zero or less is treated as one frame, so the division below stays defined.
    Ramp(int64_t from, int64_t to, int64_t frames) noexcept : start(from), n(frames > 0 ? frames : 1)
    {
        int64_t delta = to - from;
        // Working on the magnitude makes the truncation go toward zero for falling ramps as well.
        if (delta < 0)
        {
            sign = -1;
            delta = -delta;
        }
        quotientStep = delta / n;
        remainderStep = delta % n;
    }

    int64_t value() const noexcept { return start + sign * quotient; }

    // When the accumulated remainder reaches n, one is carried into the quotient. Example: 0 to 10
    // over 4 frames gives a step of 2 with remainder 2, so value() reads 0, 2, 5, 7, which matches
    // trunc(i x 10 / 4); the end value itself appears only after n advances.
    void advance() noexcept
    {
        quotient += quotientStep;
        remainder += remainderStep;
        if (remainder >= n)
        {
            remainder -= n;
            ++quotient;
        }
    }
};

/** The polyBLAMP cube term ((a^2 >> 16) a) >> 16 for a in 0..65536. */
inline int64_t blampCube(int64_t a) noexcept
{
    // Shifting after each product keeps the intermediates within 2^32. Example: a = 32768 gives
    // 8192, which is 0.5^3 in Q16.
    return (((a * a) >> 16) * a) >> 16;
}

/** polyBLEP residual of a rising unit step just after it (t in 1/65536 of a sample). */
inline int64_t blepAfter(int64_t t) noexcept
{
    // A Q16 polynomial scaled by 256 to Q24: it is -2^24 right at the step (t = 0) and 0 one
    // sample later (t = 65536).
    return (2 * t - ((t * t) >> 16) - 65536) * 256;
}

/** polyBLEP residual of a rising unit step just before it. */
inline int64_t blepBefore(int64_t t) noexcept
{
    // The mirror of blepAfter: 2^24 at the step (t = 0) and 0 when the step is still a full sample
    // ahead.
    return (((t * t) >> 16) - 2 * t + 65536) * 256;
}
} // namespace

// The walk splits the frame at phase events and rail hits, with a polyBLAMP correction at every
// slope change. Divisions happen only when an event really falls inside the frame.
int64_t shaperFrame(OscState& o, uint32_t inc, uint32_t thr, int64_t rise, int64_t fall) noexcept
{
    // bs collects the corrections that belong in this frame's output, starting with the carry owed
    // by the previous frame; the new carry is rebuilt from zero below.
    int64_t bs = o.carry;
    const int64_t previousLast = o.lastLevel;
    // A stopped oscillator keeps its level and phase, pays out the owed carry in this output, and
    // outputs the previous level.
    if (inc == 0)
    {
        o.carry = 0;
        o.lastLevel = o.level;
        return ((bs + previousLast) * 2 - one30) >> 6;
    }

    uint32_t phase = o.phase;
    int64_t level = o.level;
    int64_t prev = o.slope;
    int64_t slope = prev;
    int64_t carry = 0;
    // pos is the position inside the frame in 1/65536 of a sample and reaches 65536 at the frame's
    // end.
    int64_t pos = 0;
    const uint64_t inc64 = inc;

    // Each segment ends at the threshold, the wrap, a rail or the frame's end; the cap of ten
    // segments bounds the work per frame.
    for (int segment = 0; segment < 10; ++segment)
    {
        // The level rises while the square is high and falls while it is low.
        const bool high = phase < thr;
        slope = high ? rise : -fall;
        bool canEndOnRail = slope != 0;
        // When the level is already at the rail it is driving toward, it stays flat, so this
        // segment uses slope 0.
        if ((slope > 0 && level >= one30) || (slope < 0 && level <= 0))
        {
            slope = 0;
            canEndOnRail = false;
        }
        const int64_t rem = 65536 - pos;
        // A slope change at pos is band-limited by a polyBLAMP pair: the part weighted by the
        // remaining fraction goes into this output and the part weighted by the elapsed fraction
        // is carried into the next; 393216 is 6 x 65536.
        if (slope != prev)
        {
            const int64_t delta = slope - prev;
            bs += blampCube(rem) * delta / 393216;
            carry += blampCube(pos) * delta / 393216;
        }

        // e <= rem exactly when dist <= inc x rem, so the rounded-up division is needed only then.
        const uint64_t dist = high ? uint64_t(thr - phase) << 16 : ((uint64_t{1} << 32) - phase) << 16;
        // The distance runs to the threshold while high and to the wrap while low, shifted left by
        // 16 so that dividing by inc gives frame units. Example: inc = 2^28 and a phase distance
        // of 2^27 give dist = 2^43, so the event lies 32768 units (half a sample) ahead.
        const uint32_t eventPhase = high ? thr : 0u;
        const bool eventInFrame = dist <= inc64 * uint64_t(rem);

        if (slope == 0)
        {
            if (eventInFrame)
            {
                // Rounding up makes pos reach the event instead of stopping just short of it, so
                // once the phase is snapped the next segment starts in the new high or low state.
                pos += int64_t((dist + inc64 - 1) / inc64);
                phase = eventPhase;
            }
            else
            {
                // With no event, the phase advances by inc x rem / 65536 and the frame ends.
                phase += uint32_t((inc64 * uint64_t(rem)) >> 16);
                pos = 65536;
            }
        }
        else
        {
            // r < rem exactly when the distance to the rail is below slope x rem.
            const int64_t railDist = slope > 0 ? (one30 - level) * 65536 : level * 65536;
            // railDist is the distance to the rail scaled to frame units, so r is how far into the
            // frame the rail is reached, rounded down.
            const int64_t speed = slope > 0 ? slope : -slope;
            const bool railInFrame = railDist < speed * rem;
            const int64_t r = railInFrame ? railDist / speed : rem;
            const bool progressPossible = r != 0;
            // rem + 1 means "no event in this frame", so the min() below ignores it.
            int64_t e = rem + 1;
            if (eventInFrame)
                e = int64_t((dist + inc64 - 1) / inc64);
            // The segment stops at whichever comes first: the rail, the event or the frame's end.
            int64_t step = std::min(std::min(r, e), rem);
            if (step < 0)
                step = 0;
            phase += uint32_t((inc64 * uint64_t(step)) >> 16);
            level += (slope * step) >> 16;
            // Snapping to the event phase stops rounding from leaving the phase one unit short of
            // the threshold or the wrap.
            if (eventInFrame && e == step)
                phase = eventPhase;
            pos += step;
            // Reaching the rail inside the frame is a second slope change, this time to 0, and it
            // is corrected the same way at the new pos; the level is then pinned exactly to the
            // rail.
            if (railInFrame && step < rem && step == r && canEndOnRail)
            {
                const int64_t delta = -slope;
                bs += blampCube(65536 - pos) * delta / 393216;
                carry += blampCube(pos) * delta / 393216;
                level = slope > 0 ? one30 : 0;
                slope = 0;
            }
            // A zero-length step while the rail is still ahead nudges the phase by one unit, so
            // the next segment does not meet the same state again.
            if (step <= 0 && progressPossible)
                phase += 1;
        }

        if (pos > 65535)
            break;
        // The slope at the end of this segment is what the next segment compares against.
        prev = slope;
    }

    o.phase = phase;
    o.slope = slope;
    // Clamping absorbs rounding from the fixed-point steps and keeps the level within 0..2^30.
    level = std::clamp<int64_t>(level, 0, one30);
    o.level = level;
    o.carry = carry;
    o.lastLevel = level;
    // (2 level - 2^30) >> 6 maps 0..2^30 onto -2^24..2^24 in Q24. The output uses the previous
    // frame's level, so it runs one frame late, and the corrections in bs are aligned to that.
    return ((bs + previousLast) * 2 - one30) >> 6;
}

void Voice::render(int32_t* out, int frames, const int32_t* noise, const VoiceParams& p) noexcept
{
    // A rate that is zero, negative or not finite has no meaningful coefficients: leave the voice alone.
    const double fs = rate;
    if (!(fs > 0.0) || !std::isfinite(fs))
        return;
    // With no output buffer or no frames, n is 0; the control state below is still updated, and
    // rendering stops at the n < 1 check.
    const int n = (frames > 0 && out != nullptr) ? frames : 0;

    const double an = p.analog;
    // At analog 0 each tolerance factor is 1; at analog 1 it is the voice's full tolerance
    // constant.
    const double tc = 1.0 + (tolerance[0] - 1.0) * an;
    const double ts = 1.0 + (tolerance[1] - 1.0) * an;
    const double tr = 1.0 + (tolerance[2] - 1.0) * an;
    const double ta = 1.0 + (tolerance[3] - 1.0) * an;

    // Control smoothing, once per call.
    const double a = 1.0 - std::exp(-double(n) / (fs * 0.0015));
    // The start values are taken before the update, so the ramps start from the values the
    // previous call ended on. Example for a: 128 frames at 96 kHz move the control 1 -
    // exp(-128/144) ≈ 0.59 of the way to its target.
    const double cut0 = smoothedCutoff;
    const double res0 = smoothedResonance;
    const double vca0 = smoothedVca * gate;
    smoothedCutoff += a * (double(cutoffCv) - smoothedCutoff);
    smoothedResonance += a * (double(resonanceCv) - smoothedResonance);
    smoothedVca += a * (double(vcaCv) - smoothedVca);

    // Mute gate of all-sound-off.
    if (muted && double(vcaCv) > double(muteFloor) + 0.02)
        muted = false;
    // While muted, the floor follows the lowest vcaCv seen and the gate shrinks by 8% per call;
    // the mute lifts once vcaCv rises 0.02 above that floor.
    if (muted)
    {
        muteFloor = std::min(muteFloor, vcaCv);
        gate -= 0.08 * gate;
    }
    else
    {
        // Once unmuted, the gate closes 90% of its remaining gap to 1 on each call.
        gate += 0.9 * (1.0 - gate);
    }

    // Cutoff. The 10 Hz floor is applied before the 0.43 fs ceiling so that tan() stays below
    // its pole even at absurdly low rates.
    double cutMul = 1.0;
    // The exp2 is skipped when neither offset is set; at velocity 0.7 the velocity term is zero.
    if (p.cutOffset != 0.0f || p.velCut != 0.0f)
        cutMul = std::exp2(double(p.cutOffset) + (double(velocity) - 0.7) * double(p.velCut) * 3.0);
    // The control maps 0..1 to about 20..21020 Hz before the tolerance and the multiplier are
    // applied; NaN and anything below 10 Hz become 10 Hz.
    const auto cutoffHz = [&](double v) {
        double f = (v * 21000.0 * tc + 20.0) * cutMul;
        if (!(f >= 10.0))
            f = 10.0;
        return std::min(f, 0.43 * fs);
    };
    const auto cutoffCoef = [&](double hz) {
        // g/(1+g) with g = tan(pi f / fs) is the gain G of the ladder's trapezoidal one-pole
        // stages. Example: f = fs/4 gives g = 1 and G = 0.5, which is 2^29 in Q30.
        const double g = std::tan(pi * hz / fs);
        return q30(g / (1.0 + g));
    };
    const double cutEndHz = cutoffHz(smoothedCutoff);
    const int64_t g0 = cutoffCoef(cutoffHz(cut0));
    const int64_t g1 = cutoffCoef(cutEndHz);
    shownCutoff = cutEndHz;

    // Resonance (feedback 4k in Q24). k is kept at 0 or above: a negative k would turn the
    // feedback into a different filter.
    const auto resonanceK = [&](double v) { return limitTo(1.12 * v * tr, 0.0, 1.15); };
    const double kEnd = resonanceK(smoothedResonance);
    // Example: k = 1 gives 4 x 2^24 = 67108864; the 1.15 cap keeps 4k at 4.6 or below.
    const int64_t k0 = std::llround(4.0 * resonanceK(res0) * 16777216.0);
    const int64_t k1 = std::llround(4.0 * kEnd * 16777216.0);
    shownResonance = kEnd;

    // Amplifier.
    double vf = 1.0;
    // velVca blends from full level toward velocity^1.5. Example: velocity 0.25 with velVca 1
    // gives 0.125, while velocity 1 gives 1 for any velVca.
    if (p.velVca > 0.0f)
        vf = 1.0 - (1.0 - std::pow(std::max(0.0, double(velocity)), 1.5)) * double(p.velVca);
    const int64_t amp0 = q30(vca0 * ta * vf);
    const int64_t amp1 = q30(smoothedVca * gate * ta * vf);

    // DCO copies.
    const int u = std::clamp(p.unison, 1, 4);
    uint32_t inc[8] {};
    for (int i = 0; i < u; ++i)
    {
        double d = 1.0;
        // The copies spread evenly from -uniDetune/2 to +uniDetune/2 cents. Example: u = 3 and 20
        // cents give -10, 0 and +10 cents.
        if (u > 1)
            d = std::exp2((double(i) / double(u - 1) - 0.5) * double(p.uniDetune) / 1200.0);
        // DCO 2 copies alternate between slightly flat and slightly sharp of DCO 1.
        const double dco2Factor = (i & 1) ? 1.0007 : 0.9995;
        // A DCO whose counter is not set, or whose frequency is not positive, gets increment 0 and
        // holds still.
        inc[i] = (dco1Set && dco1Hz > 0.0) ? oscIncrement(dco1Hz * d / fs) : 0u;
        inc[4 + i] = (dco2Set && dco2Hz > 0.0) ? oscIncrement(dco2Hz * d * dco2Factor / fs) : 0u;
    }
    const uint32_t thr1 = oscThreshold(duty1);
    const uint32_t thr2 = oscThreshold(pulseWidth2);
    // Rates in full swings per second, divided by fs, become swings per sample.
    const int64_t riseQ1 = shaperSlope(rise1 * ts / fs);
    const int64_t fallQ1 = shaperSlope(fall1 * ts / fs);
    const int64_t riseQ2 = shaperSlope(rise2 * ts / fs);
    const int64_t fallQ2 = shaperSlope(fall2 * ts / fs);
    // Dividing by sqrt(u) keeps the summed copies at a similar loudness as unison grows.
    const int64_t dcoGainQ30 = q30(double(p.dcoLevel) * 0.5 * (1.0 / std::sqrt(double(u))));
    // When this is off, the DCO copies are not advanced at all and their phases stay where they
    // were.
    const bool dcoActive = p.dcoLevel > 0.0001f;

    const int64_t noiseGainQ30 = q30(double(noiseCv) * 0.9);

    // Higher drive boosts the ladder input, and the 1/sqrt(drive) output gain partly offsets it.
    const double drive = limitTo(p.vcfDrive, 0.25, 4.0);
    const int64_t driveGainQ30 = q30(0.9 * drive);
    const int64_t ladderGainQ30 = q30(1.1 / std::sqrt(drive));

    // Extra oscillator.
    double base = 0.0;
    // The extra oscillator takes its base pitch from DCO 1 when that is set, otherwise from DCO 2.
    if (dco1Set)
        base = dco1Hz;
    else if (dco2Set)
        base = dco2Hz;
    const bool xActive = p.xOn && base > 0.0;
    uint32_t xInc = 0;
    uint32_t xLfoInc = 0;
    int64_t sawGainQ30 = 0, pulseGainQ30 = 0, subGainQ30 = 0, xNoiseGainQ30 = 0;
    uint32_t divider = 2;
    uint32_t subThr = 0x80000000u;
    int pwmSrc = 0;
    int64_t pwBase = 0, pwLfoDepth = 0, pwEnv = 0;
    if (xActive)
    {
        // One LCG step per call gives s in [-1, 1); drift is a random walk pulled back toward 0 by
        // its 0.02 term and scaled by xDrift.
        rng = 1664525u * rng + 1013904223u;
        const double s = double(int32_t(rng)) / 2147483648.0;
        drift += double(p.xDrift) * (0.02 * s - 0.02 * drift);
        const int oct = std::clamp(p.xOct, -2, 2);
        // Octaves plus semitones over 12: one unit of drift counts as 0.05 semitone, of xFine as
        // 0.01 semitone and of xTune as one semitone.
        const double r = base
                         * std::exp2(double(oct) + (0.05 * drift + 0.01 * double(p.xFine) + double(p.xTune)) / 12.0)
                         / fs;
        xInc = oscIncrement(r);
        const double lfo = double(p.xLfoRate) / fs * two32;
        // NaN, zero and negative rates give 0, and large ones saturate to the largest 32-bit
        // increment.
        xLfoInc = !(lfo > 0.0) ? 0u : uint32_t(std::min(lfo, 4294967295.0));
        sawGainQ30 = q30(double(p.xSaw) * 0.5);
        pulseGainQ30 = q30(double(p.xPulse) * 0.5);
        subGainQ30 = q30(double(p.xSub) * 0.5);
        xNoiseGainQ30 = q30(double(p.xNoise) * 0.4);
        const int subType = std::clamp(p.xSubType, 0, 3);
        // Subtypes 1 and 3 divide the phase by 4, and 0 and 2 by 2; subtypes 2 and 3 stay high for
        // a quarter of the sub cycle instead of half.
        divider = (subType == 1 || subType == 3) ? 4u : 2u;
        subThr = subType < 2 ? 0x80000000u : 0x40000000u;
        pwmSrc = std::clamp(p.xPwmSrc, 0, 2);
        // Widths are in 1/65536 of a cycle; the envelope depth uses the smoothed amplifier level
        // at the end of the call for the whole call.
        pwBase = truncSmall(double(p.xPW) * 65536.0);
        pwLfoDepth = truncSmall(double(p.xPwmDepth) * 0.45 * 65536.0);
        pwEnv = truncSmall(double(p.xPwmDepth) * 0.45 * smoothedVca * 65536.0);
    }

    // Coupling capacitor and the HPF switch.
    const double couplingHz = double(p.couplingHz) > 1.0 ? double(p.couplingHz) : 1.0;
    const int64_t couplingQ30 = onePole(couplingHz, fs);
    // Position 0 adds a low boost at 90 Hz, position 1 leaves the signal unfiltered here, and
    // positions 2 and 3 run the high-pass at 240 or 720 Hz.
    const int hpf = std::clamp(p.hpf, 0, 3);
    int64_t hpfQ30 = 0;
    if (hpf == 0)
        hpfQ30 = onePole(90.0, fs);
    else if (hpf >= 2)
        hpfQ30 = onePole(hpf == 2 ? 240.0 : 720.0, fs);

    // Everything above still runs when there are no frames, so the mute gate and the drift keep
    // advancing once per call.
    if (n < 1)
        return;

    // Fetched once per call, outside the per-frame loop.
    const int32_t* tanh = tanhTable();
    Ramp cutoffQ30(g0, g1, n), feedbackQ24(k0, k1, n), ampQ30(amp0, amp1, n);

    for (int i = 0; i < n; ++i)
    {
        // Each frame reads the ramp values before advancing them, so frame 0 uses exactly the
        // start values.
        const int64_t g = cutoffQ30.value();
        const int64_t kq = feedbackQ24.value();
        const int64_t ampGain = ampQ30.value();
        cutoffQ30.advance();
        feedbackQ24.advance();
        ampQ30.advance();

        int64_t x = 0;
        if (dcoActive)
        {
            int64_t sum = 0;
            for (int c = 0; c < u; ++c)
            {
                sum += shaperFrame(osc[c], inc[c], thr1, riseQ1, fallQ1);
                sum += shaperFrame(osc[4 + c], inc[4 + c], thr2, riseQ2, fallQ2);
            }
            // A Q30 gain applied to the sum of the Q24 copies.
            x = (sum * dcoGainQ30) >> 30;
        }
        if (noise != nullptr)
            x += (noiseGainQ30 * noise[i]) >> 30;

        if (xActive)
        {
            xLfoPhase += xLfoInc;
            int64_t w = pwBase;
            if (pwmSrc == 1)
            {
                // xLfoPhase >> 15 runs over 0..131071, so tri rises from 0 to 65536 at mid-cycle
                // and falls back to 0.
                const int64_t tri = 65536 - std::abs(int64_t(xLfoPhase >> 15) - 65536);
                w += (pwLfoDepth * tri) >> 16;
            }
            else if (pwmSrc == 2)
            {
                w += pwEnv;
            }
            // Widths at or below one half use the half-cycle threshold and widths above 63568 are
            // capped, so the pulse is high for 0.5 to about 0.97 of the cycle. Example: w = 49152
            // gives 0xC0000000, three quarters of a cycle.
            const uint32_t pulseThr = w <= 32768 ? 0x80000000u : (w > 63568 ? 63569u * 65536u : uint32_t(w) * 65536u);

            const uint32_t ph = xPhase;
            const uint64_t xi = xInc;
            // Subtracting 2^31 centres the phase, and >> 7 scales it to ±2^24.
            int64_t saw = (int64_t(ph) - 2147483648LL) >> 7;
            int64_t wrapE = 0;
            // ph < xi means the wrap happened within the last increment, and ph + xi past 2^32
            // means it comes within the next; t is the fraction of a sample since or until the
            // wrap, in 1/65536.
            if (ph < xi)
                wrapE = blepAfter(int64_t((uint64_t(ph) << 16) / xi));
            else if (uint64_t(ph) + xi > 0xFFFFFFFFull)
                wrapE = blepBefore(int64_t(((uint64_t{1} << 32) - ph) << 16) / int64_t(xi));
            // The saw drops at the wrap, so its residual is subtracted; the pulse rises there, so
            // it adds the same residual.
            saw -= wrapE;

            int64_t pulse = wrapE + (ph < pulseThr ? one24 : -one24);
            // q wraps in 32 bits, so the same two tests find the falling edge at pulseThr.
            const uint32_t q = ph - pulseThr;
            if (q < xi)
                pulse -= blepAfter(int64_t((uint64_t(q) << 16) / xi));
            else if (uint64_t(q) + xi > 0xFFFFFFFFull)
                pulse -= blepBefore(int64_t((((uint64_t{1} << 32) - q) << 16) / xi));

            // The sub runs at ph / divider, continued across the last wraps of the main phase.
            const uint32_t sp = uint32_t(((uint64_t(xWraps % divider) << 32) + ph) / divider);
            // The sub's phase increment per frame.
            const uint64_t si = xi / divider;
            int64_t sub;
            // When the increment is too small to divide by, the sub is left unsmoothed.
            if (si == 0)
            {
                sub = sp < subThr ? one24 : -one24;
            }
            else
            {
                if (sp < subThr)
                {
                    sub = one24;
                    if (sp < si)
                    {
                        const int64_t t = int64_t((uint64_t(sp) << 16) / si);
                        // (2t - t^2) x 256 equals one24 plus blepAfter(t): the high level with the
                        // rising edge's residual.
                        sub = (2 * t - ((t * t) >> 16)) * 256;
                    }
                }
                else
                {
                    sub = -one24;
                    if (sp < si)
                    {
                        // Just past the rising edge while already beyond the threshold.
                        const int64_t t = int64_t((uint64_t(sp) << 16) / si);
                        // This equals -one24 plus blepAfter(t), the low level with the rising
                        // edge's residual, for thresholds already passed within the first
                        // increment.
                        sub = (2 * t - ((t * t) >> 16)) * 256 - 2 * one24;
                    }
                    else if (uint64_t(sp) + si > 0xFFFFFFFFull)
                    {
                        const int64_t t = int64_t((((uint64_t{1} << 32) - sp) << 16) / si);
                        // (t^2 - 2t) x 256 equals -one24 plus blepBefore(t): the low level with
                        // the residual of the rising edge coming at the sub's wrap.
                        sub = (((t * t) >> 16) - 2 * t) * 256;
                    }
                }
                // The falling edge at subThr gets its own residual, found by the same wrapping
                // tests on sp - subThr.
                const uint32_t sq = sp - subThr;
                if (sq < si)
                {
                    const int64_t t = int64_t((uint64_t(sq) << 16) / si);
                    sub += blepBefore(t);
                }
                else if (uint64_t(sq) + si > 0xFFFFFFFFull)
                {
                    const int64_t t = int64_t((((uint64_t{1} << 32) - sq) << 16) / si);
                    sub += blepAfter(t);
                }
            }

            // An unsigned wrap shows up as the new phase being below the old one, and xWraps
            // counts it for the sub's divider.
            xPhase += xInc;
            if (xPhase < ph)
                ++xWraps;

            rng = 1664525u * rng + 1013904223u;
            // int32 >> 7 puts the noise within ±2^24.
            const int64_t xNoise = int64_t(int32_t(rng)) >> 7;

            x += ((saw * sawGainQ30) >> 30) + ((pulse * pulseGainQ30) >> 30) + ((sub * subGainQ30) >> 30)
                 + ((xNoise * xNoiseGainQ30) >> 30);
        }

        // Saturating here keeps the filter states' int32 casts in range.
        x = sat32(x);

        // dcState low-passes x at the coupling frequency, and subtracting it leaves the
        // high-passed signal.
        dcState = int32_t(dcState + ((couplingQ30 * (x - dcState)) >> 30));
        x = sat32(x - dcState);

        if (hpf == 0)
        {
            // Adding the 90 Hz low-passed signal back boosts the lows rather than cutting them.
            lowBoostState = int32_t(lowBoostState + ((hpfQ30 * (x - lowBoostState)) >> 30));
            x = sat32(x + lowBoostState);
        }
        else if (hpf >= 2)
        {
            // Two cascaded one-pole low-passes; removing both from x leaves the high-passed
            // signal.
            hpState1 = int32_t(hpState1 + ((hpfQ30 * (x - hpState1)) >> 30));
            hpState2 = int32_t(sat32(hpState2 + ((hpfQ30 * ((x - hpState1) - hpState2)) >> 30)));
            x = sat32(x - hpState1 - hpState2);
        }

        // Driven ladder: (1 + 2k) 0.9 D x - 4k y4, saturating before the first two stages.
        const int64_t driven = (x * driveGainQ30) >> 30;
        // kq is 4k in Q24, so (kq >> 1) + one24 is 1 + 2k. Example: k = 1 gives 3 x driven - 4 x
        // ladderOut.
        const int64_t in = ((((kq >> 1) + one24) * driven) >> 24) - ((kq * ladderOut) >> 24);

        // The tanh table saturates the input and the first stage's output, and inputs of magnitude
        // 16 or more come out at ±2^24.
        int64_t stageIn = tanhLookup(tanh, in);
        // Each stage is a trapezoidal one-pole: v = G (input - state), output = state + v, new
        // state = output + v.
        int64_t v = (g * (stageIn - ladderState[0])) >> 30;
        int64_t y = ladderState[0] + v;
        ladderState[0] = int32_t(y + v);

        stageIn = tanhLookup(tanh, y);
        v = (g * (stageIn - ladderState[1])) >> 30;
        y = ladderState[1] + v;
        ladderState[1] = int32_t(y + v);

        // The last two stages are linear.
        v = (g * (y - ladderState[2])) >> 30;
        y = ladderState[2] + v;
        ladderState[2] = int32_t(y + v);

        v = (g * (y - ladderState[3])) >> 30;
        y = ladderState[3] + v;
        ladderState[3] = int32_t(y + v);
        // Fed back into the next frame's input, one frame late.
        ladderOut = int32_t(y);

        // The output gain is applied first, then the amplifier ramp, both in Q30.
        const int64_t sample = (ampGain * ((ladderGainQ30 * ladderOut) >> 30)) >> 30;
        // The voice adds into out rather than overwriting it, and the sum saturates to int32.
        out[i] = int32_t(sat32(int64_t(out[i]) + sample));
    }
}
