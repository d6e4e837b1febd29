// The editor's front-panel buttons and the sound capture. A capture makes the firmware store
// the program it plays into A81 the way a player would, so panel edits are kept, then reads
// the stored bytes back and hands them to the message thread.
#include "plugin/WQ10Processor.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr double stepSettle = 0.15;  // audio seconds after a step before the next one
constexpr double storeSettle = 0.3;  // after the store command, before the read-back
constexpr uint16_t wq5StoredSlot = 0x9540; // A81 with 24-byte records
constexpr uint16_t wq3StoredSlot = 0x9700; // A81 with 32-byte records
constexpr uint16_t programRam = 0x9000;

bool ledLit(const MachineBoard& m, int row, int column) { return (m.outputLatch[row] >> column) & 1; }

int activeCount(const WQEngine& engine) { return std::clamp(engine.activeMachines, 1, 4); }
} // namespace

void WQ10Processor::pressPanelSwitch(int row, int column)
{
    const juce::ScopedLock lock(processLock);

    if (row == 7 && column == 7)
    {
        // The reboot empties every board's queues: an edit's store presses are gone, so the
        // edit would read back a slot the firmware never wrote.
        engine.cancelWaveEdit();
        for (int i = 0; i < activeCount(engine); ++i)
        {
            MachineBoard& m = *engine.machines[i];
            // Each board keeps its own bank A.
            m.reboot(m.model, m.ram + programRam);
        }
        engine.publishPanel();
        return;
    }

    engine.queuePanelPress(row, column);
}

bool WQ10Processor::requestCapture(CaptureCallback callback)
{
    const juce::ScopedLock lock(processLock);

    // Replacing a running capture would drop the first caller's save without a word.
    if (captureState != 0) return false;

    // An edit still storing or recalling would replace the sound being captured.
    engine.cancelWaveEdit();
    pendingCapture = std::move(callback);
    captureState = 1;
    captureTime = 0.0;
    return true;
}

void WQ10Processor::advanceCapture(int numSamples)
{
    if (captureState <= 0) return;

    if (sampleRate > 0.0) captureTime += numSamples / sampleRate;

    MachineBoard& m0 = *engine.machines[0];
    auto nextStep = [this](int state) {
        captureState = state;
        captureTime = 0.0;
    };

    switch (captureState)
    {
    case 1: // PANEL off, so the store takes the working copy as it is
        if (ledLit(m0, 7, 4)) engine.queuePanelPress(7, 4);
        nextStep(2);
        return;

    case 2: // select mode, so the digits only choose the slot
        if (!m0.isIdle() || !(captureTime > stepSettle)) return;
        if (ledLit(m0, 7, 5)) engine.queuePanelPress(7, 5);
        nextStep(3);
        return;

    case 3: // A81, STORE
        if (!m0.isIdle() || !(captureTime > stepSettle)) return;
        engine.queuePanelPress(4, 4);
        engine.queuePanelPress(6, 7);
        engine.queuePanelPress(1, 4);
        engine.queuePanelPress(7, 6);
        nextStep(4);
        return;

    case 4:
    {
        if (!m0.isIdle() || !(captureTime > storeSettle)) return;

        const uint8_t* stored = nullptr;
        size_t size = 0;
        if (m0.model != modelWQ3)
        {
            stored = m0.ram + wq5StoredSlot;
            size = 24;
        }
        else
        {
            stored = m0.ram + wq3StoredSlot;
            size = (stored[24] & 0x10) != 0 ? 256 : 32; // a program spanning slots 56..63
        }
        juce::MemoryBlock bytes(stored, size);

        for (int i = 0; i < activeCount(engine); ++i)
            WQEngine::queuePress(*engine.machines[i], 7, 5, 1); // recall mode back on if dark
        engine.programLoadPending.exchange(true);
        captureState = 0;

        CaptureCallback callback = std::move(pendingCapture);
        pendingCapture = nullptr;
        if (callback)
            juce::MessageManager::callAsync(
                [deliver = std::move(callback), captured = std::move(bytes)] { deliver(captured); });
        return;
    }

    default:
        nextStep(0);
        return;
    }
}
