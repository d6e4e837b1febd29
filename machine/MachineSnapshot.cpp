/*
 * Saves a MachineBoard as the fixed little-endian layout that MachineSnapshot declares, and
 * restores a board from one. Writer and Reader move a raw byte pointer with no bounds of their
 * own, so callers must provide `size` bytes; `loadSnapshot` checks this before reading. `write`
 * and `loadSnapshot` must visit the same fields in the same order and widths, padding included.
 * The static_asserts tie the declared offsets to the record sizes. Loading reboots from the stored
 * model first, then overwrites RAM, CPU and I/O state with the stored values, replacing
 * out-of-range counter modes and prescaler phase.
 */
#include "machine/MachineSnapshot.h"

#include "machine/MachineBoard.h"

#include <cmath>
#include <cstring>

// Pots are the last field and end exactly at the blob size: 6655 + 32 = 6687.
static_assert(MachineSnapshot::potsOffset + 32 == MachineSnapshot::size);
// Each system counter record is 16 bytes, including one padding byte: 6168 + 3 × 16 = 6216.
static_assert(MachineSnapshot::timerOffset + 3 * MachineSnapshot::timerRecordSize ==
              MachineSnapshot::prescalerOffset);
// Each voice record is 52 bytes, with three padding bytes: 6224 + 8 × 52 = 6640.
static_assert(MachineSnapshot::voiceOffset + 8 * MachineSnapshot::voiceRecordSize ==
              MachineSnapshot::outputLatchOffset);

