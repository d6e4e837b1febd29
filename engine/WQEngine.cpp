/*
 * Runs the synth engine. MIDI notes are spread across up to four active machine boards, which are
 * run in sub-blocks of at most 32 host samples. Each machine's voice registers are read into its
 * eight Voice objects, and the voices are rendered at the oversampled rate, panned and mixed. A
 * windowed-sinc FIR decimates the mix back to the host rate, and the effects and a soft clip then
 * produce the host output. process drives each sub-block in a fixed order: pending MIDI, the
 * arpeggiator clock, the machines for the clock cycles the sub-block spans, readMachineVoices, and
 * renderSubBlock. prepare sets the rate, oversampling factor, decimation taps and work buffers,
 * and process calls it when the taps are still empty. Display, panel and scope values are
 * published through atomics after each block.
 */
#include "engine/WQEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Machine timers count this clock, so a count c sounds at 2 MHz / c.
constexpr double machineClockHz = 2000000.0;
constexpr double zeroCountHz = machineClockHz / 65536.0; // a count of 0 stands for 65536
constexpr double minimumKeyHold = 0.035;                // seconds of machine time
// A sub-block is at most 32 host samples, and the work buffers hold 32 x oversampling frames.
constexpr int maxSubBlock = 32;

// Room reserved up front so that note traffic never grows a vector on the audio thread.
constexpr size_t deferredReleaseRoom = 512;
constexpr size_t arpHeldRoom = 128;
constexpr size_t arpSoundingRoom = 512;

// Example: a count of 4545 gives about 440.04 Hz.
double timerHz(uint16_t count) { return count == 0 ? zeroCountHz : machineClockHz / count; }

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A rate the engine can run at: anything unusable falls back to 48 kHz, the rest is kept
// within what the lines and the machines' cycle budget are sized for.
double usableSampleRate(double sr)
{
    // NaN, infinite, zero and negative rates fall back to 48 kHz.
    if (!std::isfinite(sr) || sr <= 0.0)
        return 48000.0;
    return std::clamp(sr, 1000.0, 768000.0);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and preparation

WQEngine::WQEngine()
{
    arpHeld.reserve(arpHeldRoom);
    arpSounding.reserve(arpSoundingRoom);

    // Voices start from their construction values (the Voice defaults); the tolerance
    // constants and start phases come from the voice index alone, so every instance is alike.
    for (int v = 0; v < 32; ++v)
    {
        // Each voice is reset before its per-index constants are written.
        Voice& voice = voices[v];
        voice = Voice {};
        // An LCG seeded from the voice index yields twelve values: r[0]..r[3] set the tolerances,
        // r[4]..r[11] the eight oscillator phases, and r[11] also seeds rng and the extra
        // oscillator's phases.
        uint32_t x = uint32_t(v) * 7919u + 17u;
        x = x * 2654435761u + 12345u;
        uint32_t r[12];
        for (auto& ri : r)
        {
            x = 1664525u * x + 1013904223u;
            ri = x;
        }
        // Maps a 32-bit value to [-1, 1).
        auto s = [](uint32_t u) { return double(int32_t(u)) / 2147483648.0; };
        // Tolerances spread up to ±6% for cutoff, ±5% for slopes and resonance, and ±4% for the
        // amplifier.
        voice.tolerance[0] = 1.0 + 0.06 * s(r[0]);
        voice.tolerance[1] = 1.0 + 0.05 * s(r[1]);
        voice.tolerance[2] = 1.0 + 0.05 * s(r[2]);
        voice.tolerance[3] = 1.0 + 0.04 * s(r[3]);
        for (int o = 0; o < 8; ++o)
            voice.osc[o].phase = r[4 + o];
        voice.rng = r[11];
        voice.xPhase = 7u * r[11];
        voice.xLfoPhase = 13u * r[11];
    }

    effects.buildTables();

    for (auto& m : machines)
    {
        // Reserving here keeps deferred releases from allocating on the audio thread.
        m = std::make_unique<MachineBoard>();
        m->deferredReleases.reserve(deferredReleaseRoom);
    }
    // Only machine 0 is rebooted here.
    machines[0]->reboot(1, nullptr);

    // These callables route to this engine's keyOn and keyOff.
    noteOn = [this](int note, int velocity) { keyOn(note, velocity); };
    noteOff = [this](int note) { keyOff(note); };
}

WQEngine::~WQEngine() = default;

// Builds a windowed-sinc low-pass with 31 x factor taps and a cutoff of 0.45 / factor cycles per
// oversampled sample, which is 0.45 of the host rate. It uses a Blackman window and is normalised
// to unit DC gain. Example: factor 2 gives 62 taps and fc = 0.225.
std::vector<double> decimationTaps(int factor)
{
    const int n = 31 * factor;
    const double m = n - 1;
    const double fc = 0.45 / factor;
    std::vector<double> h(static_cast<size_t>(n));
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i - m / 2.0;
        // sin(2 pi fc t) / (pi t) tends to 2 fc as t goes to 0; this fills the centre tap when n
        // is odd.
        const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        const double w = 0.42 - 0.5 * std::cos(2.0 * pi * i / m) + 0.08 * std::cos(4.0 * pi * i / m);
        h[size_t(i)] = sinc * w;
        sum += h[size_t(i)];
    }
    // Dividing by the sum makes the taps add up to 1, so DC passes unchanged.
    for (double& v : h)
        v /= sum;
    return h;
}

