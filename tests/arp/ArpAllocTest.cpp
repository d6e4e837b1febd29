// The arpeggiator allocates nothing on the audio path: after one warm-up block, every allocation
// made while it plays, latches, switches, follows a looping and jumping host and stops is an
// error. Replaces the global allocator, so it is a program of its own.
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAlloc(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return countedAlloc(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace enginetest;

namespace
{
constexpr int block = 512;

struct Session
{
    std::unique_ptr<WQEngine> e;
    std::vector<float> l, r;
    std::vector<MidiEvent> events;
    TransportInfo transport{false, 120.0, 0.0, true};

    Session()
    {
        e = makeEngine(idleFirmware().set, 48000.0, 2);
        l.resize(block);
        r.resize(block);
        events.reserve(512);
        e->arpParams.arpOn = true;
        e->process(l.data(), r.data(), block, events, transport); // warm-up
    }
    void run(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            e->process(l.data(), r.data(), block, events, transport);
            events.clear();
            if (transport.isPlaying) transport.ppqPosition += block * transport.bpm / 60.0 / 48000.0;
        }
    }
};
} // namespace

TEST(ArpAllocation, PlayingEveryWayAllocatesNothing)
{
    Session s;
    counting = true;

    // Every note held, four octaves, as one chord: the largest step there is.
    s.e->arpParams.arpOrder = 9;
    s.e->arpParams.arpOct = 4;
    s.e->arpParams.arpRate = 0;
    for (int n = 0; n < 128; ++n)
        s.events.push_back(noteOnAt(n, n, 100));
    s.run(200);
    const size_t largestStep = s.e->arpSounding.size();

    // Every pattern and rhythm at a fast rate with swing, free running and then with a playing
    // host.
    for (int n = 0; n < 128; ++n)
        if (n % 9 != 0) s.events.push_back(noteOffAt(0, n));
    s.e->arpParams.arpRate = 8;
    s.e->arpParams.arpSwing = 0.6f;
    s.run(40);
    const int64_t freeFrom = s.e->arpCounter;
    for (bool playing : {false, true})
    {
        s.transport.isPlaying = playing;
        for (int order = 0; order < 16; ++order)
        {
            s.e->arpParams.arpOrder = order;
            s.e->arpParams.arpRhythm = order;
            s.e->arpParams.arpOct = 1 + order % 4;
            s.run(20);
        }
    }
    const int64_t patternSteps = s.e->arpCounter - freeFrom;

    // Loops and jumps of the host, rate changes on the way.
    for (int round = 0; round < 20; ++round)
    {
        s.transport.ppqPosition = round % 2 ? 0.0 : 100.0 + round;
        s.e->arpParams.arpRate = round % 9;
        s.run(5);
    }
    const bool runningAfterJumps = s.e->arpRunning;

    // Latch on and off, the arpeggiator off and on with keys down, all notes off, the host stop.
    s.e->arpParams.arpLatch = true;
    s.run(10);
    for (int n = 0; n < 128; n += 9)
        s.events.push_back(noteOffAt(0, n));
    s.run(10);
    s.e->arpParams.arpLatch = false;
    s.events.push_back(noteOnAt(0, 60, 100));
    s.events.push_back(noteOnAt(0, 64, 100));
    s.run(10);
    s.e->arpParams.arpOn = false;
    s.run(5);
    s.e->arpParams.arpOn = true;
    s.events.push_back(noteOnAt(0, 67, 100));
    s.events.push_back(controllerAt(100, 123, 0));
    s.run(10);
    s.transport.isPlaying = false;
    s.run(5);

    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The session really played (checked out here: a failing check allocates its message).
    EXPECT_GT(largestStep, 400u);
    EXPECT_GT(patternSteps, 40);
    EXPECT_TRUE(runningAfterJumps);
}
