#pragma once

// Helpers for the voice tests: a voice set up by hand, rendering in sub-blocks, and a few
// measurements on the rendered audio (tone amplitude, peak frequency, FFT, decimation).

#include "engine/Voice.h"
#include "engine/WQEngine.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace voicetest
{
constexpr double pi = 3.14159265358979323846;
constexpr double fullScale = 16777216.0; // Q24

/** A voice with the engine's construction values, wide-open filter and amplifier already settled,
    no tolerance spread. */
inline Voice openVoice(double rate)
{
    Voice v;
    v.rate = rate;
    v.cutoffCv = 1.0f;
    v.smoothedCutoff = 1.0;
    v.vcaCv = 1.0f;
    v.smoothedVca = 1.0;
    return v;
}

/** Voice params with no analog spread and the coupling capacitor at its lowest corner. */
inline VoiceParams cleanParams()
{
    VoiceParams p;
    p.analog = 0.0f;
    p.couplingHz = 1.0f;
    return p;
}

/** Renders `total` frames in calls of `block`; `input` (Q24, may be empty) feeds the noise slot. */
inline std::vector<int32_t> render(Voice& v, const VoiceParams& p, int total, int block = 128,
                                   const std::vector<int32_t>& input = {})
{
    std::vector<int32_t> out(static_cast<size_t>(total), 0);
    std::vector<int32_t> zeros(static_cast<size_t>(block), 0);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min(block, total - pos);
        const int32_t* noise = input.empty() ? zeros.data() : input.data() + pos;
        v.render(out.data() + pos, n, noise, p);
    }
    return out;
}

inline std::vector<double> toDouble(const std::vector<int32_t>& x, size_t from = 0)
{
    std::vector<double> y;
    y.reserve(x.size() - from);
    for (size_t i = from; i < x.size(); ++i)
        y.push_back(x[i] / fullScale);
    return y;
}

/** 4-term Blackman-Harris window value. */
inline double bhWindow(size_t i, size_t n)
{
    const double t = 2.0 * pi * double(i) / double(n - 1);
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

/** Windowed copy of a signal for measuring single components. */
struct Analyzer
{
    std::vector<double> wx;
    double wsum = 0;
    double fs = 0;

    Analyzer(const std::vector<double>& x, double rate) : wx(x.size()), fs(rate)
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double w = bhWindow(i, x.size());
            wx[i] = w * x[i];
            wsum += w;
        }
    }

    /** Amplitude of the component at `freq` (a sine of amplitude A gives about A; exact at the
        component's own frequency). */
    double amplitude(double freq) const
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / fs);
        std::complex<double> ph = 1.0, acc = 0.0;
        for (size_t i = 0; i < wx.size(); ++i)
        {
            acc += wx[i] * ph;
            ph *= step;
            if ((i & 1023) == 1023)
                ph /= std::abs(ph);
        }
        return 2.0 * std::abs(acc) / wsum;
    }

    /** Frequency of the strongest component between lo and hi Hz, to a small fraction of a cent. */
    double peak(double lo, double hi) const
    {
        const double bin = fs / double(wx.size());
        double best = lo, bestAmp = -1;
        for (double f = lo; f <= hi; f += bin / 4)
        {
            const double a = amplitude(f);
            if (a > bestAmp)
            {
                bestAmp = a;
                best = f;
            }
        }
        double a = best - bin / 4, b = best + bin / 4;
        const double gr = (std::sqrt(5.0) - 1) / 2;
        double c = b - gr * (b - a), d = a + gr * (b - a);
        double fc = amplitude(c), fd = amplitude(d);
        for (int it = 0; it < 40; ++it)
        {
            if (fc > fd)
            {
                b = d;
                d = c;
                fd = fc;
                c = b - gr * (b - a);
                fc = amplitude(c);
            }
            else
            {
                a = c;
                c = d;
                fc = fd;
                d = a + gr * (b - a);
                fd = amplitude(d);
            }
        }
        return (a + b) / 2;
    }
};

inline double cents(double f, double ref)
{
    return 1200.0 * std::log2(f / ref);
}

inline double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/** In-place radix-2 FFT; size must be a power of two. */
inline void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> wl = std::polar(1.0, -2.0 * pi / double(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

/** Power spectrum (Blackman-Harris windowed) of the first n samples, n a power of two. */
inline std::vector<double> powerSpectrum(const std::vector<double>& x, size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = x[i] * bhWindow(i, n);
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        p[i] = std::norm(a[i]);
    return p;
}

/** Decimation by `factor` through the engine's own decimation filter. */
inline std::vector<double> decimate(const std::vector<double>& x, int factor)
{
    const std::vector<double> h = decimationTaps(factor);
    const int taps = int(h.size());
    std::vector<double> y;
    for (size_t i = size_t(taps); i < x.size(); i += size_t(factor))
    {
        double acc = 0;
        for (int k = 0; k < taps; ++k)
            acc += h[size_t(k)] * x[i - size_t(k)];
        y.push_back(acc);
    }
    return y;
}

/** A sine input for the noise slot, amplitude in full scale. */
inline std::vector<int32_t> sineInput(double freq, double fs, double amplitude, int total)
{
    std::vector<int32_t> x(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        x[size_t(i)] = int32_t(std::lround(amplitude * fullScale * std::sin(2 * pi * freq * i / fs)));
    return x;
}
} // namespace voicetest
