/*
 * Decodes the 8080's memory and port accesses onto the board's peripherals. `read` and `write`
 * split the address into sixteen 4 KiB pages: ROM and RAM by the page tables, switches and ADC on
 * page 5, the key matrix on page 8, and I/O writes on pages 5–7. `in` and `out` decode by the
 * port's high nibble. `out` mirrors the port into both address bytes so `writeIo` serves memory
 * writes and OUT alike. After each core step, `clock` must get that step's cycles: it advances the
 * system 8253, the transmitter busy time and the receiver, which moves one byte from the `receive`
 * ring to the data register whenever the previous one has been read.
 */
#pragma once

#include "machine/I8080.h"
#include "machine/I8080Bus.h"

#include <cstdint>
#include <functional>

/** One voice's sample-and-hold voltages and its 8253, which is written but never clocked. */
struct VoiceRegisters
{
    uint16_t cv[8] = {};
    uint16_t count[3] = {};
    uint8_t mode[3] = {3, 1, 3};
    uint8_t byteToggle[3] = {};
    uint8_t rwMode[3] = {3, 3, 3};
    uint8_t heldLow[3] = {};
    int32_t writeCount[3] = {};
    bool written[3] = {};
};

/** One counter of the system 8253 the firmware polls for its time base. */
struct SystemTimerCounter
{
    uint16_t reload = 0;
    uint16_t count = 0;
    uint8_t mode = 0;
    uint8_t rwMode = 3;
    bool writeLowNext = true;
    uint8_t heldLow = 0;
    bool latched = false;
    uint16_t latchValue = 0;
    bool readLowNext = true;
    bool counting = false;
    bool output = false;
    bool reloadPending = false;
};

/** The system 8253 and its divide-by-32 prescaler in front of counter 1. */
struct SystemTimer
{
    SystemTimerCounter counters[3];
    double prescalerFraction = 0.0;
};

/**
 * The instrument's digital board: ROM, RAM, the front-panel matrix, the pot ADC,
 * DAC and sample-and-hold, voice 8253s, the system 8253 and the MIDI USART.
 *
 * The decoders are inline and the bus overrides final, so a core step templated on
 * the board type calls them directly.
 */
class WQMachine : public I8080Bus
{
  public:
    // A power of two so indices wrap by masking. One slot always stays empty to tell full from
    // empty, so the ring holds at most 4095 bytes.
    static constexpr int ringSize = 4096;

    I8080 processor;
    uint8_t rom[65536];
    uint8_t ram[65536];
    bool ramPages[16];
    // ROM is checked first on reads, so a page marked in both tables would read ROM but write RAM.
    bool romPages[16];
    uint8_t switchMatrix[8] = {};
    uint8_t outputLatch[8] = {};
    uint8_t adcInputs[32];
    uint8_t adcSelect = 0;
    uint8_t adcResult = 0;
    uint8_t keyMatrix[8] = {};
    uint16_t dacLatch = 0;
    VoiceRegisters voiceRegisters[8];
    uint16_t globalCv = 0;
    uint8_t dcoModeLatch = 0xFF;
    SystemTimer systemTimer;
    uint8_t usartCommand = 0;
    bool usartModeSet = false;
    uint8_t rxRing[ringSize] = {};
    // `receive` advances `rxHead` and `clock` advances `rxTail`.
    int32_t rxHead = 0;
    int32_t rxTail = 0;
    uint8_t rxByte = 0;
    bool rxReady = false;
    // Cycles before the receiver may deliver the next byte.
    double rxCountdown = 0.0;
    bool txBusy = false;
    double txCountdown = 0.0;
    // Called with each byte written to the USART data port, when set.
    std::function<void(uint8_t)> midiOut;

    WQMachine();
    ~WQMachine() override = default;
    WQMachine(const WQMachine&) = delete;
    WQMachine& operator=(const WQMachine&) = delete;

    uint8_t read(uint16_t address) final
    {
        const unsigned page = address >> 12;
        if (romPages[page]) return rom[address];
        if (ramPages[page]) return ram[address];
        if (page == 5) return readPage5(address);
        // Inverted, so a closed key reads as a 0 bit.
        if (page == 8) return uint8_t(~keyMatrix[address & 7]);
        return 0xFF;
    }

    void write(uint16_t address, uint8_t value) final
    {
        const unsigned page = address >> 12;
        // Writes to ROM pages and to unmapped pages outside 5–7 are ignored.
        if (ramPages[page])
            ram[address] = value;
        else if (page >= 5 && page <= 7)
            writeIo(address, value);
    }

