// A MIDI byte stream into WQEngine::process, cut into host blocks with a transport.
//
// Input: an 8-byte header, then MIDI as it comes down a wire (running status, real-time
// bytes anywhere, system exclusive skipped as the host drops it). The header picks the
// sample rate, oversampling, active machines, arpeggiator settings, block sizes, the
// samples one timing clock (0xF8) lasts and the tempo. The wire's own real-time and
// undefined bytes play the rest of what a host does around the notes:
//   0xF8 clock       time moves on by the header's tick; later messages land later
//   0xFA / 0xFB      the transport plays (a valid position from the next block)
//   0xFC             the transport stops
//   0xFE             the next blocks carry no position
//   0xF4 / 0xF5      the arpeggiator's on / latch switch flips (taken at the next block)
//   0xF9             the pending block ends here: the next events start a new block
//   0xFD             one more active machine (after four, back to one), as a change of the
//                    voices setting does: a machine joining boots if it never ran, machines
//                    leaving have their keys cleared
// Every message is also handed to the engine as the processor would, 0xF0 types included.
#include "engine/WQEngine.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRates[8] = {44100, 48000, 88200, 96000, 176400, 192000, 22050, 32000};
constexpr int blockSizes[10] = {1, 7, 31, 32, 33, 64, 100, 256, 512, 1024};
// Bounds one input's render: the samples the stream may span, and the quiet tail after it.
constexpr int maxStreamSamples = 8192;
constexpr int tailSamples = 1024;

struct TimedEvent
{
    int64_t time = 0;
    MidiEvent event;
    bool blockBreak = false;
    uint8_t hostAction = 0; // a real-time or undefined byte the host acts on, else 0
};

int dataBytesOf(uint8_t status)
{
    switch (status & 0xF0)
    {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0: return status == 0xF1 || status == 0xF3 ? 1 : (status == 0xF2 ? 2 : 0);
    default: return 2;
    }
}

void changeMachines(WQEngine& engine, int wanted)
{
    for (int m = engine.activeMachines; m < wanted; ++m)
        if (!engine.machines[m]->booted)
            engine.machines[m]->reboot(engine.machines[0]->model, nullptr);
    for (int m = wanted; m < engine.activeMachines; ++m)
    {
        MachineBoard& board = *engine.machines[m];
        board.deferredReleases.clear();
        std::memset(board.keyCounts, 0, sizeof board.keyCounts);
        std::memset(board.keyMatrix, 0, sizeof board.keyMatrix);
    }
    engine.activeMachines = wanted;
}

struct Host
{
    WQEngine& engine;
    TransportInfo transport;
    int blockIndex = 0;
    int blockPattern = 0;
    std::vector<MidiEvent> events;
    std::vector<float> left, right;

    int nextBlockSize()
    {
        const int i = blockPattern & 0x80 ? (blockIndex * 7 + blockPattern) % 10 : blockPattern % 10;
        ++blockIndex;
        return blockSizes[i];
    }

    void checkOutput(int n) const
    {
        for (int i = 0; i < n; ++i)
        {
            FUZZ_CHECK(left[size_t(i)] >= -1.0f && left[size_t(i)] <= 1.0f);
            FUZZ_CHECK(right[size_t(i)] >= -1.0f && right[size_t(i)] <= 1.0f);
        }
    }

