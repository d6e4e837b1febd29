#include "machine/FirmwareSet.h"

// The assembled images, [model][window] with windows 0x0000, 0x2000, 0xC000.
// Written at build time by firmware/tools/build.js from the firmware sources.
extern const uint8_t wq10FirmwareImages[2][3][FirmwareImage::size];

namespace
{
const FirmwareSet sets[2] = {
    {{{wq10FirmwareImages[0][0]}, {wq10FirmwareImages[0][1]}, {wq10FirmwareImages[0][2]}}},
    {{{wq10FirmwareImages[1][0]}, {wq10FirmwareImages[1][1]}, {wq10FirmwareImages[1][2]}}},
};
} // namespace

const FirmwareSet& embeddedFirmwareSet(int model)
{
    return sets[model == 1 ? 1 : 0];
}
