/*
 * Exercises MachineBoard::reboot with small hand-built firmware: which ROM bank is copied to RAM
 * at 0x9000, where given program RAM goes, boot cycles and machineTime per model and multiplier,
 * the word at 0x461A on model 1, the ADC inputs, and which state a reboot clears or keeps.
 * waitingForSwitch loops on port 5F until switch (7,0) closes, so only a boot that closes that
 * switch gets past the loop; notWaiting jumps straight past it. recordingFirmwareFor is installed
 * as firmwareFor to record which model the board asks firmware for.
 */
#include "machine/MachineBoard.h"
#include "tests/machine/TestFirmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A reset entry that jumps to 0xD6E0 and waits there until switch (7,0) closes, then
// marks 0x4100, writes 0x1230 to 0x461A and spins at 0xD808.
TestFirmware waitingForSwitch()
{
    TestFirmware f;
    f.at(0x0000, {0xC3, 0xE0, 0xD6}) // JMP D6E0
        .at(0xD6E0,
            {0xDB, 0x5F, 0xE6, 0x01, 0xC2, 0xE0, 0xD6, 0xC3, 0x00, 0xD8}) // IN 5F; ANI 1; JNZ D6E0; JMP D800
        .at(0xD800, {0x3E, 0x01, 0x32, 0x00, 0x41, 0x21, 0x30, 0x12, 0x22, 0x1A,
                     0x46})              // MVI A,1; STA 4100; LXI H,1230; SHLD 461A
        .at(0xD80B, {0xC3, 0x0B, 0xD8}); // JMP D80B
    return f;
}

// The same without the wait: straight to the marking code.
TestFirmware notWaiting()
{
    TestFirmware f = waitingForSwitch();
    // Only the reset jump changes; the wait loop stays in the image but is never reached.
    f.at(0x0000, {0xC3, 0x00, 0xD8});
    return f;
}

// HLT at reset and a recognisable pattern over the whole 0xC000 image.
TestFirmware withProgramBanks()
{
    TestFirmware f = programs::halted();
    for (int i = 0; i < 8192; ++i)
        f.byte(uint16_t(0xC000 + i)) = uint8_t(i * 7 + 3 + (i >> 8));
    return f;
}

// Set by each call of recordingFirmwareFor and read after a reboot.
int lastModelAsked = -1;
const FirmwareSet& recordingFirmwareFor(int model)
{
    lastModelAsked = model;
    return testFirmwareFor(model);
}