    uint8_t in(uint8_t port) final
    {
        const unsigned page = port >> 4;
        if (page == 5) return readPage5(port);
        if (page == 0xB) return readPageB(port);
        return 0xFF;
    }

    void out(uint8_t port, uint8_t value) final
    {
        const unsigned page = port >> 4;
        // `port * 257` copies the port into both bytes: port 0x5A becomes 0x5A5A, so page 5 with
        // low byte 0x5A. Page 0xB is reached only this way.
        if ((page >= 5 && page <= 7) || page == 0xB) writeIo(uint16_t(port * 257), value);
    }

    /** The write decoder of pages 5, 6, 7 and 0xB, shared by memory writes and OUT. */
    void writeIo(uint16_t address, uint8_t value)
    {
        const unsigned page = address >> 12;
        const uint8_t low = uint8_t(address);
        if (page == 5)
            writePage5(low, value);
        else if (page == 6 || page == 7)
        {
            // The voice index is (low − 0x60) >> 2, from 0 to 7, and the register is low & 3,
            // where 3 is the control word.
            if (low >= 0x60 && low <= 0x7F) writeVoiceTimer(low, value);
        }
        else if (page == 0xB)
            writePageB(low, value);
    }

    /** The pending request: 1 for RST 1 (byte received), 7 for RST 7 (transmitter ready), -1 for none. */
    int interruptRequest() const
    {
        // A received byte takes priority; the transmitter request also needs bit 0 of the USART
        // command.
        if (rxReady) return 1;
        if ((usartCommand & 1) && !txBusy) return 7;
        return -1;
    }

    /** Clocks the board by one step's elapsed cycles: system timer, transmitter, receiver. */
    void clock(int n)
    {
        clockSystemTimer(n);
        if (txBusy)
        {
            txCountdown -= n;
            // Written as `!(> 0)` so that reaching exactly zero, or a NaN, also ends the busy
            // time.
            if (!(txCountdown > 0)) txBusy = false;
        }
        rxCountdown -= n;
        if (!(rxCountdown > 0))
        {
            // A new byte is taken only after the firmware has read the last one, then 640 cycles
            // pass. With nothing to deliver, the countdown stays at 0, so the check repeats on
            // every clock.
            if (!rxReady && rxTail != rxHead)
            {
                rxByte = rxRing[rxTail];
                rxTail = (rxTail + 1) & (ringSize - 1);
                rxReady = true;
                rxCountdown = 640;
            }
            else
                rxCountdown = 0;
        }
    }

    /** Puts a byte into the receive ring; false when the ring is full and the byte is dropped. */
    bool receive(uint8_t byte)
    {
        const int32_t next = (rxHead + 1) & (ringSize - 1);
        // Full when head is one behind tail: with tail 0 and head 4095, next is 0 and the byte is
        // dropped.
        if (next == rxTail) return false;
        rxRing[rxHead] = byte;
        rxHead = next;
        return true;
    }

    void clockSystemTimer(int n)
    {
        SystemTimerCounter& c0 = systemTimer.counters[0];
        if (c0.counting) advanceCounter0(c0, uint32_t(n));
        double& fraction = systemTimer.prescalerFraction;
        // 1/32 is exact in binary, so the phase never drifts. Steps of 10 cycles add 0.3125 each,
        // and the fourth step crosses 1.0, giving one pulse with 0.25 left.
        fraction += n * (1.0 / 32.0);
        while (fraction >= 1.0)
        {
            fraction -= 1.0;
            if (systemTimer.counters[1].counting) pulseCounter1();
        }
    }

    /** Resets the three system counters; the prescaler keeps its phase. */
    void resetSystemTimerCounters();
    /** Resets the eight voice 8253 records. */
    void resetVoiceRegisters();

  private:
    uint8_t readPage5(unsigned address) const
    {
        // With address bit 3 set, the low three bits pick a switch row, read inverted. Otherwise,
        // only offset 1 returns the ADC result.
        if (address & 8) return uint8_t(~switchMatrix[address & 7]);
        if ((address & 7) == 1) return adcResult;
        return 0xFF;
    }

    uint8_t readPageB(uint8_t low)
    {
        if (low >= 0xB0 && low <= 0xB2) return readSystemCounter(systemTimer.counters[low - 0xB0]);
        if (low == 0xB8)
        {
            // Reading the data clears `rxReady`, which drops the RST 1 request and lets `clock`
            // load the next byte.
            rxReady = false;
            return rxByte;
        }
        // Bit 7 is always set, bit 1 means a byte is waiting, and bits 0 and 2 mean the
        // transmitter is idle: 0x85 when idle with nothing received, 0x82 when a byte waits during
        // a transmission.
        if (low == 0xB9) return uint8_t(0x80 + (rxReady ? 2 : 0) + (txBusy ? 0 : 5));
        return 0xFF;
    }

