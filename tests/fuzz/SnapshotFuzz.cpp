// A host state's machine blob straight into MachineBoard::loadSnapshot, then the board runs.
//
// Input: the snapshot bytes (the loader ignores what lies past the fixed size), and after
// that fixed size a list of (operation, argument) byte pairs played on the loaded board
// (the first byte's value mod 8 picks the operation, see the switch below):
// runs, keys, panel presses, knob nudges, MIDI bytes, clock multipliers and pots, taken as
// loosely as a damaged host state or a careless caller could give them.
#include "machine/MachineBoard.h"
#include "machine/MachineSnapshot.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
void checkSane(const MachineBoard& board)
{
    FUZZ_CHECK(board.model == modelWQ3 || board.model == modelWQ5);
    FUZZ_CHECK(board.rxHead >= 0 && board.rxHead < WQMachine::ringSize);
    FUZZ_CHECK(board.rxTail >= 0 && board.rxTail < WQMachine::ringSize);
    FUZZ_CHECK(board.adcSelect <= 31);
    const double fraction = board.systemTimer.prescalerFraction;
    FUZZ_CHECK(fraction >= 0.0 && fraction < 1.0);
    for (const SystemTimerCounter& c : board.systemTimer.counters)
        FUZZ_CHECK(c.mode <= 5);
    FUZZ_CHECK(std::isfinite(board.machineTime) && board.machineTime >= 0.0);
    FUZZ_CHECK(std::isfinite(board.cycleDebt));
}

// Keeps one input from running for seconds: the cycles the operations may ask for in all.
constexpr double cycleBudget = 400000.0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto board = std::make_unique<MachineBoard>();
    const bool loaded = board->loadSnapshot(data, size);
    if (size < 5)
        FUZZ_CHECK(!loaded && !board->booted); // too short to name a model: untouched
    if (!loaded)
        return 0;
    checkSane(*board);

    // What a load leaves is what the next save writes: saving and loading again changes
    // nothing. Checked for blobs without operations only, since it costs a second boot.
    if (size <= MachineSnapshot::size)
    {
        const std::vector<uint8_t> saved = MachineSnapshot::of(*board);
        FUZZ_CHECK(saved.size() == MachineSnapshot::size);
        auto again = std::make_unique<MachineBoard>();
        FUZZ_CHECK(again->loadSnapshot(saved.data(), saved.size()));
        FUZZ_CHECK(MachineSnapshot::of(*again) == saved);
    }

    fuzz::Input ops(size > MachineSnapshot::size ? data + MachineSnapshot::size : data,
                    size > MachineSnapshot::size ? size - MachineSnapshot::size : 0);
    double cycles = 0.0;
    while (!ops.empty() && cycles < cycleBudget)
    {
        const int op = ops.choice(8);
        const uint8_t arg = ops.byte();
        switch (op)
        {
        case 0: {
            const double n = (arg + 1) * 512.0;
            board->run(n);
            cycles += n * std::fabs(board->cpuMultiplier);
            break;
        }
        case 1: board->pressKey(int(arg) - 64); break;
        case 2: board->releaseKey(int(arg) - 64); break;
        case 3: board->panelPresses.push_back({int32_t(arg >> 4) - 2, int32_t(arg & 15) - 2, 0.045, arg % 4}); break;
        case 4: board->knobNudges.push_back({int32_t(arg % 40) - 4, -1.0}); break;
        case 5: board->receive(arg); break;
        case 6: board->cpuMultiplier = double(int(arg % 6) - 1); break;
        default:
            board->pots[arg & 31] = uint8_t(arg * 37);
            board->rebuildAdcInputs();
            break;
        }
        checkSane(*board);
    }
    board->run(40000);
    checkSane(*board);
    return 0;
}