    /** One host block of n samples from `start` with the given events (positions absolute). */
    void block(int64_t start, int n)
    {
        left.assign(size_t(n), 2.0f);
        right.assign(size_t(n), 2.0f);
        for (MidiEvent& e : events)
            e.samplePosition -= int32_t(start);
        engine.process(left.data(), right.data(), n, events, transport);
        checkOutput(n);
        events.clear();
        if (transport.valid && transport.isPlaying)
            transport.ppqPosition += n / engine.sampleRate * transport.bpm / 60.0;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const double sampleRate = sampleRates[in.choice(8)];
    const int oversampling = 1 + in.choice(4);
    const int machines = 1 + in.choice(4);
    const uint8_t arp = in.byte();
    const int blockPattern = in.byte();
    const int tick = 1 + in.byte() * 2;
    const double bpm = 40.0 + in.byte();
    const uint8_t arpShape = in.byte();

    auto engine = std::make_unique<WQEngine>();
    engine->prepare(sampleRate, oversampling);
    changeMachines(*engine, machines);
    ArpParams& a = engine->arpParams;
    a.arpOn = arp & 1;
    a.arpLatch = arp & 2;
    a.arpRate = (arp >> 2) % 9;
    a.arpOct = 1 + (arp >> 6);
    a.arpOrder = arpShape & 15;
    a.arpRhythm = arpShape >> 4;
    a.arpGate = 0.05f + 0.95f * float(arp & 7) / 7.0f;
    a.arpSwing = 0.75f * float((arpShape >> 2) & 3) / 3.0f;
    a.arpTempo = float(60 + (blockPattern * 140) / 255);

    // The wire, parsed into events at absolute sample times.
    std::vector<TimedEvent> stream;
    int64_t now = 0;
    uint8_t running = 0;
    uint8_t pending[2] = {};
    int have = 0;
    while (!in.empty() && now < maxStreamSamples)
    {
        const uint8_t b = in.byte();
        if (b >= 0xF8 || b == 0xF4 || b == 0xF5)
        {
            TimedEvent t;
            t.time = now;
            t.hostAction = b;
            t.blockBreak = b == 0xF9;
            t.event = MidiEvent {0, b, 0, 0};
            stream.push_back(t);
            if (b == 0xF8)
                now += tick;
            continue;
        }
        if (b == 0xF0)
        {
            while (!in.empty() && in.byte() != 0xF7)
            {
            }
            running = 0;
            continue;
        }
        if (b >= 0x80)
        {
            running = b == 0xF7 ? 0 : b;
            have = 0;
            if (running && dataBytesOf(running) == 0)
            {
                stream.push_back({now, MidiEvent {0, running, 0, 0}, false, 0});
                running = 0;
            }
            continue;
        }
        if (!running)
            continue; // a data byte with no status to belong to
        pending[have++] = b;
        if (have == dataBytesOf(running))
        {
            stream.push_back({now, MidiEvent {0, running, pending[0], have > 1 ? pending[1] : uint8_t(0)}, false, 0});
            have = 0;
            if (running >= 0xF0)
                running = 0; // system common messages cancel running status
        }
    }
    const int64_t total = now + tailSamples;

    // Host blocks over the stream; the transport and switches change between blocks, as a
    // host's play head and a parameter automation do.
    Host host {*engine, {}, 0, blockPattern, {}, {}, {}};
    host.transport.bpm = bpm;
    host.events.reserve(stream.size());
    size_t next = 0;
    int64_t start = 0;
    while (start < total)
    {
        int n = int(std::min<int64_t>(host.nextBlockSize(), total - start));
        // A break ends the block just before it, where the host would have cut it.
        for (size_t k = next; k < stream.size() && stream[k].time < start + n; ++k)
            if (stream[k].blockBreak && stream[k].time > start)
            {
                n = int(stream[k].time - start);
                break;
            }
        const size_t first = next;
        while (next < stream.size() && stream[next].time < start + n)
        {
            const TimedEvent& t = stream[next++];
            host.events.push_back(t.event);
            host.events.back().samplePosition = int32_t(t.time);
        }
        host.block(start, n);
        start += n;

        // What the host does between blocks, for the bytes of the block just played.
        for (size_t k = first; k < next; ++k)
        {
            TransportInfo& tr = host.transport;
            switch (stream[k].hostAction)
            {
            case 0xFA:
            case 0xFB: tr.valid = tr.isPlaying = true; break;
            case 0xFC:
                tr.valid = true;
                tr.isPlaying = false;
                break;
            case 0xFE: tr.valid = false; break;
            case 0xF4: a.arpOn = !a.arpOn; break;
            case 0xF5: a.arpLatch = !a.arpLatch; break;
            case 0xFD: changeMachines(*engine, engine->activeMachines % 4 + 1); break;
            default: break;
            }
        }
    }

    // Whatever the stream left held, all notes off (controller 123) lets every key go.
    engine->handleMidi(MidiEvent {0, 0xB0, 123, 0});
    for (int m = 0; m < engine->activeMachines; ++m)
    {
        const MachineBoard& board = *engine->machines[m];
        FUZZ_CHECK(board.deferredReleases.empty());
        for (uint8_t row : board.keyMatrix)
            FUZZ_CHECK(row == 0);
    }
    for (const NoteSlot& slot : engine->noteTable)
        FUZZ_CHECK(!slot.active);
    FUZZ_CHECK(!engine->sustainPedal && engine->arpSounding.empty() && !engine->arpRunning);
    return 0;
}
