#pragma once

// An engine on the idle firmware with its arpeggiator switched on and its note callables
// logged, driven block by block with a simulated host transport.
#include "tests/engine/EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace arptest
{
using enginetest::controllerAt;
using enginetest::noteOffAt;
using enginetest::noteOnAt;

/** One call of the engine's noteOn or noteOff, at the first sample of the sub-block it ran in. */
struct NoteCall
{
    int64_t sample = 0;
    int note = 0;
    int velocity = 0; ///< 0 for a note-off
    bool on = false;
};

/** The host as the processor reports it: a position only while `valid`, advancing while playing. */
struct Host
{
    bool valid = false;
    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;
};

class ArpRig
{
  public:
    explicit ArpRig(double sr = 48000.0, int block = 32) : sampleRate(sr), blockSize(block)
    {
        engine = enginetest::makeEngine(enginetest::idleFirmware().set, sr, 1);
        engine->arpParams.arpOn = true;
        engine->noteOn = [this](int note, int velocity)
        {
            calls.push_back({now(), note, velocity, true});
            engine->keyOn(note, velocity);
        };
        engine->noteOff = [this](int note)
        {
            calls.push_back({now(), note, 0, false});
            engine->keyOff(note);
        };
        calls.reserve(1 << 16);
        blocks.reserve(1 << 16);
    }

    WQEngine& e() { return *engine; }
    ArpParams& params() { return engine->arpParams; }

    /** Samples rendered so far; inside process, the first sample of the running sub-block. */
    int64_t now() const { return std::llround(engine->engineTime * sampleRate); }

    /** Renders `frames` samples in host blocks; `events` carry positions relative to now. */
    void run(int64_t frames, std::vector<MidiEvent> events = {})
    {
        std::vector<float> l(static_cast<size_t>(blockSize)), r(static_cast<size_t>(blockSize));
        std::vector<MidiEvent> due;
        size_t next = 0;
        for (int64_t done = 0; done < frames;)
        {
            const int n = int(std::min<int64_t>(blockSize, frames - done));
            due.clear();
            while (next < events.size() && events[next].samplePosition < done + n)
            {
                MidiEvent ev = events[next++];
                ev.samplePosition -= int32_t(done);
                due.push_back(ev);
            }
            TransportInfo t;
            t.valid = host.valid;
            t.isPlaying = host.playing;
            t.bpm = host.bpm;
            t.ppqPosition = host.valid ? host.ppq : 0.0;
            blocks.push_back({now(), n, t});
            engine->process(l.data(), r.data(), n, due, t);
            if (host.valid && host.playing) host.ppq += n * host.bpm / 60.0 / sampleRate;
            done += n;
        }
    }

    /** Renders until the given absolute sample. */
    void runTo(int64_t sample, std::vector<MidiEvent> events = {}) { run(sample - now(), std::move(events)); }

    std::vector<NoteCall> ons() const
    {
        std::vector<NoteCall> out;
        for (const auto& c : calls)
            if (c.on) out.push_back(c);
        return out;
    }

    /** The notes of each step that played, in the order they were switched on. */
    std::vector<std::vector<int>> steps() const
    {
        std::vector<std::vector<int>> out;
        int64_t at = -1;
        for (const auto& c : calls)
        {
            if (!c.on) continue;
            if (out.empty() || c.sample != at) out.emplace_back();
            out.back().push_back(c.note);
            at = c.sample;
        }
        return out;
    }

    /** Every key of every machine open and every note slot free. */
    bool nothingHeld() const
    {
        for (const auto& m : engine->machines)
        {
            for (uint8_t row : m->keyMatrix)
                if (row != 0) return false;
            for (int32_t count : m->keyCounts)
                if (count != 0) return false;
        }
        for (const NoteSlot& s : engine->noteTable)
            if (s.active) return false;
        return true;
    }

    /** Notes the arpeggiator switched on and has not switched off. */
    std::vector<int> sounding() const
    {
        std::vector<int> out;
        for (const auto& c : calls)
        {
            if (c.on)
                out.push_back(c.note);
            else if (auto it = std::find(out.begin(), out.end(), c.note); it != out.end())
                out.erase(it);
        }
        return out;
    }

    /** Samples per quarter note at the tempo in effect. */
    double samplesPerBeat(double bpm) const { return 60.0 * sampleRate / bpm; }

    /** The host position at an absolute sample, from the block that holds it (playing only). */
    double beatAt(int64_t sample) const
    {
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->start <= sample)
                return it->transport.ppqPosition +
                       double(sample - it->start) * it->transport.bpm / 60.0 / sampleRate;
        return 0.0;
    }

    struct Block
    {
        int64_t start;
        int frames;
        TransportInfo transport;
    };

    double sampleRate;
    int blockSize;
    Host host;
    std::vector<NoteCall> calls;
    std::vector<Block> blocks;

  private:
    std::unique_ptr<WQEngine> engine;
};

/** A sub-block starting at `sample` holds the time `t` (in samples), boundaries included. */
inline bool subBlockHolds(int64_t sample, double t)
{
    return double(sample) <= t + 1e-6 && t <= double(sample) + 32.0 + 1e-6;
}
} // namespace arptest
