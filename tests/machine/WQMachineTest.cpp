/*
 * Tests WQMachine's memory and port decoding, its system 8253 timer and its USART, each check on a
 * freshly built machine so no state carries over between cases. The decoder test is a table of act
 * and check pairs run in a loop under SCOPED_TRACE. Timer tests program counters through control
 * port 0xB3 and data ports 0xB0-0xB2, then compare clocking in random-sized steps against a
 * one-cycle reference model. USART tests cover the mode and command sequence at 0xB9, the status
 * bits, the pacing of bytes out of the receive ring, interrupt priority and the ring's capacity.
 */
#include "machine/WQMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Several checks compare against power-on values, such as LED rows 0, a DCO mode latch of 0xFF and
// voice modes 3, 1 and 3, so each case needs a new machine.
std::unique_ptr<WQMachine> freshMachine()
{
    return std::make_unique<WQMachine>();
}

// act changes the machine and check asserts on it; the loop below runs both on one fresh machine
// per case.
struct DecoderCase
{
    const char* name;
    std::function<void(WQMachine&)> act;
    std::function<void(WQMachine&)> check;
};

TEST(WQMachineDecoder, EveryAddressAndPortReachesItsRegister)
{
    const std::vector<DecoderCase> cases = {
        {"a read of 0x5058 returns the inverted switch row 0", [](WQMachine& m) { m.switchMatrix[0] = 0x21; },
         [](WQMachine& m) { EXPECT_EQ(m.read(0x5058), 0xDE); }},
        {"a write of 0x5058 sets LED row 0", [](WQMachine& m) { m.write(0x5058, 0x5A); },
         [](WQMachine& m) { EXPECT_EQ(m.outputLatch[0], 0x5A); }},
        {"0x5059 reads 0xFF with nothing pressed", [](WQMachine&) {},
         [](WQMachine& m) { EXPECT_EQ(m.read(0x5059), 0xFF); }},
        {"page 5 reads decode bits 0-3 only: 0x50AB reads switch row 3",
         [](WQMachine& m) { m.switchMatrix[3] = 0x01; },
         [](WQMachine& m) { EXPECT_EQ(m.read(0x50AB), 0xFE); }},
        {"page 5 reads with bits 0-2 = 1 and bit 3 clear read the ADC result",
         [](WQMachine& m) { m.adcResult = 0x42; },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.read(0x5051), 0x42);
             // 0x5F01 shares the low nibble 1 with 0x5051, so page 5 reads ignore the bits above
             // bit 3.
             EXPECT_EQ(m.read(0x5F01), 0x42);
             EXPECT_EQ(m.in(0x51), 0x42);
             // A low nibble of 0 does not select the ADC result.
             EXPECT_EQ(m.read(0x5050), 0xFF);
         }},
        {"page 5 writes decode the whole low byte: 0x5018 is no LED row",
         [](WQMachine& m) { m.write(0x5018, 0x77); },
         [](WQMachine& m)
         {
             // 0x5018 differs from 0x5058 only in bit 6, so a write decoder that looked at the low
             // nibble alone would have set LED row 0.
             for (uint8_t row : m.outputLatch)
                 EXPECT_EQ(row, 0);
         }},
        {"writes to ROM at 0x0000 and 0xC000 are ignored",
         [](WQMachine& m)
         {
             m.write(0x0000, 0x12);
             m.write(0xC000, 0x34);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.rom[0x0000], 0xFF);
             EXPECT_EQ(m.rom[0xC000], 0xFF);
             // The RAM array is checked too, to show the ROM writes were not stored there instead.
             EXPECT_EQ(m.ram[0x0000], 0);
             EXPECT_EQ(m.ram[0xC000], 0);
         }},
        {"0xA000, 0xE000, 0x6000 and port 0x80 read 0xFF", [](WQMachine&) {},
         [](WQMachine& m)
         {
             EXPECT_EQ(m.read(0xA000), 0xFF);
             EXPECT_EQ(m.read(0xE123), 0xFF);
             EXPECT_EQ(m.read(0x6060), 0xFF);
             EXPECT_EQ(m.in(0x80), 0xFF);
         }},
        {"work RAM and program RAM keep what is written",
         [](WQMachine& m)
         {
             m.write(0x4000, 1);
             m.write(0x4FFF, 2);
             m.write(0x9000, 3);
             m.write(0x9FFF, 4);
             m.write(0xA000, 5);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.read(0x4000), 1);
             EXPECT_EQ(m.read(0x4FFF), 2);
             EXPECT_EQ(m.read(0x9000), 3);
             EXPECT_EQ(m.read(0x9FFF), 4);
             // 0x9FFF keeps its value but 0xA000, one byte above, is not stored.
             EXPECT_EQ(m.ram[0xA000], 0);
         }},
        {"the keyboard at 0x8000 reads inverted, rows by address AND 7",
         [](WQMachine& m) { m.keyMatrix[2] = 0x81; },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.read(0x8002), 0x7E);
             // 0x8F0A AND 7 is 2, so it reads row 2 like 0x8002; 0x81 inverted is 0x7E.
             EXPECT_EQ(m.read(0x8F0A), 0x7E);
             EXPECT_EQ(m.read(0x8003), 0xFF);
         }},
        {"the system timer and the USART are not reachable through memory",
         [](WQMachine& m)
         {
             // These addresses carry the timer control port and the USART port in their low byte;
             // the check shows neither device reacts to memory writes.
             m.write(0xB0B3, 0x34);
             m.write(0xB9B9, 0x00);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.systemTimer.counters[0].mode, 0);
             EXPECT_FALSE(m.usartModeSet);
             EXPECT_EQ(m.read(0xB8B8), 0xFF);
         }},
        {"port 0x54 and address 0x5054 strobe alike",
         [](WQMachine& m)
         {
             // 0x52 and 0x53 load the DAC latch low and high bytes; strobe 0x09 is voice 1 channel
             // 1 and 0x0A voice 1 channel 2, taking bits 0-2 as the channel and the bits above as
             // the voice.
             m.out(0x52, 0x34);
             m.out(0x53, 0x12);
             m.out(0x54, 0x09);
             m.write(0x5052, 0x78);
             m.write(0x5053, 0x56);
             m.write(0x5054, 0x0A);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.voiceRegisters[1].cv[1], 0x1234);
             EXPECT_EQ(m.voiceRegisters[1].cv[2], 0x5678);
         }},
        {"port 0x56 and address 0x5056 do nothing",
         [](WQMachine& m)
         {
             m.out(0x56, 0x12);
             m.write(0x5056, 0x12);
         },
         [](WQMachine& m)
         {
             // All three keep their power-on values.
             EXPECT_EQ(m.dacLatch, 0);
             EXPECT_EQ(m.dcoModeLatch, 0xFF);
             EXPECT_EQ(m.adcSelect, 0);
         }},
        {"a strobe of 0x80 to 0xFF writes the global CV whatever bits 0-6 hold",
         [](WQMachine& m)
         {
             m.dacLatch = 0x0ABC;
             // 0xFF would decode as voice 7 channel 7 without bit 7; the check shows that register
             // stays 0.
             m.out(0x54, 0xFF);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.globalCv, 0x0ABC);
             EXPECT_EQ(m.voiceRegisters[7].cv[7], 0);
         }},
        {"a strobe of 0x1F writes channel 7 of voice 3",
         [](WQMachine& m)
         {
             m.dacLatch = 0x0321;
             // 0x1F: bits 0-2 give channel 7 and bits 3-4 give voice 3.
             m.out(0x54, 0x1F);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.voiceRegisters[3].cv[7], 0x0321);
             EXPECT_EQ(m.globalCv, 0);
         }},
        {"the ADC converts the selected input, select masked to 5 bits",
         [](WQMachine& m)
         {
             m.adcInputs[3] = 0x11;
             // 0xE3 AND 0x1F is 3; writing 0x5050 selects the input and the write to port 0x51
             // makes the conversion that in(0x51) returns.
             m.write(0x5050, 0xE3);
             m.out(0x51, 0);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.adcSelect, 3);
             EXPECT_EQ(m.in(0x51), 0x11);
         }},
        {"the DCO mode latch and the LED rows answer at memory and port",
         [](WQMachine& m)
         {
             m.out(0x55, 0x0F);
             // Port 0x5F is LED row 7, as 0x58 is row 0.
             m.out(0x5F, 0x80);
         },
         [](WQMachine& m)
         {
             EXPECT_EQ(m.dcoModeLatch, 0x0F);
             EXPECT_EQ(m.outputLatch[7], 0x80);
         }},
        {"voice control word 0x30 then 0x34, 0x12 sets count 0x1234 once",
         [](WQMachine& m)
         {
             // Each voice has four ports from 0x60, the fourth being its control: 0x67 is voice
             // 1's control and 0x64 its counter 0; 0x30 means counter 0, rw 3 (low then high),
             // mode 0.
             m.write(0x6067, 0x30);
             m.write(0x6064, 0x34);
             m.write(0x6064, 0x12);
         },
         [](WQMachine& m)
         {
             const VoiceRegisters& v = m.voiceRegisters[1];
             EXPECT_EQ(v.count[0], 0x1234);
             EXPECT_EQ(v.writeCount[0], 1);
             EXPECT_TRUE(v.written[0]);
             EXPECT_EQ(v.mode[0], 0);
         }},
        {"a voice control word with rw 0 changes nothing", [](WQMachine& m) { m.out(0x63, 0x00); },
         [](WQMachine& m)
         {
             const VoiceRegisters& v = m.voiceRegisters[0];
             // Control word 0x00 has rw 0, so counter 0 keeps its power-on mode 3 and rw 3.
             EXPECT_EQ(v.mode[0], 3);
             EXPECT_EQ(v.rwMode[0], 3);
         }},
        {"a voice control word for counter 3 is ignored", [](WQMachine& m) { m.out(0x7F, 0xD2); },
         [](WQMachine& m)
         {
             // 0xD2 selects counter 3 in bits 6-7, which voices do not have, so the defaults 3, 1,
             // 3 stay.
             const VoiceRegisters& v = m.voiceRegisters[7];
             EXPECT_EQ(v.mode[0], 3);
             EXPECT_EQ(v.mode[1], 1);
             EXPECT_EQ(v.mode[2], 3);
         }},
        {"voice counters with rw 1 and rw 2 take one byte each, through port and page 7",
         [](WQMachine& m)
         {
             m.out(0x7F, 0x50); // voice 7 counter 1, rw 1
             m.out(0x7D, 0x12);
             m.write(0x707F, 0xA0); // counter 2, rw 2
             m.write(0x707E, 0x34);
         },
         [](WQMachine& m)
         {
             const VoiceRegisters& v = m.voiceRegisters[7];
             // rw 1 takes only the low byte and rw 2 only the high byte, so 0x12 gives 0x0012 and
             // 0x34 gives 0x3400; 0x707F shows page 7 reaches the same registers as the ports.
             EXPECT_EQ(v.count[1], 0x12);
             EXPECT_EQ(v.count[2], 0x3400);
             EXPECT_EQ(v.writeCount[1], 1);
             EXPECT_EQ(v.writeCount[2], 1);
         }},
        {"a new voice control word restarts the byte pairing and clears written",
         [](WQMachine& m)
         {
             m.out(0x60, 0x11); // low byte waits
             m.out(0x63, 0x36);
             m.out(0x60, 0x22);
             m.out(0x60, 0x33);
         },
         [](WQMachine& m)
         {
             const VoiceRegisters& v = m.voiceRegisters[0];
             EXPECT_EQ(v.count[0], 0x3322);
             EXPECT_EQ(v.mode[0], 3);
             // 0x36 is counter 0, rw 3, mode 3; the count is built from 0x22 and 0x33, and a write
             // count of 1 shows the stray 0x11 never completed a pair.
             EXPECT_EQ(v.writeCount[0], 1);
         }},
        {"voice timer writes outside 0x60-0x7F are ignored", [](WQMachine& m) { m.write(0x6000, 0x12); },
         [](WQMachine& m)
         {
             // 0x6000 has low byte 0x00, outside 0x60-0x7F, so no voice counter records a write.
             for (const VoiceRegisters& v : m.voiceRegisters)
                 EXPECT_EQ(v.writeCount[0] + v.writeCount[1] + v.writeCount[2], 0);
         }},
    };
    for (const DecoderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = freshMachine();
        c.act(*m);
        c.check(*m);
    }
}

