/*
 * Advances the emulated board in time and feeds it the plug-in's input. `run` splits the requested
 * cycles into slices of at most 2000, and at the start of each slice `serveSliceQueues` applies
 * one held or queued panel press, the front knob nudge, any due deferred key releases and, on the
 * WQ-5, a periodic 0xFE byte into the receive ring, before stepping the core up to the slice's
 * cycle target. Keys are counted per key, so several notes that fold onto one key close it once
 * and open it with the last release. `reboot` resets memory, I/O and every queue, loads the
 * firmware and program RAM, then runs the firmware through its start-up.
 */
#include "machine/MachineBoard.h"

#include "machine/I8080Step.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Queues are served only between slices, so their timing resolution is one slice; at the 2 MHz
// nominal clock a 2000-cycle slice is 1 ms of machine time.
constexpr double sliceCycles = 2000.0;
constexpr double nominalClock = 2000000.0;
// Seconds between one switch release and the next press; also the hold used when a press gives an
// unusable one.
constexpr double pressGap = 0.045;
// Seconds of machine time between the 0xFE bytes fed to the WQ-5's receiver.
constexpr double senseInterval = 0.25;

// 1, 2 or 4: anything else would put the firmware's timing out of every known range.
double clockMultiplier(double m)
{
    // Rounds to the nearest allowed step by thresholds: 2.9 gives 2, 3.0 gives 4, and 0.5 or NaN
    // gives 1, because every comparison with NaN is false.
    if (m >= 3.0) return 4.0;
    if (m >= 1.5) return 2.0;
    return 1.0;
}

} // namespace

MachineBoard::MachineBoard()
{
    std::memset(pots, 0x80, sizeof pots);
    pots[25] = 0x00;
    pots[26] = 0xFF;
    // Deferred releases can be appended without allocating until the vector holds 256 entries.
    deferredReleases.reserve(256);
}

int MachineBoard::keyForNote(int note)
{
    // Widened so the offset and modulo arithmetic cannot overflow for extreme notes.
    long long n = note;
    // Low notes fold up by octaves: note 30 gives 36 + 6 = 42, and then key 7. High notes fold
    // down: note 100 gives 84 + 4 = 88, and then key 53.
    if (n < 36) n = 36 + ((n - 36) % 12 + 12) % 12;
    if (n > 95) n = 84 + (n - 84) % 12;
    return int(n - 35);
}

void MachineBoard::pressKey(int note)
{
    const int k = keyForNote(note);
    // Key k sits at row (k-1)&7, bit (k-1)>>3: key 1 is row 0 bit 0, and key 60 is row 3 bit 7.
    // Only the first holder sets the bit.
    if (keyCounts[k]++ == 0) keyMatrix[(k - 1) & 7] |= uint8_t(1u << ((k - 1) >> 3));
}

void MachineBoard::releaseKey(int note)
{
    const int k = keyForNote(note);
    // A release with no matching press is ignored, so a count never goes below zero.
    if (keyCounts[k] <= 0) return;
    if (--keyCounts[k] == 0) keyMatrix[(k - 1) & 7] &= uint8_t(~(1u << ((k - 1) >> 3)));
}

void MachineBoard::rebuildAdcInputs()
{
    for (int i = 0; i < 32; ++i)
        adcInputs[i] = uint8_t(~pots[i]);
    adcInputs[24] = 0x80;
    adcInputs[25] = model == modelWQ5 ? 0x80 : 0xFF;
}

void MachineBoard::run(double cycles)
{
    cpuMultiplier = clockMultiplier(cpuMultiplier);
    double remaining = cycles * cpuMultiplier;
    // Zero, negative, NaN or infinite requests return without running or advancing time.
    if (!(remaining > 0) || !std::isfinite(remaining)) return;
    while (remaining > 0)
    {
        // The last slice takes the remainder: 4500 cycles run as 2000, 2000 and 500.
        const double slice = remaining > sliceCycles ? sliceCycles : remaining;
        serveSliceQueues();

        // The overshoot of the previous slice (and the fraction a slice's count drops) is
        // paid back here, so the cycles the firmware sees keep pace with machine time
        // whatever the caller's block size.
        const double budget = slice - cycleDebt;
        if (budget > 0)
        {
            const uint64_t start = processor.cycles;
            // The target is rounded up: a budget of 1999.6 runs to start + 2000, and the extra 0.4
            // becomes debt.
            const uint64_t target = start + uint64_t(std::ceil(budget));
            while (processor.cycles < target)
                clock(i8080Step(processor, *this));
            // Instructions can end past the target: if 2003 cycles run against a budget of 2000,
            // the debt is 3 and the next full slice gets 1997.
            cycleDebt = double(processor.cycles - start) - budget;
        }
        else
            cycleDebt = -budget;

        // Time advances by the slice length over the nominal clock, whatever the core actually
        // ran, so 2000 cycles add 1 ms.
        machineTime += slice / nominalClock;
        remaining -= slice;
    }
}

