// The engine's pattern arpeggiator. It turns the notes held on the MIDI input into timed steps
// played through the noteOn/noteOff callables, so its notes reach the machines like played ones.
// Audio thread only; nothing here allocates (arpHeld and arpSounding are reserved up front and
// the step's work lists are fixed arrays).
#include "engine/WQEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double stepLengths[9] = {1.0, 0.75, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125};

constexpr uint16_t rhythmMasks[16] = {0xFFFF, 0xAAAA, 0x4949, 0xB6DB, 0x7777, 0xA4A4, 0xDADA, 0xAA54,
                                      0xD5AA, 0xDDDD, 0x66DB, 0xA5A5, 0x7333, 0x5151, 0x1511, 0x5555};

constexpr int orderAsPlayed = 8;
constexpr int maxOctaves = 4;

// A host position that moved by more than this many steps from where the clock expected it was
// relocated (a jump or a loop), not merely rounded or re-timed by a tempo change.
constexpr double relocationSteps = 0.5;

// Positions closer than this (in quarter notes) count as the same instant.
constexpr double boundaryBeats = 1e-9;

int mod(int64_t a, int n)
{
    return int(a % n);
}
} // namespace

double WQEngine::arpStepLength(int rate) noexcept
{
    return stepLengths[std::clamp(rate, 0, 8)];
}

uint16_t WQEngine::arpRhythmMask(int rhythm) noexcept
{
    return rhythmMasks[std::clamp(rhythm, 0, 15)];
}

// ---------------------------------------------------------------------------------------------
// Settings and note input

void WQEngine::arpSettingsChange() noexcept
{
    if (!arpParams.arpLatch && arpCurrent.arpLatch)
    {
        // Latch off: what stays is what the fingers still hold. Keeping latched notes whose keys
        // are up would leave them playing with nothing down to end them.
        size_t kept = 0;
        for (size_t i = 0; i < arpHeld.size(); ++i)
            if (arpKeyDown[arpHeld[i].first]) arpHeld[kept++] = arpHeld[i];
        arpHeld.resize(kept);
        if (arpHeld.empty()) arpStop();
    }

    if (arpParams.arpOn != arpCurrent.arpOn)
    {
        arpHeld.clear();
        arpReleaseSounding();
        arpKeysDown = 0;
        std::fill(std::begin(arpKeyDown), std::end(arpKeyDown), false);
        arpRunning = false;
        arpStep.exchange(-1);
        // Keys played straight to the machines before the switch-on are still down; their
        // releases arrive while the arpeggiator is on and must still reach keyOff.
        for (int n = 0; n < 128; ++n)
            arpPassThrough[n] = arpParams.arpOn && noteTable[n].active && !sustained[n];
    }

    arpCurrent = arpParams;
}

void WQEngine::arpNoteOn(int note, int velocity) noexcept
{
    if (note < 0 || note > 127) return;
    if (arpPassThrough[note])
    {
        // Struck again without a release we saw: end the played key, the note is ours now.
        arpPassThrough[note] = false;
        keyOff(note);
    }

    bool appended = false;
    if (arpCurrent.arpLatch && arpKeysDown == 0)
    {
        // A new chord after every key was up replaces the latched one.
        arpHeld.clear();
        arpKeyDown[note] = true;
        arpKeysDown = 1;
        arpHeld.emplace_back(note, velocity);
        appended = true;
    }
    else
    {
        // Counted per key, so a repeated note-on cannot leave the count above the keys down.
        if (!arpKeyDown[note])
        {
            arpKeyDown[note] = true;
            ++arpKeysDown;
        }
        auto it =
            std::find_if(arpHeld.begin(), arpHeld.end(), [note](const auto& e) { return e.first == note; });
        if (it != arpHeld.end())
            it->second = velocity;
        else
        {
            arpHeld.emplace_back(note, velocity);
            appended = true;
        }
    }

    if (appended && arpHeld.size() == 1 && !arpRunning)
    {
        arpRunning = true;
        arpRestart = true;
    }
}

