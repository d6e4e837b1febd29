// The editor's cost while it plays: an audio thread renders 512-sample blocks at the pace of
// real time while the message thread runs the plug-in's timers and paints, first with the
// window closed, then open. Prints the audio thread's real-time factor (audio time over its
// own CPU time) for both and the message thread's busy fraction (its CPU time over wall time).
// Usage: wq10_bench_editor [bundle] [seconds]
#include "tests/host/TestHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Figures
{
    double audioRtf = 0.0;    // audio seconds per second of the audio thread's CPU
    double messageBusy = 0.0; // message thread CPU / wall time
    long blocks = 0;
};

Figures measure(wq10host::TestHost& host, double seconds)
{
    std::atomic<bool> running{true};
    double audioCpu = 0.0;
    long blocks = 0;
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(std::max(2, host.numOutputChannels()), host.blockSize());
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double>(host.blockSize() / host.sampleRate());
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            const double before = threadSeconds();
            buffer.clear();
            host.process(buffer, midi);
            audioCpu += threadSeconds() - before;
            ++blocks;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    });

    const double cpuBefore = threadSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    host.pumpMessages(int(seconds * 1000.0));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double messageCpu = threadSeconds() - cpuBefore;
    running = false;
    audio.join();

    Figures f;
    f.blocks = blocks;
    f.audioRtf = blocks * host.blockSize() / host.sampleRate() / std::max(audioCpu, 1e-9);
    f.messageBusy = messageCpu / wall;
    return f;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::String bundle = argc > 1 && *argv[1] != 0 ? juce::String(argv[1]) : juce::String(WQ10_TEST_BUNDLE);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 8.0;
    wq10host::Runtime runtime;
    if (!wq10host::TestHost::canOpenWindows())
    {
        std::fprintf(stderr, "no X display: set DISPLAY\n");
        return 1;
    }
    juce::String error;
    auto host = wq10host::TestHost::load(bundle, error);
    if (!host)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
        return 1;
    }
    host->prepare(48000.0, 512);
    host->settle(1.0);

    // Eight held notes through the arpeggiator: the scope, the filter curve and the step strip all move.
    host->setParameter("arpOn", 1.0f);
    wq10host::MidiSequence chord;
    for (int i = 0; i < 8; ++i)
        chord.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * i, juce::uint8(100)), 0.0);
    host->render(chord, 0.5);

    std::printf("48 kHz, 512-sample blocks at real-time pace, %.0f s per run, 8 held notes, arpeggiator on\n",
                seconds);
    const auto closed = measure(*host, seconds);
    host->openEditor();
    host->pumpMessages(500);
    const auto open = measure(*host, seconds);
    host->closeEditor();

    std::printf("editor closed: audio real-time factor %7.2f (%5.1f%% of one core), message thread busy %5.1f%%\n",
                closed.audioRtf, 100.0 / closed.audioRtf, 100.0 * closed.messageBusy);
    std::printf("editor open:   audio real-time factor %7.2f (%5.1f%% of one core), message thread busy %5.1f%%\n",
                open.audioRtf, 100.0 / open.audioRtf, 100.0 * open.messageBusy);
    std::printf("audio thread cost with the editor open: %+.1f%%\n",
                100.0 * (closed.audioRtf / open.audioRtf - 1.0));
    return 0;
}
