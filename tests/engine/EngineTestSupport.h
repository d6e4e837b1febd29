#pragma once

#include "engine/WQEngine.h"
#include "machine/FirmwareSet.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace enginetest
{
/** A tiny hand-assembled 8080 program and the firmware set that carries it at 0x0000. */
struct TestFirmware
{
    std::vector<uint8_t> images[3];
    FirmwareSet set;

    TestFirmware()
    {
        for (auto& image : images)
            image.assign(FirmwareImage::size, 0xFF);
    }
    void finish()
    {
        for (int i = 0; i < 3; ++i)
            set.images[i].bytes = images[i].data();
    }
};

/** JMP 0000: the core spins and never touches a register, so registers set by hand stay. */
inline TestFirmware& idleFirmware()
{
    static TestFirmware fw = [] {
        TestFirmware f;
        f.images[0][0] = 0xC3;
        f.images[0][1] = 0x00;
        f.images[0][2] = 0x00;
        f.finish();
        return f;
    }();
    return fw;
}

/**
 * A one-voice instrument: programs voice 0's counter 0 with `count`, opens its shaper
 * slopes and cutoff fully, then scans the whole keyboard in a loop and holds the voice's
 * amplifier CV6 at full while any key is down, at 0 otherwise. One scan is about 150 cycles.
 */
inline TestFirmware makeGateFirmware(uint16_t count)
{
    TestFirmware f;
    std::vector<uint8_t>& c = f.images[0];
    size_t pc = 0;
    auto emit = [&](std::initializer_list<int> bytes) {
        for (int b : bytes)
            c[pc++] = uint8_t(b);
    };
    emit({0x31, 0x00, 0x4F});             // LXI SP,4F00h
    emit({0x3E, 0x36, 0x32, 0x63, 0x60}); // MVI A,36h ; STA 6063h  voice 0 counter 0, low/high, mode 3
    emit({0x3E, count & 0xFF, 0x32, 0x60, 0x60}); // STA 6060h
    emit({0x3E, count >> 8, 0x32, 0x60, 0x60});
    emit({0x3E, 0xFF, 0x32, 0x52, 0x50, 0x32, 0x53, 0x50}); // DAC := FFFFh
    for (int channel : {0, 1, 4})
        emit({0x3E, channel, 0x32, 0x54, 0x50}); // strobe voice 0 channel
    const size_t loop = pc;
    emit({0x21, 0x00, 0x80}); // LXI H,8000h
    emit({0x3E, 0xFF});       // MVI A,FFh
    for (int row = 0; row < 8; ++row)
    {
        emit({0xA6}); // ANA M  (rows read inverted: a held key reads 0)
        if (row < 7)
            emit({0x2C}); // INR L
    }
    emit({0xFE, 0xFF}); // CPI FFh
    const size_t jzAt = pc;
    emit({0xCA, 0x00, 0x00});                   // JZ off
    emit({0x3E, 0xFF, 0x32, 0x52, 0x50, 0x32, 0x53, 0x50}); // key down: DAC := FFFFh
    emit({0x3E, 0x06, 0x32, 0x54, 0x50});       // strobe CV6
    emit({0xC3, int(loop & 0xFF), int(loop >> 8)});
    const size_t off = pc;
    emit({0xAF, 0x32, 0x52, 0x50, 0x32, 0x53, 0x50}); // XRA A ; DAC := 0
    emit({0x3E, 0x06, 0x32, 0x54, 0x50});
    emit({0xC3, int(loop & 0xFF), int(loop >> 8)});
    c[jzAt + 1] = uint8_t(off & 0xFF);
    c[jzAt + 2] = uint8_t(off >> 8);
    f.finish();
    return f;
}

/** A prepared engine whose machine 0 runs the given firmware (WQ-3 model: no sensing bytes). */
inline std::unique_ptr<WQEngine> makeEngine(const FirmwareSet& firmware, double sr = 48000.0, int os = 2)
{
    auto engine = std::make_unique<WQEngine>();
    engine->prepare(sr, os);
    engine->machines[0]->reboot(firmware, 0, nullptr);
    return engine;
}

/** Sets voice j of machine m to a steady DCO 1 at `count` with open slopes, cutoff and amplifier. */
inline void setSteadyVoice(MachineBoard& m, int j, uint16_t count)
{
    VoiceRegisters& r = m.voiceRegisters[j];
    r.count[0] = count;
    r.written[0] = true;
    r.cv[0] = r.cv[1] = 0xFFFF;
    r.cv[4] = 0xFFFF;
    r.cv[6] = 0xFFFF;
}

/** A whole render cut into host blocks of `block` frames; events carry absolute sample positions. */
struct Render
{
    std::vector<float> left, right;
};

inline Render render(WQEngine& engine, int total, int block, const std::vector<MidiEvent>& absoluteEvents,
                     const TransportInfo& transport = {})
{
    Render out;
    out.left.assign(size_t(total), 0.0f);
    out.right.assign(size_t(total), 0.0f);
    std::vector<MidiEvent> events;
    events.reserve(absoluteEvents.size());
    size_t next = 0;
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min(block, total - start);
        events.clear();
        while (next < absoluteEvents.size() && absoluteEvents[next].samplePosition < start + n)
        {
            MidiEvent e = absoluteEvents[next++];
            e.samplePosition -= start;
            events.push_back(e);
        }
        engine.process(out.left.data() + start, out.right.data() + start, n, events, transport);
    }
    return out;
}

inline MidiEvent noteOnAt(int pos, int note, int velocity) { return MidiEvent {pos, 0x90, uint8_t(note), uint8_t(velocity)}; }
inline MidiEvent noteOffAt(int pos, int note) { return MidiEvent {pos, 0x80, uint8_t(note), 0}; }
inline MidiEvent controllerAt(int pos, int cc, int value) { return MidiEvent {pos, 0xB0, uint8_t(cc), uint8_t(value)}; }

/** Frequency from the rising zero crossings of x[from..to), interpolated between samples. */
inline double zeroCrossingHz(const std::vector<float>& x, size_t from, size_t to, double sr)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sr / (last - first);
}

inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}
} // namespace enginetest
