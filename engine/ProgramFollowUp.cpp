// Panel traffic of the engine: the press queue, the program-load follow-up and the
// wave-shape edit. Programs reach the firmware only through its own front panel, so all of
// this waits for the boards to work through their presses; it runs on the audio thread.
#include "engine/WQEngine.h"

#include <cstring>

namespace
{
constexpr double pressHold = 0.045;    // seconds of machine time
constexpr double storeSettle = 0.12;   // audio seconds between the store presses and the read-back
constexpr uint16_t wq5WorkingCopy = 0x4600;
constexpr uint16_t wq3WorkingCopy = 0x47CE;
constexpr int editSlot = 56;           // A81: where the firmware stores the program it plays

// WQ-5 pot map: {pot, record byte}. Pots 1, 4, 5, 8 and 20..31 are not stored in a record.
constexpr uint8_t wq5PotBytes[][2] = {
    {0, 0},   {2, 2},   {3, 3},   {6, 11},  {7, 12},  {9, 14},  {10, 15}, {11, 13},
    {12, 16}, {13, 20}, {14, 21}, {15, 22}, {16, 23}, {17, 17}, {18, 18}, {19, 19},
};

enum Condition : int32_t
{
    always = 0,
    ifDark = 1,
    ifLit = 2,
};

bool ledLit(const MachineBoard& m, int row, int column) { return (m.outputLatch[row] >> column) & 1; }

uint16_t workingCopy(int model) { return model == modelWQ5 ? wq5WorkingCopy : wq3WorkingCopy; }

int activeCount(int activeMachines) { return activeMachines < 1 ? 1 : (activeMachines > 4 ? 4 : activeMachines); }

// The editor posts only these; anything else would index past the shaper's bytes.
bool validEditRequest(int osc, int param, int value)
{
    return osc >= 0 && osc <= 1 && param >= 0 && param <= 2 && value >= 0 && value <= 255;
}

void setPot(MachineBoard& m, int pot, uint8_t value)
{
    m.pots[pot] = value;
    m.adcInputs[pot] = uint8_t(255 - value);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Records, slots and presses

void WQEngine::setPotsFromRecord(MachineBoard& m, const uint8_t* record) noexcept
{
    if (m.model == modelWQ5)
    {
        for (const auto& entry : wq5PotBytes)
            m.pots[entry[0]] = record[entry[1]];
    }
    else
    {
        for (int j = 0; j < 20; ++j)
            if (j != 1 && j != 4 && j != 5 && j != 8)
                m.pots[j] = record[j];
    }
    m.rebuildAdcInputs();
}

int WQEngine::writeToNextSlot(MachineBoard& m, const uint8_t* records, int count) noexcept
{
    m.programSlot = !m.programSlot;
    const int base = m.programSlot ? 48 : 56;
    const int n = count < 0 ? 0 : (count > 8 ? 8 : count);
    std::memcpy(m.ram + slotAddress(m.model, base), records, size_t(n) * size_t(recordSize(m.model)));
    return base;
}

void WQEngine::queuePatchRecall(MachineBoard& m, int slot)
{
    m.panelPresses.clear();
    queuePress(m, 7, 4, ifLit);   // PANEL off
    queuePress(m, 7, 5, ifDark);  // recall mode on
    queuePress(m, 4, 4, always);  // bank A
    queuePress(m, 6, slot == 48 ? 6 : 7, always); // 7 or 8
    queuePress(m, 1, 4, always);  // 1
}

void WQEngine::queuePress(MachineBoard& m, int row, int column, int condition)
{
    if (row < 0 || row > 7 || column < 0 || column > 7)
        return;
    // A sequence is a handful of presses; the bound keeps a runaway caller from growing the
    // queue (and allocating) without end on the audio thread.
    if (m.panelPresses.size() >= maxQueuedPresses)
        return;
    m.panelPresses.push_back(PanelPress {row, column, pressHold, condition});
}

void WQEngine::queuePanelPress(int row, int column)
{
    const int count = activeCount(activeMachines);
    for (int i = 0; i < count; ++i)
        queuePress(*machines[i], row, column, always);
}

bool WQEngine::activeMachinesIdle() const noexcept
{
    // Every board, not only the first: a board that is still recalling has its old program
    // in its working copy, and emptying its queue would cut its sequence short.
    const int count = activeCount(activeMachines);
    for (int i = 0; i < count; ++i)
        if (!machines[i]->isIdle())
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Program-load follow-up

void WQEngine::programLoadFollowUp() noexcept
{
    if (!programLoadPending.load() || !activeMachinesIdle())
        return;
    programLoadPending.exchange(false);

    const int count = activeCount(activeMachines);
    for (int i = 0; i < count; ++i)
    {
        MachineBoard& m = *machines[i];
        setPotsFromRecord(m, m.ram + workingCopy(m.model));
    }
    for (int i = 0; i < count; ++i)
    {
        queuePress(*machines[i], 4, 0, ifDark); // pitch wheel bends the pitch
        queuePress(*machines[i], 4, 2, ifDark); // mod wheel adds LFO depth
    }

    const MachineBoard& m0 = *machines[0];
    if (m0.model == modelWQ5)
        return;

    // WQ-3: DETUNE and SHAPE edit the bytes of the oscillator and wave parameter the panel
    // selects, so their pots must start from those bytes or the first move would jump.
    const uint8_t* work = m0.ram + wq3WorkingCopy;
    const int osc = ledLit(m0, 3, 3) && !ledLit(m0, 3, 2) ? 1 : 0;
    const uint8_t detune = work[osc == 1 ? 5 : 4];
    int param = -1;
    if (ledLit(m0, 7, 0))
        param = 2; // FALL
    else if (ledLit(m0, 7, 2))
        param = 0; // RISE
    else if (ledLit(m0, 7, 1))
        param = 1; // WIDTH
    const uint8_t shape = param >= 0 ? work[shapeByteTable[3 * osc + param]] : 0;

    for (int i = 0; i < count; ++i)
    {
        MachineBoard& m = *machines[i];
        setPot(m, 5, detune);
        if (param >= 0)
            setPot(m, 8, shape);
        queuePress(m, 7, 4, ifDark); // PANEL on
        if (!m.nudgeQueued)
        {
            m.knobNudges.push_back(KnobNudge {1, -1.0});
            m.nudgeQueued = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Wave-shape edit: the firmware stores the program it plays into A81, one shaper byte of that
// copy is changed and the result is written back into bank A and recalled.

void WQEngine::cancelWaveEdit() noexcept
{
    waveEditPending.exchange(false);
    waveEditState = 0;
    waveEditTimer = 0.0;
}

void WQEngine::waveEditStep(int frames) noexcept
{
    waveEditTimer += frames / sampleRate;
    const int count = activeCount(activeMachines);

    switch (waveEditState)
    {
    case 0:
    {
        if (!waveEditPending.load() || programLoadPending.load() || !activeMachinesIdle())
            return;
        if (!validEditRequest(waveEditOsc.load(), waveEditParam.load(), waveEditValue.load()))
        {
            waveEditPending.exchange(false);
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            MachineBoard& m = *machines[i];
            m.panelPresses.clear();
            queuePress(m, 7, 4, ifLit);  // PANEL off
            queuePress(m, 7, 5, ifLit);  // select mode, so the digits only choose the slot
            queuePress(m, 4, 4, always); // A
            queuePress(m, 6, 7, always); // 8
            queuePress(m, 1, 4, always); // 1
            queuePress(m, 7, 6, always); // STORE
        }
        waveEditState = 1;
        waveEditTimer = 0.0;
        return;
    }

    case 1:
    {
        // Only a load or a capture sets this while the edit stores: the edited copy of the old
        // program must not replace what they bring in.
        if (programLoadPending.load())
        {
            cancelWaveEdit();
            return;
        }
        if (!activeMachinesIdle() || !(waveEditTimer > storeSettle))
            return;

        waveEditPending.exchange(false);
        const int osc = waveEditOsc.load();
        const int param = waveEditParam.load();
        const int value = waveEditValue.load();
        if (!validEditRequest(osc, param, value))
        {
            // Nothing to write: just give back the recall mode the store presses took away.
            for (int i = 0; i < count; ++i)
                queuePress(*machines[i], 7, 5, ifDark);
            waveEditState = 0;
            waveEditTimer = 0.0;
            return;
        }

        const MachineBoard& m0 = *machines[0];
        const int size = recordSize(m0.model);
        uint8_t record[32] {};
        std::memcpy(record, m0.ram + slotAddress(m0.model, editSlot), size_t(size));
        if (m0.model == modelWQ5)
        {
            // One shape amount per oscillator, stored as it is; the wave type sits in the top bits.
            const int typeByte = osc == 0 ? 5 : 7;
            record[typeByte] = uint8_t((record[typeByte] & 0x3F) | (param << 6));
            record[osc == 0 ? 9 : 10] = uint8_t(value);
        }
        else
            record[shapeByteTable[3 * osc + param]] = uint8_t(255 - value); // stored inverted

        std::memcpy(currentProgram, record, size_t(size));
        programSerial.fetch_add(1);

        for (int i = 0; i < count; ++i)
        {
            MachineBoard& m = *machines[i];
            setPotsFromRecord(m, record);
            queuePatchRecall(m, writeToNextSlot(m, record, 1));
        }
        programLoadPending.exchange(true);
        waveEditState = 2;
        waveEditTimer = 0.0;
        return;
    }

    case 2:
        if (activeMachinesIdle() && !programLoadPending.load())
        {
            waveEditState = 0;
            waveEditTimer = 0.0;
        }
        return;

    default:
        waveEditState = 0;
        waveEditTimer = 0.0;
        return;
    }
}
