#include "engine/EffectsChain.h"

#include "engine/TanhTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// Every stage runs over the whole block before the next one starts. Each stage reads only the previous
// stage's output for the same frame and its own state, so this gives the same samples as running the
// stages frame by frame, and keeps the per-stage switches out of the inner loops.

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double ln2 = 0.693147180559945309417232121458;
constexpr double tanh028 = 0.27290508056313273; // tanh(0.28), the "TUBE" bias
constexpr int64_t q30One = int64_t{1} << 30;

int64_t q30(double x) noexcept
{
    return std::llround(x * 1073741824.0);
}

int32_t limit(int64_t v) noexcept
{
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

/** One-pole low-pass coefficient for corner `hz`, Q30. */
int64_t onePole(double hz, double sr) noexcept
{
    return q30(1.0 - std::exp(-twoPi * hz / sr));
}

int64_t mul30(int64_t a, int64_t b) noexcept
{
    return (a * b) >> 30;
}

/** Interpolated lookup on the saturator grid (x = k/256 - 16, Q24 in); clamps at the table's ends. */
int32_t satLookup(const int32_t* table, int64_t xQ24) noexcept
{
    const int64_t u = xQ24 + (int64_t{1} << 28);
    if (u <= 0) return table[0];
    if (u > (int64_t{1} << 29) - 1) return table[8192];
    const int64_t k = u >> 16;
    const int64_t a = table[k];
    const int64_t b = table[k + 1];
    return static_cast<int32_t>(a + ((u & 0xFFFF) * (b - a)) / 65536);
}

/** The antiderivative at x in Q48: the exact integral of the interpolated curve, anchored on the integral
    table at every grid point. Interpolating the integral table linearly instead would make its difference
    quotient constant across each 1/256 cell, so every signal moving by more than the threshold per sample
    would come out as a staircase of 1/256 steps (a quiet 100 Hz sine kept only 16 dB of signal to noise).
    Beyond the table it continues along the curve's end value (every curve is flat out there), so two samples
    that both lie beyond the table still give the saturated level rather than a zero difference. */
int64_t satIntegralQ48(const int32_t* integral, const int32_t* curve, int64_t xQ24) noexcept
{
    const int64_t u = xQ24 + (int64_t{1} << 28);
    if (u <= 0) return (int64_t{integral[0]} << 24) + int64_t{curve[0]} * u;
    if (u > (int64_t{1} << 29) - 1)
        return (int64_t{integral[8192]} << 24) + int64_t{curve[8192]} * (u - (int64_t{1} << 29));
    const int64_t k = u >> 16;
    const int64_t frac = u & 0xFFFF;
    const int64_t i0 = integral[k];
    const int64_t i1 = integral[k + 1];
    const int64_t df = int64_t{curve[k + 1]} - curve[k];
    // chord of the cell, less the bow of a curve that rises linearly across it: (h/2) t (1 - t) df, h = 1/256
    return (i0 << 24) + ((frac * (i1 - i0)) << 8) - ((frac * (65536 - frac) * df) >> 17);
}

struct SatCoeffs
{
    const int32_t* curve;
    const int32_t* integral;
    int64_t drive;   // O
    int64_t makeup;  // a
    int64_t warmLp;  // P
    int64_t postLp;  // Q
    int64_t warmAmt; // S
    int64_t blend;   // U
    int64_t mix;     // V
};

void saturate(int32_t* buf, int n, const SatCoeffs& c, int32_t& warmthState, int32_t& prevState,
              int32_t& lowState) noexcept
{
    int64_t warmth = warmthState;
    int64_t prev = prevState;
    int64_t low = lowState;
    for (int i = 0; i < n; ++i)
    {
        const int64_t x = buf[i];
        warmth += mul30(c.warmLp, x - warmth);
        const int64_t pre = x + mul30(c.warmAmt, warmth);
        // pre can exceed 32 bits and the drive gain reaches 8.0: the product needs more than 64.
        const int64_t w = limit(static_cast<int64_t>((static_cast<__int128>(pre) * c.drive) >> 30));
        const int64_t d = w - prev;
        int64_t s;
        if (d > 63 || d < -63)
            s = limit((satIntegralQ48(c.integral, c.curve, w) - satIntegralQ48(c.integral, c.curve, prev)) /
                      d);
        else
            s = satLookup(c.curve, (w + prev) >> 1);
        prev = w;
        s = mul30(c.makeup, s);
        low += mul30(c.postLp, s - low);
        const int64_t wet = s + mul30(c.blend, low - s);
        buf[i] = limit(x + mul30(c.mix, wet - x));
    }
    warmthState = static_cast<int32_t>(warmth);
    prevState = static_cast<int32_t>(prev);
    lowState = static_cast<int32_t>(low);
}

void equalise(int32_t* buf, int n, int64_t lowLp, int64_t highLp, int64_t lowGain, int64_t highGain,
              int32_t& lowState, int32_t& highState) noexcept
{
    int64_t lo = lowState;
    int64_t hi = highState;
    for (int i = 0; i < n; ++i)
    {
        const int64_t x = buf[i];
        lo += mul30(lowLp, x - lo);
        hi += mul30(highLp, x - hi);
        buf[i] = limit(mul30(lowGain, lo) + x + mul30(highGain, x - hi));
    }
    lowState = static_cast<int32_t>(lo);
    highState = static_cast<int32_t>(hi);
}

void applyGain(int32_t* buf, int n, int64_t gain) noexcept
{
    if (gain == q30One) return;
    for (int i = 0; i < n; ++i)
        buf[i] = limit(mul30(gain, buf[i]));
}

/** Writes v at the line's write position and advances it; returns the slot written, or -1 when the
    position wrapped (the same slot modulo the size), as the taps count back from there. */
int writeLine(DelayLine& line, int32_t v) noexcept
{
    int w0 = line.writePos;
    line.buffer[static_cast<size_t>(w0)] = v;
    if (++line.writePos >= static_cast<int>(line.buffer.size()))
    {
        line.writePos = 0;
        w0 = -1;
    }
    return w0;
}

/** Chorus tap at t (1/65536 samples) behind slot w0, interpolated toward the older sample. The tap is kept
    between one sample and the line's length so that no depth, however large, reads outside the line. */
int32_t chorusTap(const int32_t* buf, int size, int w0, int64_t t) noexcept
{
    const int64_t tMax = static_cast<int64_t>(size - 2) << 16;
    t = std::clamp<int64_t>(t, 65536, std::max<int64_t>(65536, tMax));
    int64_t k = w0 - (t >> 16);
    while (k < 0)
        k += size;
    while (k >= size)
        k -= size;
    const int64_t a = buf[k];
    const int64_t b = buf[k == 0 ? size - 1 : k - 1];
    return static_cast<int32_t>(a + (((t & 0xFFFF) * (b - a)) >> 16));
}

/** Delay read n + f/65536 samples behind the write position, interpolated toward the older sample. */
int32_t delayRead(const DelayLine& line, int64_t n, int64_t f) noexcept
{
    const int size = static_cast<int>(line.buffer.size());
    int64_t k = line.writePos - n - 1;
    while (k < 0)
        k += size;
    const int32_t* buf = line.buffer.data();
    const int64_t a = buf[k];
    const int64_t b = buf[k == 0 ? size - 1 : k - 1];
    return static_cast<int32_t>(a + ((f * (b - a)) >> 16));
}

int32_t sineQ16(const int32_t* table, uint32_t p) noexcept
{
    const uint32_t i = p >> 22;
    const int64_t a = table[i];
    const int64_t b = table[i + 1];
    return static_cast<int32_t>(a + ((static_cast<int64_t>((p >> 6) & 0xFFFF) * (b - a)) >> 16));
}

/** The comb bank of one side for one input: returns the limited sum of the comb outputs. */
int32_t combBank(std::array<std::vector<int32_t>, 8>& combs, int* pos, int32_t* damp, int64_t u,
                 int64_t feedback, int64_t dampQ30) noexcept
{
    int64_t sum = 0;
    for (int j = 0; j < 8; ++j)
    {
        int32_t* c = combs[static_cast<size_t>(j)].data();
        const int size = static_cast<int>(combs[static_cast<size_t>(j)].size());
        const int64_t o = c[pos[j]];
        const int64_t d = (dampQ30 * damp[j] + o * (q30One - dampQ30)) >> 30;
        damp[j] = static_cast<int32_t>(d);
        c[pos[j]] = limit(u + mul30(feedback, d));
        if (++pos[j] >= size) pos[j] = 0;
        sum += o;
    }
    return limit(sum);
}

int32_t allpassChain(std::array<std::vector<int32_t>, 4>& aps, int* pos, int32_t in) noexcept
{
    int64_t x = in;
    for (int j = 0; j < 4; ++j)
    {
        int32_t* a = aps[static_cast<size_t>(j)].data();
        const int size = static_cast<int>(aps[static_cast<size_t>(j)].size());
        const int64_t b = a[pos[j]];
        a[pos[j]] = limit(x + (b >> 1));
        x = limit(b - x);
        if (++pos[j] >= size) pos[j] = 0;
    }
    return static_cast<int32_t>(x);
}

bool linesReady(const EffectsChain& fx) noexcept
{
    return !fx.chorusLine.buffer.empty() && !fx.delayLineL.buffer.empty() && !fx.delayLineR.buffer.empty() &&
           !fx.preDelayLine.buffer.empty() && !fx.combL[0].empty();
}
} // namespace