void WQEngine::prepare(double newSampleRate, int oversamplingFactor)
{
    const double sr = usableSampleRate(newSampleRate);
    sampleRate = sr;
    oversampling = clampInt(oversamplingFactor, 1, 4);
    for (auto& voice : voices)
        voice.rate = oversampling * sr;

    effects.prepare(sr);

    // Factor 1 uses a single unit tap, so decimation just copies.
    if (oversampling == 1)
        decimTaps.assign(1, int64_t {1} << 30);
    else
    {
        const std::vector<double> h = decimationTaps(oversampling);
        decimTaps.resize(h.size());
        for (size_t i = 0; i < h.size(); ++i)
            decimTaps[i] = std::llround(h[i] * 1073741824.0);
    }
    // The histories are twice the tap count: each sample is written at pos and at pos + taps, so a
    // window of taps samples can always be read contiguously.
    decimHistL.assign(2 * decimTaps.size(), 0);
    decimHistR.assign(2 * decimTaps.size(), 0);
    decimPos = 0;

    // The sub-block buffers depend only on the factor; sizing them here keeps the first
    // blocks after a change of the factor from allocating.
    const size_t workSize = size_t(maxSubBlock * oversampling);
    // The buffers only grow here.
    if (workSize > voiceBuffer.size())
    {
        voiceBuffer.resize(workSize);
        noiseBuffer.resize(workSize);
        mixL.resize(workSize);
        mixR.resize(workSize);
    }
}

// ---------------------------------------------------------------------------------------------
// Notes

void WQEngine::timedRelease(int machine, int note) noexcept
{
    // A note held for less than minimumKeyHold of machine time is released once that time is
    // reached, through the deferred list; otherwise it is released at once. Example: pressed at
    // 1.000 s and released at 1.010 s, it is queued with until = 1.035 s.
    MachineBoard& m = *machines[machine];
    const double until = m.keyPressTimes[note] + minimumKeyHold;
    if (until > m.machineTime)
        m.deferredReleases.push_back(DeferredRelease {note, until});
    else
        m.releaseKey(note);
}