    void writePage5(uint8_t low, uint8_t value)
    {
        switch (low)
        {
        case 0x50: adcSelect = value & 0x1F; break;
        // Writing 0x51 latches a conversion of the selected input; the written value is ignored.
        case 0x51: adcResult = adcInputs[adcSelect & 0x1F]; break;
        case 0x52: dacLatch = uint16_t((dacLatch & 0xFF00) | value); break;
        case 0x53: dacLatch = uint16_t((dacLatch & 0x00FF) | (value << 8)); break;
        case 0x54:
            // Bit 7 loads the global CV; otherwise bits 5–3 pick the voice and bits 2–0 the
            // channel, so 0x1A goes to voice 3, channel 2.
            if (value & 0x80)
                globalCv = dacLatch;
            else
                voiceRegisters[(value >> 3) & 7].cv[value & 7] = dacLatch;
            break;
        case 0x55: dcoModeLatch = value; break;
        default:
            if (low >= 0x58 && low <= 0x5F) outputLatch[low & 7] = value;
            break;
        }
    }

    void writeVoiceTimer(uint8_t low, uint8_t value)
    {
        VoiceRegisters& v = voiceRegisters[(low - 0x60) >> 2];
        const int reg = low & 3;
        if (reg == 3)
        {
            // Bits 7–6 select the counter, bits 5–4 the access mode and bits 3–1 the counting
            // mode. Counter 3 and latch commands (rw 0) are ignored here.
            const int n = value >> 6;
            const int rw = (value >> 4) & 3;
            if (n == 3 || rw == 0) return;
            v.rwMode[n] = uint8_t(rw);
            v.mode[n] = (value >> 1) & 7;
            v.byteToggle[n] = 0;
            v.written[n] = false;
            return;
        }
        // Mode 1 loads the low byte only, mode 2 the high byte with the low byte cleared, and mode
        // 3 takes two writes, low then high. `writeCount` counts only completed loads.
        if (v.rwMode[reg] == 1)
            v.count[reg] = value;
        else if (v.rwMode[reg] == 2)
            v.count[reg] = uint16_t(value << 8);
        else if (v.byteToggle[reg] == 0)
        {
            v.heldLow[reg] = value;
            v.byteToggle[reg] = 1;
            return;
        }
        else
        {
            v.count[reg] = uint16_t((value << 8) | v.heldLow[reg]);
            v.byteToggle[reg] = 0;
        }
        v.writeCount[reg] += 1;
        v.written[reg] = true;
    }

    void writePageB(uint8_t low, uint8_t value)
    {
        if (low >= 0xB0 && low <= 0xB2)
            writeSystemCounter(systemTimer.counters[low - 0xB0], value);
        else if (low == 0xB3)
            writeSystemControl(value);
        else if (low == 0xB8)
        {
            if (midiOut) midiOut(value);
            txBusy = true;
            txCountdown = 640;
        }
        else if (low == 0xB9)
        {
            // The first write after reset is taken as the mode byte and not stored. Afterwards,
            // bit 6 resets the USART back to expecting a mode byte, and any other value becomes
            // the command.
            if (!usartModeSet)
                usartModeSet = true;
            else if (value & 0x40)
            {
                usartCommand = 0;
                usartModeSet = false;
            }
            else
                usartCommand = value;
        }
    }

    void writeSystemControl(uint8_t w)
    {
        const int n = w >> 6;
        if (n == 3) return;
        SystemTimerCounter& c = systemTimer.counters[n];
        const int rw = (w >> 4) & 3;
        // Access mode 0 latches the current count; reads then return the latch until a full read
        // completes.
        if (rw == 0)
        {
            c.latchValue = c.count;
            c.latched = true;
            c.readLowNext = true;
            return;
        }
        int mode = (w >> 1) & 7;
        // Modes 6 and 7 fold to 2 and 3. A new mode stops the counter until its count is written,
        // and the output starts high except in mode 0.
        if (mode >= 6) mode -= 4;
        c.rwMode = uint8_t(rw);
        c.writeLowNext = true;
        c.counting = false;
        c.mode = uint8_t(mode);
        c.output = mode != 0;
    }

