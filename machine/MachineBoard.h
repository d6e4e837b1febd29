#pragma once

#include "machine/FirmwareSet.h"
#include "machine/FixedQueue.h"
#include "machine/WQMachine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** A front-panel press waiting in the queue. */
struct PanelPress
{
    int32_t row = 0;
    int32_t column = 0;
    double hold = 0.045;   // seconds of machine time
    int32_t condition = 0; // 0 always, 1 only if the LED is off, 2 only if it is lit
};

/** A queued ADC nudge: bit 3 of the input flips for 0.9 s; the nudge stays queued 1.9 s. */
struct KnobNudge
{
    int32_t adcInput = 0;
    double startTime = -1.0; // negative until the nudge starts
};

/** A key release held back until the key has been closed long enough. */
struct DeferredRelease
{
    int32_t note = 0;         // MIDI note
    double releaseTime = 0.0; // machine time
};

/** Firmware sets by model: 1 WQ-5, 0 WQ-3. */
enum MachineModel : int32_t
{
    modelWQ3 = 0,
    modelWQ5 = 1,
};

/**
 * One emulated instrument: the board plus what the plug-in keeps per machine and
 * the queues through which it plays the panel, the knobs and the keys.
 */
class MachineBoard final : public WQMachine
{
  public:
    int32_t model = modelWQ5;
    uint8_t pots[32];
    double cpuMultiplier = 1.0;
    bool programSlot = false;
    bool booted = false;
    bool nudgeQueued = false;
    double machineTime = 0.0;
    // Fixed rings: producers on the audio thread (auto panel, follow-up) must not allocate.
    FixedQueue<PanelPress, 128> panelPresses;
    FixedQueue<KnobNudge, 16> knobNudges;
    int32_t keyCounts[65] = {};
    double nextPressTime = 0.0;
    double nextSenseTime = 0.0;
    std::vector<DeferredRelease> deferredReleases;
    double keyPressTimes[128] = {};
    int32_t heldRow = -1;
    int32_t heldColumn = 0;
    double heldReleaseTime = 0.0;

    /** Cycles the core ran past the end of its last slice; the next slice is that much shorter. */
    double cycleDebt = 0.0;
    /** Where `reboot(model, programRam)` and `loadSnapshot` take their images from. */
    const FirmwareSet& (*firmwareFor)(int model) = embeddedFirmwareSet;

    static constexpr size_t programRamBytes = 2048;

    MachineBoard();

    /**
     * Runs cycles x `cpuMultiplier` emulated cycles in slices of at most 2000, serving
     * the queues at each slice start. Machine time advances by the nominal cycles; what
     * the core runs past a slice's end (and a count's fraction) is carried in
     * `cycleDebt` into the next slice, also across calls. Allocates nothing.
     */
    void run(double cycles);

    /** No press queued or held and no nudge queued. */
    bool isIdle() const { return panelPresses.empty() && !(heldReleaseTime > 0) && knobNudges.empty(); }

    /** Loads the model's firmware set (1 WQ-5, anything else WQ-3) and boots it. */
    void reboot(int model, const uint8_t* programRam);
    /** As above with the given images; the model still selects the record size and the start-up steps. */
    void reboot(const FirmwareSet& firmware, int model, const uint8_t* programRam);

    /** Reboots with the stored firmware and restores the stored state; false when the blob is refused. */
    bool loadSnapshot(const uint8_t* data, size_t size);

    /** The keyboard key (1..60) of a MIDI note: folded by octaves into 36..95, minus 35. */
    static int keyForNote(int note);
    /** Presses the note's key: its count goes up and the first holder closes it. */
    void pressKey(int note);
    /** Releases the note's key: the count goes down and the last holder opens it. */
    void releaseKey(int note);

    /** ADC inputs from the pots, with the fixed inputs 24 and the model strap 25. */
    void rebuildAdcInputs();

  private:
    void serveSliceQueues();
};
