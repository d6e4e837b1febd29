// Nothing on the audio path allocates once the engine has played one block at the announced
// size: every allocation made while counting is an error.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Raised only around the steady-state loop, so allocations made during setup, the warm-up block
// and the test framework's own work are not counted; relaxed ordering is enough because only the
// total is read.
std::atomic<bool> counting {false};
std::atomic<long> allocations {0};

// Every replaced operator new comes through here; a zero-byte request asks malloc for one byte so
// a null result always means failure, which throws bad_alloc as operator new must.
void* countedAlloc(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Replacing the global operators routes every plain new and new[] in the test binary, the engine
// included, through the counter; each delete, sized or not, frees with free to match malloc.
void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace enginetest;

namespace
{
// A dense block of traffic: notes on and off, restrikes, the pedal, wheels, bends, the
// all-notes-off controllers.
std::vector<MidiEvent> busyBlock(int block, int round)
{
    std::vector<MidiEvent> ev;
    // Twenty-four note-ons spread evenly over the block: at block 512, i = 12 lands at 256; at
    // block 1 every position is 0.
    for (int i = 0; i < 24; ++i)
    {
        const int pos = (i * block) / 24;
        // Notes stay within 30..109, and the round term shifts them so later blocks restrike or
        // release notes still held from earlier ones; velocity is 1..127, never 0, so no note-on
        // turns into a note-off.
        const int note = 30 + (i * 7 + round * 5) % 80;
        ev.push_back(noteOnAt(pos, note, 1 + (i * 13) % 127));
        if (i % 3 == 0)
            ev.push_back(noteOffAt(pos, 30 + (i * 5 + round) % 80));
    }
    ev.push_back(controllerAt(block / 3, 64, round % 2 ? 127 : 0));
    ev.push_back(controllerAt(block / 2, 1, round % 128));
    ev.push_back(controllerAt(block / 2, 11, (round * 3) % 128));
    // Raw pitch-bend event with high byte 64 and the low byte stepping per round.
    ev.push_back({block - 1, 0xE0, uint8_t(round % 128), 64});
    // Rounds 6, 13, 20, 27 and 34 end with controller 123 on even rounds and 120 on odd ones (13
    // and 27).
    if (round % 7 == 6)
        ev.push_back(controllerAt(block - 1, round % 2 ? 120 : 123, 0));
    return ev;
}

void runCase(int block, int oversampling, int machineCount, bool effectsOn)
{
    const TestFirmware fw = makeGateFirmware(2000);
    auto e = makeEngine(fw.set, 48000.0, oversampling);
    e->activeMachines = machineCount;
    for (int m = 1; m < machineCount; ++m)
        e->machines[m]->reboot(fw.set, 0, nullptr);
    if (effectsOn)
    {
        e->fxParams.chorus = 4;
        e->fxParams.dlyOn = e->fxParams.revOn = 1;
        e->fxParams.satMode = 3;
        e->fxParams.outDrive = 0.5f;
    }
    e->voiceParams.xOn = true;
    e->voiceParams.xSaw = e->voiceParams.xSub = 0.5f;
    e->voiceParams.unison = 4;
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    // All traffic is built before counting starts, since growing these vectors allocates.
    std::vector<std::vector<MidiEvent>> traffic;
    for (int round = 0; round < 40; ++round)
        traffic.push_back(busyBlock(block, round));
    const TransportInfo playing {true, 128.0, 0.0, true};
    const TransportInfo stopped {false, 128.0, 0.0, true};

    // This first block at the announced size may allocate; only the 39 blocks after it are held to
    // zero.
    e->process(l.data(), r.data(), block, traffic[0], playing); // warm-up
    allocations = 0;
    counting = true;
    for (int round = 1; round < 40; ++round)
        e->process(l.data(), r.data(), block, traffic[size_t(round)], round % 10 == 9 ? stopped : playing);
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "block " << block << " os " << oversampling << " machines "
                                      << machineCount << (effectsOn ? " effects on" : "");
}
} // namespace

TEST(EngineAllocation, TheCounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    // Two allocations: the vector object itself and its three-int buffer, both through the global
    // operator new.
    auto* p = new std::vector<int>(3);
    counting = false;
    delete p;
    EXPECT_EQ(allocations.load(), 2);
}

TEST(EngineAllocation, SteadyStateProcessingAllocatesNothing)
{
    // The cases cover block sizes from 1 to 4096, oversampling 1, 2 and 4, and one, two or four
    // machines.
    runCase(512, 4, 1, true);
    runCase(32, 1, 4, false);
    runCase(100, 2, 2, true);
    runCase(1, 4, 1, false);
    runCase(4096, 4, 4, true);
}
