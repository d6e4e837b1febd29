// Real-time factor of the whole engine (host time / audio time) at 48 kHz, host blocks of 512:
// 8 and 32 sounding voices, oversampling 1 and 4, effects off and all on.
//
// The boards run a firmware that only spins (JMP 0000), so the machine cost is the core's
// plain instruction rate; every voice is set by hand to a sounding DCO pair.
#include "engine/WQEngine.h"
#include "machine/FirmwareSet.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
FirmwareSet spinFirmware()
{
    // Static, so the bytes pointers stored in the returned set stay valid after return; each call
    // refills the same three buffers.
    static std::vector<uint8_t> images[3];
    FirmwareSet set;
    for (int i = 0; i < 3; ++i)
    {
        images[i].assign(FirmwareImage::size, 0xFF);
        set.images[i].bytes = images[i].data();
    }
    // Only the first image gets this three-byte jump; the other two stay all 0xFF.
    images[0][0] = 0xC3; // JMP 0000
    images[0][1] = 0x00;
    images[0][2] = 0x00;
    return set;
}

// Returns host seconds per second of audio, so below 1.0 the engine runs faster than real time.
double measure(int voiceCount, int oversampling, bool effectsOn, double seconds)
{
    const FirmwareSet fw = spinFirmware();
    auto e = std::make_unique<WQEngine>();
    const double sr = 48000.0;
    e->prepare(sr, oversampling);
    // One board per eight voices: 8 voices use 1 board, 32 use 4. A count that is not a multiple
    // of 8 is rounded down.
    const int machines = voiceCount / 8;
    e->activeMachines = machines;
    for (int m = 0; m < machines; ++m)
    {
        MachineBoard& b = *e->machines[m];
        b.reboot(fw, 0, nullptr);
        for (int j = 0; j < 8; ++j)
        {
            VoiceRegisters& r = b.voiceRegisters[j];
            // Each voice gets its own count: voice 8m+j gets 1500+211·(8m+j). Board 1, voice 2
            // gets 3610; its second count is 1203 and its third 3613. The highest index, 31, gives
            // 8041, which fits in 16 bits.
            r.count[0] = uint16_t(1500 + 211 * (8 * m + j));
            r.count[1] = uint16_t(r.count[0] / 3);
            r.count[2] = uint16_t(r.count[0] + 3);
            r.written[0] = r.written[2] = true;
            r.cv[0] = 60000;
            r.cv[1] = 3000;
            r.cv[2] = 20000;
            r.cv[3] = 20000;
            r.cv[4] = 40000;
            r.cv[5] = 30000;
            r.cv[6] = 50000;
        }
        b.globalCv = 2000;
    }
    if (effectsOn)
    {
        FxParams& fx = e->fxParams;
        fx.satMode = 1;
        fx.outDrive = 0.4f;
        fx.eqLow = 3.0f;
        fx.eqHigh = -2.0f;
        fx.chorus = 4;
        fx.dlyOn = 1;
        fx.revOn = 1;
    }
    else
        e->fxParams.satMode = 0;

    const int block = 512;
    std::vector<float> l(block), r(block);
    const std::vector<MidiEvent> none;
    const TransportInfo transport {true, 120.0, 0.0, true};
    // One block outside the timed loop, so the first pass's costs are not measured.
    e->process(l.data(), r.data(), block, none, transport); // warm-up
    // Truncates to whole blocks: 5 s gives 468 blocks, so the divisor is 468·512/48000 = 4.992 s
    // of audio.
    const int blocks = int(seconds * sr / block);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        e->process(l.data(), r.data(), block, none, transport);
    const auto t1 = std::chrono::steady_clock::now();
    const double host = std::chrono::duration<double>(t1 - t0).count();
    return host / (blocks * block / sr);
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::printf("engine real-time factor at 48 kHz, %.1f s of audio per row (lower is faster; 1.0 = one core)\n",
                seconds);
    std::printf("%-8s %-5s %-8s %10s\n", "voices", "os", "effects", "rt factor");
    // Eight rows in all: every mix of 8 or 32 voices, oversampling 1 or 4, and effects off or on.
    for (int voices : {8, 32})
        for (int os : {1, 4})
            for (bool fx : {false, true})
                std::printf("%-8d %-5d %-8s %10.4f\n", voices, os, fx ? "all on" : "off",
                            measure(voices, os, fx, seconds));
    return 0;
}