void WQEngine::keyOn(int note, int velocity) noexcept
{
    if (note < 0 || note > 127)
        return;
    velocity = clampInt(velocity, 0, 127);
    const int machineCount = clampInt(activeMachines, 1, 4);

    NoteSlot& slot = noteTable[note];
    // Retriggering a note that is already sounding releases the old press first.
    if (slot.active)
    {
        if (slot.machine < machineCount)
            timedRelease(slot.machine, note);
        slot.active = false;
    }
    // A fresh press is no longer held by the pedal.
    sustained[note] = false;

    // Counts the held notes on each active machine and picks the least busy one, with ties going
    // to the lowest index. Example: counts {3, 1, 1} choose machine 1.
    int held[4] = {};
    for (const NoteSlot& s : noteTable)
        if (s.active && s.machine >= 0 && s.machine < machineCount)
            ++held[s.machine];
    int chosen = 0;
    for (int m = 1; m < machineCount; ++m)
        if (held[m] < held[chosen])
            chosen = m;

    slot = NoteSlot {chosen, true};
    const float v = float(velocity) / 127.0f;
    // The timestamped velocity waits for readMachineVoices to hand it to a voice whose amplifier
    // starts to rise.
    velocityQueue.pushBack(VelocityEntry {engineTime, v});
    lastVelocity = v;

    MachineBoard& m = *machines[chosen];
    auto& deferred = m.deferredReleases;
    // Pending releases of this note are carried out now, before the new press, and the rest are
    // compacted in place; resize only shrinks here, so nothing is allocated.
    size_t kept = 0;
    for (size_t i = 0; i < deferred.size(); ++i)
    {
        if (deferred[i].note == note)
            m.releaseKey(note);
        else
            deferred[kept++] = deferred[i];
    }
    deferred.resize(kept);
    // The press time feeds timedRelease's minimum hold.
    m.keyPressTimes[note] = m.machineTime;
    m.pressKey(note);
}

void WQEngine::keyOff(int note) noexcept
{
    if (note < 0 || note > 127)
        return;
    NoteSlot& slot = noteTable[note];
    if (!slot.active)
        return;
    // With the pedal down, the release is remembered and the note keeps sounding.
    if (sustainPedal)
    {
        sustained[note] = true;
        return;
    }
    // A note on a machine beyond the active count is only forgotten, not released.
    if (slot.machine < clampInt(activeMachines, 1, 4))
        timedRelease(slot.machine, note);
    slot.active = false;
}

void WQEngine::handleMidi(const MidiEvent& event) noexcept
{
    // Data bytes index tables: keep them to seven bits whatever the host sends.
    const int type = event.status & 0xF0;
    const int d1 = event.data1 & 0x7F;
    const int d2 = event.data2 & 0x7F;

    switch (type)
    {
    // A note-on with velocity 0 falls through to note-off, as MIDI allows.
    case 0x90:
        if (d2 > 0)
        {
            // With the arpeggiator on, notes go to it instead of straight to the machines.
            if (arpCurrent.arpOn)
                arpNoteOn(d1, d2);
            else
                keyOn(d1, d2);
            break;
        }
        [[fallthrough]];
    case 0x80:
        if (arpCurrent.arpOn)
            arpNoteOff(d1);
        else
            keyOff(d1);
        break;
    case 0xB0:
        switch (d1)
        {
        case 1: modWheel.exchange(float(d2) / 127.0f); break;
        case 11:
        {
            // Spreads 0..127 over 0..255 with both ends reached: 0 gives 0, 64 gives 129 and 127
            // gives 255.
            const int x = 2 * d2 + (d2 >= 64 ? 1 : 0);
            for (auto& m : machines)
            {
                // Written to every machine, active or not, with the inverse on the matching ADC
                // input.
                m->pots[26] = uint8_t(x);
                m->adcInputs[26] = uint8_t(255 - x);
            }
            break;
        }
        case 64:
            // Values above 63 count as pedal down.
            if (d2 > 63)
                sustainPedal = true;
            else
            {
                // Lifting the pedal releases every note it was holding, subject to the minimum
                // hold.
                if (sustainPedal)
                {
                    const int machineCount = clampInt(activeMachines, 1, 4);
                    for (int n = 0; n < 128; ++n)
                    {
                        if (!sustained[n])
                            continue;
                        sustained[n] = false;
                        NoteSlot& slot = noteTable[n];
                        if (slot.active)
                        {
                            if (slot.machine < machineCount)
                                timedRelease(slot.machine, n);
                            slot.active = false;
                        }
                    }
                }
                sustainPedal = false;
            }
            break;
        case 120: allSoundOff(); break;
        case 123: allNotesOff(); break;
        default: break;
        }
        break;
    case 0xE0:
    {
        // The 14-bit value is centred on 8192 and scaled so that 16383 gives +1; 0 gives slightly
        // below -1 and is clamped.
        const float bend = float(((d2 << 7) | d1) - 8192) / 8191.0f;
        pitchBend.exchange(std::clamp(bend, -1.0f, 1.0f));
        break;
    }
    default: break;
    }
}

