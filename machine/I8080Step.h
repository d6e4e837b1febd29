#pragma once

#include <cstdint>

#include "machine/I8080.h"
#include "machine/I8080Bus.h"

/*
 * The 8080 instruction step, templated on the bus so that a final board (or the flat
 * bus of the CP/M runner) gets every memory and port access inlined. The virtual form
 * (I8080::execute and friends) instantiates the same code over I8080Bus.
 *
 * A Bus needs read(uint16_t), write(uint16_t, uint8_t), in(uint8_t), out(uint8_t, uint8_t)
 * and, for interrupts, int interruptRequest() returning -1 for none or n for RST n. A bus
 * without interruptRequest never interrupts.
 */

#if defined(__GNUC__)
#define I8080_INLINE [[gnu::always_inline]] inline
#else
#define I8080_INLINE inline
#endif

namespace i8080detail
{
// clang-format off
/** Data-sheet cycles of every opcode. Rcc and Ccc hold the not-taken count; taking the
 *  branch adds 6 (Rcc 5/11, Ccc 11/17). Jcc is 10 either way. */
inline constexpr uint8_t kCycles[256] = {
//  x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4, 10,  7,  5,  5,  5,  7,  4,  4, 10,  7,  5,  5,  5,  7,  4, // 0x  NOP LXI STAX INX INR DCR MVI RLC / DAD LDAX DCX RRC
     4, 10,  7,  5,  5,  5,  7,  4,  4, 10,  7,  5,  5,  5,  7,  4, // 1x  ... RAL / RAR
     4, 10, 16,  5,  5,  5,  7,  4,  4, 10, 16,  5,  5,  5,  7,  4, // 2x  SHLD DAA / LHLD CMA
     4, 10, 13,  5, 10, 10, 10,  4,  4, 10, 13,  5,  5,  5,  7,  4, // 3x  STA INR M DCR M MVI M STC / LDA CMC
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 4x  MOV: 5, with M 7
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 5x
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 6x
     7,  7,  7,  7,  7,  7,  7,  7,  5,  5,  5,  5,  5,  5,  7,  5, // 7x  MOV M,r 7; HLT 7
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 8x  ALU r: 4, M 7
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 9x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Ax
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Bx
     5, 10, 10, 10, 11, 11,  7, 11,  5, 10, 10, 10, 11, 17,  7, 11, // Cx  Rcc POP Jcc JMP Ccc PUSH ADI RST / RET JMP* CALL ACI
     5, 10, 10, 10, 11, 11,  7, 11,  5, 10, 10, 10, 11, 17,  7, 11, // Dx  OUT / RET* IN CALL* SBI
     5, 10, 10, 18, 11, 11,  7, 11,  5,  5, 10,  4, 11, 17,  7, 11, // Ex  XTHL / PCHL XCHG CALL*
     5, 10, 10,  4, 11, 11,  7, 11,  5,  5, 10,  4, 11, 17,  7, 11, // Fx  DI / SPHL EI CALL*
};
// clang-format on

/** 1 where the byte has an even number of one bits. */
inline constexpr auto kParity = [] {
    struct Table
    {
        uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i)
    {
        int bits = 0;
        for (int b = i; b != 0; b >>= 1)
            bits += b & 1;
        t.v[i] = (bits & 1) == 0 ? 1 : 0;
    }
    return t;
}();

// ---- bus helpers: every access goes through these --------------------------------------

template <class Bus>
I8080_INLINE uint8_t rd(Bus& b, uint16_t a)
{
    return b.read(a);
}

template <class Bus>
I8080_INLINE void wr(Bus& b, uint16_t a, uint8_t v)
{
    b.write(a, v);
}

template <class Bus>
I8080_INLINE uint8_t fetchByte(I8080& c, Bus& b)
{
    uint8_t v = rd(b, c.pc);
    c.pc = static_cast<uint16_t>(c.pc + 1);
    return v;
}

template <class Bus>
I8080_INLINE uint16_t fetchWord(I8080& c, Bus& b)
{
    uint8_t lo = rd(b, c.pc);
    uint8_t hi = rd(b, static_cast<uint16_t>(c.pc + 1));
    c.pc = static_cast<uint16_t>(c.pc + 2);
    return static_cast<uint16_t>(lo | (hi << 8));
}

template <class Bus>
I8080_INLINE uint16_t popWord(I8080& c, Bus& b)
{
    uint8_t lo = rd(b, c.sp);
    uint8_t hi = rd(b, static_cast<uint16_t>(c.sp + 1));
    c.sp = static_cast<uint16_t>(c.sp + 2);
    return static_cast<uint16_t>(lo | (hi << 8));
}

template <class Bus>
I8080_INLINE void pushWord(I8080& c, Bus& b, uint16_t w)
{
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr(b, c.sp, static_cast<uint8_t>(w >> 8));
    c.sp = static_cast<uint16_t>(c.sp - 1);
    wr(b, c.sp, static_cast<uint8_t>(w));
}

// ---- registers by code -----------------------------------------------------------------

I8080_INLINE uint16_t hl(const I8080& c)
{
    return static_cast<uint16_t>((c.H << 8) | c.L);
}

/** The register of code 0..7 but 6 (B C D E H L - A). */
template <int Code>
I8080_INLINE uint8_t& reg(I8080& c)
{
    static_assert(Code >= 0 && Code <= 7 && Code != 6, "code 6 is memory");
    if constexpr (Code == 0) return c.B;
    else if constexpr (Code == 1) return c.C;
    else if constexpr (Code == 2) return c.D;
    else if constexpr (Code == 3) return c.E;
    else if constexpr (Code == 4) return c.H;
    else if constexpr (Code == 5) return c.L;
    else return c.A;
}

/** Register or, for code 6, the byte at HL. */
template <int Code, class Bus>
I8080_INLINE uint8_t readReg(I8080& c, Bus& b)
{
    if constexpr (Code == 6) return rd(b, hl(c));
    else return reg<Code>(c);
}

template <int Code, class Bus>
I8080_INLINE void writeReg(I8080& c, Bus& b, uint8_t v)
{
    if constexpr (Code == 6) wr(b, hl(c), v);
    else reg<Code>(c) = v;
}

/** Pair of code 0..3: BC, DE, HL, SP. */
template <int Rp>
I8080_INLINE uint16_t getPair(const I8080& c)
{
    if constexpr (Rp == 0) return static_cast<uint16_t>((c.B << 8) | c.C);
    else if constexpr (Rp == 1) return static_cast<uint16_t>((c.D << 8) | c.E);
    else if constexpr (Rp == 2) return hl(c);
    else return c.sp;
}

template <int Rp>
I8080_INLINE void setPair(I8080& c, uint16_t w)
{
    if constexpr (Rp == 0) { c.B = static_cast<uint8_t>(w >> 8); c.C = static_cast<uint8_t>(w); }
    else if constexpr (Rp == 1) { c.D = static_cast<uint8_t>(w >> 8); c.E = static_cast<uint8_t>(w); }
    else if constexpr (Rp == 2) { c.H = static_cast<uint8_t>(w >> 8); c.L = static_cast<uint8_t>(w); }
    else c.sp = w;
}

/** Condition code 0..7: NZ Z NC C PO PE P M. */
template <int Cc>
I8080_INLINE bool cond(const I8080& c)
{
    if constexpr (Cc == 0) return c.Z == 0;
    else if constexpr (Cc == 1) return c.Z != 0;
    else if constexpr (Cc == 2) return c.CY == 0;
    else if constexpr (Cc == 3) return c.CY != 0;
    else if constexpr (Cc == 4) return c.P == 0;
    else if constexpr (Cc == 5) return c.P != 0;
    else if constexpr (Cc == 6) return c.S == 0;
    else return c.S != 0;
}

// ---- flags and arithmetic --------------------------------------------------------------

I8080_INLINE void setSZP(I8080& c, uint8_t r)
{
    c.S = static_cast<uint8_t>(r >> 7);
    c.Z = r == 0 ? 1 : 0;
    c.P = kParity.v[r];
}

/** A + v + carryIn with every flag; returns the 8-bit sum without storing it. */
I8080_INLINE uint8_t adder(I8080& c, uint8_t v, unsigned carryIn)
{
    unsigned sum = c.A + v + carryIn;
    c.AC = ((c.A & 0x0F) + (v & 0x0F) + carryIn) > 0x0F ? 1 : 0;
    c.CY = static_cast<uint8_t>(sum >> 8);
    uint8_t r = static_cast<uint8_t>(sum);
    setSZP(c, r);
    return r;
}

/** A - v - borrowIn: the adder on the complement with the carry inverted both ways, which
 *  gives the 8080's AC (no borrow from bit 4) and CY (borrow). */
I8080_INLINE uint8_t subtractor(I8080& c, uint8_t v, unsigned borrowIn)
{
    uint8_t r = adder(c, static_cast<uint8_t>(~v), borrowIn ^ 1u);
    c.CY ^= 1;
    return r;
}

/** ALU operation 0..7 (ADD ADC SUB SBB ANA XRA ORA CMP) on A. */
template <int Op>
I8080_INLINE void alu(I8080& c, uint8_t v)
{
    if constexpr (Op == 0) c.A = adder(c, v, 0);
    else if constexpr (Op == 1) c.A = adder(c, v, c.CY);
    else if constexpr (Op == 2) c.A = subtractor(c, v, 0);
    else if constexpr (Op == 3) c.A = subtractor(c, v, c.CY);
    else if constexpr (Op == 4)
    {
        c.AC = static_cast<uint8_t>(((c.A | v) >> 3) & 1);
        c.CY = 0;
        c.A &= v;
        setSZP(c, c.A);
    }
    else if constexpr (Op == 5 || Op == 6)
    {
        c.AC = 0;
        c.CY = 0;
        c.A = Op == 5 ? static_cast<uint8_t>(c.A ^ v) : static_cast<uint8_t>(c.A | v);
        setSZP(c, c.A);
    }
    else subtractor(c, v, 0); // CMP
}

// ---- instruction helpers ---------------------------------------------------------------

template <int Dst, int Src, class Bus>
I8080_INLINE void mov(I8080& c, Bus& b)
{
    static_assert(!(Dst == 6 && Src == 6), "0x76 is HLT");
    writeReg<Dst>(c, b, readReg<Src>(c, b));
}

/** The ALU block 80-BF: operation in bits 3-5, register in bits 0-2. */
template <unsigned Opcode, class Bus>
I8080_INLINE void aluReg(I8080& c, Bus& b)
{
    alu<(Opcode >> 3) & 7>(c, readReg<Opcode & 7>(c, b));
}

/** The MOV block 40-7F: destination in bits 3-5, source in bits 0-2. */
template <unsigned Opcode, class Bus>
I8080_INLINE void movReg(I8080& c, Bus& b)
{
    mov<(Opcode >> 3) & 7, Opcode & 7>(c, b);
}

template <int Code, class Bus>
I8080_INLINE void inr(I8080& c, Bus& b)
{
    uint8_t old = readReg<Code>(c, b);
    uint8_t r = static_cast<uint8_t>(old + 1);
    c.AC = (old & 0x0F) == 0x0F ? 1 : 0;
    setSZP(c, r);
    writeReg<Code>(c, b, r);
}

template <int Code, class Bus>
I8080_INLINE void dcr(I8080& c, Bus& b)
{
    uint8_t old = readReg<Code>(c, b);
    uint8_t r = static_cast<uint8_t>(old - 1);
    c.AC = (old & 0x0F) != 0 ? 1 : 0;
    setSZP(c, r);
    writeReg<Code>(c, b, r);
}

template <int Code, class Bus>
I8080_INLINE void mvi(I8080& c, Bus& b)
{
    writeReg<Code>(c, b, fetchByte(c, b));
}

template <int Rp, class Bus>
I8080_INLINE void lxi(I8080& c, Bus& b)
{
    setPair<Rp>(c, fetchWord(c, b));
}

template <int Rp>
I8080_INLINE void inx(I8080& c)
{
    setPair<Rp>(c, static_cast<uint16_t>(getPair<Rp>(c) + 1));
}

template <int Rp>
I8080_INLINE void dcx(I8080& c)
{
    setPair<Rp>(c, static_cast<uint16_t>(getPair<Rp>(c) - 1));
}

template <int Rp>
I8080_INLINE void dad(I8080& c)
{
    uint32_t sum = static_cast<uint32_t>(hl(c)) + getPair<Rp>(c);
    c.CY = static_cast<uint8_t>(sum >> 16);
    setPair<2>(c, static_cast<uint16_t>(sum));
}

I8080_INLINE void rlc(I8080& c)
{
    c.CY = static_cast<uint8_t>(c.A >> 7);
    c.A = static_cast<uint8_t>((c.A << 1) | c.CY);
}

I8080_INLINE void rrc(I8080& c)
{
    c.CY = static_cast<uint8_t>(c.A & 1);
    c.A = static_cast<uint8_t>((c.A >> 1) | (c.CY << 7));
}

I8080_INLINE void ral(I8080& c)
{
    uint8_t out = static_cast<uint8_t>(c.A >> 7);
    c.A = static_cast<uint8_t>((c.A << 1) | c.CY);
    c.CY = out;
}

I8080_INLINE void rar(I8080& c)
{
    uint8_t out = static_cast<uint8_t>(c.A & 1);
    c.A = static_cast<uint8_t>((c.A >> 1) | (c.CY << 7));
    c.CY = out;
}

I8080_INLINE void daa(I8080& c)
{
    unsigned lo = c.A & 0x0F;
    unsigned corrLo = (lo > 9 || c.AC) ? 0x06 : 0;
    unsigned corrHi = (c.A > 0x99 || c.CY) ? 0x60 : 0;
    c.AC = (lo + corrLo) > 0x0F ? 1 : 0;
    c.CY = corrHi != 0 ? 1 : 0;
    c.A = static_cast<uint8_t>(c.A + corrLo + corrHi);
    setSZP(c, c.A);
}

I8080_INLINE uint8_t flagByte(const I8080& c)
{
    return static_cast<uint8_t>((c.S << 7) | (c.Z << 6) | (c.AC << 4) | (c.P << 2) | 0x02 | c.CY);
}

I8080_INLINE void setFlagByte(I8080& c, uint8_t f)
{
    c.S = (f >> 7) & 1;
    c.Z = (f >> 6) & 1;
    c.AC = (f >> 4) & 1;
    c.P = (f >> 2) & 1;
    c.CY = f & 1;
}

template <int Rp, class Bus>
I8080_INLINE void push(I8080& c, Bus& b)
{
    if constexpr (Rp == 3) pushWord(c, b, static_cast<uint16_t>((c.A << 8) | flagByte(c)));
    else pushWord(c, b, getPair<Rp>(c));
}

template <int Rp, class Bus>
I8080_INLINE void pop(I8080& c, Bus& b)
{
    uint16_t w = popWord(c, b);
    if constexpr (Rp == 3)
    {
        c.A = static_cast<uint8_t>(w >> 8);
        setFlagByte(c, static_cast<uint8_t>(w));
    }
    else setPair<Rp>(c, w);
}

template <class Bus>
I8080_INLINE void jmp(I8080& c, Bus& b)
{
    c.pc = fetchWord(c, b);
}

template <int Cc, class Bus>
I8080_INLINE void jcc(I8080& c, Bus& b)
{
    uint16_t a = fetchWord(c, b);
    if (cond<Cc>(c)) c.pc = a;
}

template <class Bus>
I8080_INLINE void call(I8080& c, Bus& b)
{
    uint16_t a = fetchWord(c, b);
    pushWord(c, b, c.pc);
    c.pc = a;
}

/** Returns the extra cycles of a taken call. */
template <int Cc, class Bus>
I8080_INLINE int ccc(I8080& c, Bus& b)
{
    uint16_t a = fetchWord(c, b);
    if (!cond<Cc>(c)) return 0;
    pushWord(c, b, c.pc);
    c.pc = a;
    return 6;
}

template <class Bus>
I8080_INLINE void ret(I8080& c, Bus& b)
{
    c.pc = popWord(c, b);
}

/** Returns the extra cycles of a taken return. */
template <int Cc, class Bus>
I8080_INLINE int rcc(I8080& c, Bus& b)
{
    if (!cond<Cc>(c)) return 0;
    c.pc = popWord(c, b);
    return 6;
}

template <int N, class Bus>
I8080_INLINE void rst(I8080& c, Bus& b)
{
    pushWord(c, b, c.pc);
    c.pc = static_cast<uint16_t>(N * 8);
}

template <class Bus>
I8080_INLINE void shld(I8080& c, Bus& b)
{
    uint16_t a = fetchWord(c, b);
    wr(b, a, c.L);
    wr(b, static_cast<uint16_t>(a + 1), c.H);
}

template <class Bus>
I8080_INLINE void lhld(I8080& c, Bus& b)
{
    uint16_t a = fetchWord(c, b);
    c.L = rd(b, a);
    c.H = rd(b, static_cast<uint16_t>(a + 1));
}

template <class Bus>
I8080_INLINE void xthl(I8080& c, Bus& b)
{
    uint8_t lo = rd(b, c.sp);
    uint8_t hi = rd(b, static_cast<uint16_t>(c.sp + 1));
    wr(b, c.sp, c.L);
    wr(b, static_cast<uint16_t>(c.sp + 1), c.H);
    c.L = lo;
    c.H = hi;
}

I8080_INLINE void xchg(I8080& c)
{
    uint8_t d = c.D, e = c.E;
    c.D = c.H;
    c.E = c.L;
    c.H = d;
    c.L = e;
}

template <class Bus>
I8080_INLINE void outOp(I8080& c, Bus& b)
{
    uint8_t p = fetchByte(c, b);
    b.out(p, c.A);
}

template <class Bus>
I8080_INLINE void inOp(I8080& c, Bus& b)
{
    uint8_t p = fetchByte(c, b);
    c.A = b.in(p);
}

template <int Op, class Bus>
I8080_INLINE void aluImm(I8080& c, Bus& b)
{
    alu<Op>(c, fetchByte(c, b));
}

/** Interrupt acceptance of RST n (n = 0..7). */
template <class Bus>
I8080_INLINE void acceptInterrupt(I8080& c, Bus& b, int n)
{
    c.interruptEnable = false;
    c.halted = false;
    pushWord(c, b, c.pc);
    c.pc = static_cast<uint16_t>((n & 7) * 8);
    c.cycles += 11;
}

} // namespace i8080detail

