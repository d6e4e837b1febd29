// Harmonic levels of a steady tone, shared by the headless and the host wave tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace wavetest
{
inline double midiHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

/** Harmonic levels of a steady tone, in dB against its fundamental. */
struct Spectrum
{
    double f0 = 0.0;
    std::array<double, 10> db{}; ///< db[k] for harmonic k + 1; db[0] is 0

    /** Energy of harmonics 2 to 10 against the fundamental, in dB. */
    double brightness() const
    {
        double sum = 0.0;
        for (size_t k = 1; k < db.size(); ++k)
            sum += std::pow(10.0, db[k] / 10.0);
        return 10.0 * std::log10(sum + 1e-12);
    }

    /** Sum of the level differences of harmonics 2 to 8 from another tone, in dB. */
    double distance(const Spectrum& other) const
    {
        double sum = 0.0;
        for (size_t k = 1; k < 8; ++k)
            sum += std::abs(db[k] - other.db[k]);
        return sum;
    }
};

/**
 * The power mean of several notes' spectra. Successive notes land on other voices with
 * their own oscillator phases, so one note's harmonics can sit a few dB off; the mean is steady.
 */
template <typename Notes> Spectrum average(const Notes& notes)
{
    Spectrum mean;
    for (size_t k = 0; k < mean.db.size(); ++k)
    {
        double power = 0.0;
        for (const Spectrum& s : notes)
            power += std::pow(10.0, s.db[k] / 10.0);
        mean.db[k] = 10.0 * std::log10(power / double(std::size(notes)) + 1e-12);
    }
    for (const Spectrum& s : notes)
        mean.f0 += s.f0 / double(std::size(notes));
    return mean;
}

/** Hann-windowed single-bin DFT magnitude at `hz`. */
inline double magnitude(const float* x, int n, double hz, double rate)
{
    const double pi = 3.14159265358979323846;
    double re = 0.0, im = 0.0;
    const double w = 2.0 * pi * hz / rate;
    for (int i = 0; i < n; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos(2.0 * pi * i / (n - 1));
        re += win * x[i] * std::cos(w * i);
        im -= win * x[i] * std::sin(w * i);
    }
    return std::sqrt(re * re + im * im);
}

/** The tone's fundamental near `expectedHz` and its first ten harmonics. */
inline Spectrum analyse(const float* samples, int count, double expectedHz, double rate = 48000.0)
{
    Spectrum s;
    // The instrument's tuning may sit a little off the equal-tempered pitch.
    double best = 0.0;
    for (double hz = expectedHz * 0.94; hz <= expectedHz * 1.06; hz += expectedHz * 0.0005)
        if (const double m = magnitude(samples, count, hz, rate); m > best) best = m, s.f0 = hz;
    for (size_t k = 0; k < s.db.size(); ++k)
    {
        // Harmonics of a real oscillator can sit a hair off k x f0: take the best nearby bin.
        double m = 0.0;
        for (double d = -0.003; d <= 0.003; d += 0.001)
            m = std::max(m, magnitude(samples, count, s.f0 * double(k + 1) * (1.0 + d), rate));
        s.db[k] = 20.0 * std::log10((m + 1e-12) / (best + 1e-12));
    }
    return s;
}
} // namespace wavetest
