#pragma once

#include "machine/FirmwareSet.h"
#include "machine/MachineBoard.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

/** Three small images assembled by hand for a test; unset bytes are 0xFF like an empty EPROM. */
struct TestFirmware
{
    std::vector<uint8_t> images[3];
    FirmwareSet set;

    TestFirmware()
    {
        for (int i = 0; i < 3; ++i)
        {
            images[i].assign(FirmwareImage::size, 0xFF);
            set.images[i].bytes = images[i].data();
        }
    }

    /** Places bytes at an 8080 address inside one of the images (0x0000-0x3FFF, 0xC000-0xDFFF). */
    TestFirmware& at(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            byte(address++) = b;
        return *this;
    }

    uint8_t& byte(uint16_t address)
    {
        if (address >= 0xC000) return images[2][address - 0xC000];
        return images[address >> 13][address & 0x1FFF];
    }
};

/** The set every test board boots, whatever model it is asked for. */
inline TestFirmware*& currentTestFirmware()
{
    static TestFirmware* current = nullptr;
    return current;
}

inline const FirmwareSet& testFirmwareFor(int)
{
    return currentTestFirmware()->set;
}

/** A board whose reboots and snapshot loads take the given test images. */
inline std::unique_ptr<MachineBoard> boardWith(TestFirmware& firmware)
{
    currentTestFirmware() = &firmware;
    auto board = std::make_unique<MachineBoard>();
    board->firmwareFor = testFirmwareFor;
    return board;
}

namespace programs
{
/** HLT at reset with interrupts off: every step idles for exactly 4 cycles. */
inline TestFirmware halted()
{
    TestFirmware f;
    f.at(0x0000, {0x76});
    return f;
}

/** MVI A,0 / JMP 0: steps of 7 and 10 cycles that overshoot most slice ends. */
inline TestFirmware busy()
{
    TestFirmware f;
    f.at(0x0000, {0x3E, 0x00, 0xC3, 0x00, 0x00});
    return f;
}
} // namespace programs