void MachineBoard::serveSliceQueues()
{
    // While a switch is held, nudges and new presses wait; deferred releases and the WQ-5 sense
    // byte are still served.
    if (heldReleaseTime > 0)
    {
        if (machineTime >= heldReleaseTime)
        {
            // Checks the row because `heldRow` is -1 after reboot or snapshot load.
            if (heldRow >= 0 && heldRow < 8 && heldColumn >= 0 && heldColumn < 8)
                switchMatrix[heldRow] &= uint8_t(~(1u << heldColumn));
            heldReleaseTime = 0;
            nextPressTime = machineTime + pressGap;
        }
    }
    else
    {
        // Out-of-range entries are dropped so that the ADC index below stays within 0..31.
        while (!knobNudges.empty() && (knobNudges.front().adcInput < 0 || knobNudges.front().adcInput > 31))
            knobNudges.pop_front();
        if (!knobNudges.empty())
        {
            KnobNudge& nudge = knobNudges.front();
            const int i = nudge.adcInput;
            const double t = nudge.startTime;
            if (!(t >= 0)) // negative, or not a number: it starts now
            {
                nudge.startTime = machineTime;
                adcInputs[i] ^= 0x08;
            }
            else if (machineTime > t + 0.9 && machineTime < t + 1.0)
                adcInputs[i] = uint8_t(~pots[i]);
            else if (machineTime > t + 1.9)
            {
                adcInputs[i] = uint8_t(~pots[i]);
                knobNudges.pop_front();
            }
        }

        // The loop only goes on past presses that are skipped; the first press that closes a
        // switch ends it, so at most one switch is held.
        while (!panelPresses.empty() && machineTime >= nextPressTime)
        {
            const PanelPress press = panelPresses.front();
            panelPresses.pop_front();
            if (press.row < 0 || press.row > 7 || press.column < 0 || press.column > 7) continue;
            const bool lit = (outputLatch[press.row] >> press.column) & 1;
            // The condition is tested against the LED output latch at the moment of the press, not
            // when it was queued.
            if ((press.condition == 1 && lit) || (press.condition == 2 && !lit)) continue;
            heldRow = press.row;
            heldColumn = press.column;
            switchMatrix[press.row] |= uint8_t(1u << press.column);
            // A NaN, infinite or negative hold falls back to 45 ms.
            const double hold = std::isfinite(press.hold) && press.hold >= 0 ? press.hold : pressGap;
            // A held switch is marked by a release time above 0, even for a zero hold at time 0.
            heldReleaseTime = std::fmax(machineTime + hold, std::numeric_limits<double>::denorm_min());
            break;
        }
    }

    if (!deferredReleases.empty())
    {
        // Compacts in place and keeps order. An entry whose time is not after now, including NaN,
        // is released at once.
        size_t kept = 0;
        for (size_t i = 0; i < deferredReleases.size(); ++i)
        {
            const DeferredRelease entry = deferredReleases[i];
            if (!(entry.releaseTime > machineTime))
                releaseKey(entry.note);
            else
                deferredReleases[kept++] = entry;
        }
        deferredReleases.resize(kept);
    }

    if (model == modelWQ5 && machineTime >= nextSenseTime)
    {
        nextSenseTime = machineTime + senseInterval;
        receive(0xFE);
    }
}

void MachineBoard::reboot(int newModel, const uint8_t* programRam)
{
    // Any model value other than 1 boots as WQ-3.
    const int m = newModel == modelWQ5 ? modelWQ5 : modelWQ3;
    reboot(firmwareFor(m), m, programRam);
}

void MachineBoard::reboot(const FirmwareSet& firmware, int newModel, const uint8_t* programRam)
{
    model = newModel == modelWQ5 ? modelWQ5 : modelWQ3;
    cpuMultiplier = clockMultiplier(cpuMultiplier);

    // The caller's programs may lie in this board's own RAM, which is cleared below.
    uint8_t programs[programRamBytes];
    if (programRam) std::memcpy(programs, programRam, programRamBytes);

    std::memset(rom, 0xFF, sizeof rom);
    std::memset(ram, 0, sizeof ram);
    // Images go to 0x0000, 0x2000 and 0xC000; an absent image leaves its area at 0xFF.
    static constexpr uint16_t imageBase[3] = {0x0000, 0x2000, 0xC000};
    for (int i = 0; i < 3; ++i)
        if (firmware.images[i].bytes)
            std::memcpy(rom + imageBase[i], firmware.images[i].bytes, FirmwareImage::size);

    if (programRam)
        std::memcpy(ram + 0x9000, programs, programRamBytes);
    else
        std::memcpy(ram + 0x9000, rom + 0xC000, model == modelWQ5 ? 64 * 24 : 64 * 32);

    std::memset(keyCounts, 0, sizeof keyCounts);
    std::memset(switchMatrix, 0, sizeof switchMatrix);
    std::memset(keyMatrix, 0, sizeof keyMatrix);
    panelPresses.clear();
    machineTime = 0;
    nextPressTime = 0;

    // The new clock starts at 0: anything scheduled on the old one would stall or fire late.
    heldRow = -1;
    heldColumn = 0;
    heldReleaseTime = 0;
    knobNudges.clear();
    deferredReleases.clear();
    nextSenseTime = 0;
    cycleDebt = 0.0;

    // Rebuilt after `model` is set because input 25 depends on it.
    rebuildAdcInputs();

    processor.pc = 0;
    processor.interruptEnable = false;
    processor.halted = false;
    processor.eiDelay = 0;

    resetVoiceRegisters();
    std::memset(outputLatch, 0, sizeof outputLatch);
    resetSystemTimerCounters();
    usartCommand = 0;
    usartModeSet = false;
    rxHead = rxTail = 0;
    rxReady = false;
    dcoModeLatch = 0xFF;

    // Time restarts at 0 with `nextSenseTime` 0, so a WQ-5 gets its first 0xFE in the first slice
    // of this run.
    run(1800000);
    if (model == modelWQ5)
    {
        // The WQ-5 firmware can wait at start-up for switch (7,0); close it briefly.
        if (processor.pc >= 0xD6E0 && processor.pc <= 0xD6F0)
        {
            switchMatrix[7] = 0x01;
            run(120000);
            switchMatrix[7] = 0x00;
            run(1000000);
        }
        ram[0x461A] |= 0x01;
        ram[0x461B] |= 0x40;
    }
    run(600000);

    // The flags change only after all start-up runs have completed.
    booted = true;
    nudgeQueued = false;
}
