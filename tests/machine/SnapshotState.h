/*
 * Fills the state a snapshot carries with random values from the caller's generator, so a snapshot
 * taken afterwards exercises more than power-on defaults. Each value is kept inside a range the
 * board could hold: model 0 or 1, flags 0 or 1, system timer modes 0-5, rw modes 1-3, and a
 * prescaler fraction in 1/32 steps below 1. The same seed gives the same state, so a failing run
 * can be reproduced.
 */
#pragma once

#include "machine/MachineBoard.h"

#include <cstring>
#include <random>

/** Gives every field the snapshot carries a random value the hardware could hold. */
inline void scrambleSnapshotState(MachineBoard& board, std::mt19937& rng)
{
    auto byte = [&] { return uint8_t(rng()); };
    auto word = [&] { return uint16_t(rng()); };
    auto bit = [&] { return (rng() & 1) != 0; };
    /* Only the low bit is used, so the model is 0 or 1. */
    board.model = int32_t(rng() & 1);
    for (int a = 0x4000; a < 0x5000; ++a)
        board.ram[a] = byte();
    for (int a = 0x9000; a < 0x9800; ++a)
        board.ram[a] = byte();
    I8080& cpu = board.processor;
    for (uint8_t* r : {&cpu.A, &cpu.B, &cpu.C, &cpu.D, &cpu.E, &cpu.H, &cpu.L})
        *r = byte();
    /* Flags are stored as 0 or 1, never as a raw random byte. */
    for (uint8_t* f : {&cpu.S, &cpu.Z, &cpu.AC, &cpu.P, &cpu.CY})
        *f = bit() ? 1 : 0;
    cpu.interruptEnable = bit();
    cpu.halted = bit();
    cpu.eiDelay = int32_t(rng() % 2);
    cpu.pc = word();
    cpu.sp = word();
    for (SystemTimerCounter& c : board.systemTimer.counters)
    {
        c.reload = word();
        c.count = word();
        /* Modes 0 to 5 only, the same bound the fuzz test's sanity check asserts after loading. */
        c.mode = uint8_t(rng() % 6);
        /* 1 to 3: rw 0 is left out because a control word with rw 0 is a latch command, not a
           mode. */
        c.rwMode = uint8_t(1 + rng() % 3);
        c.writeLowNext = bit();
        c.heldLow = byte();
        c.latched = bit();
        c.latchValue = word();
        c.readLowNext = bit();
        c.counting = bit();
        c.output = bit();
        c.reloadPending = bit();
    }
    /* 32 possible values from 0 to 31/32; for example 31 gives 0.96875, so the fraction is always
       in [0, 1). */
    board.systemTimer.prescalerFraction = double(rng() % 32) / 32.0;
    for (VoiceRegisters& v : board.voiceRegisters)
    {
        for (uint16_t& cv : v.cv)
            cv = word();
        for (int n = 0; n < 3; ++n)
        {
            v.count[n] = word();
            /* Voice modes take all of 0 to 7, unlike the system counters above. */
            v.mode[n] = uint8_t(rng() % 8);
            v.byteToggle[n] = bit() ? 1 : 0;
            v.rwMode[n] = uint8_t(1 + rng() % 3);
            v.heldLow[n] = byte();
            /* Any 32-bit value, negatives included once cast to int32_t. */
            v.writeCount[n] = int32_t(rng());
            v.written[n] = bit();
        }
    }
    for (uint8_t& row : board.outputLatch)
        row = byte();
    board.dcoModeLatch = byte();
    board.globalCv = word();
    board.dacLatch = word();
    board.usartCommand = byte();
    board.usartModeSet = bit();
    for (uint8_t& p : board.pots)
        p = byte();
}
