#pragma once

#include <cstddef>
#include <cstdint>

/** One 8 KB EPROM image, carried in the module as read-only data. */
struct FirmwareImage
{
    static constexpr size_t size = 8192;
    const uint8_t* bytes = nullptr;
};

/** The three images of one firmware set, mapped at 0x0000, 0x2000 and 0xC000. */
struct FirmwareSet
{
    FirmwareImage images[3];
};

/** The embedded set for a model: 1 WQ-5, anything else WQ-3. Defined in resources/. */
const FirmwareSet& embeddedFirmwareSet(int model);
