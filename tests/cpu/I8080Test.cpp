/*
 * Checks the 8080 core against independent expectations: cycles, lengths and next pc for all 256
 * opcodes, results and flags of arithmetic and logic, the order of bus accesses, EI/DI/HLT and
 * interrupt acceptance, the disassembler, and whole CP/M programs. CoreTest joins a RecordingBus
 * to an I8080 through cpu.bus and steps with i8080Step. A test writes bytes straight into the
 * bus's flat memory, sets registers, steps, and then compares registers, flags or the recorded
 * access trace. expectedTimings builds its table group by group, and that one table feeds the
 * timing, virtual-execute and disassembler-length tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/I8080.h"
#include "machine/I8080Bus.h"
#include "machine/I8080Disasm.h"
#include "machine/I8080Step.h"
#include "tests/cpu/CpmMachine.h"

namespace
{
/** Flat memory that records every access as "r1000", "w2000=34", "i42", "o42=7F". */
class RecordingBus final : public I8080Bus
{
public:
    // 65536 entries, so every uint16_t address indexes it directly and needs no bounds check.
    std::array<uint8_t, 65536> memory{};
    // One entry per bus call, in the order the core made them; direct writes to memory by the test
    // are not recorded.
    std::vector<std::string> accesses;
    // Returned unchanged by every interruptRequest call, so a request stays pending until the test
    // clears it; -1 means none. In these tests, 1 leads to the handler at 0x0008 and 7 to the one
    // at 0x0038.
    int request = -1;
    // Counts the core's queries, so a test can prove the core did not poll during EI's delay or
    // while interrupts were off.
    int requestsAsked = 0;
    // Returned for every port.
    uint8_t inValue = 0;

    uint8_t read(uint16_t a) override
    {
        note("r%04X", a);
        return memory[a];
    }
    void write(uint16_t a, uint8_t v) override
    {
        note("w%04X=%02X", a, v);
        memory[a] = v;
    }
    uint8_t in(uint8_t p) override
    {
        note("i%02X", p);
        return inValue;
    }
    void out(uint8_t p, uint8_t v) override { note("o%02X=%02X", p, v); }
    // Counts each query before answering with request, so even a query that finds no request shows
    // up in requestsAsked.
    int interruptRequest()
    {
        ++requestsAsked;
        return request;
    }

    // Joins the entries with single spaces; gives "" when nothing was accessed.
    std::string trace() const
    {
        std::string s;
        for (const auto& a : accesses)
            s += (s.empty() ? "" : " ") + a;
        return s;
    }

private:
    // Each value is cast to unsigned so it matches the %X conversions. The longest entry,
    // "w2000=34", needs 9 bytes with its terminator, which fits the 16-byte buffer; snprintf
    // truncates anything longer instead of overrunning.
    template <class... T>
    void note(const char* format, T... values)
    {
        char text[16];
        std::snprintf(text, sizeof text, format, static_cast<unsigned>(values)...);
        accesses.emplace_back(text);
    }
};

/** The five flags as "SZAPC" with '.' for a clear flag. */
std::string flags(const I8080& c)
{
    std::string s = ".....";
    if (c.S) s[0] = 'S';
    if (c.Z) s[1] = 'Z';
    if (c.AC) s[2] = 'A';
    if (c.P) s[3] = 'P';
    if (c.CY) s[4] = 'C';
    return s;
}

// Reads the same "SZAPC" layout that flags() produces. Any character other than the flag's own
// letter clears that flag, so '.' clears it. The string must have at least five characters.
void setFlags(I8080& c, const std::string& s)
{
    c.S = s[0] == 'S';
    c.Z = s[1] == 'Z';
    c.AC = s[2] == 'A';
    c.P = s[3] == 'P';
    c.CY = s[4] == 'C';
}

class CoreTest : public ::testing::Test
{
protected:
    RecordingBus bus;
    I8080 cpu;

    // The member helpers (readRegister, pushWord, popWord, fetchWord) reach memory through
    // cpu.bus, so it must point at the bus. step() passes the bus explicitly.
    CoreTest() { cpu.bus = &bus; }

    // at is a uint16_t, so a load that runs past 0xFFFF wraps to 0x0000.
    void load(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            bus.memory[at++] = b;
    }
    // Returns the cycle count that i8080Step reports for this one step.
    int step() { return i8080Step(cpu, bus); }
    void setHL(uint16_t w)
    {
        cpu.H = static_cast<uint8_t>(w >> 8);
        cpu.L = static_cast<uint8_t>(w);
    }
    uint16_t hl() const { return static_cast<uint16_t>((cpu.H << 8) | cpu.L); }
};

// ---- cycles and lengths of every opcode ------------------------------------------------

enum class Flow
{
    Next,     // pc moves past the instruction
    Jump,     // taken: pc := the operand word
    Return,   // taken: pc := the word on the stack
    Restart,  // pc := opcode AND 0x38
    HlJump,   // pc := HL
    Halt      // pc past, halted
};

