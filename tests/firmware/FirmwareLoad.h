#pragma once

// The heavy loads of the time budget, shared by the timing tests and the bench:
// eight voices with one kind of per-tick work each, measured in board time.
#include "tests/firmware/FirmwareRig.h"

#include <cstdint>

// Envelope steps done (16 bit, wraps): one per voice and envelope pass.
inline constexpr uint16_t firmwareEnvCount = 0x400C;

struct FirmwareLoad
{
    const char* name;
    int lfoDest;      // bits: pitch, shape, filter, amplifier
    int detune;       // DCO 2 against DCO 1 (128 = none)
    bool glide;       // GLIDE lit, new notes every 0.5 s keep every voice gliding
    bool envelopes;   // long segments: every voice in attack, decay or release
    bool pitchMoves;  // the counts change all the time: the refresh rate counts
    bool restrike = false; // without glide too: eight keys re-struck in one scan every 0.5 s
};

inline constexpr FirmwareLoad firmwareLoads[] = {
    {"LFO on pitch", 0x1, 128, false, false, true},
    {"LFO on pitch, DCO 2 detuned", 0x1, 150, false, false, true},
    {"8 voices in envelope segments", 0x0, 128, false, true, false},
    {"8 voices gliding, LFO on pitch", 0x1, 128, true, false, true},
    {"LFO on filter", 0x4, 128, false, false, false},
    {"LFO on amplifier", 0x8, 128, false, false, false},
    {"LFO on pitch, shape, filter and amplifier", 0xF, 150, false, false, true},
    {"8 keys re-struck in one scan every 0.5 s", 0x0, 128, false, false, false, true},
    {"8 voices in segments, LFO on pitch", 0x1, 128, false, true, true},
    {"8 in segments, LFO on pitch, DCO 2 detuned", 0x1, 150, false, true, true},
};

struct LoadFigures
{
    double seconds = 0;
    double idleFraction = 0;
    int latePasses = 0;
    double pitchHz = 0; // pitch updates per voice per second
    double envHz = 0;   // envelope steps per voice per second (voices at work step, settled ones do not)
};

/** 8', triangle, the LFO on pitch (depth 200, about 5.6 Hz), attacks 0, decays of about 0.7 s
    to sustain 40, cutoff 100; KEY TRACK as the program has it, or dark. */
inline void fastSegmentsWithVibrato(FirmwareRig& rig, bool keyTrackDark)
{
    auto& ram = rig.board->ram;
    const uint16_t wc = rig.workingCopy();
    const RecordLayout& at = rig.layout();
    ram[wc + at.sw] = uint8_t((ram[wc + at.sw] & (keyTrackDark ? 0xC0 : 0xC8)) | 0x20 | 0x01);
    ram[wc + at.dest] = uint8_t((ram[wc + at.dest] & 0xF0) | 0x01);
    ram[wc + at.depth] = 200;
    ram[wc + at.rate] = 180;
    for (int i : {at.att, at.fatt}) ram[wc + i] = 0;
    for (int i : {at.dec, at.fdec}) ram[wc + i] = 175;
    ram[wc + at.sus] = 40;
    ram[wc + at.cut] = 100;
    rig.edited();
    rig.runMs(100);
}

/** A11 with GLIDE, a triangle and the LFO on pitch, DCO 2 at `detune`; eight notes struck 10 ms
    apart (the held-notes timing test's case). */
inline void eightHeldNotesWithLfoAndGlide(FirmwareRig& rig, int detune)
{
    auto& ram = rig.board->ram;
    const uint16_t wc = rig.workingCopy();
    const RecordLayout& at = rig.layout();
    ram[wc + at.sw] = uint8_t((ram[wc + at.sw] & 0xCF) | 0x04 | 0x20); // GLIDE, triangle
    ram[wc + at.dest] = uint8_t((ram[wc + at.dest] & 0xF0) | 0x01);  // LFO to pitch
    ram[wc + at.glide] = 140;
    ram[wc + at.depth] = 200;
    ram[wc + at.rate] = 180;
    ram[wc + at.detune] = uint8_t(detune);
    rig.edited();
    rig.runMs(100);
    for (int i = 0; i < 8; ++i)
    {
        rig.key(10 + 5 * i, true);
        rig.runMs(10);
    }
}