TEST(MachineBoardReboot, BankAHoldsTheFirstRomBankOfTheModel)
{
    struct Case
    {
        const char* name;
        int model;
        // 64 records of 24 bytes give 1536; of 32 bytes, 2048.
        size_t copied;
    };
    const Case cases[] = {
        {"WQ-5 copies 64 records of 24 bytes", 1, 1536},
        {"WQ-3 copies 64 records of 32 bytes", 0, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestFirmware firmware = withProgramBanks();
        auto board = boardWith(firmware);
        // The page is pre-filled with 0x5A so the test shows the reboot zeroes everything after
        // the copied bank up to 0xA000.
        std::memset(board->ram + 0x9000, 0x5A, 0x1000);
        board->reboot(c.model, nullptr);
        EXPECT_EQ(std::memcmp(board->ram + 0x9000, firmware.images[2].data(), c.copied), 0);
        for (size_t a = 0x9000 + c.copied; a < 0xA000; ++a)
            ASSERT_EQ(board->ram[a], 0) << std::hex << a;
        EXPECT_EQ(std::memcmp(board->rom + 0xC000, firmware.images[2].data(), 8192), 0);
        EXPECT_EQ(board->rom[0x4000], 0xFF);
    }
}

TEST(MachineBoardReboot, GivenProgramRamStandsAt0x9000AndTheRestOfThePageIsClear)
{
    TestFirmware firmware = withProgramBanks();
    auto board = boardWith(firmware);
    std::vector<uint8_t> programs(2048);
    for (size_t i = 0; i < programs.size(); ++i)
        programs[i] = uint8_t(i * 13 + 1);
    for (int model : {1, 0})
    {
        // Given program RAM takes 2048 bytes at 0x9000 on both models; the rest of the page to
        // 0xA000 is zeroed.
        board->reboot(model, programs.data());
        EXPECT_EQ(std::memcmp(board->ram + 0x9000, programs.data(), 2048), 0);
        for (size_t a = 0x9800; a < 0xA000; ++a)
            ASSERT_EQ(board->ram[a], 0);
    }
    board->ram[0x9800] = 0x77;
    board->reboot(1, board->ram + 0x9000); // its own programs, straight from its RAM
    EXPECT_EQ(std::memcmp(board->ram + 0x9000, programs.data(), 2048), 0);
    // 0x9800 is cleared again even though it was set just before.
    EXPECT_EQ(board->ram[0x9800], 0);
}

TEST(MachineBoardReboot, BootCyclesAndMachineTimeFollowTheModelTheWorkaroundAndTheMultiplier)
{
    struct Case
    {
        const char* name;
        int model;
        bool waits;
        double multiplier;
        double cycles;
        bool workaround;
    };
    // Without the wait a boot runs 2,400,000 cycles, 1.2 s; the workaround adds 1,120,000 for
    // 3,520,000; each count scales with the multiplier.
    const Case cases[] = {
        {"WQ-5 waiting for (7,0) gets the workaround", 1, true, 1, 3520000, true},
        {"WQ-5 at 4x with the workaround", 1, true, 4, 14080000, true},
        {"WQ-5 at 2x without a wait", 1, false, 2, 4800000, false},
        {"WQ-5 without a wait", 1, false, 1, 2400000, false},
        {"WQ-3 never gets the workaround, even waiting", 0, true, 1, 2400000, false},
        {"WQ-3 at 4x", 0, false, 4, 9600000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestFirmware firmware = c.waits ? waitingForSwitch() : notWaiting();
        auto board = boardWith(firmware);
        board->cpuMultiplier = c.multiplier;
        const uint64_t before = board->processor.cycles;
        board->reboot(c.model, nullptr);
        const double executed = double(board->processor.cycles - before);
        // Executed cycles equal the boot's nominal count plus the debt carried past its end.
        EXPECT_NEAR(executed, c.cycles + board->cycleDebt, 1e-6);
        EXPECT_LT(board->cycleDebt, 18);
        // machineTime is the boot's cycles over 2e6: 3520000 / 2e6 = 1.76 s.
        EXPECT_NEAR(board->machineTime, c.cycles / 2e6, 1e-9);
        EXPECT_TRUE(board->booted);
        EXPECT_EQ(board->switchMatrix[7], 0) << "the workaround's switch is open again";
        const bool leftTheWait = board->ram[0x4100] == 1;
        // 0x4100 is set only past the wait: always without it, and with it only when the
        // workaround closed the switch.
        EXPECT_EQ(leftTheWait, !c.waits || c.workaround);
        if (leftTheWait)
        {
            EXPECT_EQ(board->processor.pc, 0xD80B) << "spinning on the JMP at 0xD80B";
        }
    }
}

TEST(MachineBoardReboot, Wq5SetsBitsZeroAndFourteenOfTheWordAt0x461A)
{
    struct Case
    {
        const char* name;
        int model;
        bool waits;
        uint16_t word;
    };
    // 0x1230 | 0x4001 = 0x5231.
    const Case cases[] = {
        {"WQ-5 ORs 0x4001 into what the firmware wrote", 1, false, 0x5231},
        {"WQ-5 after the workaround", 1, true, 0x5231},
        {"WQ-3 leaves the firmware's word", 0, false, 0x1230},
        {"WQ-3 stuck in the wait leaves RAM clear", 0, true, 0x0000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestFirmware firmware = c.waits ? waitingForSwitch() : notWaiting();
        // The spin loop copies the word to 0x4702, so the copy shows what the firmware
        // found there during the last part of the boot.
        firmware.at(0xD80B,
                    {0x2A, 0x1A, 0x46, 0x22, 0x02, 0x47, 0xC3, 0x0B, 0xD8}); // LHLD 461A; SHLD 4702; JMP D80B
        auto board = boardWith(firmware);
        board->reboot(c.model, nullptr);
        EXPECT_EQ(board->ram[0x461A] | (board->ram[0x461B] << 8), c.word);
        EXPECT_EQ(board->ram[0x4702] | (board->ram[0x4703] << 8), c.word)
            << "set before the last 600,000 cycles";
    }
}

TEST(MachineBoardReboot, AdcInputsShowTheInvertedPotsAndTheModelStrap)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        TestFirmware firmware = programs::halted();
        auto board = boardWith(firmware);
        for (int i = 0; i < 32; ++i)
        {
            board->pots[i] = uint8_t(i * 9);
            // adcInputs are preset to 0x33 so the test shows the reboot overwrites them.
            board->adcInputs[i] = 0x33;
        }
        board->reboot(model, nullptr);
        for (int i = 0; i < 32; ++i)
        {
            if (i == 24 || i == 25) continue;
            EXPECT_EQ(board->adcInputs[i], uint8_t(~(i * 9))) << i;
        }
        EXPECT_EQ(board->adcInputs[24], 0x80);
        EXPECT_EQ(board->adcInputs[25], model == 1 ? 0x80 : 0xFF);
    }
}

TEST(MachineBoardReboot, ClearsEveryQueueAndRestartsTheScheduleOnTheNewClock)
{
    TestFirmware firmware = programs::halted();
    auto board = boardWith(firmware);
    board->reboot(1, nullptr);
    board->run(2000000 * 3); // the old clock runs well ahead of a new boot's
    board->panelPresses.push_back({1, 4, 0.045, 0});
    board->run(2000);
    ASSERT_GT(board->heldReleaseTime, 0);
    board->panelPresses.push_back({2, 4, 0.045, 0});
    // Every queue, flag and kept field is given a value a boot would not give.
    board->knobNudges.push_back({3, 2.5});
    board->pressKey(60);
    board->deferredReleases.push_back({60, board->machineTime + 1});
    board->nudgeQueued = true;
    board->programSlot = true;
    board->cpuMultiplier = 2;
    board->keyPressTimes[60] = 4.25;
    board->systemTimer.prescalerFraction = 0.5;
    board->dacLatch = 0x1234;
    board->globalCv = 0x0567;

    board->reboot(1, nullptr);

    EXPECT_TRUE(board->panelPresses.empty());
    EXPECT_TRUE(board->knobNudges.empty());
    EXPECT_TRUE(board->deferredReleases.empty());
    EXPECT_EQ(board->heldReleaseTime, 0);
    EXPECT_EQ(board->heldRow, -1);
    EXPECT_TRUE(board->isIdle());
    EXPECT_FALSE(board->nudgeQueued);
    for (uint8_t row : board->switchMatrix)
        EXPECT_EQ(row, 0);
    for (uint8_t row : board->keyMatrix)
        EXPECT_EQ(row, 0);
    EXPECT_EQ(board->keyCounts[MachineBoard::keyForNote(60)], 0);
    EXPECT_NEAR(board->machineTime, 2.4, 1e-9) << "1.2 s at 2x";
    // The schedule restarts on the new clock: sensing is due within 0.25 s and the next press at
    // once, not 3 s ahead.
    EXPECT_LE(board->nextSenseTime, board->machineTime + 0.25) << "sensing goes on at once on the new clock";
    EXPECT_LE(board->nextPressTime, board->machineTime);

    // Kept across the reboot.
    EXPECT_TRUE(board->programSlot);
    EXPECT_EQ(board->cpuMultiplier, 2);
    EXPECT_EQ(board->keyPressTimes[60], 4.25);
    EXPECT_EQ(board->dacLatch, 0x1234);
    EXPECT_EQ(board->globalCv, 0x0567);

    // A press queued right after the reboot starts at once.
    board->panelPresses.push_back({7, 4, 0.045, 0});
    board->run(2000);
    EXPECT_EQ(board->switchMatrix[7], 0x10);
}

TEST(MachineBoardReboot, ResetsTheHardwareAndTheCoreButKeepsRegisters)
{
    TestFirmware firmware = programs::halted();
    auto board = boardWith(firmware);
    board->processor.A = 0x12;
    board->processor.sp = 0x4321;
    board->processor.interruptEnable = true;
    board->processor.eiDelay = 3;
    board->voiceRegisters[2].count[1] = 99;
    board->voiceRegisters[2].mode[1] = 5;
    board->outputLatch[3] = 0xFF;
    board->systemTimer.counters[1].counting = true;
    board->systemTimer.counters[1].rwMode = 1;
    board->usartCommand = 0x37;
    board->usartModeSet = true;
    // receive puts a byte in the ring, which the reboot must empty.
    board->receive(0x90);
    board->rxReady = true;
    board->dcoModeLatch = 0;
    // The reboot is run as model 0.
    board->reboot(0, nullptr);
    EXPECT_EQ(board->processor.A, 0x12);
    EXPECT_EQ(board->processor.sp, 0x4321);
    EXPECT_EQ(board->processor.pc, 1) << "halted right after the HLT at 0";
    EXPECT_FALSE(board->processor.interruptEnable);
    EXPECT_EQ(board->processor.eiDelay, 0);
    EXPECT_EQ(board->voiceRegisters[2].count[1], 0);
    // Voice counts return to 0 and modes to 1; timer rwMode returns to 3.
    EXPECT_EQ(board->voiceRegisters[2].mode[1], 1);
    EXPECT_EQ(board->outputLatch[3], 0);
    EXPECT_FALSE(board->systemTimer.counters[1].counting);
    EXPECT_EQ(board->systemTimer.counters[1].rwMode, 3);
    EXPECT_EQ(board->usartCommand, 0);
    EXPECT_FALSE(board->usartModeSet);
    EXPECT_EQ(board->rxHead, board->rxTail) << "WQ-3: no sensing, the ring stays empty";
    EXPECT_FALSE(board->rxReady);
    EXPECT_EQ(board->dcoModeLatch, 0xFF);
}

TEST(MachineBoardReboot, AModelOtherThanOneIsWq3EverywhereAfterwards)
{
    TestFirmware firmware = programs::halted();
    auto board = boardWith(firmware);
    board->firmwareFor = recordingFirmwareFor;
    // Each value other than 1 boots as model 0, and model 0's firmware is asked for.
    for (int given : {7, -1, 0, 2, 255})
    {
        board->reboot(given, nullptr);
        EXPECT_EQ(board->model, 0) << given;
        EXPECT_EQ(lastModelAsked, 0) << given;
        EXPECT_EQ(board->adcInputs[25], 0xFF) << given;
    }
    board->reboot(1, nullptr);
    EXPECT_EQ(board->model, 1);
    EXPECT_EQ(lastModelAsked, 1);
}

TEST(MachineBoardReboot, TheEmbeddedSetsBootWithoutTestImages)
{
    // No test firmware here, so reboot takes its images from embeddedFirmwareSet.
    auto board = std::make_unique<MachineBoard>();
    EXPECT_FALSE(board->booted);
    board->reboot(1, nullptr);
    EXPECT_TRUE(board->booted);
    EXPECT_EQ(board->model, 1);
    EXPECT_EQ(std::memcmp(board->rom, embeddedFirmwareSet(1).images[0].bytes, 8192), 0);
    board->reboot(0, nullptr);
    EXPECT_EQ(board->model, 0);
    // After rebooting as model 0, rom at 0xC000 holds that set's third image.
    EXPECT_EQ(std::memcmp(board->rom + 0xC000, embeddedFirmwareSet(0).images[2].bytes, 8192), 0);
}
} // namespace