namespace
{
struct Writer
{
    uint8_t* p;
    void u8(unsigned v) { *p++ = uint8_t(v); }
    void flag(bool v) { *p++ = v ? 1 : 0; }
    // Multi-byte values are written low byte first, one byte at a time, so the blob's byte order
    // does not follow the host's.
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void bytes(const uint8_t* src, size_t n)
    {
        std::memcpy(p, src, n);
        p += n;
    }
    void f64(double v)
    {
        uint64_t bits;
        // The double's bit pattern is stored as two u32, low word first.
        std::memcpy(&bits, &v, sizeof bits);
        u32(uint32_t(bits));
        u32(uint32_t(bits >> 32));
    }
};

struct Reader
{
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    bool flag() { return *p++ != 0; }
    uint16_t u16()
    {
        // The low byte is read in its own statement, so the two reads happen in a fixed order.
        const uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    void bytes(uint8_t* dst, size_t n)
    {
        std::memcpy(dst, p, n);
        p += n;
    }
    double f64()
    {
        const uint64_t lo = u32();
        const uint64_t bits = lo | (uint64_t(u32()) << 32);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
};

// A stored mode as the control word would have left it: 0 to 5.
uint8_t systemTimerMode(uint8_t m)
{
    // Masked to three bits, with 6 and 7 folded to 2 and 3, as `writeSystemControl` does for a
    // live control word.
    m &= 7;
    return m >= 6 ? uint8_t(m - 4) : m;
}

// A stored rwMode outside 1..3 reads and writes as low-then-high.
uint8_t rwMode(uint8_t rw)
{
    return rw >= 1 && rw <= 3 ? rw : 3;
}
} // namespace

void MachineSnapshot::write(const MachineBoard& board, uint8_t* out)
{
    Writer w{out};
    // Magic at 0, model at 4, then the two RAM areas the map backs: 4 KiB at 0x4000 and 2 KiB at
    // 0x9000.
    w.bytes(magic, 4);
    w.u8(unsigned(board.model) & 0xFF);
    w.bytes(board.ram + 0x4000, 4096);
    w.bytes(board.ram + 0x9000, 2048);
    const I8080& cpu = board.processor;
    for (uint8_t r : {cpu.A, cpu.B, cpu.C, cpu.D, cpu.E, cpu.H, cpu.L})
        w.u8(r);
    for (uint8_t f : {cpu.S, cpu.Z, cpu.AC, cpu.P, cpu.CY})
        w.flag(f != 0);
    w.flag(cpu.interruptEnable);
    w.flag(cpu.halted);
    w.u8(uint32_t(cpu.eiDelay) & 0xFF);
    w.u16(cpu.pc);
    w.u16(cpu.sp);
    for (const SystemTimerCounter& c : board.systemTimer.counters)
    {
        w.u16(c.reload);
        w.u16(c.count);
        w.u8(c.mode);
        w.u8(c.rwMode);
        w.flag(c.writeLowNext);
        w.u8(c.heldLow);
        w.flag(c.latched);
        // Padding that keeps the record at 16 bytes; loading reads it and discards it.
        w.u8(0);
        w.u16(c.latchValue);
        w.flag(c.readLowNext);
        w.flag(c.counting);
        w.flag(c.output);
        w.flag(c.reloadPending);
    }
    w.f64(board.systemTimer.prescalerFraction);
    for (const VoiceRegisters& v : board.voiceRegisters)
    {
        for (uint16_t cv : v.cv)
            w.u16(cv);
        for (uint16_t c : v.count)
            w.u16(c);
        w.bytes(v.mode, 3);
        w.bytes(v.byteToggle, 3);
        w.bytes(v.rwMode, 3);
        w.bytes(v.heldLow, 3);
        // Two padding bytes here and one after `written` bring the voice record to 52 bytes.
        w.u16(0);
        for (int32_t c : v.writeCount)
            w.u32(uint32_t(c));
        for (bool b : v.written)
            w.flag(b);
        w.u8(0);
    }
    w.bytes(board.outputLatch, 8);
    w.u8(board.dcoModeLatch);
    w.u16(board.globalCv);
    w.u16(board.dacLatch);
    w.u8(board.usartCommand);
    w.flag(board.usartModeSet);
    w.bytes(board.pots, 32);
}

std::vector<uint8_t> MachineSnapshot::of(const MachineBoard& board)
{
    // Allocates exactly `size` bytes, which `write` fills completely.
    std::vector<uint8_t> out(size);
    write(board, out.data());
    return out;
}

bool MachineBoard::loadSnapshot(const uint8_t* data, size_t size)
{
    // A blob too short to be whole is refused before the reboot, so a damaged blob
    // never costs the machine its programs and its current sound.
    if (!data || size < MachineSnapshot::size) return false;
    // A wrong magic is also refused before the reboot, leaving the board untouched.
    if (std::memcmp(data, MachineSnapshot::magic, 4) != 0) return false;

    // Reading starts at the model byte, just after the 4-byte magic.
    Reader r{data + MachineSnapshot::modelOffset};
    // The reboot runs the full start-up and loads default program RAM; both are then overwritten
    // by the stored state.
    reboot(r.u8() == modelWQ5 ? modelWQ5 : modelWQ3, nullptr);

    r.bytes(ram + 0x4000, 4096);
    r.bytes(ram + 0x9000, 2048);
    I8080& cpu = processor;
    for (uint8_t* reg : {&cpu.A, &cpu.B, &cpu.C, &cpu.D, &cpu.E, &cpu.H, &cpu.L})
        *reg = r.u8();
    for (uint8_t* f : {&cpu.S, &cpu.Z, &cpu.AC, &cpu.P, &cpu.CY})
        *f = r.flag() ? 1 : 0;
    cpu.interruptEnable = r.flag();
    cpu.halted = r.flag();
    cpu.eiDelay = r.u8();
    cpu.pc = r.u16();
    cpu.sp = r.u16();
    for (SystemTimerCounter& c : systemTimer.counters)
    {
        c.reload = r.u16();
        c.count = r.u16();
        c.mode = systemTimerMode(r.u8());
        c.rwMode = rwMode(r.u8());
        c.writeLowNext = r.flag();
        c.heldLow = r.u8();
        c.latched = r.flag();
        r.u8();
        c.latchValue = r.u16();
        c.readLowNext = r.flag();
        c.counting = r.flag();
        c.output = r.flag();
        c.reloadPending = r.flag();
    }
    // A fraction outside [0, 1) would freeze the prescaler (not a number) or spin it.
    const double fraction = r.f64();
    systemTimer.prescalerFraction = std::isfinite(fraction) && fraction >= 0 && fraction < 1 ? fraction : 0.0;
    for (VoiceRegisters& v : voiceRegisters)
    {
        for (uint16_t& cv : v.cv)
            cv = r.u16();
        for (uint16_t& c : v.count)
            c = r.u16();
        for (uint8_t& m : v.mode)
            m = r.u8() & 7;
        for (uint8_t& t : v.byteToggle)
            t = r.flag() ? 1 : 0;
        for (uint8_t& rw : v.rwMode)
            rw = rwMode(r.u8());
        r.bytes(v.heldLow, 3);
        r.u16();
        for (int32_t& c : v.writeCount)
            c = int32_t(r.u32());
        for (bool& b : v.written)
            b = r.flag();
        r.u8();
    }
    r.bytes(outputLatch, 8);
    dcoModeLatch = r.u8();
    globalCv = r.u16();
    dacLatch = r.u16();
    usartCommand = r.u8();
    usartModeSet = r.flag();
    r.bytes(pots, 32);

    // Stored pots replace the boot values, so the ADC inputs are rebuilt from them. Keys and held
    // or queued presses are cleared because the blob carries none.
    rebuildAdcInputs();
    std::memset(keyMatrix, 0, sizeof keyMatrix);
    std::memset(keyCounts, 0, sizeof keyCounts);
    panelPresses.clear();
    heldReleaseTime = 0;
    heldRow = -1;
    deferredReleases.clear();
    return true;
}