    static void writeSystemCounter(SystemTimerCounter& c, uint8_t b)
    {
        if (c.rwMode == 1)
            c.reload = b;
        else if (c.rwMode == 2)
            c.reload = uint16_t(b << 8);
        else if (c.writeLowNext)
        {
            c.heldLow = b;
            c.writeLowNext = false;
            return;
        }
        else
        {
            c.reload = uint16_t((b << 8) | c.heldLow);
            c.writeLowNext = true;
        }
        // Mode 0 restarts on every load with its output low. Other modes start when stopped; while
        // running, a new value waits in `reload` until the counter next reloads itself.
        if (c.mode == 0)
        {
            c.count = c.reload;
            c.counting = true;
            c.output = false;
        }
        else if (!c.counting)
        {
            c.count = c.reload;
            c.counting = true;
        }
        else
            c.reloadPending = true;
    }

    static uint8_t readSystemCounter(SystemTimerCounter& c)
    {
        // The latch survives a partial read: in access mode 3 it is released only after the high
        // byte.
        const uint16_t value = c.latched ? c.latchValue : c.count;
        if (c.rwMode == 1)
        {
            c.latched = false;
            return uint8_t(value);
        }
        if (c.rwMode == 2)
        {
            c.latched = false;
            return uint8_t(value >> 8);
        }
        if (c.readLowNext)
        {
            c.readLowNext = false;
            return uint8_t(value);
        }
        c.readLowNext = true;
        c.latched = false;
        return uint8_t(value >> 8);
    }

    // Counter 0 counts CPU cycles. The per-cycle rules are applied in closed form
    // between the events (output edges, reloads) that they would reach.
    static void advanceCounter0(SystemTimerCounter& c, uint32_t n)
    {
        if (c.mode == 0)
        {
            // The output goes high once the count reaches zero within the n cycles and then stays
            // high. The count wraps, so 5 with n = 10 gives 65531.
            if (c.count != 0 && c.count <= n) c.output = true;
            c.count = uint16_t(c.count - n);
        }
        else if (c.mode == 2)
            advanceRateGenerator(c, n);
        else
            advanceSquareWave(c, n);
    }

    static void advanceRateGenerator(SystemTimerCounter& c, uint32_t n)
    {
        while (n > 0)
        {
            // A count of 0 means 65536. With reload 100, count 10 and n = 25, the count wraps
            // after 10 cycles, the output goes high and the count reloads to 100; the remaining 15
            // cycles leave 85.
            const uint32_t toZero = c.count ? c.count : 65536u;
            if (n < toZero)
            {
                c.count = uint16_t(toZero - n);
                // The output goes low only when the count lands on exactly 1.
                if (c.count == 1) c.output = false;
                return;
            }
            n -= toZero;
            c.output = true;
            c.count = c.reload;
            c.reloadPending = false;
        }
    }

    static void advanceSquareWave(SystemTimerCounter& c, uint32_t n)
    {
        while (n > 0)
        {
            if (c.count == 0)
            {
                // A count of 0 stands for 65536, so one cycle takes it to 65534.
                c.count = 65534;
                --n;
            }
            else if (c.count <= 2)
            {
                c.output = !c.output;
                c.reloadPending = false;
                c.count = c.reload;
                --n;
            }
            else
            {
                // The count drops by two per cycle. `steps` are the cycles it can take while
                // staying above 2: count 10 gives 4 steps down to 2, then the next cycle toggles
                // the output and reloads.
                const uint32_t steps = (uint32_t(c.count) - 1) / 2;
                if (n <= steps)
                {
                    c.count = uint16_t(c.count - 2 * n);
                    return;
                }
                c.count = uint16_t(c.count - 2 * steps);
                n -= steps;
            }
        }
    }

    // One pulse of counter 1 or 2 (prescaler or cascade).
    static void pulseCounter(SystemTimerCounter& c)
    {
        if (c.mode == 0)
        {
            // In mode 0 a zero count wraps to 65535 without raising the output.
            if (c.count == 0)
                c.count = 65535;
            else
            {
                c.count = uint16_t(c.count - 1);
                if (c.count == 0) c.output = true;
            }
        }
        else if (c.mode == 2)
            advanceRateGenerator(c, 1);
        else
            advanceSquareWave(c, 1);
    }

    void pulseCounter1()
    {
        SystemTimerCounter& c1 = systemTimer.counters[1];
        const bool before = c1.output;
        pulseCounter(c1);
        // Counter 2 is clocked once for each low-to-high edge of counter 1's output.
        if (!before && c1.output && systemTimer.counters[2].counting) pulseCounter(systemTimer.counters[2]);
    }
};