void EffectsChain::buildTables()
{
    for (int i = 0; i < sineTableSize; ++i)
        sineTable[i] = static_cast<int32_t>(std::lround(65536.0 * std::sin(twoPi * i / 1024.0)));

    constexpr double q24 = 16777216.0;
    for (int k = 0; k < satTableSize; ++k)
    {
        const double x = k / 256.0 - 16.0;
        const double ax = std::fabs(x);

        satCurve[0][k] = static_cast<int32_t>(std::lround(q24 * std::tanh(x)));
        satIntegral[0][k] =
            static_cast<int32_t>(std::lround(q24 * (ax + std::log1p(std::exp(-2.0 * ax)) - ln2)));

        const double u = std::fabs(x + 0.28);
        satCurve[1][k] = static_cast<int32_t>(std::lround(q24 * (std::tanh(x + 0.28) - tanh028)));
        satIntegral[1][k] =
            static_cast<int32_t>(std::lround(q24 * (u + std::log1p(std::exp(-2.0 * u)) - ln2 - x * tanh028)));

        double f;
        double F;
        if (ax <= 1.0)
        {
            f = 1.25 * (x - x * x * x / 3.0);
            F = 1.25 * (x * x / 2.0 - x * x * x * x / 12.0);
        }
        else
        {
            f = x > 0.0 ? 1.25 * 2.0 / 3.0 : -1.25 * 2.0 / 3.0;
            F = 1.25 * ((ax - 1.0) * 2.0 / 3.0 + 5.0 / 12.0);
        }
        satCurve[2][k] = static_cast<int32_t>(std::lround(q24 * f));
        satIntegral[2][k] = static_cast<int32_t>(std::lround(q24 * F));
    }

    // Built here so the first audio block does not pay for it.
    (void)tanhTable();
}

