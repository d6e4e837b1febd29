/*
 * Saves the state of a fresh processor after 0.25 s and after 1 s of running, restores each into a
 * second processor that has run 1 s, plays A4, and prints the level and the board's state.
 */
#include "tests/plugin-presets/PresetTestSupport.h"
using namespace presettest;
TEST(Scratch, MidRecallState)
{
    for (double t : {0.25, 1.0}) {
    juce::MemoryBlock state;
    {
        Rig a;
        a.run(t);
        a.p().getStateInformation(state);
    }
    Rig b;
    b.run(1.0);
    b.p().setStateInformation(state.getData(), int(state.getSize()));
    auto n = b.playNote(69, 0.6);
    // Level from sample 19200 (0.4 s) to the end of the 113-block render.
    printf("t=%.2f level %.1f pots ", t, rmsDb(n, 19200, n.size()));
    for (int i=0;i<20;++i) printf("%02x", b.board().pots[i]);
    printf(" wc ");
    for (auto x : workingCopy(b.board())) printf("%02x", x);
    printf(" pc %04x halted %d ie %d leds7 %02x machineTime %.2f\n", b.board().processor.pc, (int)b.board().processor.halted, (int)b.board().processor.interruptEnable, b.board().outputLatch[7], b.board().machineTime);
    }
}
