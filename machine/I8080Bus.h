#pragma once

#include <cstdint>

/** What the 8080 core reaches memory and I/O through. The board implements it. */
class I8080Bus
{
public:
    virtual ~I8080Bus() = default;
    virtual uint8_t read(uint16_t address) = 0;
    virtual void write(uint16_t address, uint8_t value) = 0;
    virtual uint8_t in(uint8_t port) = 0;
    virtual void out(uint8_t port, uint8_t value) = 0;
};
