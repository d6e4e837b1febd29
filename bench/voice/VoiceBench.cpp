// Renders 32 playing voices the way the engine does (32-sample sub-blocks at the oversampled
// rate) and prints the host CPU time per voice-second and the share of one core that 32 voices
// take. The wave shapes are a saw-like DCO 1 and a trapezoid DCO 2, the filter half open.
//
//   wq10_bench_voice [seconds of audio per measurement, default 2; each row is the best of three]

#include "engine/Voice.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int voiceCount = 32;
constexpr double hostRate = 48000.0;

/** A playing voice: a chord spread over the keyboard, saw-like and pulse-like shapes, filter half
    open with some resonance, noise a little up. */
void setUp(Voice& v, int index, double rate)
{
    v = Voice {};
    v.rate = rate;
    const double hz = 55.0 * std::exp2((index * 7 % 48) / 12.0);
    v.dco1Set = v.dco2Set = true;
    v.dco1Hz = hz;
    v.dco2Hz = hz * 1.498;
    v.duty1 = 0.9;
    v.pulseWidth2 = 0.35;
    v.rise1 = hz * 1.1;
    v.fall1 = hz * 40;
    v.rise2 = hz * 6;
    v.fall2 = hz * 6;
    v.cutoffCv = 0.4f;
    v.resonanceCv = 0.5f;
    v.vcaCv = 0.8f;
    v.noiseCv = 0.05f;
    v.velocity = 0.8f;
    v.tolerance[0] = 1.0 + 0.01 * (index % 5);
    v.tolerance[1] = 1.0 - 0.01 * (index % 3);
    v.rng = uint32_t(index * 7919 + 17);
    for (int i = 0; i < 8; ++i)
        v.osc[i].phase = uint32_t(index * 2654435761u + uint32_t(i) * 1013904223u);
}

/** CPU time of this thread: unlike wall time it does not count the time other processes take
    the core away, so figures stay comparable on a busy machine. */
double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/** Seconds of thread CPU time to render `audioSeconds` of all 32 voices. */
double measure(int os, int unison, bool extra, double audioSeconds)
{
    static Voice voices[voiceCount];
    const double rate = hostRate * os;
    for (int i = 0; i < voiceCount; ++i)
        setUp(voices[i], i, rate);
    VoiceParams p;
    p.unison = unison;
    p.uniDetune = 18;
    p.xOn = extra;
    p.xSaw = 0.5f;
    p.xPulse = 0.3f;
    p.xSub = 0.4f;
    p.xNoise = 0.05f;
    p.xPwmSrc = 1;
    p.xPwmDepth = 0.5f;

    const int frames = 32 * os;
    std::vector<int32_t> out(static_cast<size_t>(frames)), noise(static_cast<size_t>(frames));
    uint32_t noiseState = 22222;
    const long subBlocks = long(audioSeconds * hostRate / 32);
    int64_t sink = 0;
    const double start = threadSeconds();
    for (long b = 0; b < subBlocks; ++b)
    {
        for (auto& s : noise)
        {
            noiseState = 1664525u * noiseState + 1013904223u;
            s = int32_t(noiseState) >> 7;
        }
        for (auto& v : voices)
        {
            std::fill(out.begin(), out.end(), 0);
            v.render(out.data(), frames, noise.data(), p);
            sink += out[size_t(b % frames)];
        }
    }
    const double seconds = threadSeconds() - start;
    if (sink == 42)
        std::printf(" ");
    return seconds;
}
} // namespace

int main(int argc, char** argv)
{
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::printf("32 voices at %.0f Hz, best of three runs of %.1f s of audio, thread CPU time\n\n", hostRate,
                audioSeconds);
    std::printf("  os  unison  extra   us per voice-second   32 voices, %% of one core\n");
    for (const int os : {1, 2, 4})
        for (const int unison : {1, 4})
            for (const bool extra : {false, true})
            {
                // Best of three: the machine may be busy with other work.
                double t = measure(os, unison, extra, audioSeconds);
                for (int rep = 0; rep < 2; ++rep)
                    t = std::min(t, measure(os, unison, extra, audioSeconds));
                const double perVoiceSecond = t / (voiceCount * audioSeconds);
                std::printf("  %2d  %6d  %5s   %19.0f   %24.1f\n", os, unison, extra ? "on" : "off",
                            perVoiceSecond * 1e6, 100.0 * t / audioSeconds);
            }
    return 0;
}