// ---- system 8253 ------------------------------------------------------------------------

TEST(WQMachineSystemTimer, ControlWordsStoreModeAndRw)
{
    struct Case
    {
        const char* name;
        uint8_t word;
        int counter;
        int mode;
        int rwMode;
        bool output;
    };
    // Control words hold the counter in bits 6-7, rw in bits 4-5 and the mode in bits 1-3; modes 6
    // and 7 are stored as 2 and 3, and only mode 0 starts with its output low.
    const Case cases[] = {
        {"0x3E stores mode 7 as 3", 0x3E, 0, 3, 3, true},
        {"0x3C stores mode 6 as 2", 0x3C, 0, 2, 3, true},
        {"0x30 is mode 0 with its output low", 0x30, 0, 0, 3, false},
        {"0x54 selects counter 1, rw 1, mode 2", 0x54, 1, 2, 1, true},
        {"0xA6 selects counter 2, rw 2, mode 3", 0xA6, 2, 3, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = freshMachine();
        m->out(0xB3, c.word);
        const SystemTimerCounter& t = m->systemTimer.counters[c.counter];
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(t.rwMode, c.rwMode);
        EXPECT_EQ(t.output, c.output);
        EXPECT_TRUE(t.writeLowNext);
        EXPECT_FALSE(t.counting);
    }
}

TEST(WQMachineSystemTimer, LatchCommandHoldsTheCountForTwoReads)
{
    auto m = freshMachine();
    // 0x34 is counter 0, rw 3, mode 2; the next two writes load reload 0x1000, and 16 cycles bring
    // the count to 0x0FF0.
    m->out(0xB3, 0x34); // counter 0, mode 2
    m->out(0xB0, 0x00);
    m->out(0xB0, 0x10); // reload 0x1000
    m->clockSystemTimer(0x10);
    m->out(0xB3, 0x0E); // 0x0E has rw 0: a latch of counter 0, whatever bits 1-3 say
    EXPECT_TRUE(m->systemTimer.counters[0].latched);
    EXPECT_EQ(m->systemTimer.counters[0].mode, 2);
    m->clockSystemTimer(0x20);
    // The latched 0x0FF0 is returned low byte first, although 0x20 more cycles have passed.
    EXPECT_EQ(m->in(0xB0), 0xF0);
    m->clockSystemTimer(0x20);
    EXPECT_EQ(m->in(0xB0), 0x0F);
    EXPECT_FALSE(m->systemTimer.counters[0].latched);
    // 0x10 + 0x20 + 0x20 = 0x50 cycles in all, so the live count is 0x0FB0, read next as 0xB0 then
    // 0x0F.
    EXPECT_EQ(m->systemTimer.counters[0].count, 0x1000 - 0x50);
    EXPECT_EQ(m->in(0xB0), 0xB0); // the live count again
    EXPECT_EQ(m->in(0xB0), 0x0F);
    // The control port reads 0xFF.
    EXPECT_EQ(m->in(0xB3), 0xFF);
}

TEST(WQMachineSystemTimer, WritesStartModeZeroAtOnceAndOtherModesAtTheNextReload)
{
    auto m = freshMachine();
    SystemTimerCounter& c = m->systemTimer.counters[0];
    m->out(0xB3, 0x34); // mode 2
    m->out(0xB0, 5);
    EXPECT_FALSE(c.counting) << "the low byte alone does not load";
    m->out(0xB0, 0);
    EXPECT_TRUE(c.counting);
    EXPECT_EQ(c.count, 5);
    // In mode 2 a second value only marks a pending reload; the running count stays 5 until it
    // reaches 0.
    m->out(0xB0, 9);
    m->out(0xB0, 0);
    EXPECT_TRUE(c.reloadPending);
    EXPECT_EQ(c.count, 5);
    m->clockSystemTimer(5); // 5 -> 0 reloads with the new value
    EXPECT_EQ(c.count, 9);
    EXPECT_FALSE(c.reloadPending);

    m->out(0xB3, 0x30); // mode 0
    m->out(0xB0, 3);
    m->out(0xB0, 0);
    EXPECT_EQ(c.count, 3);
    EXPECT_FALSE(c.output);
    // Mode 0 loads at once and counts one per cycle: after 2 cycles the count is 1 and the output
    // still low.
    m->clockSystemTimer(2);
    EXPECT_FALSE(c.output);
    m->clockSystemTimer(4);
    EXPECT_TRUE(c.output);
    // The output rises when the count reaches 0 after 3 cycles and stays high while the count goes
    // on wrapping: 3 - 6 = 65533.
    EXPECT_EQ(c.count, uint16_t(3 - 6));
}

// The counter 0 rules applied one cycle at a time, as the data sheet reads.
void referenceCycle(SystemTimerCounter& c)
{
    // Mode 2 counts down by one, drops the output at 1 and at 0 raises it and reloads; every other
    // mode takes the branch below, which counts by two.
    if (c.mode == 2)
    {
        c.count = uint16_t(c.count - 1);
        if (c.count == 1) c.output = false;
        if (c.count == 0)
        {
            c.output = true;
            c.count = c.reload;
            c.reloadPending = false;
        }
    }
    else if (c.count == 0)
        c.count = 65534;
    else if (c.count <= 2)
    {
        // A count of 1 or 2 is the last step of a half period: for reload 5 the counts run 5, 3,
        // 1, then the output toggles and 5 is reloaded.
        c.output = !c.output;
        c.reloadPending = false;
        c.count = c.reload;
    }
    else
        c.count = uint16_t(c.count - 2);
}

TEST(WQMachineSystemTimer, CounterZeroInStepsMatchesCycleByCycle)
{
    std::mt19937 rng(7);
    // Reloads 0, 1, 2 and 65535 cover the edge cases of the count-by-two branch; the fixed seed
    // makes the step sizes repeatable.
    for (int mode : {2, 3, 1, 5})
        for (uint16_t reload : {0, 1, 2, 3, 4, 5, 17, 100, 65535})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " reload " << reload);
            auto m = freshMachine();
            m->out(0xB3, uint8_t(0x30 | (mode << 1)));
            m->out(0xB0, uint8_t(reload));
            m->out(0xB0, uint8_t(reload >> 8));
            // The reference copy is taken after loading, so both start from the same count and
            // output.
            SystemTimerCounter reference = m->systemTimer.counters[0];
            for (int step = 0; step < 3000; ++step)
            {
                // Steps of 4 to 30 cycles, so clockSystemTimer must apply several reloads or
                // toggles in one call the same way single cycles would.
                const int n = 4 + int(rng() % 27);
                m->clockSystemTimer(n);
                for (int i = 0; i < n; ++i)
                    referenceCycle(reference);
                const SystemTimerCounter& c = m->systemTimer.counters[0];
                ASSERT_EQ(c.count, reference.count) << "step " << step;
                ASSERT_EQ(c.output, reference.output) << "step " << step;
            }
        }
}

