#pragma once

#include "tests/support/QueuedPresses.h"

#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace followuptest
{
using namespace enginetest;

using testsupport::Press;
using testsupport::queued;

inline void setLed(MachineBoard& m, int row, int column, bool lit)
{
    if (lit)
        m.outputLatch[row] |= uint8_t(1u << column);
    else
        m.outputLatch[row] &= uint8_t(~(1u << column));
}

/** An engine whose first `boards` machines run the spinning firmware with the given model
    (the firmware never touches LEDs, RAM or pots, so the test sets them by hand). */
inline std::unique_ptr<WQEngine> makeBoards(int boards, int model)
{
    auto e = makeEngine(idleFirmware().set, 16000.0, 1);
    for (int i = 0; i < 4; ++i)
        e->machines[i]->reboot(idleFirmware().set, model, nullptr);
    e->activeMachines = boards;
    for (int i = 0; i < 4; ++i)
    {
        std::memset(e->machines[i]->pots, 0x77, sizeof e->machines[i]->pots);
        e->machines[i]->rebuildAdcInputs();
    }
    return e;
}

/** One host block of 32 frames: exactly one sub-block, so the queues a step leaves are seen whole. */
inline void block(WQEngine& e)
{
    float l[32], r[32];
    e.process(l, r, 32, {}, {});
}

/** Runs blocks until the engine has no panel traffic left (at most `limit` blocks); false if it never settles. */
inline bool settle(WQEngine& e, int limit = 20000)
{
    for (int i = 0; i < limit; ++i)
    {
        bool idle = !e.programLoadPending.load() && !e.waveEditPending.load() && e.waveEditState == 0;
        for (int m = 0; m < e.activeMachines; ++m)
            idle = idle && e.machines[m]->isIdle();
        if (idle)
            return true;
        block(e);
    }
    return false;
}

inline void postEdit(WQEngine& e, int osc, int param, int value)
{
    e.waveEditOsc.exchange(osc);
    e.waveEditParam.exchange(param);
    e.waveEditValue.exchange(value);
    e.waveEditPending.exchange(true);
}
} // namespace followuptest
