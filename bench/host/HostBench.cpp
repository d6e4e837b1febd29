// Real-time factor of the plug-in as a host runs it: audio seconds per second of host
// time, for the default sound, 8 notes on 8 voices and 32 notes on 32 voices.
// Usage: wq10_bench_host [bundle] [seconds]
#include "tests/host/TestHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Case
{
    const char* name;
    float voices; // normalised "Voices": 0 is 8, 1 is 32
    int notes;
};

double realTimeFactor(wq10host::TestHost& host, const Case& c, double seconds)
{
    host.setParameter("voices", c.voices);
    host.render({}, 0.1); // boards for the voice count, outside the timing
    wq10host::MidiSequence seq;
    for (int i = 0; i < c.notes; ++i)
        seq.addEvent(juce::MidiMessage::noteOn(1, 36 + i, juce::uint8(100)), 0.01 * i);
    seq.sort();
    host.render(seq, 0.5); // every note sounding before the clock starts
    const auto start = std::chrono::steady_clock::now();
    host.render({}, seconds);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds / took;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::String bundle = argc > 1 && *argv[1] != 0 ? juce::String(argv[1]) : juce::String(WQ10_TEST_BUNDLE);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    wq10host::Runtime runtime;

    const Case cases[] = {{"default sound, 1 note", 0.0f, 1}, {"8 voices, 8 notes", 0.0f, 8}, {"32 voices, 32 notes", 1.0f, 32}};
    std::printf("48 kHz, 512-sample blocks, %.0f s of audio per case\n", seconds);
    for (const auto& c : cases)
    {
        juce::String error;
        auto host = wq10host::TestHost::load(bundle, error);
        if (!host)
        {
            std::fprintf(stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
            return 1;
        }
        host->prepare(48000.0, 512);
        const double rtf = realTimeFactor(*host, c, seconds);
        std::printf("%-24s real-time factor %7.2f  (%5.1f%% of one core)\n", c.name, rtf, 100.0 / rtf);
    }
    return 0;
}
