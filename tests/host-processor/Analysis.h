// Small signal measurements for the processor's host tests: FFT spectrum, pitch of the
// strongest partial near a frequency, levels and band energies.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace analysis
{
constexpr double pi = 3.14159265358979323846;

/** Channel 0 (or the mean of all channels) of [start, start + length) seconds. */
inline std::vector<float> segment(const juce::AudioBuffer<float>& audio, double rate, double start, double length)
{
    const int from = std::clamp(static_cast<int>(start * rate), 0, audio.getNumSamples());
    const int to = std::clamp(static_cast<int>((start + length) * rate), from, audio.getNumSamples());
    std::vector<float> out(static_cast<size_t>(to - from), 0.0f);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            out[size_t(i - from)] += audio.getSample(c, i) / static_cast<float>(audio.getNumChannels());
    return out;
}

inline double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

inline double db(double v)
{
    return 20.0 * std::log10(std::max(v, 1e-12));
}

inline double hann(size_t i, size_t n)
{
    return 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n - 1));
}

/** Magnitude of the Hann-windowed transform of x at one frequency. */
inline double magnitudeAt(const std::vector<float>& x, double rate, double hz)
{
    std::complex<double> sum {};
    const double w = 2.0 * pi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
        sum += std::polar(double(x[i]) * hann(i, x.size()), -w * double(i));
    return std::abs(sum) / double(x.size());
}

/** Magnitude spectrum of the Hann-windowed x, zero padded to a power of two of at least `minSize`. */
inline std::vector<double> spectrum(const std::vector<float>& x, size_t minSize = 1 << 16)
{
    size_t n = 1;
    while (n < std::max(minSize, x.size())) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i) a[i] = double(x[i]) * hann(i, x.size());
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto step = std::polar(1.0, -2.0 * pi / double(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> mag(n / 2);
    for (size_t k = 0; k < n / 2; ++k) mag[k] = std::abs(a[k]) / double(x.size());
    return mag;
}

/** Frequency of the strongest partial between lo and hi Hz: FFT peak, then a fine search. */
inline double peakFrequency(const std::vector<float>& x, double rate, double lo, double hi)
{
    const auto mag = spectrum(x);
    const double binHz = rate / double(2 * mag.size());
    size_t best = 0;
    for (size_t k = size_t(lo / binHz); k < mag.size() && double(k) * binHz <= hi; ++k)
        if (mag[k] > mag[best] || best == 0) best = k;
    double a = (double(best) - 1.0) * binHz, b = (double(best) + 1.0) * binHz;
    for (int i = 0; i < 60; ++i) // golden section on the windowed transform
    {
        const double c = b - (b - a) * 0.618034, d = a + (b - a) * 0.618034;
        if (magnitudeAt(x, rate, c) > magnitudeAt(x, rate, d)) b = d;
        else a = c;
    }
    return 0.5 * (a + b);
}

inline double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

inline double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

/** Energy in dB of each octave band from 62.5 Hz up to 16 kHz: a coarse spectrum shape. */
inline std::vector<double> octaveBands(const std::vector<float>& x, double rate)
{
    const auto mag = spectrum(x);
    const double binHz = rate / double(2 * mag.size());
    std::vector<double> bands;
    for (double f = 62.5; f < 16000.0; f *= 2.0)
    {
        double e = 0.0;
        for (size_t k = size_t(f / binHz); k < mag.size() && double(k) * binHz < 2.0 * f; ++k) e += mag[k] * mag[k];
        bands.push_back(10.0 * std::log10(std::max(e, 1e-24)));
    }
    return bands;
}
} // namespace analysis