/** Measures `seconds` of board time on a rig already playing; `load` (if given) goes on playing
    its part: re-strikes every 0.5 s, the release half way. */
inline LoadFigures measureFirmware(FirmwareRig& rig, double seconds, const FirmwareLoad* load = nullptr)
{
    const uint16_t late0 = rig.word(FirmwareRig::lateCount);
    const uint16_t pitch0 = rig.word(FirmwareRig::pitchCount);
    const uint16_t env0 = rig.word(firmwareEnvCount);
    const uint64_t cycles0 = rig.board->processor.cycles;
    double idlePolls = 0;
    uint16_t idleLast = rig.word(FirmwareRig::idleCount);
    const int ms = int(seconds * 1000);
    for (int t = 0; t < ms; ++t)
    {
        if (load && (load->glide || load->restrike) && t % 500 == 0) // every voice to a new note two semitones away
            for (int i = 0; i < 8; ++i)
            {
                const int k = 10 + 5 * i, up = (t / 500) % 2;
                rig.key(up ? k + 2 : k, true);
                rig.key(up ? k : k + 2, false);
            }
        if (load && load->envelopes && t == ms / 2) // the second half in release
            for (int i = 0; i < 8; ++i) rig.key(10 + 5 * i, false);
        rig.runMs(1);
        idlePolls += uint16_t(rig.word(FirmwareRig::idleCount) - idleLast);
        idleLast = rig.word(FirmwareRig::idleCount);
    }
    LoadFigures f;
    f.seconds = seconds;
    const double cycles = double(rig.board->processor.cycles - cycles0);
    f.idleFraction = idlePolls * FirmwareRig::cyclesPerIdlePoll / cycles;
    f.latePasses = uint16_t(rig.word(FirmwareRig::lateCount) - late0);
    f.pitchHz = uint16_t(rig.word(FirmwareRig::pitchCount) - pitch0) / seconds / 8.0;
    f.envHz = uint16_t(rig.word(firmwareEnvCount) - env0) / seconds / 8.0;
    return f;
}

/** Plays `load` with eight voices on a freshly booted rig and measures `seconds` of board time. */
inline LoadFigures runFirmwareLoad(FirmwareRig& rig, const FirmwareLoad& load, double seconds = 3.0)
{
    auto& ram = rig.board->ram;
    const uint16_t wc = rig.workingCopy();
    const RecordLayout& at = rig.layout();
    ram[wc + at.sw] = uint8_t((ram[wc + at.sw] & 0xC8) | 0x20 | 0x01 | (load.glide ? 0x04 : 0)); // 8', triangle
    ram[wc + at.dest] = uint8_t((ram[wc + at.dest] & 0xF0) | load.lfoDest);
    ram[wc + at.glide] = 170; // an octave in about 0.6 s
    ram[wc + at.depth] = load.lfoDest ? 200 : 0;
    ram[wc + at.rate] = 180; // about 5.6 Hz
    ram[wc + at.detune] = uint8_t(load.detune);
    const bool slow = load.envelopes;
    ram[wc + at.att] = slow ? 215 : 0; // about 2.8 s
    ram[wc + at.dec] = slow ? 215 : 120;
    ram[wc + at.rel] = slow ? 215 : 90;
    ram[wc + at.peak] = 230;
    ram[wc + at.sus] = 120;
    ram[wc + at.fatt] = slow ? 225 : 0;
    ram[wc + at.fdec] = slow ? 225 : 120;
    ram[wc + at.frel] = slow ? 225 : 90;
    ram[wc + at.fpeak] = 230;
    ram[wc + at.cut] = 150;
    ram[wc + at.frl] = 100;
    rig.edited();
    rig.runMs(100);
    for (int i = 0; i < 8; ++i) rig.key(10 + 5 * i, true); // one chord: eight note-ons in one scan
    rig.runMs(slow ? 100 : 1500);                          // fast envelopes settle
    return measureFirmware(rig, seconds, &load);
}