void EffectsChain::prepare(double sr)
{
    sampleRate = sr;
    auto resize = [](DelayLine& line, int slots)
    {
        line.buffer.assign(static_cast<size_t>(std::max(slots, 1)), 0);
        line.writePos = 0;
    };
    resize(chorusLine, static_cast<int>(0.04 * sr) + 8);
    resize(delayLineL, static_cast<int>(2.1 * sr) + 8);
    resize(delayLineR, static_cast<int>(2.1 * sr) + 8);
    resize(preDelayLine, static_cast<int>(0.1 * sr) + 8);

    const double scale = sr / 44100.0;
    auto length = [scale](int tuning)
    { return static_cast<size_t>(std::max(1, static_cast<int>(tuning * scale))); };
    for (int j = 0; j < 8; ++j)
    {
        combL[static_cast<size_t>(j)].assign(length(combTunings[j]), 0);
        combR[static_cast<size_t>(j)].assign(length(combTunings[j] + stereoSpread), 0);
        combPosL[j] = combPosR[j] = 0;
        combDampL[j] = combDampR[j] = 0;
    }
    for (int j = 0; j < 4; ++j)
    {
        allpassL[static_cast<size_t>(j)].assign(length(allpassTunings[j]), 0);
        allpassR[static_cast<size_t>(j)].assign(length(allpassTunings[j] + stereoSpread), 0);
        allpassPosL[j] = allpassPosR[j] = 0;
    }
    delaySmoothed = -1;
}