// Expected behaviour of one opcode, used both when the condition holds (taken) and when it fails.
struct OpTiming
{
    int cycles;
    int takenCycles; // equal to cycles for unconditional instructions
    int length;
    Flow flow;
    // Follows the opcode's bits 3-5: 0 NZ, 1 Z, 2 NC, 3 C, 4 PO, 5 PE, 6 P, 7 M, as setCondition
    // encodes them.
    int condition; // -1 unconditional, else the condition code in bits 3-5
};

/** The data-sheet table built group by group, independent of the core's own table. */
std::array<OpTiming, 256> expectedTimings()
{
    // seen flags every opcode already listed. A second listing fails the test, and a missing
    // opcode fails it at the end, so each of the 256 entries is set exactly once.
    std::array<OpTiming, 256> t{};
    std::array<bool, 256> seen{};
    // Every entry starts out unconditional, with takenCycles equal to cycles and condition -1; the
    // conditional loop below overwrites the three opcodes of each condition.
    auto set = [&](std::initializer_list<int> ops, int cycles, int length, Flow flow = Flow::Next) {
        for (int op : ops)
        {
            EXPECT_FALSE(seen[op]) << "opcode listed twice: " << op;
            seen[op] = true;
            t[op] = {cycles, cycles, length, flow, -1};
        }
    };
    set({0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38}, 4, 1);            // NOP
    set({0x01, 0x11, 0x21, 0x31}, 10, 3);                                    // LXI
    set({0x02, 0x12, 0x0A, 0x1A}, 7, 1);                                     // STAX LDAX
    set({0x22, 0x2A}, 16, 3);                                                // SHLD LHLD
    set({0x32, 0x3A}, 13, 3);                                                // STA LDA
    set({0x03, 0x13, 0x23, 0x33, 0x0B, 0x1B, 0x2B, 0x3B}, 5, 1);            // INX DCX
    set({0x04, 0x0C, 0x14, 0x1C, 0x24, 0x2C, 0x3C}, 5, 1);                  // INR r
    set({0x05, 0x0D, 0x15, 0x1D, 0x25, 0x2D, 0x3D}, 5, 1);                  // DCR r
    set({0x34, 0x35}, 10, 1);                                                // INR M DCR M
    set({0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x3E}, 7, 2);                  // MVI r
    set({0x36}, 10, 2);                                                      // MVI M
    set({0x09, 0x19, 0x29, 0x39}, 10, 1);                                    // DAD
    set({0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F}, 4, 1);            // rotates DAA CMA STC CMC
    // 0x76 would be MOV M,M, but it is HLT and is set just below. MOV costs 7 when either the
    // source (bits 0-2) or the destination (bits 3-5) is 6, meaning memory. For example, 0x7E MOV
    // A,M gives 7, 0x77 MOV M,A gives 7 and 0x47 MOV B,A gives 5.
    for (int op = 0x40; op < 0x80; ++op)
        if (op != 0x76)
            set({op}, ((op & 7) == 6 || ((op >> 3) & 7) == 6) ? 7 : 5, 1);  // MOV
    set({0x76}, 7, 1, Flow::Halt);                                           // HLT
    // Register 6 is memory at HL: 0x86 ADD M takes 7 cycles, while 0x80 ADD B takes 4.
    for (int op = 0x80; op < 0xC0; ++op)
        set({op}, (op & 7) == 6 ? 7 : 4, 1);                                 // ALU r
    set({0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE}, 7, 2);            // ALU immediate
    set({0xC9, 0xD9}, 10, 1, Flow::Return);                                  // RET
    set({0xC1, 0xD1, 0xE1, 0xF1}, 10, 1);                                    // POP
    set({0xC5, 0xD5, 0xE5, 0xF5}, 11, 1);                                    // PUSH
    set({0xC3, 0xCB}, 10, 3, Flow::Jump);                                    // JMP
    set({0xCD, 0xDD, 0xED, 0xFD}, 17, 3, Flow::Jump);                        // CALL
    set({0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF}, 11, 1, Flow::Restart); // RST
    set({0xD3, 0xDB}, 10, 2);                                                // OUT IN
    set({0xE3}, 18, 1);                                                      // XTHL
    set({0xE9}, 5, 1, Flow::HlJump);                                         // PCHL
    set({0xEB}, 4, 1);                                                       // XCHG
    set({0xF3, 0xFB}, 4, 1);                                                 // DI EI
    set({0xF9}, 5, 1);                                                       // SPHL
    // For cc=1, r=0xC8 (RZ), j=0xCA (JZ) and c=0xCC (CZ). Returns take 5 cycles not taken and 11
    // taken, calls take 11 and 17, and jumps take 10 either way.
    for (int cc = 0; cc < 8; ++cc)
    {
        const int r = 0xC0 | (cc << 3), j = r | 2, c = r | 4;
        set({r}, 5, 1, Flow::Return);
        set({j}, 10, 3, Flow::Jump);
        set({c}, 11, 3, Flow::Jump);
        t[r].takenCycles = 11;
        t[c].takenCycles = 17;
        t[r].condition = t[j].condition = t[c].condition = cc;
    }
    // Any opcode never passed to set is reported here.
    for (int op = 0; op < 256; ++op)
        EXPECT_TRUE(seen[op]) << "opcode missing from the table: " << op;
    return t;
}

