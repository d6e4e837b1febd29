#include "machine/FirmwareSet.h"

// Placeholder until the firmware build produces the images: every byte 0xFF.
namespace
{
uint8_t blank[FirmwareImage::size] = {};
bool filled = false;
FirmwareSet blankSet;
} // namespace

const FirmwareSet& embeddedFirmwareSet(int)
{
    if (!filled)
    {
        for (auto& b : blank) b = 0xFF;
        for (auto& image : blankSet.images) image.bytes = blank;
        filled = true;
    }
    return blankSet;
}