TEST(WQMachineSystemTimer, PrescalerFeedsCounterOneAndItsRisingEdgesCounterTwo)
{
    auto m = freshMachine();
    // Counter 1 runs mode 3 with reload 4; counter 2 runs mode 0 from 0x0100, which is 256.
    m->out(0xB3, 0x76); // counter 1, mode 3
    m->out(0xB1, 4);
    m->out(0xB1, 0);
    m->out(0xB3, 0xB0); // counter 2, mode 0
    m->out(0xB2, 0x00);
    m->out(0xB2, 0x01);
    const SystemTimerCounter& c1 = m->systemTimer.counters[1];
    const SystemTimerCounter& c2 = m->systemTimer.counters[2];
    std::vector<bool> outputs;
    std::vector<int> counts2;
    for (int pulse = 0; pulse < 8; ++pulse)
    {
        // Two calls of 16 check that half a prescaler pulse carries over between calls.
        m->clockSystemTimer(16);
        m->clockSystemTimer(16); // 32 cycles: one prescaler pulse
        outputs.push_back(c1.output);
        counts2.push_back(c2.count);
    }
    // Reload 4 in mode 3: 4 -> 2 -> toggle, so the output changes every second pulse.
    EXPECT_EQ(outputs, (std::vector<bool>{true, false, false, true, true, false, false, true}));
    // Counter 2 counts each 0 -> 1 edge of counter 1: after pulses 4 and 8.
    EXPECT_EQ(counts2, (std::vector<int>{256, 256, 256, 255, 255, 255, 255, 254}));
    // Eight pulses of 32 cycles leave no fraction; 31 more cycles leave 31/32 without a pulse.
    EXPECT_DOUBLE_EQ(m->systemTimer.prescalerFraction, 0.0);
    m->clockSystemTimer(31);
    EXPECT_DOUBLE_EQ(m->systemTimer.prescalerFraction, 31.0 / 32.0);
}

