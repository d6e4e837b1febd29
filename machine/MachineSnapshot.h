#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MachineBoard;

/**
 * The fixed-layout image of one machine carried in the host state: model, work and
 * program RAM, registers, timers, voice records, latches, USART command and pots.
 * Little endian, no gaps. `MachineBoard::loadSnapshot` reads it back.
 */
struct MachineSnapshot
{
    static constexpr size_t size = 6687;
    /** 'WQ10' as a little-endian 32-bit value: the bytes '0', '1', 'Q', 'W'. */
    static constexpr uint8_t magic[4] = {0x30, 0x31, 0x51, 0x57};

    // Field offsets.
    static constexpr size_t modelOffset = 4;
    static constexpr size_t workRamOffset = 5;
    static constexpr size_t programRamOffset = 4101;
    static constexpr size_t registersOffset = 6149;
    static constexpr size_t flagsOffset = 6156;
    static constexpr size_t interruptEnableOffset = 6161;
    static constexpr size_t haltedOffset = 6162;
    static constexpr size_t eiDelayOffset = 6163;
    static constexpr size_t pcOffset = 6164;
    static constexpr size_t spOffset = 6166;
    static constexpr size_t timerOffset = 6168;
    static constexpr size_t timerRecordSize = 16;
    static constexpr size_t prescalerOffset = 6216;
    static constexpr size_t voiceOffset = 6224;
    static constexpr size_t voiceRecordSize = 52;
    static constexpr size_t outputLatchOffset = 6640;
    static constexpr size_t dcoModeLatchOffset = 6648;
    static constexpr size_t globalCvOffset = 6649;
    static constexpr size_t dacLatchOffset = 6651;
    static constexpr size_t usartCommandOffset = 6653;
    static constexpr size_t usartModeSetOffset = 6654;
    static constexpr size_t potsOffset = 6655;

    /** Writes the board's snapshot into `out`, which holds at least `size` bytes. */
    static void write(const MachineBoard& board, uint8_t* out);
    /** The board's snapshot as a new buffer of `size` bytes. */
    static std::vector<uint8_t> of(const MachineBoard& board);
};
