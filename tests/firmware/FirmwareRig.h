#pragma once

#include "machine/MachineBoard.h"

#include <cmath>
#include <cstdint>
#include <memory>

/** Where the sound bytes lie in a record, and so in the working copy, of either set. */
struct RecordLayout
{
    int glide, detune, depth, rate, sw, dest, att, dec, rel, peak, sus, fatt, fdec, frel, fpeak, cut, frl;
};
inline constexpr RecordLayout wq5Layout{0, 1, 2, 3, 4, 6, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22};
inline constexpr RecordLayout wq3Layout{0, 5, 2, 3, 21, 22, 6, 7, 11, 9, 10, 17, 18, 19, 13, 14, 15};

/**
 * Drives a MachineBoard running the real firmware the way a player would:
 * keys, pots, panel presses, and readings of the voice outputs and RAM.
 * Addresses are the firmware's own (firmware/README.md).
 */
struct FirmwareRig
{
    static constexpr uint16_t lateCount = 0x4002;
    static constexpr uint16_t idleCount = 0x4004;
    static constexpr uint16_t pitchCount = 0x4006;
    static constexpr uint16_t voices = 0x4100;
    static constexpr uint16_t groupsDue = 0x4583;
    static constexpr double cyclesPerIdlePoll = 148.0;

    std::unique_ptr<MachineBoard> board = std::make_unique<MachineBoard>();
    int model = 1;

    explicit FirmwareRig(int m = 1) : model(m) { board->reboot(m, nullptr); }

    int recordSize() const { return model == 1 ? 24 : 32; }
    uint16_t workingCopy() const { return model == 1 ? 0x4600 : 0x47CE; }
    const RecordLayout& layout() const { return model == 1 ? wq5Layout : wq3Layout; }
    /** Address of bank b (0 A .. 3 D) record i. */
    uint16_t recordAddress(int bank, int index) const
    {
        if (bank == 0) return uint16_t(0x9000 + index * recordSize());
        if (model == 1) return uint16_t(0xC000 + (bank - 1) * 0x600 + index * 24);
        return uint16_t(0xC000 + (3 - bank) * 0x800 + index * 32);
    }
    /** The working copy was written directly: marked as the panel marks its own edits, so that
        every derived value is looked at again within a round of the groups. */
    void edited() { board->ram[groupsDue] = 12; }
    void setWc(int i, uint8_t v)
    {
        board->ram[workingCopy() + i] = uint8_t(v);
        edited();
    }
    uint8_t memory(uint16_t a) const { return (a >= 0xC000 || a < 0x4000) ? board->rom[a] : board->ram[a]; }

    void runMs(double ms) { board->run(ms * 2000.0); }
    uint16_t word(uint16_t a) const { return uint16_t(board->ram[a] | (board->ram[a + 1] << 8)); }
    bool led(int row, int column) const { return (board->outputLatch[row] >> column) & 1; }

    void key(int k, bool down)
    {
        const uint8_t bit = uint8_t(1u << ((k - 1) >> 3));
        if (down) board->keyMatrix[(k - 1) & 7] |= bit;
        else board->keyMatrix[(k - 1) & 7] &= uint8_t(~bit);
    }
    void pot(int i, uint8_t value)
    {
        board->pots[i] = value;
        board->adcInputs[i] = uint8_t(~value);
    }
    /** Queues presses and runs until the machine is idle again. */
    void press(std::initializer_list<std::pair<int, int>> switches)
    {
        for (auto [r, c] : switches) board->panelPresses.push_back(PanelPress{r, c, 0.045, 0});
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 10000 && !board->isIdle(); ++i) runMs(1);
    }

    uint16_t cv(int voice, int channel) const { return board->voiceRegisters[voice].cv[channel]; }
    uint16_t count(int voice, int counter) const { return board->voiceRegisters[voice].count[counter]; }
    /** The voice playing key k (held or releasing), or -1. */
    int voiceOf(int k) const
    {
        for (int v = 0; v < 8; ++v)
            if (board->ram[voices + 32 * v] != 0 && board->ram[voices + 32 * v + 1] == k) return v;
        return -1;
    }
    uint8_t voiceState(int v) const { return board->ram[voices + 32 * v]; }

    /** The firmware's segment time for pot p: 2 ms x 5000^(p / 255). */
    static double lawSeconds(int p) { return 0.002 * std::pow(5000.0, p / 255.0); }
    /** The nearest count to the equal-tempered frequency of key k at footage f (0 16' .. 3 2'). */
    static int nearestCount(int k, int footage)
    {
        const int midi = 35 + k + 12 * (footage - 1);
        const double f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        return int(std::lround(2e6 / f));
    }
};