TEST(WQMachineSystemTimer, StoppedCounterOneStillDrainsThePrescaler)
{
    auto m = freshMachine();
    // 40 cycles are one pulse plus 8 left over; the unprogrammed counter 1 keeps count 0, yet the
    // fraction still advances.
    m->clockSystemTimer(40);
    EXPECT_DOUBLE_EQ(m->systemTimer.prescalerFraction, 8.0 / 32.0);
    EXPECT_EQ(m->systemTimer.counters[1].count, 0);
}

// ---- USART ------------------------------------------------------------------------------

TEST(WQMachineUsart, ModeThenCommandThenInternalResetMakesTheNextWriteAMode)
{
    auto m = freshMachine();
    // The first write after reset is taken as the mode and leaves the command at 0.
    m->out(0xB9, 0x4E); // mode
    EXPECT_TRUE(m->usartModeSet);
    EXPECT_EQ(m->usartCommand, 0);
    m->out(0xB9, 0x05); // command TxEN | RxE
    EXPECT_EQ(m->usartCommand, 0x05);
    // 0x40 sets the internal reset bit, so the following write is taken as a mode again.
    m->out(0xB9, 0x40); // internal reset
    EXPECT_FALSE(m->usartModeSet);
    EXPECT_EQ(m->usartCommand, 0);
    m->out(0xB9, 0x37); // a mode again, not kept
    EXPECT_EQ(m->usartCommand, 0);
    m->out(0xB9, 0x37);
    EXPECT_EQ(m->usartCommand, 0x37);
}