void WQEngine::allNotesOff() noexcept
{
    // Notes are dropped without releases: the key counts, the key matrix and the pending releases
    // are cleared on the active machines.
    arpStop();
    const int machineCount = clampInt(activeMachines, 1, 4);
    for (int i = 0; i < machineCount; ++i)
    {
        MachineBoard& m = *machines[i];
        m.deferredReleases.clear();
        std::fill(std::begin(m.keyCounts), std::end(m.keyCounts), 0);
        std::fill(std::begin(m.keyMatrix), std::end(m.keyMatrix), uint8_t {0});
    }
    for (auto& slot : noteTable)
        slot = NoteSlot {};
    std::fill(std::begin(sustained), std::end(sustained), false);
    sustainPedal = false;
}

void WQEngine::allSoundOff() noexcept
{
    // Each voice is muted with its current amplifier level as the floor, so it fades out until its
    // vcaCv rises 0.02 above that floor.
    allNotesOff();
    for (auto& voice : voices)
    {
        voice.muted = true;
        voice.muteFloor = voice.vcaCv;
    }
}

// The panel press queue, the program-load follow-up and the wave-shape edit live in
// ProgramFollowUp.cpp.

// ---------------------------------------------------------------------------------------------
// Voice parameters from the machines

void WQEngine::readMachineVoices(int frames) noexcept
{
    const MachineBoard& m0 = *machines[0];
    const uint8_t routing = m0.outputLatch[4];
    const uint8_t lfoWave = m0.outputLatch[2];
    const float bend = pitchBend.load();
    const float wheel = modWheel.load();

    // Routing bits on machine 0's latch: bit 0 bends pitch by bendRange semitones and bit 1 bends
    // the cutoff by up to one octave; bits 2 and 3 add the wheel LFO to pitch and cutoff.
    double s = (routing & 1) ? double(bendRange) * bend : 0.0;
    double o = (routing & 2) ? double(bend) : 0.0;

    // The LFO advances by the time this sub-block really covers, so its rate does not
    // depend on how the host cuts its blocks.
    const double rate = 0.15 * std::exp2(7.4 * m0.pots[3] / 255.0);
    // Example: a pot at 0 gives 0.15 Hz and a pot at 255 about 25 Hz; the phase is kept in [0, 1).
    wheelLfoPhase += rate * std::max(frames, 0) / sampleRate;
    wheelLfoPhase -= std::floor(wheelLfoPhase);
    const double f = wheelLfoPhase;
    double g;
    // Wave bits in priority order: bit 0 gives a rising ramp, bit 1 a falling ramp and bit 3 a
    // square; with none of these set the wave is a triangle.
    if (lfoWave & 1)
        g = 2.0 * f - 1.0;
    else if (lfoWave & 2)
        g = 1.0 - 2.0 * f;
    else if (lfoWave & 8)
        g = f < 0.5 ? 1.0 : -1.0;
    else
        g = 1.0 - 4.0 * std::fabs(f - 0.5);

    if (routing & 4)
        s += wheel * 0.6 * g;
    if (routing & 8)
        o += wheel * 1.2 * g;
    // The pitch offset in semitones becomes a frequency factor (12 gives 2), and the cutoff offset
    // in octaves becomes a factor on the cutoff control.
    const double h = std::exp2(s / 12.0);
    const float q = float(std::exp2(o));

    const int machineCount = clampInt(activeMachines, 1, 4);
    for (int mi = 0; mi < machineCount; ++mi)
    {
        const MachineBoard& m = *machines[mi];
        // All eight voices of a machine share its noise level.
        const float noise = float(m.globalCv) / 65535.0f;
        for (int j = 0; j < 8; ++j)
        {
            const int v = 8 * mi + j;
            Voice& voice = voices[v];
            const VoiceRegisters& regs = m.voiceRegisters[j];
            // count[0] sets DCO 1's frequency and count[2] sets DCO 2's; count[1] over count[2]
            // gives DCO 2's pulse width.
            const uint16_t c0 = regs.count[0], c1 = regs.count[1], c2 = regs.count[2];
            const double f1 = timerHz(c0);
            const double f2 = timerHz(c2);

            // A set bit in dcoModeLatch gives a 50% square; otherwise the high fraction falls with
            // frequency within 0.75..0.96. Example: 1000 Hz gives 0.94.
            voice.duty1 = ((m.dcoModeLatch >> j) & 1) ? 0.5 : std::clamp(1.0 - 0.00006 * f1, 0.75, 0.96);
            voice.pulseWidth2 = c2 == 0 ? 0.5 : std::clamp(double(c1) / double(c2), 0.004, 0.999);
            voice.dco1Hz = f1 * h;
            voice.dco2Hz = f2 * h;
            // The shaper rates scale with the same bend factor h, so the wave shapes hold across
            // bends.
            voice.rise1 = regs.cv[0] * 0.238 * h;
            voice.fall1 = regs.cv[1] * 0.238 * h;
            voice.rise2 = regs.cv[2] * 0.238 * h;
            voice.fall2 = regs.cv[3] * 0.238 * h;
            // The cutoff control is capped at 1 after the bend factor is applied.
            voice.cutoffCv = std::min(float(regs.cv[4]) / 65535.0f * q, 1.0f);
            voice.resonanceCv = float(regs.cv[5]) / 65535.0f;
            voice.vcaCv = float(regs.cv[6]) / 65535.0f;
            voice.noiseCv = noise;
            voice.dco1Set = regs.written[0];
            voice.dco2Set = regs.written[2];

            // A voice whose amplifier starts to rise from near zero takes the oldest fresh
            // note-on velocity; it re-arms once the amplifier has fallen back.
            const float n = voice.vcaCv;
            const float p = onsetVca[v];
            // An onset is a rise of more than 0.0003 starting from below 0.12 that has not yet
            // taken a velocity.
            if (n > p + 0.0003f && p < 0.12f && !onsetTaken[v])
            {
                onsetVca[v] = n;
                onsetTaken[v] = true;
                // Velocities older than 0.25 s of engine time are discarded first.
                while (!velocityQueue.empty() && engineTime - velocityQueue.front().time > 0.25)
                    velocityQueue.popFront();
                if (!velocityQueue.empty())
                {
                    voiceVelocity[v] = velocityQueue.front().velocity;
                    velocityQueue.popFront();
                }
                else
                    voiceVelocity[v] = lastVelocity;
            }
            else
            {
                // The voice re-arms after a fall of more than 0.001 or once it drops below 0.01.
                if (n < p - 0.001f || n < 0.01f)
                    onsetTaken[v] = false;
                onsetVca[v] = n;
            }
            // A zero velocity is replaced by 0.8.
            voice.velocity = voiceVelocity[v] > 0.0f ? voiceVelocity[v] : 0.8f;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Block processing

std::pair<int64_t, int64_t> WQEngine::panGains(int v, int n, float spreadAmount) noexcept
{
    const float sp = std::clamp(spreadAmount, 0.0f, 1.0f);
    // 5 shares no factor with 8, 16, 24 or 32, so (5v) mod n gives each voice its own pan slot; n
    // is at least 8, so n - 1 is never 0. Example: with 8 voices, v = 1 takes slot 5, so p = 0.43
    // x spread.
    const float pf = (float((5 * v) % n) / float(n - 1) * 2.0f - 1.0f) * sp;
    const double p = pf;
    // A constant-power law: gL^2 + gR^2 stays at 0.45^2.
    const int64_t gL = std::llround(std::sqrt((1.0 - p) / 2.0) * 0.45 * 1073741824.0);
    const int64_t gR = std::llround(std::sqrt((1.0 + p) / 2.0) * 0.45 * 1073741824.0);
    return {gL, gR};
}

float WQEngine::softClip(int32_t q24) noexcept
{
    // Inputs beyond ±1.5 (±25165824 in Q24) are clamped; y = x - 4x^3/27 reaches ±1 at ±1.5 with
    // zero slope, so the curve meets the clamp smoothly.
    const int64_t x = std::clamp<int64_t>(q24, -25165824, 25165824);
    const int64_t cube = (((x * x) >> 24) * x) >> 24;
    const int64_t y = x - (4 * cube) / 27;
    return float(double(y) * (1.0 / 16777216.0));
}

void WQEngine::renderSubBlock(int offset, int n) noexcept
{
    const int os = oversampling;
    const int frames = n * os;

    std::fill_n(mixL.begin(), frames, 0);
    std::fill_n(mixR.begin(), frames, 0);
    for (int i = 0; i < frames; ++i)
    {
        // One shared noise value per oversampled frame, within ±2^24.
        noiseState = noiseState * 1664525u + 1013904223u;
        noiseBuffer[size_t(i)] = int32_t(noiseState) >> 7;
    }

    const int voiceCount = 8 * clampInt(activeMachines, 1, 4);
    for (int v = 0; v < voiceCount; ++v)
    {
        // Each voice renders into a cleared buffer, because render adds into it.
        std::fill_n(voiceBuffer.begin(), frames, 0);
        voices[v].render(voiceBuffer.data(), frames, noiseBuffer.data(), voiceParams);
        const auto [gL, gR] = panGains(v, voiceCount, spread);
        for (int i = 0; i < frames; ++i)
        {
            const int64_t s = voiceBuffer[size_t(i)];
            // The mix wraps in 32 bits rather than overflowing.
            mixL[size_t(i)] = int32_t(uint32_t(mixL[size_t(i)]) + uint32_t(int32_t((s * gL) >> 30)));
            mixR[size_t(i)] = int32_t(uint32_t(mixR[size_t(i)]) + uint32_t(int32_t((s * gR) >> 30)));
        }
    }

    const int taps = int(decimTaps.size());
    const int64_t* tap = decimTaps.data();
    int32_t* histL = decimHistL.data();
    int32_t* histR = decimHistR.data();
    // For each host sample, os oversampled frames are pushed and then one filtered output is
    // computed; thanks to the doubled writes, reading from hist + decimPos gives the last taps
    // samples, oldest first.
    for (int j = 0; j < n; ++j)
    {
        for (int k = 0; k < os; ++k)
        {
            const int32_t xl = mixL[size_t(j * os + k)];
            const int32_t xr = mixR[size_t(j * os + k)];
            histL[decimPos] = histL[decimPos + taps] = xl;
            histR[decimPos] = histR[decimPos + taps] = xr;
            if (++decimPos == taps)
                decimPos = 0;
        }
        int64_t yl = 0, yr = 0;
        const int32_t* wl = histL + decimPos;
        const int32_t* wr = histR + decimPos;
        for (int t = 0; t < taps; ++t)
        {
            yl += wl[t] * tap[t];
            yr += wr[t] * tap[t];
        }
        blockL[size_t(offset + j)] = int32_t(std::clamp<int64_t>(yl >> 30, INT32_MIN, INT32_MAX));
        blockR[size_t(offset + j)] = int32_t(std::clamp<int64_t>(yr >> 30, INT32_MIN, INT32_MAX));
    }
}

void WQEngine::publishDisplay() noexcept
{
    const int voiceCount = 8 * clampInt(activeMachines, 1, 4);
    // The loudest voice above 0.0005 becomes the displayed one; if no voice is that loud, the
    // previous choice stays.
    int shown = -1;
    float best = 0.0005f;
    for (int v = 0; v < voiceCount; ++v)
    {
        const float level = float(voices[v].smoothedVca * voices[v].gate);
        if (level > best)
        {
            best = level;
            shown = v;
        }
    }
    if (shown >= 0)
        displayVoice = shown;

    const int w = clampInt(displayVoice, 0, 31);
    const Voice& voice = voices[w];
    const MachineBoard& m = *machines[w / 8];
    const VoiceRegisters& regs = m.voiceRegisters[w % 8];
    displayCutoff.exchange(float(voice.shownCutoff));
    displayResonance.exchange(float(voice.shownResonance));
    const double f1 = timerHz(regs.count[0]);
    const double f2 = timerHz(regs.count[2]);
    const double duty0 = ((m.dcoModeLatch >> (w % 8)) & 1) ? 0.5 : 0.95;
    const double duty1 =
        regs.count[2] == 0 ? 0.5 : std::clamp(double(regs.count[1]) / double(regs.count[2]), 0.004, 0.999);
    // The ratio of frequency to shaper rate, with the rate held at 1 or more and the ratio capped
    // at 2.
    auto shape = [](double hz, uint16_t cv) { return std::min(hz / std::max(cv * 0.238, 1.0), 2.0); };
    displayShape[0].exchange(float(duty0));
    displayShape[1].exchange(float(duty1));
    displayShape[2].exchange(float(shape(f1, regs.cv[0])));
    displayShape[3].exchange(float(shape(f2, regs.cv[2])));
    displayShape[4].exchange(float(shape(f1, regs.cv[1])));
    displayShape[5].exchange(float(shape(f2, regs.cv[3])));
}

void WQEngine::publishPanel() noexcept
{
    const MachineBoard& m = *machines[0];
    // The eight output latch bytes are packed into one 64-bit word, latch r in byte r.
    uint64_t leds = 0;
    for (int r = 0; r < 8; ++r)
        leds |= uint64_t(m.outputLatch[r]) << (8 * r);
    shownLeds.store(leds);
    shownModel.store(m.model);
}

void WQEngine::process(float* left, float* right, int numSamples, const std::vector<MidiEvent>& events,
                       const TransportInfo& transport) noexcept
{
    numSamples = std::max(numSamples, 0);
    activeMachines = clampInt(activeMachines, 1, 4);
    if (decimTaps.empty())
        prepare(sampleRate, oversampling); // never prepared: the decimation needs its taps

    // The host tempo is used when it is valid and positive; otherwise the arpeggiator's own tempo
    // is used.
    const bool hostTempo = transport.valid && std::isfinite(transport.bpm) && transport.bpm > 0.0;
    fxParams.bpm = hostTempo ? transport.bpm : double(arpParams.arpTempo);
    arpSettingsChange();
    // The block buffers only grow.
    if (size_t(numSamples) > blockL.size())
    {
        blockL.resize(size_t(numSamples));
        blockR.resize(size_t(numSamples));
    }
    if (transport.valid)
    {
        // A stop from the host silences every voice.
        if (hostWasPlaying && !transport.isPlaying)
            allSoundOff();
        hostWasPlaying = transport.isPlaying;
    }

    // Covers an oversampling change made without calling prepare.
    const size_t workSize = size_t(maxSubBlock * oversampling);
    if (workSize > voiceBuffer.size())
    {
        voiceBuffer.resize(workSize);
        noiseBuffer.resize(workSize);
        mixL.resize(workSize);
        mixR.resize(workSize);
    }

    size_t nextEvent = 0;
    if (numSamples == 0)
    {
        // No sub-block to apply them in; they still must not be lost.
        for (const MidiEvent& e : events)
            handleMidi(e);
        nextEvent = events.size();
    }

    for (int offset = 0; offset < numSamples; offset += maxSubBlock)
    {
        const int n = std::min(maxSubBlock, numSamples - offset);
        // Events at or past the block's end take effect in its last sub-block.
        const bool last = offset + n >= numSamples;
        // Events before a sub-block's end are handled before that sub-block runs.
        while (nextEvent < events.size() && (last || events[nextEvent].samplePosition < offset + n))
            handleMidi(events[nextEvent++]);

        arpClock(offset, n, transport);

        // The machine clock cycles that the sub-block's span of time covers. Example: 32 samples
        // at 48 kHz give about 1333 cycles.
        const double cycles = n * machineClockHz / sampleRate;
        for (int m = 0; m < activeMachines; ++m)
            machines[m]->run(cycles);

        programLoadFollowUp();
        waveEditStep(n);

        // engineTime advances before readMachineVoices, so velocity ages are measured at the
        // sub-block's end.
        engineTime += n / sampleRate;
        readMachineVoices(n);
        renderSubBlock(offset, n);
    }

    publishDisplay();
    publishPanel();
    // The effects run on the whole block once every sub-block has been rendered.
    effects.process(blockL.data(), blockR.data(), numSamples, fxParams);

    // The scope is a 4096-entry ring: each output sample's mid value is stored relaxed, and the
    // new write position is published at the end.
    int pos = scopeWritePos.load() & 4095;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = softClip(blockL[size_t(i)]);
        right[i] = softClip(blockR[size_t(i)]);
        scopeBuffer[pos].store((left[i] + right[i]) * 0.5f, std::memory_order_relaxed);
        pos = (pos + 1) & 4095;
    }
    scopeWritePos.exchange(pos);
}
