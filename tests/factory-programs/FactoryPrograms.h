#pragma once

#include "machine/FirmwareSet.h"
#include "machine/MachineBoard.h"

#include <cstdint>
#include <string>
#include <vector>

/** The factory programs as the embedded firmware carries them in its three ROM banks. */
namespace factory
{
inline int recordSize(int model) { return model == modelWQ5 ? 24 : 32; }
inline const char* setName(int model) { return model == modelWQ5 ? "WQ-5" : "WQ-3"; }

/** Offset of ROM bank 1..3 record 0..63 in the image at 0xC000. */
inline size_t recordOffset(int model, int bank, int index)
{
    return model == modelWQ5 ? size_t(bank - 1) * 0x600 + size_t(index) * 24
                             : size_t(3 - bank) * 0x800 + size_t(index) * 32;
}

inline std::vector<uint8_t> romRecord(int model, int bank, int index)
{
    const uint8_t* r = embeddedFirmwareSet(model).images[2].bytes + recordOffset(model, bank, index);
    return {r, r + recordSize(model)};
}

/** "B11" .. "D88". */
inline std::string callName(int bank, int index)
{
    return std::string(1, char('A' + bank)) + char('1' + index / 8) + char('1' + index % 8);
}

/** A record's fields by meaning, for either layout. */
struct Fields
{
    int switches, dests;   ///< footage, glide, key track, LFO wave; LFO destinations and wheel routings
    int ampPeak, ampSustain, ampDecay, cutoff, filterPeak, filterReleaseLevel, noise, resonance, glide, lfoDepth;

    static Fields of(int model, const std::vector<uint8_t>& r)
    {
        if (model == modelWQ5)
            return {r[4], r[6], r[14], r[15], r[12], r[21], r[20], r[22], r[16], r[23], r[0], r[2]};
        return {r[21], r[22], r[9], r[10], r[7], r[14], r[13], r[15], r[12], r[16], r[0], r[2]};
    }
    int footage() const { return switches & 3; }
    bool glideOn() const { return (switches & 4) != 0; }
    bool keyTrack() const { return (switches & 8) != 0; }
    int lfoWave() const { return (switches >> 4) & 3; }
};
} // namespace factory