TEST(WQMachineUsart, StatusShowsReceiverAndTransmitter)
{
    auto m = freshMachine();
    std::vector<uint8_t> sent;
    m->midiOut = [&](uint8_t b) { sent.push_back(b); };
    // Idle status is 0x85; a ready receiver adds bit 1, giving 0x87.
    EXPECT_EQ(m->in(0xB9), 0x85);
    m->rxReady = true;
    EXPECT_EQ(m->in(0xB9), 0x87);
    m->rxReady = false;
    m->out(0xB8, 0x90);
    EXPECT_EQ(sent, std::vector<uint8_t>{0x90});
    // The byte reaches midiOut at once, and status bits 0 and 2 clear while it transmits.
    EXPECT_EQ(m->in(0xB9), 0x80);
    m->clock(639);
    EXPECT_TRUE(m->txBusy);
    // The transmitter stays busy for 640 cycles: still busy after 639, free after the 640th.
    m->clock(1);
    EXPECT_FALSE(m->txBusy);
    EXPECT_EQ(m->in(0xB9), 0x85);
}

TEST(WQMachineUsart, BytesLeaveTheRingOnlyAfterTheLastWasReadAndAtMostEvery640Cycles)
{
    auto m = freshMachine();
    ASSERT_TRUE(m->receive(0x11));
    ASSERT_TRUE(m->receive(0x22));
    // The first queued byte reaches the receiver 4 cycles later.
    m->clock(4);
    EXPECT_TRUE(m->rxReady);
    EXPECT_EQ(m->rxByte, 0x11);
    m->clock(1000); // not read yet: the second byte waits
    EXPECT_EQ(m->rxByte, 0x11);
    EXPECT_EQ(m->in(0xB8), 0x11);
    EXPECT_FALSE(m->rxReady);
    // Reading the byte lets the next one arrive 4 cycles later, because more than 640 cycles have
    // passed since the last delivery.
    m->clock(4);
    EXPECT_TRUE(m->rxReady);
    EXPECT_EQ(m->in(0xB8), 0x22);
    ASSERT_TRUE(m->receive(0x33));
    m->clock(600);
    EXPECT_FALSE(m->rxReady) << "640 cycles have not passed since the last byte";
    // 600 + 40 = 640 cycles after 0x22 was delivered, so 0x33 may now leave the ring.
    m->clock(40);
    EXPECT_TRUE(m->rxReady);
    EXPECT_EQ(m->rxByte, 0x33);
}