void WQEngine::arpNoteOff(int note) noexcept
{
    if (note < 0 || note > 127) return;
    if (arpPassThrough[note])
    {
        arpPassThrough[note] = false;
        keyOff(note);
        return;
    }
    if (arpKeyDown[note])
    {
        arpKeyDown[note] = false;
        arpKeysDown = std::max(arpKeysDown - 1, 0);
    }
    if (arpCurrent.arpLatch) return;
    auto it = std::find_if(arpHeld.begin(), arpHeld.end(), [note](const auto& e) { return e.first == note; });
    if (it != arpHeld.end()) arpHeld.erase(it);
    if (arpHeld.empty()) arpStop();
}

void WQEngine::arpReleaseSounding() noexcept
{
    for (int note : arpSounding)
        noteOff(note);
    arpSounding.clear();
}

void WQEngine::arpStop() noexcept
{
    arpReleaseSounding();
    arpRunning = false;
    arpStep.exchange(-1);
}

// ---------------------------------------------------------------------------------------------
// Pattern selection

int WQEngine::selectArpNotes(std::span<const std::pair<int, int>> list, int64_t a, int& velocity,
                             int* notes) noexcept
{
    const int n = int(list.size());
    if (n == 0) return 0;
    a = std::max<int64_t>(a, 0);

    int i = 0;
    switch (arpCurrent.arpOrder)
    {
    case 0: i = mod(a, n); break;         // UP
    case 1: i = n - 1 - mod(a, n); break; // DOWN
    case 2:                               // UP / DOWN
        if (n > 1)
        {
            const int r = mod(a, 2 * n - 2);
            i = r < n ? r : 2 * n - 2 - r;
        }
        break;
    case 3: // DOWN / UP
        if (n > 1)
        {
            const int r = mod(a, 2 * n - 2);
            i = r < n ? n - 1 - r : r - (n - 1);
        }
        break;
    case 4: // UP & DOWN: the ends play twice
    {
        const int r = mod(a, 2 * n);
        i = r < n ? r : 2 * n - 1 - r;
        break;
    }
    case 5: // CONVERGE: outside in
    {
        const int r = mod(a, n);
        i = r % 2 == 0 ? r / 2 : n - 1 - (r - 1) / 2;
        break;
    }
    case 6: // DIVERGE: inside out
    {
        const int r = mod(a, n);
        const int m = (n - 1) / 2;
        i = r % 2 == 0 ? m - r / 2 : m + (r + 1) / 2;
        break;
    }
    case 7: // RANDOM
        arpRandom = arpRandom * 1664525u + 1013904223u;
        i = int((arpRandom >> 8) % uint32_t(n));
        break;
    case 8: i = mod(a, n); break; // AS PLAYED (the list is unsorted)
    case 9:                       // CHORD
        for (int k = 0; k < n; ++k)
            notes[k] = list[size_t(k)].first;
        velocity = list[0].second;
        return n;
    case 10: // THUMB
        i = (n == 1 || a % 2 == 0) ? 0 : mod(a / 2, n - 1) + 1;
        break;
    case 11: // PINKY
        if (n > 1) i = a % 2 != 0 ? mod(a / 2, n - 1) : n - 1;
        break;
    case 12: i = mod(a / 2 + 2 * (a % 2), n); break; // 1-3-2-4
    case 13:                                         // ALBERTI
    {
        const int shape[4] = {0, n - 1, n / 2, n - 1};
        i = shape[a % 4] % n;
        break;
    }
    case 14: // OCTAVE PUMP
        i = mod(a / 2, n);
        notes[0] = a % 2 != 0 ? std::min(list[size_t(i)].first + 12, 127) : list[size_t(i)].first;
        velocity = list[size_t(i)].second;
        return 1;
    default: i = mod(a / 2, n); break; // UP x2
    }
    notes[0] = list[size_t(i)].first;
    velocity = list[size_t(i)].second;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Clock

void WQEngine::arpPlayStep(int64_t k, double stepBeat, double length) noexcept
{
    arpStep.exchange(int(k & 15));
    arpReleaseSounding();
    if (((arpRhythmMask(arpCurrent.arpRhythm) >> (k & 15)) & 1) == 0) return;

    const int held = int(std::min(arpHeld.size(), size_t(128)));
    std::copy_n(arpHeld.begin(), held, arpList);
    if (arpCurrent.arpOrder != orderAsPlayed)
        std::sort(arpList, arpList + held, [](const auto& x, const auto& y) { return x.first < y.first; });
    int count = held;
    const int octaves = std::clamp(arpCurrent.arpOct, 1, maxOctaves);
    for (int o = 1; o < octaves; ++o)
        for (int e = 0; e < held; ++e)
            if (arpList[e].first + 12 * o <= 127)
                arpList[count++] = {arpList[e].first + 12 * o, arpList[e].second};

    int velocity = 100;
    const int chosen = selectArpNotes(std::span<const std::pair<int, int>>(arpList, size_t(count)),
                                      arpCounter, velocity, arpChosen);
    ++arpCounter;
    for (int c = 0; c < chosen; ++c)
    {
        noteOn(arpChosen[c], velocity);
        arpSounding.push_back(arpChosen[c]);
    }
    arpNoteOffBeat = stepBeat + std::max(double(arpCurrent.arpGate), 0.05) * length;
}

void WQEngine::arpClock(int offset, int frames, const TransportInfo& transport) noexcept
{
    if (!arpCurrent.arpOn || !arpRunning || arpHeld.empty()) return;

    const double len = arpStepLength(arpCurrent.arpRate);
    const bool hostTempo = transport.valid && std::isfinite(transport.bpm) && transport.bpm > 0.0;
    const double ownTempo = std::isfinite(arpCurrent.arpTempo) && arpCurrent.arpTempo > 0.0f
                                ? double(arpCurrent.arpTempo)
                                : 120.0;
    const double bpm = hostTempo ? transport.bpm : ownTempo;
    const double beatsPerSample = bpm / 60.0 / sampleRate;
    const bool playing = transport.valid && transport.isPlaying && std::fabs(transport.ppqPosition) < 1e12;
    const double start = playing ? transport.ppqPosition + offset * beatsPerSample : arpBeat;

    // Lays step 0 on the host's grid line at or before its position; the next step is then
    // derived from the position, so nothing between the old and the new place plays.
    auto anchorOnHostGrid = [&]
    {
        arpAnchor = std::floor(start / len + boundaryBeats) * len;
        arpNextStep = -1;
        arpGridLength = len;
    };

    if (arpRestart)
    {
        arpRestart = false;
        if (playing)
            anchorOnHostGrid();
        else
        {
            arpAnchor = start;
            arpNextStep = -1;
            arpGridLength = len;
        }
    }
    else if (playing && (!arpHostClock || std::fabs(start - arpBeat) > relocationSteps * len))
    {
        // The host started (the free-running grid means nothing against its bars), jumped or
        // looped: start over at the new place. Notes from before the move would otherwise wait
        // for an off time the host position may not reach again.
        arpReleaseSounding();
        anchorOnHostGrid();
    }
    else if (len != arpGridLength)
    {
        // A new rate: the step waiting keeps its time (or, with the host, the grid follows the
        // host's lines), so the count of steps behind it neither floods nor silences the clock.
        if (playing)
            anchorOnHostGrid();
        else
        {
            if (arpNextStep > 0) arpAnchor += double(arpNextStep) * (arpGridLength - len);
            arpGridLength = len;
        }
    }
    arpHostClock = playing;

    const double end = start + frames * beatsPerSample;
    arpBeat = end;

    if (!arpSounding.empty() && end >= arpNoteOffBeat) arpReleaseSounding();

    const double swing = std::clamp(double(arpCurrent.arpSwing), 0.0, 0.75) * 0.5 * len;
    auto stepBeat = [&](int64_t k) { return arpAnchor + double(k) * len + ((k & 1) ? swing : 0.0); };

    const int64_t last = int64_t(std::floor((end - arpAnchor) / len));
    if (arpNextStep < 0)
        arpNextStep = std::max<int64_t>(0, int64_t(std::ceil((start - arpAnchor) / len - 0.000000001)));

    // A step belongs to the sub-block that holds its time, its end excluded: a step that falls
    // exactly on a sub-block boundary sounds at that boundary, whatever the rounding of the
    // accumulated position.
    auto due = [&](int64_t k) { return stepBeat(k) < end - boundaryBeats; };

    // One step per sub-block at most: when several are due at once (a step shorter than a
    // sub-block), only the latest plays.
    if (last > arpNextStep) arpNextStep = due(last) ? last : last - 1;

    while (arpNextStep <= last)
    {
        const int64_t k = arpNextStep;
        if (!due(k)) break;
        const double t = stepBeat(k);
        arpPlayStep(k, t, len);
        ++arpNextStep;
    }
}