/** Flags that make condition `cc` hold (or fail). */
void setCondition(I8080& c, int cc, bool holds)
{
    // For odd cc the flag is set when the condition should hold; for even cc it is set when it
    // should fail. Example: cc=0 (NZ) with holds gives v=(0==1)=0, so Z=0 and NZ holds. cc=5 (PE)
    // with holds gives v=1, so P=1.
    const uint8_t v = static_cast<uint8_t>((cc & 1) == (holds ? 1 : 0));
    // All four condition flags are cleared first, so only the flag picked by cc>>1 (0 Z, 1 CY, 2
    // P, 3 S) can decide the result.
    c.Z = c.CY = c.P = c.S = 0;
    switch (cc >> 1)
    {
        case 0: c.Z = v; break;
        case 1: c.CY = v; break;
        case 2: c.P = v; break;
        default: c.S = v; break;
    }
}

// Operand bytes 34 12 make a jump target of 0x1234, the stack at 0x2000 holds 0x5678 for returns,
// and HL=0x3000 is the PCHL target. Unconditional opcodes run only as taken; conditional ones run
// both ways.
TEST_F(CoreTest, EveryOpcodeTakesItsDataSheetCyclesAndLengthTakenAndNotTaken)
{
    const auto timings = expectedTimings();
    for (int op = 0; op < 256; ++op)
    {
        const OpTiming& t = timings[op];
        for (bool taken : {true, false})
        {
            if (!taken && t.condition < 0)
                continue;
            // Assigning a default I8080 resets cycles, halted and interrupt state between opcodes.
            // It also clears the bus pointer, which the next line restores.
            I8080 fresh;
            cpu = fresh;
            cpu.bus = &bus;
            bus.memory.fill(0);
            load(0x1000, {static_cast<uint8_t>(op), 0x34, 0x12});
            load(0x2000, {0x78, 0x56});
            cpu.pc = 0x1000;
            cpu.sp = 0x2000;
            setHL(0x3000);
            if (t.condition >= 0)
                setCondition(cpu, t.condition, taken);

            const int cycles = step();
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op << (taken ? " taken" : " not taken"));
            const int want = taken ? t.takenCycles : t.cycles;
            EXPECT_EQ(cycles, want);
            // cpu.cycles starts at zero on the fresh CPU, so after one step it equals that step's
            // count.
            EXPECT_EQ(cpu.cycles, static_cast<uint64_t>(want));

            // The default covers Next, Halt and every conditional that is not taken. A restart
            // goes to op & 0x38; for example 0xDF goes to 0x18.
            uint16_t pc = static_cast<uint16_t>(0x1000 + t.length);
            if (taken)
            {
                if (t.flow == Flow::Jump) pc = 0x1234;
                if (t.flow == Flow::Return) pc = 0x5678;
                if (t.flow == Flow::Restart) pc = static_cast<uint16_t>(op & 0x38);
                if (t.flow == Flow::HlJump) pc = 0x3000;
            }
            EXPECT_EQ(cpu.pc, pc);
            EXPECT_EQ(cpu.halted, t.flow == Flow::Halt);
        }
    }
}

// pc starts at 0x1001, as if the opcode had already been fetched, because execute receives the
// opcode as an argument. Conditions are forced to fail so the expected count is the not-taken one;
// for unconditional opcodes that equals takenCycles anyway.
TEST_F(CoreTest, VirtualExecuteMatchesTheTemplateStepForEveryOpcode)
{
    const auto timings = expectedTimings();
    for (int op = 0; op < 256; ++op)
    {
        cpu = I8080{};
        cpu.bus = &bus;
        load(0x1000, {static_cast<uint8_t>(op), 0x34, 0x12});
        cpu.pc = 0x1001;
        cpu.sp = 0x2000;
        if (timings[op].condition >= 0)
            setCondition(cpu, timings[op].condition, false);
        EXPECT_EQ(cpu.execute(static_cast<uint8_t>(op)), timings[op].cycles) << std::hex << op;
    }
}

// ---- flags -----------------------------------------------------------------------------

struct FlagCase
{
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, b;
    uint16_t hl;
    const char* flagsIn;
    uint8_t wantA, wantB;
    uint16_t wantHL;
    const char* wantFlags;
};

// Runs ResultAndFlags once for each FlagCase row, and each run gets a fresh fixture.
class FlagRules : public CoreTest, public ::testing::WithParamInterface<FlagCase>
{
};