TEST(WQMachineUsart, InterruptRequestsReceiveBeforeTransmit)
{
    auto m = freshMachine();
    // No request by default; a command with bit 0 set and an idle transmitter requests 7, a ready
    // receiver takes precedence with 1, and a busy transmitter requests nothing.
    EXPECT_EQ(m->interruptRequest(), -1);
    m->usartCommand = 0x01;
    EXPECT_EQ(m->interruptRequest(), 7);
    m->rxReady = true;
    EXPECT_EQ(m->interruptRequest(), 1);
    m->rxReady = false;
    m->txBusy = true;
    EXPECT_EQ(m->interruptRequest(), -1);
}

TEST(WQMachineUsart, RingHoldsAtMost4095Bytes)
{
    auto m = freshMachine();
    for (int i = 0; i < 4095; ++i)
        ASSERT_TRUE(m->receive(uint8_t(i)));
    EXPECT_FALSE(m->receive(0xAA));
    // Full at 4095 bytes, with the head one short of the tail.
    EXPECT_EQ(m->rxHead, 4095);
    EXPECT_EQ(m->rxTail, 0);
    m->clock(4);
    EXPECT_EQ(m->in(0xB8), 0);
    EXPECT_TRUE(m->receive(0xAB)) << "one byte out makes room for one";
    // One byte out lets one more in, and the head wraps from 4095 to 0; the ring is full again at
    // once.
    EXPECT_EQ(m->rxHead, 0);
    EXPECT_FALSE(m->receive(0xAC));
}
} // namespace