double EffectsChain::delayTimeSeconds(const FxParams& fx) noexcept
{
    // Note values in quarter notes, "1/32" .. "1/1".
    static constexpr double noteQuarters[14] = {0.0,       1.0 / 8.0, 1.0 / 6.0, 1.0 / 4.0, 1.0 / 3.0,
                                                3.0 / 8.0, 1.0 / 2.0, 2.0 / 3.0, 3.0 / 4.0, 1.0,
                                                4.0 / 3.0, 3.0 / 2.0, 2.0,       4.0};
    double t;
    if (fx.dlySync < 1)
    {
        t = static_cast<double>(fx.dlyTime) * 0.001;
    }
    else
    {
        const int j = std::min(fx.dlySync, 13);
        const double bpm = fx.bpm > 30.0 ? fx.bpm : 30.0; // also catches NaN
        t = 60.0 * noteQuarters[j] / bpm;
    }
    if (!(t > 0.01)) t = 0.01;
    if (t > 2.0) t = 2.0;
    return t;
}

void EffectsChain::process(int32_t* left, int32_t* right, int frames, const FxParams& fx) noexcept
{
    const double sr = sampleRate;

    // The smoothed delay time starts at its target after construction and prepare, whether or not the
    // delay is on, so the first echo comes at the right time instead of gliding in.
    const int64_t delayTarget = static_cast<int64_t>(delayTimeSeconds(fx) * sr * 65536.0);
    if (delaySmoothed < 0) delaySmoothed = delayTarget;

    if (frames <= 0) return;
    const int n = frames;
    const bool ready = linesReady(*this);

    // 1. Input gain.
    const int64_t inGain = q30(std::pow(10.0, static_cast<double>(fx.patchLevel) / 20.0));
    applyGain(left, n, inGain);
    applyGain(right, n, inGain);

    // 2. Saturator.
    if (fx.satMode > 0)
    {
        const double drive = std::clamp(static_cast<double>(fx.outDrive), 0.0, 1.0);
        const double nd = std::pow(drive, 1.4);
        const int curve = fx.satMode == 1 ? 0 : fx.satMode == 2 ? 1 : 2;
        const double warmth = static_cast<double>(fx.satWarmth);
        const SatCoeffs c{satCurve[curve],
                          satIntegral[curve],
                          q30(7.0 * nd + 1.0),
                          q30(1.0 / std::pow(7.0 * nd + 1.0, 0.72)),
                          onePole(110.0, sr),
                          onePole(fx.satMode == 1 ? 9000.0 : 15000.0, sr),
                          q30(1.2 * warmth),
                          q30(0.25 + 0.75 * warmth),
                          q30(static_cast<double>(fx.satMix))};
        saturate(left, n, c, warmthL, satPrevL, satLowL);
        saturate(right, n, c, warmthR, satPrevR, satLowR);
    }

    // 3. EQ: low shelf below 180 Hz, high shelf above 3.5 kHz.
    {
        const int64_t lowLp = onePole(180.0, sr);
        const int64_t highLp = onePole(3500.0, sr);
        const int64_t lowGain = q30(std::pow(10.0, static_cast<double>(fx.eqLow) / 20.0) - 1.0);
        const int64_t highGain = q30(std::pow(10.0, static_cast<double>(fx.eqHigh) / 20.0) - 1.0);
        equalise(left, n, lowLp, highLp, lowGain, highGain, eqLowL, eqHighL);
        equalise(right, n, lowLp, highLp, lowGain, highGain, eqLowR, eqHighR);
    }

    // 4. Chorus.
    if (fx.chorus > 0 && ready)
    {
        const double depth = static_cast<double>(fx.chDepth);
        const double mix = static_cast<double>(fx.chMix);
        const int64_t wetGain = q30(mix);
        const int64_t dryGain = q30(1.0 - 0.5 * mix);
        const bool modeThree = fx.chorus >= 4;
        double rate;
        double depthTime;
        switch (fx.chorus)
        {
        case 1:
            rate = 0.513;
            depthTime = 0.0019;
            break;
        case 2:
            rate = 0.863;
            depthTime = 0.0019;
            break;
        case 3:
            rate = 9.75;
            depthTime = 0.00035;
            break;
        default:
            rate = 0.45 + 0.5 * depth;
            depthTime = 0.0;
            break;
        }
        const uint32_t inc = static_cast<uint32_t>(rate / sr * 4294967296.0);
        const uint32_t inc2 = static_cast<uint32_t>(6.1 / sr * 4294967296.0);
        const int64_t centre = static_cast<int64_t>(0.0035 * sr * 65536.0);
        const int64_t range = static_cast<int64_t>(2.0 * depth * depthTime * sr * 65536.0);
        const int64_t base = static_cast<int64_t>(0.0062 * sr * 65536.0);
        const int64_t d1 = static_cast<int64_t>(2.0 * depth * 0.0026 * sr * 65536.0);
        const int64_t d2 = static_cast<int64_t>(2.0 * depth * 0.00025 * sr * 65536.0);
        constexpr uint32_t third = 1431655765u; // 2^32 / 3, rounded down

        const int32_t* buf = chorusLine.buffer.data();
        const int size = static_cast<int>(chorusLine.buffer.size());
        int64_t wetL = chorusWetL;
        int64_t wetR = chorusWetR;
        for (int i = 0; i < n; ++i)
        {
            const int64_t x = left[i];
            const int64_t y = right[i];
            const int w0 = writeLine(chorusLine, static_cast<int32_t>((x + y) >> 1));
            chorusPhase += inc;
            int64_t tapL;
            int64_t tapR;
            if (!modeThree)
            {
                const int64_t tri =
                    ((65536 - 2 * std::abs(static_cast<int64_t>(chorusPhase >> 15) - 65536)) * range) >> 16;
                tapL = chorusTap(buf, size, w0, centre + tri);
                tapR = chorusTap(buf, size, w0, centre - tri);
            }
            else
            {
                chorusPhase2 += inc2;
                int64_t tap[3];
                for (uint32_t j = 0; j < 3; ++j)
                {
                    const int64_t s1 = sineQ16(sineTable, chorusPhase + j * third);
                    const int64_t s2 = sineQ16(sineTable, chorusPhase2 + j * third);
                    tap[j] = chorusTap(buf, size, w0, base + ((d1 * s1) >> 16) + ((d2 * s2) >> 16));
                }
                const int64_t mid = (tap[1] * 9011) >> 14;
                tapL = ((tap[0] + mid) * 12780) >> 14;
                tapR = ((tap[2] + mid) * 12780) >> 14;
            }
            // A fixed 0.35 per sample, whatever the rate.
            wetL += ((tapL - wetL) * 375809638) >> 30;
            wetR += ((tapR - wetR) * 375809638) >> 30;
            left[i] = limit(mul30(wetGain, wetL) + mul30(dryGain, x));
            right[i] = limit(mul30(dryGain, y) + mul30(wetGain, wetR));
        }
        chorusWetL = static_cast<int32_t>(wetL);
        chorusWetR = static_cast<int32_t>(wetR);
    }

    // 5. Delay.
    if (fx.dlyOn != 0 && ready)
    {
        const int64_t toneLp = onePole(800.0 + 9000.0 * static_cast<double>(fx.dlyTone), sr);
        const int64_t feedback = q30(static_cast<double>(fx.dlyFb));
        const int64_t wetGain = q30(1.4 * static_cast<double>(fx.dlyMix));
        const bool ping = fx.dlyPing != 0;
        const int32_t* tanhT = tanhTable();
        int64_t smoothed = delaySmoothed;
        int64_t tl = toneL;
        int64_t tr = toneR;
        for (int i = 0; i < n; ++i)
        {
            const int64_t x = left[i];
            const int64_t y = right[i];
            smoothed += (delayTarget - smoothed) >> 11;
            const int64_t whole = smoothed >> 16;
            const int64_t frac = smoothed & 0xFFFF;
            tl += mul30(toneLp, delayRead(delayLineL, whole, frac) - tl);
            tr += mul30(toneLp, delayRead(delayLineR, whole, frac) - tr);
            int64_t inL;
            int64_t inR;
            if (ping)
            {
                // The mono input enters the left line only; each line feeds the other.
                inL = ((x + y) >> 1) + mul30(feedback, tr);
                inR = mul30(feedback, tl);
            }
            else
            {
                inL = x + mul30(feedback, tl);
                inR = y + mul30(feedback, tr);
            }
            // The lines hold only tanh-limited values, so feedback cannot run away.
            writeLine(delayLineL, tanhLookup(tanhT, limit(inL)));
            writeLine(delayLineR, tanhLookup(tanhT, limit(inR)));
            left[i] = limit(x + mul30(wetGain, tl));
            right[i] = limit(y + mul30(wetGain, tr));
        }
        delaySmoothed = smoothed;
        toneL = static_cast<int32_t>(tl);
        toneR = static_cast<int32_t>(tr);
    }

    // 6. Reverb.
    if (fx.revOn != 0 && ready)
    {
        const double width = static_cast<double>(fx.revWidth);
        const int64_t feedback = q30(0.7 + 0.28 * static_cast<double>(fx.revSize));
        const int64_t damp = q30(0.05 + 0.6 * static_cast<double>(fx.revDamp));
        const int64_t wetGain = q30(2.2 * static_cast<double>(fx.revMix));
        const int64_t wa = q30(0.5 + 0.5 * width);
        const int64_t wb = q30(0.5 - 0.5 * width);
        const int preSize = static_cast<int>(preDelayLine.buffer.size());
        const int preTap = std::min(static_cast<int>(sr * 0.012), preSize - 1);
        const int32_t* pre = preDelayLine.buffer.data();
        for (int i = 0; i < n; ++i)
        {
            const int64_t x = left[i];
            const int64_t y = right[i];
            const int w0 = writeLine(preDelayLine, static_cast<int32_t>((x + y) >> 1));
            int k = w0 - preTap;
            while (k < 0)
                k += preSize;
            const int64_t u = (int64_t{pre[k]} * 1966) >> 16; // about 0.03
            const int32_t sumL = combBank(combL, combPosL, combDampL, u, feedback, damp);
            const int32_t sumR = combBank(combR, combPosR, combDampR, u, feedback, damp);
            const int64_t wetL = allpassChain(allpassL, allpassPosL, sumL);
            const int64_t wetR = allpassChain(allpassR, allpassPosR, sumR);
            left[i] = limit(x + mul30(wetGain, mul30(wa, wetL) + mul30(wb, wetR)));
            right[i] = limit(y + mul30(wetGain, mul30(wa, wetR) + mul30(wb, wetL)));
        }
    }

    // 7. Output gain.
    const int64_t outGain = q30(static_cast<double>(fx.outGain));
    applyGain(left, n, outGain);
    applyGain(right, n, outGain);
}