// The code runs from 0x1000 for exactly one step. HL doubles as a memory address, as in
// cmp_m_reads_HL, where M is the CMP opcode itself (0xBE) at 0x1000.
TEST_P(FlagRules, ResultAndFlags)
{
    const FlagCase& f = GetParam();
    for (size_t i = 0; i < f.code.size(); ++i)
        bus.memory[0x1000 + i] = f.code[i];
    cpu.pc = 0x1000;
    cpu.A = f.a;
    cpu.B = f.b;
    setHL(f.hl);
    setFlags(cpu, f.flagsIn);
    step();
    EXPECT_EQ(cpu.A, f.wantA);
    EXPECT_EQ(cpu.B, f.wantB);
    EXPECT_EQ(hl(), f.wantHL);
    // Compared as strings, so a failure shows all five flags at once.
    EXPECT_EQ(flags(cpu), f.wantFlags);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Core, FlagRules, ::testing::Values(
    //        name                         code          A     B     HL      flags in  A out B out  HL out  flags out
    FlagCase{"daa_9A_wraps_to_zero",       {0x27},       0x9A, 0,    0,      ".....",  0x00, 0,    0,      ".ZAPC"},
    FlagCase{"daa_low_digit_with_AC",      {0x27},       0x15, 0,    0,      "..A..",  0x1B, 0,    0,      "...P."},
    FlagCase{"daa_both_corrections",       {0x27},       0x9B, 0,    0,      ".....",  0x01, 0,    0,      "..A.C"},
    FlagCase{"daa_keeps_carry_in",         {0x27},       0x12, 0,    0,      "....C",  0x72, 0,    0,      "...PC"},
    FlagCase{"ana_AC_from_bit3_of_or",     {0xA0},       0x08, 0x00, 0,      "....C",  0x00, 0x00, 0,      ".ZAP."},
    FlagCase{"ani_AC_clear_without_bit3",  {0xE6, 0x01}, 0x11, 0,    0,      "..A.C",  0x01, 0,    0,      "....."},
    FlagCase{"xra_a_clears",               {0xAF},       0x5A, 0,    0,      "S.A.C",  0x00, 0,    0,      ".Z.P."},
    FlagCase{"ora_clears_AC_CY",           {0xB0},       0x80, 0x01, 0,      "..A.C",  0x81, 0x01, 0,      "S..P."},
    FlagCase{"add_half_carry",             {0x80},       0x0F, 0x01, 0,      ".....",  0x10, 0x01, 0,      "..A.."},
    FlagCase{"add_wraps",                  {0x80},       0xFF, 0x01, 0,      ".....",  0x00, 0x01, 0,      ".ZAPC"},
    FlagCase{"adc_adds_carry_to_nibble",   {0x88},       0x0E, 0x01, 0,      "....C",  0x10, 0x01, 0,      "..A.."},
    FlagCase{"aci_carry_wraps",            {0xCE, 0x00}, 0xFF, 0,    0,      "....C",  0x00, 0,    0,      ".ZAPC"},
    FlagCase{"sub_borrow_from_nibble",     {0x90},       0x10, 0x01, 0,      ".....",  0x0F, 0x01, 0,      "...P."},
    FlagCase{"sub_below_zero",             {0x90},       0x01, 0x02, 0,      ".....",  0xFF, 0x02, 0,      "S..PC"},
    FlagCase{"sub_equal_gives_AC",         {0x90},       0x05, 0x05, 0,      "....C",  0x00, 0x05, 0,      ".ZAP."},
    FlagCase{"sbb_borrow_into_nibble",     {0x98},       0x10, 0x00, 0,      "....C",  0x0F, 0x00, 0,      "...P."},
    FlagCase{"sbb_zero_minus_borrow",      {0x98},       0x00, 0x00, 0,      "....C",  0xFF, 0x00, 0,      "S..PC"},
    FlagCase{"sbi_no_nibble_borrow",       {0xDE, 0x01}, 0x12, 0,    0,      "....C",  0x10, 0,    0,      "..A.."},
    FlagCase{"cmp_keeps_A",                {0xB8},       0x05, 0x06, 0,      ".....",  0x05, 0x06, 0,      "S..PC"},
    FlagCase{"cpi_equal",                  {0xFE, 0x42}, 0x42, 0,    0,      "S...C",  0x42, 0,    0,      ".ZAP."},
    FlagCase{"cmp_m_reads_HL",             {0xBE},       0x00, 0,    0x1000, ".....",  0x00, 0,    0x1000, "...PC"},
    FlagCase{"inr_FF_keeps_carry",         {0x04},       0,    0xFF, 0,      "....C",  0,    0x00, 0,      ".ZAPC"},
    FlagCase{"inr_plain",                  {0x04},       0,    0x41, 0,      "..A..",  0,    0x42, 0,      "...P."},
    FlagCase{"dcr_00",                     {0x05},       0,    0x00, 0,      ".Z..C",  0,    0xFF, 0,      "S..PC"},
    FlagCase{"dcr_to_zero",                {0x05},       0,    0x01, 0,      ".....",  0,    0x00, 0,      ".ZAP."},
    FlagCase{"dcr_nibble_borrow",          {0x05},       0,    0x10, 0,      "..A..",  0,    0x0F, 0,      "...P."},
    FlagCase{"dad_h_8000",                 {0x29},       0,    0,    0x8000, ".Z...",  0,    0,    0x0000, ".Z..C"},
    FlagCase{"dad_b_no_carry",             {0x09},       0,    0x11, 0x1234, "S...C",  0,    0x11, 0x2334, "S...."},
    FlagCase{"rlc",                        {0x07},       0x80, 0,    0,      ".Z...",  0x01, 0,    0,      ".Z..C"},
    FlagCase{"rrc",                        {0x0F},       0x01, 0,    0,      ".....",  0x80, 0,    0,      "....C"},
    FlagCase{"ral_out",                    {0x17},       0x80, 0,    0,      ".....",  0x00, 0,    0,      "....C"},
    FlagCase{"ral_in",                     {0x17},       0x01, 0,    0,      "....C",  0x03, 0,    0,      "....."},
    FlagCase{"rar_out",                    {0x1F},       0x01, 0,    0,      "SZAP.",  0x00, 0,    0,      "SZAPC"},
    FlagCase{"rar_in",                     {0x1F},       0x00, 0,    0,      "....C",  0x80, 0,    0,      "....."},
    FlagCase{"stc",                        {0x37},       0,    0,    0,      ".....",  0,    0,    0,      "....C"},
    FlagCase{"cmc",                        {0x3F},       0,    0,    0,      "SZAPC",  0,    0,    0,      "SZAP."},
    FlagCase{"cma_leaves_flags",           {0x2F},       0x5A, 0,    0,      ".Z...",  0xA5, 0,    0,      ".Z..."},
    FlagCase{"mov_leaves_flags",           {0x47},       0x00, 0x11, 0,      ".....",  0x00, 0x00, 0,      "....."},
    FlagCase{"inx_leaves_flags_and_wraps", {0x23},       0,    0,    0xFFFF, ".....",  0,    0,    0x0000, "....."}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CoreTest, PushAndPopPswPackTheFlagByte)
{
    // POP PSW of 0xFF sets every flag; PUSH PSW then writes 0xD7 (bits 5 and 3 clear, bit 1 set).
    load(0x1000, {0xF1, 0xF5, 0xF1, 0xF5});
    // POP PSW takes the low byte as flags and the high byte as A, so 0x2000 holds flags 0xFF with
    // A=0x12, and 0x2002 holds flags 0x28 with A=0x34. PUSH then writes back to the same two bytes
    // it popped.
    load(0x2000, {0xFF, 0x12, 0x28, 0x34});
    cpu.pc = 0x1000;
    cpu.sp = 0x2000;
    step();
    EXPECT_EQ(flags(cpu), "SZAPC");
    EXPECT_EQ(cpu.A, 0x12);
    step();
    // PUSH writes A at sp-1 first and the flag byte at sp-2, so after the pop and push the flag
    // byte lands back at 0x2000.
    EXPECT_EQ(bus.memory[0x2000], 0xD7);
    EXPECT_EQ(bus.memory[0x2001], 0x12);
    // The ignored bits 5, 3 and 1 set nothing; with all flags clear PUSH writes 0x02.
    cpu.sp = 0x2002;
    step();
    EXPECT_EQ(flags(cpu), ".....");
    EXPECT_EQ(cpu.A, 0x34);
    step();
    EXPECT_EQ(bus.memory[0x2002], 0x02);
}

// readRegister(6) means memory at HL, which accounts for the r4000 at the start of the trace. CMP
// of 0x10 with 0x10 gives 0, setting Z, P (zero has even parity) and AC.
TEST_F(CoreTest, MemberHelpersGoThroughTheBus)
{
    load(0x4000, {0x99});
    setHL(0x4000);
    EXPECT_EQ(cpu.readRegister(6), 0x99);
    cpu.A = 0x10;
    cpu.alu(7, 0x10); // CMP leaves A
    EXPECT_EQ(cpu.A, 0x10);
    EXPECT_EQ(flags(cpu), ".ZAP.");
    cpu.sp = 0;
    // With sp=0 the high byte goes to 0xFFFF and the low byte to 0xFFFE: the stack pointer wraps.
    cpu.pushWord(0xBEEF);
    EXPECT_EQ(bus.trace(), "r4000 wFFFF=BE wFFFE=EF");
    EXPECT_EQ(cpu.popWord(), 0xBEEF);
    EXPECT_EQ(cpu.sp, 0);
    cpu.pc = 0xFFFF;
    bus.memory[0xFFFF] = 0x34;
    bus.memory[0x0000] = 0x12;
    // The low byte is read at 0xFFFF and the high byte at 0x0000; pc wraps to 0x0001.
    EXPECT_EQ(cpu.fetchWord(), 0x1234);
    EXPECT_EQ(cpu.pc, 0x0001);
}

// ---- bus order -------------------------------------------------------------------------

struct OrderCase
{
    const char* name;
    std::vector<uint8_t> code; // at 0x1000
    uint16_t sp, hl;
    const char* want;
};

class BusOrder : public CoreTest, public ::testing::WithParamInterface<OrderCase>
{
};

// Registers are given distinct values so each written byte shows where it came from.
TEST_P(BusOrder, AccessesInDataSheetOrder)
{
    const OrderCase& o = GetParam();
    for (size_t i = 0; i < o.code.size(); ++i)
        bus.memory[0x1000 + i] = o.code[i];
    cpu.pc = 0x1000;
    cpu.sp = o.sp;
    setHL(o.hl);
    cpu.A = 0xAA;
    cpu.B = 0xBB;
    cpu.C = 0xCC;
    // Z=1 makes CZ and RZ taken and CNZ, JNZ and RNZ not taken. With Z set, the PUSH PSW flag byte
    // is 0x40 plus the always-set bit 1, giving 0x42.
    cpu.Z = 1;
    // A zero byte at HL becomes 0x0F, so INR M writes 10 and DCR M writes 0E. This direct write is
    // not part of the trace.
    bus.memory[o.hl] = bus.memory[o.hl] == 0 ? 0x0F : bus.memory[o.hl];
    step();
    EXPECT_EQ(bus.trace(), o.want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Core, BusOrder, ::testing::Values(
    OrderCase{"shld_low_then_high",        {0x22, 0x00, 0x20},  0x3000, 0x1234, "r1000 r1001 r1002 w2000=34 w2001=12"},
    OrderCase{"shld_wraps_at_FFFF",        {0x22, 0xFF, 0xFF},  0x3000, 0x1234, "r1000 r1001 r1002 wFFFF=34 w0000=12"},
    OrderCase{"lhld_low_then_high",        {0x2A, 0x00, 0x20},  0x3000, 0x1234, "r1000 r1001 r1002 r2000 r2001"},
    OrderCase{"xthl_reads_then_writes",    {0xE3},              0x3000, 0x1234, "r1000 r3000 r3001 w3000=34 w3001=12"},
    OrderCase{"push_b_high_first",         {0xC5},              0x3000, 0x1234, "r1000 w2FFF=BB w2FFE=CC"},
    OrderCase{"push_wraps_at_sp_0",        {0xE5},              0x0000, 0x1234, "r1000 wFFFF=12 wFFFE=34"},
    OrderCase{"push_psw",                  {0xF5},              0x3000, 0x1234, "r1000 w2FFF=AA w2FFE=42"},
    OrderCase{"pop_low_then_high",         {0xC1},              0x3000, 0x1234, "r1000 r3000 r3001"},
    OrderCase{"inr_m_reads_then_writes",   {0x34},              0x3000, 0x4000, "r1000 r4000 w4000=10"},
    OrderCase{"dcr_m_reads_then_writes",   {0x35},              0x3000, 0x4000, "r1000 r4000 w4000=0E"},
    OrderCase{"mvi_m_operand_then_write",  {0x36, 0x77},        0x3000, 0x4000, "r1000 r1001 w4000=77"},
    OrderCase{"mov_m_a",                   {0x77},              0x3000, 0x4000, "r1000 w4000=AA"},
    OrderCase{"call_operands_then_push",   {0xCD, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002 w2FFF=10 w2FFE=03"},
    OrderCase{"call_dd_is_call",           {0xDD, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002 w2FFF=10 w2FFE=03"},
    OrderCase{"call_ed_is_call",           {0xED, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002 w2FFF=10 w2FFE=03"},
    OrderCase{"call_fd_is_call",           {0xFD, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002 w2FFF=10 w2FFE=03"},
    OrderCase{"cz_taken_pushes",           {0xCC, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002 w2FFF=10 w2FFE=03"},
    OrderCase{"cnz_not_taken_reads_word",  {0xC4, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002"},
    OrderCase{"jnz_not_taken_reads_word",  {0xC2, 0x34, 0x12},  0x3000, 0x4000, "r1000 r1001 r1002"},
    OrderCase{"rnz_not_taken_reads_none",  {0xC0},              0x3000, 0x4000, "r1000"},
    OrderCase{"rz_taken_pops",             {0xC8},              0x3000, 0x4000, "r1000 r3000 r3001"},
    OrderCase{"ret_d9_is_ret",             {0xD9},              0x3000, 0x4000, "r1000 r3000 r3001"},
    OrderCase{"rst_pushes_next_pc",        {0xDF},              0x3000, 0x4000, "r1000 w2FFF=10 w2FFE=01"},
    OrderCase{"sta",                       {0x32, 0x00, 0x50},  0x3000, 0x4000, "r1000 r1001 r1002 w5000=AA"},
    OrderCase{"lda",                       {0x3A, 0x00, 0x50},  0x3000, 0x4000, "r1000 r1001 r1002 r5000"},
    OrderCase{"stax_b",                    {0x02},              0x3000, 0x4000, "r1000 wBBCC=AA"},
    OrderCase{"out_port_then_write",       {0xD3, 0x42},        0x3000, 0x4000, "r1000 r1001 o42=AA"},
    OrderCase{"in_port_then_read",         {0xDB, 0x42},        0x3000, 0x4000, "r1000 r1001 i42"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- EI, DI, HLT and interrupts -----------------------------------------------------------

TEST_F(CoreTest, InstructionAfterEiRunsBeforeTheInterrupt)
{
    load(0x1000, {0xFB, 0x3C, 0x3C}); // EI; INR A; INR A
    load(0x0008, {0x04});              // INR B at the RST 1 vector
    cpu.pc = 0x1000;
    cpu.sp = 0x3000;
    bus.request = 1;

    // EI takes 4 cycles and arms a one-instruction delay.
    EXPECT_EQ(step(), 4);
    EXPECT_TRUE(cpu.interruptEnable);
    EXPECT_EQ(cpu.eiDelay, 1);
    EXPECT_EQ(step(), 5); // the INR A after EI
    EXPECT_EQ(cpu.A, 1);
    EXPECT_EQ(cpu.eiDelay, 0);
    // Even with a request pending, the core never polled the bus during EI's delay.
    EXPECT_EQ(bus.requestsAsked, 0); // not asked while EI's delay is pending

    const uint64_t before = cpu.cycles;
    // The step returns only the handler instruction's 5 cycles, while cpu.cycles also counts the
    // 11 of the acceptance.
    EXPECT_EQ(step(), 5); // accepted; the handler's first INR B runs in the same step
    EXPECT_EQ(cpu.cycles - before, 11u + 5u);
    EXPECT_EQ(cpu.B, 1);
    EXPECT_EQ(cpu.A, 1);
    EXPECT_FALSE(cpu.interruptEnable);
    EXPECT_EQ(cpu.pc, 0x0009);
    EXPECT_EQ(cpu.sp, 0x2FFE);
    // The pushed return address is 0x1002, so the interrupted INR A at that address runs after the
    // handler returns.
    EXPECT_EQ(bus.memory[0x2FFE], 0x02); // returns to the second INR A
    EXPECT_EQ(bus.memory[0x2FFF], 0x10);

    // bus.request is still 1, but acceptance cleared interruptEnable, so the NOP at 0x0009 runs
    // instead.
    step(); // interrupts now off: the request is not taken again
    EXPECT_EQ(cpu.pc, 0x000A);
}

TEST_F(CoreTest, EiHltWakesOnRequestAndReturnsPastHlt)
{
    load(0x1000, {0xFB, 0x76, 0x00});
    load(0x0038, {0x00});
    cpu.pc = 0x1000;
    cpu.sp = 0x3000;
    step();
    // HLT takes 7 cycles and leaves pc past itself at 0x1002, so a wake-up returns to the byte
    // after HLT.
    EXPECT_EQ(step(), 7);
    EXPECT_TRUE(cpu.halted);
    EXPECT_EQ(cpu.pc, 0x1002);

    // Without a request the machine idles 4 cycles a step.
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(cpu.pc, 0x1002);
    EXPECT_EQ(cpu.cycles, 4u + 7u + 4u + 4u);

    // Vector 0x0038: acceptance pushes 0x1002 (11 cycles) and then runs the NOP there (4), for 15
    // cycles in one step.
    bus.request = 7;
    EXPECT_EQ(step(), 4); // the NOP at the RST 7 vector
    EXPECT_FALSE(cpu.halted);
    EXPECT_EQ(cpu.pc, 0x0039);
    EXPECT_EQ(bus.memory[0x2FFE], 0x02);
    EXPECT_EQ(bus.memory[0x2FFF], 0x10);
    EXPECT_EQ(cpu.cycles, 4u + 7u + 4u + 4u + 11u + 4u);
}

TEST_F(CoreTest, DiRightAfterEiStillCountsDownAndTakesNothing)
{
    load(0x1000, {0xFB, 0xF3, 0x00, 0x00});
    cpu.pc = 0x1000;
    bus.request = 1;
    step();
    // DI clears both the enable and the pending delay, so the later steps never poll the request.
    step(); // DI
    EXPECT_FALSE(cpu.interruptEnable);
    EXPECT_EQ(cpu.eiDelay, 0);
    step();
    step();
    EXPECT_EQ(cpu.pc, 0x1004);
    EXPECT_EQ(bus.requestsAsked, 0);
}

TEST_F(CoreTest, EiDelayCountsDownWhileHalted)
{
    cpu.halted = true;
    cpu.interruptEnable = true;
    cpu.eiDelay = 1;
    cpu.sp = 0x3000;
    bus.request = 1;
    // While the delay counts down to 0 the request is not accepted, so the machine stays halted.
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(cpu.eiDelay, 0);
    EXPECT_TRUE(cpu.halted);
    // With the delay over, the request is accepted: RST 1 runs the zero byte at 0x0008 as a NOP,
    // so pc ends at 0x0009.
    step();
    EXPECT_FALSE(cpu.halted);
    EXPECT_EQ(cpu.pc, 0x0009);
}

TEST_F(CoreTest, DisabledInterruptsLeaveAHaltedMachineHalted)
{
    cpu.halted = true;
    cpu.pc = 0x1234;
    bus.request = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(), 4);
    EXPECT_TRUE(cpu.halted);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(bus.requestsAsked, 0);
    // A halted machine with interrupts off makes no bus accesses at all, neither fetches nor
    // polls.
    EXPECT_TRUE(bus.accesses.empty());
}

TEST_F(CoreTest, AcceptancePushesThenFetchesTheHandler)
{
    load(0x1000, {0x00});
    load(0x0008, {0x00});
    cpu.pc = 0x1000;
    cpu.sp = 0x3000;
    cpu.interruptEnable = true;
    bus.request = 1;
    step();
    // There is no read at 0x1000: the interrupt is taken before any fetch. The trace shows the old
    // pc pushed high byte first, then the handler fetched from 0x0008.
    EXPECT_EQ(bus.trace(), "w2FFF=10 w2FFE=00 r0008");
}

TEST_F(CoreTest, TheVirtualFormNeverInterrupts)
{
    load(0x1000, {0x00, 0x00});
    cpu.pc = 0x1000;
    cpu.interruptEnable = true;
    bus.request = 1;
    // The member step() never consults interruptRequest, so the enabled interrupt and the pending
    // request are ignored and the NOP runs.
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.pc, 0x1001);
    EXPECT_EQ(bus.requestsAsked, 0);
}

// ---- disassembler ---------------------------------------------------------------------

TEST(Disassembler, NamesAndLengths)
{
    struct Case
    {
        uint8_t bytes[3];
        const char* text;
    };
    // A leading '*' marks the undocumented aliases (0x08, 0xD9, 0xCB, 0xFD). Word operands are
    // printed as four hex digits, high byte first.
    const Case cases[] = {
        {{0x00, 0, 0}, "NOP"},           {{0x08, 0, 0}, "*NOP"},          {{0x31, 0x00, 0x07}, "LXI SP,0700"},
        {{0x22, 0x34, 0x12}, "SHLD 1234"}, {{0x36, 0x5A, 0}, "MVI M,5A"},   {{0x7E, 0, 0}, "MOV A,M"},
        {{0x76, 0, 0}, "HLT"},           {{0xBE, 0, 0}, "CMP M"},         {{0xF1, 0, 0}, "POP PSW"},
        {{0xD9, 0, 0}, "*RET"},          {{0xCB, 0x00, 0x01}, "*JMP 0100"}, {{0xFD, 0x05, 0x00}, "*CALL 0005"},
        {{0xEC, 0x00, 0x20}, "CPE 2000"}, {{0xD3, 0x01, 0}, "OUT 01"},     {{0xFF, 0, 0}, "RST 7"},
        {{0xFE, 0x42, 0}, "CPI 42"},     {{0xE8, 0, 0}, "RPE"},            {{0x27, 0, 0}, "DAA"},
    };
    for (const Case& c : cases)
    {
        char text[32];
        i8080Disassemble(c.bytes, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // The disassembler's return value is the instruction length, checked against the table for all
    // 256 opcodes.
    const auto timings = expectedTimings();
    for (int op = 0; op < 256; ++op)
    {
        const uint8_t bytes[3] = {static_cast<uint8_t>(op), 0, 0};
        char text[32];
        EXPECT_EQ(i8080Disassemble(bytes, text, sizeof text), timings[op].length) << text;
    }
}

TEST(Disassembler, TraceLineShowsTheState)
{
    I8080 c;
    c.pc = 0x0100;
    c.A = 0x12;
    c.H = 0xAB;
    c.L = 0xCD;
    c.Z = 1;
    c.cycles = 42;
    const uint8_t bytes[3] = {0x21, 0x34, 0x12};
    // Layout: pc, then the mnemonic padded to a fixed width, then A, the register pairs, SP, flags
    // in the same SZAPC form, and cycles in decimal.
    EXPECT_EQ(i8080TraceLine(c, bytes),
              "0100  LXI H,1234     A=12 BC=0000 DE=0000 HL=ABCD SP=0000 .Z... cyc=42");
}

// ---- whole programs through both forms -------------------------------------------------

std::vector<uint8_t> readProgram(const char* name)
{
    // WQ10_CPU_TESTS_DIR is supplied at build time. A file that cannot be opened yields an empty
    // vector, which the test then reports as missing.
    std::ifstream f(std::string(WQ10_CPU_TESTS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct ProgramCase
{
    const char* file;
    const char* text;
    uint64_t cycles;
};

class CpmPrograms : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(CpmPrograms, FinalAndVirtualBusesRunAlike)
{
    const ProgramCase& p = GetParam();
    const auto program = readProgram(p.file);
    ASSERT_FALSE(program.empty()) << "missing " << p.file << " in " << WQ10_CPU_TESTS_DIR;

    // Two separate machines load the same image, so both paths start from the same state and
    // neither affects the other.
    auto direct = std::make_unique<CpmMachine>(program);
    auto viaVirtual = std::make_unique<CpmMachine>(program);
    // run and runVirtual take the same limit, and finished must hold for both runs before their
    // cycles, instruction counts and consoles are compared.
    const auto a = direct->run(1'000'000);
    const auto b = viaVirtual->runVirtual(1'000'000);
    ASSERT_TRUE(a.finished);
    ASSERT_TRUE(b.finished);
    EXPECT_NE(direct->console.find(p.text), std::string::npos) << direct->console;
    EXPECT_EQ(direct->cpu.cycles, p.cycles);
    EXPECT_EQ(viaVirtual->cpu.cycles, p.cycles);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(direct->console, viaVirtual->console);
}

INSTANTIATE_TEST_SUITE_P(Core, CpmPrograms,
                         ::testing::Values(ProgramCase{"TST8080.COM", "CPU IS OPERATIONAL", 4924},
                                           ProgramCase{"8080PRE.COM", "8080 Preliminary tests complete", 7817}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 7); });

} // namespace