/**
 * Performs the already-fetched opcode (pc points past it) and returns its data-sheet
 * cycles. One dispatch per instruction; the MOV and ALU blocks come from their bit fields.
 */
template <class Bus>
inline int i8080Execute(I8080& c, Bus& b, uint8_t opcode)
{
    using namespace i8080detail;
    int extra = 0;

#define I8080_BLOCK8(base, helper)                                                                  \
    case base + 0: helper<base + 0>(c, b); break;                                                  \
    case base + 1: helper<base + 1>(c, b); break;                                                  \
    case base + 2: helper<base + 2>(c, b); break;                                                  \
    case base + 3: helper<base + 3>(c, b); break;                                                  \
    case base + 4: helper<base + 4>(c, b); break;                                                  \
    case base + 5: helper<base + 5>(c, b); break;                                                  \
    case base + 6: helper<base + 6>(c, b); break;                                                  \
    case base + 7: helper<base + 7>(c, b); break;

    switch (opcode)
    {
        // clang-format off
        case 0x00: case 0x08: case 0x10: case 0x18:
        case 0x20: case 0x28: case 0x30: case 0x38: break;   // NOP (and its undocumented copies)
        case 0x01: lxi<0>(c, b); break;                       // LXI B
        case 0x11: lxi<1>(c, b); break;                       // LXI D
        case 0x21: lxi<2>(c, b); break;                       // LXI H
        case 0x31: lxi<3>(c, b); break;                       // LXI SP
        case 0x02: wr(b, getPair<0>(c), c.A); break;          // STAX B
        case 0x12: wr(b, getPair<1>(c), c.A); break;          // STAX D
        case 0x0A: c.A = rd(b, getPair<0>(c)); break;         // LDAX B
        case 0x1A: c.A = rd(b, getPair<1>(c)); break;         // LDAX D
        case 0x22: shld(c, b); break;                         // SHLD
        case 0x2A: lhld(c, b); break;                         // LHLD
        case 0x32: wr(b, fetchWord(c, b), c.A); break;        // STA
        case 0x3A: c.A = rd(b, fetchWord(c, b)); break;       // LDA
        case 0x03: inx<0>(c); break;                          // INX B
        case 0x13: inx<1>(c); break;                          // INX D
        case 0x23: inx<2>(c); break;                          // INX H
        case 0x33: inx<3>(c); break;                          // INX SP
        case 0x0B: dcx<0>(c); break;                          // DCX B
        case 0x1B: dcx<1>(c); break;                          // DCX D
        case 0x2B: dcx<2>(c); break;                          // DCX H
        case 0x3B: dcx<3>(c); break;                          // DCX SP
        case 0x04: inr<0>(c, b); break;                       // INR B
        case 0x0C: inr<1>(c, b); break;                       // INR C
        case 0x14: inr<2>(c, b); break;                       // INR D
        case 0x1C: inr<3>(c, b); break;                       // INR E
        case 0x24: inr<4>(c, b); break;                       // INR H
        case 0x2C: inr<5>(c, b); break;                       // INR L
        case 0x34: inr<6>(c, b); break;                       // INR M
        case 0x3C: inr<7>(c, b); break;                       // INR A
        case 0x05: dcr<0>(c, b); break;                       // DCR B
        case 0x0D: dcr<1>(c, b); break;                       // DCR C
        case 0x15: dcr<2>(c, b); break;                       // DCR D
        case 0x1D: dcr<3>(c, b); break;                       // DCR E
        case 0x25: dcr<4>(c, b); break;                       // DCR H
        case 0x2D: dcr<5>(c, b); break;                       // DCR L
        case 0x35: dcr<6>(c, b); break;                       // DCR M
        case 0x3D: dcr<7>(c, b); break;                       // DCR A
        case 0x06: mvi<0>(c, b); break;                       // MVI B
        case 0x0E: mvi<1>(c, b); break;                       // MVI C
        case 0x16: mvi<2>(c, b); break;                       // MVI D
        case 0x1E: mvi<3>(c, b); break;                       // MVI E
        case 0x26: mvi<4>(c, b); break;                       // MVI H
        case 0x2E: mvi<5>(c, b); break;                       // MVI L
        case 0x36: mvi<6>(c, b); break;                       // MVI M
        case 0x3E: mvi<7>(c, b); break;                       // MVI A
        case 0x09: dad<0>(c); break;                          // DAD B
        case 0x19: dad<1>(c); break;                          // DAD D
        case 0x29: dad<2>(c); break;                          // DAD H
        case 0x39: dad<3>(c); break;                          // DAD SP
        case 0x07: rlc(c); break;                             // RLC
        case 0x0F: rrc(c); break;                             // RRC
        case 0x17: ral(c); break;                             // RAL
        case 0x1F: rar(c); break;                             // RAR
        case 0x27: daa(c); break;                             // DAA
        case 0x2F: c.A = static_cast<uint8_t>(~c.A); break;   // CMA
        case 0x37: c.CY = 1; break;                           // STC
        case 0x3F: c.CY ^= 1; break;                          // CMC

        I8080_BLOCK8(0x40, movReg)                            // MOV B,r
        I8080_BLOCK8(0x48, movReg)                            // MOV C,r
        I8080_BLOCK8(0x50, movReg)                            // MOV D,r
        I8080_BLOCK8(0x58, movReg)                            // MOV E,r
        I8080_BLOCK8(0x60, movReg)                            // MOV H,r
        I8080_BLOCK8(0x68, movReg)                            // MOV L,r
        case 0x70: movReg<0x70>(c, b); break;                 // MOV M,B
        case 0x71: movReg<0x71>(c, b); break;                 // MOV M,C
        case 0x72: movReg<0x72>(c, b); break;                 // MOV M,D
        case 0x73: movReg<0x73>(c, b); break;                 // MOV M,E
        case 0x74: movReg<0x74>(c, b); break;                 // MOV M,H
        case 0x75: movReg<0x75>(c, b); break;                 // MOV M,L
        case 0x76: c.halted = true; break;                    // HLT
        case 0x77: movReg<0x77>(c, b); break;                 // MOV M,A
        I8080_BLOCK8(0x78, movReg)                            // MOV A,r

        I8080_BLOCK8(0x80, aluReg)                            // ADD r
        I8080_BLOCK8(0x88, aluReg)                            // ADC r
        I8080_BLOCK8(0x90, aluReg)                            // SUB r
        I8080_BLOCK8(0x98, aluReg)                            // SBB r
        I8080_BLOCK8(0xA0, aluReg)                            // ANA r
        I8080_BLOCK8(0xA8, aluReg)                            // XRA r
        I8080_BLOCK8(0xB0, aluReg)                            // ORA r
        I8080_BLOCK8(0xB8, aluReg)                            // CMP r

        case 0xC0: extra = rcc<0>(c, b); break;               // RNZ
        case 0xC8: extra = rcc<1>(c, b); break;               // RZ
        case 0xD0: extra = rcc<2>(c, b); break;               // RNC
        case 0xD8: extra = rcc<3>(c, b); break;               // RC
        case 0xE0: extra = rcc<4>(c, b); break;               // RPO
        case 0xE8: extra = rcc<5>(c, b); break;               // RPE
        case 0xF0: extra = rcc<6>(c, b); break;               // RP
        case 0xF8: extra = rcc<7>(c, b); break;               // RM
        case 0xC9: case 0xD9: ret(c, b); break;               // RET (D9 undocumented)
        case 0xC1: pop<0>(c, b); break;                       // POP B
        case 0xD1: pop<1>(c, b); break;                       // POP D
        case 0xE1: pop<2>(c, b); break;                       // POP H
        case 0xF1: pop<3>(c, b); break;                       // POP PSW
        case 0xC5: push<0>(c, b); break;                      // PUSH B
        case 0xD5: push<1>(c, b); break;                      // PUSH D
        case 0xE5: push<2>(c, b); break;                      // PUSH H
        case 0xF5: push<3>(c, b); break;                      // PUSH PSW
        case 0xC2: jcc<0>(c, b); break;                       // JNZ
        case 0xCA: jcc<1>(c, b); break;                       // JZ
        case 0xD2: jcc<2>(c, b); break;                       // JNC
        case 0xDA: jcc<3>(c, b); break;                       // JC
        case 0xE2: jcc<4>(c, b); break;                       // JPO
        case 0xEA: jcc<5>(c, b); break;                       // JPE
        case 0xF2: jcc<6>(c, b); break;                       // JP
        case 0xFA: jcc<7>(c, b); break;                       // JM
        case 0xC3: case 0xCB: jmp(c, b); break;               // JMP (CB undocumented)
        case 0xC4: extra = ccc<0>(c, b); break;               // CNZ
        case 0xCC: extra = ccc<1>(c, b); break;               // CZ
        case 0xD4: extra = ccc<2>(c, b); break;               // CNC
        case 0xDC: extra = ccc<3>(c, b); break;               // CC
        case 0xE4: extra = ccc<4>(c, b); break;               // CPO
        case 0xEC: extra = ccc<5>(c, b); break;               // CPE
        case 0xF4: extra = ccc<6>(c, b); break;               // CP
        case 0xFC: extra = ccc<7>(c, b); break;               // CM
        case 0xCD: case 0xDD: case 0xED: case 0xFD:
            call(c, b); break;                                // CALL (DD ED FD undocumented)
        case 0xC6: aluImm<0>(c, b); break;                    // ADI
        case 0xCE: aluImm<1>(c, b); break;                    // ACI
        case 0xD6: aluImm<2>(c, b); break;                    // SUI
        case 0xDE: aluImm<3>(c, b); break;                    // SBI
        case 0xE6: aluImm<4>(c, b); break;                    // ANI
        case 0xEE: aluImm<5>(c, b); break;                    // XRI
        case 0xF6: aluImm<6>(c, b); break;                    // ORI
        case 0xFE: aluImm<7>(c, b); break;                    // CPI
        case 0xC7: rst<0>(c, b); break;                       // RST 0
        case 0xCF: rst<1>(c, b); break;                       // RST 1
        case 0xD7: rst<2>(c, b); break;                       // RST 2
        case 0xDF: rst<3>(c, b); break;                       // RST 3
        case 0xE7: rst<4>(c, b); break;                       // RST 4
        case 0xEF: rst<5>(c, b); break;                       // RST 5
        case 0xF7: rst<6>(c, b); break;                       // RST 6
        case 0xFF: rst<7>(c, b); break;                       // RST 7
        case 0xD3: outOp(c, b); break;                        // OUT
        case 0xDB: inOp(c, b); break;                         // IN
        case 0xE3: xthl(c, b); break;                         // XTHL
        case 0xE9: c.pc = hl(c); break;                       // PCHL
        case 0xEB: xchg(c); break;                            // XCHG
        case 0xF9: c.sp = hl(c); break;                       // SPHL
        case 0xF3: c.interruptEnable = false; break;          // DI
        case 0xFB: c.interruptEnable = true; c.eiDelay = 1; break; // EI
        // clang-format on
    }
#undef I8080_BLOCK8
    return kCycles[opcode] + extra;
}

/**
 * One instruction step: interrupt acceptance (when enabled and no EI delay is pending),
 * the EI delay countdown, then either 4 idle cycles while halted or one instruction.
 * Returns the step's elapsed cycles; an accepted interrupt's 11 cycles go into
 * cpu.cycles but not into the result.
 */
template <class Bus>
inline int i8080Step(I8080& cpu, Bus& bus)
{
    if constexpr (requires(Bus& b) { b.interruptRequest(); })
    {
        if (cpu.interruptEnable && cpu.eiDelay == 0)
        {
            const int n = bus.interruptRequest();
            if (n >= 0)
                i8080detail::acceptInterrupt(cpu, bus, n);
        }
    }
    if (cpu.eiDelay > 0) [[unlikely]]
        --cpu.eiDelay;
    if (cpu.halted) [[unlikely]]
    {
        cpu.cycles += 4;
        return 4;
    }
    const uint8_t opcode = i8080detail::fetchByte(cpu, bus);
    const int n = i8080Execute(cpu, bus, opcode);
    cpu.cycles += static_cast<uint64_t>(n);
    return n;
}
