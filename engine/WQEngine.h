#pragma once

#include "engine/EffectsChain.h"
#include "engine/EngineParams.h"
#include "engine/Voice.h"
#include "machine/MachineBoard.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

/** The oversampled mix's decimation filter: a Blackman-windowed sinc of 31 x `factor` taps,
    cut at 0.45 / `factor`, summing to 1. */
std::vector<double> decimationTaps(int factor);

/** One MIDI message of a host block; data bytes are 0 when the message has none. */
struct MidiEvent
{
    int32_t samplePosition = 0; ///< offset inside the host block, 0-based
    uint8_t status = 0;         ///< channel in the low four bits
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

/** The host position for one block. When `valid` is false the other fields mean nothing. */
struct TransportInfo
{
    bool isPlaying = false;
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool valid = false;
};

/** Per MIDI note: the machine whose key holds it and whether that key is held for it. */
struct NoteSlot
{
    int machine = 0;
    bool active = false;
};

/** A note-on velocity waiting to be matched to the voice it starts. */
struct VelocityEntry
{
    double time = 0.0; ///< engineTime of the note-on, seconds
    float velocity = 0.0f;
};

/** Fixed ring of at most 64 velocity entries, oldest first; pushing into a full ring drops the oldest. */
class VelocityQueue
{
public:
    static constexpr int capacity = 64;

    bool empty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }
    const VelocityEntry& front() const noexcept { return entries[head]; }
    const VelocityEntry& operator[](int i) const noexcept { return entries[(head + i) % capacity]; }
    void popFront() noexcept
    {
        head = (head + 1) % capacity;
        --count;
    }
    void pushBack(VelocityEntry e) noexcept
    {
        if (count == capacity)
            popFront();
        entries[(head + count) % capacity] = e;
        ++count;
    }
    void clear() noexcept { head = count = 0; }

private:
    VelocityEntry entries[capacity] {};
    int head = 0;
    int count = 0;
};

/**
 * The sound engine: four emulated machines, 32 analog voices, the master effects, the
 * arpeggiator and note state, the audio path's work buffers and the values the editor shows.
 * Held by value by the processor. Everything but the constructor, the destructor and
 * `prepare` runs on the audio thread under the processor's lock.
 */
class WQEngine
{
public:
    WQEngine();
    ~WQEngine();
    WQEngine(const WQEngine&) = delete;
    WQEngine& operator=(const WQEngine&) = delete;

    /** Rate-dependent setup: voice rates, effect lines, decimation filter. Not on the audio thread. */
    void prepare(double newSampleRate, int oversamplingFactor);

    /** Renders one host block into left/right. Events are in ascending position order. */
    void process(float* left, float* right, int numSamples, const std::vector<MidiEvent>& events,
                 const TransportInfo& transport) noexcept;

    /** Presses the note's key on the active machine holding the fewest notes. */
    void keyOn(int note, int velocity) noexcept;
    /** Releases the note's key (at least 35 ms of machine time after its press), or marks it
        sustained while the pedal is down. */
    void keyOff(int note) noexcept;
    /** One MIDI message, as the block loop applies it. */
    void handleMidi(const MidiEvent& event) noexcept;
    void allNotesOff() noexcept;
    void allSoundOff() noexcept;

    /** The machines' registers into the voices of the active machines, once per sub-block of
        `frames` samples (the wheel LFO advances by that many). */
    void readMachineVoices(int frames = 32) noexcept;

    /** Queues an unconditional 45 ms press of switch (row, column) on every active machine; a
        switch outside the matrix is dropped. */
    void queuePanelPress(int row, int column);

    // Arpeggiator (engine/Arpeggiator.cpp).
    /** Acts on a switched arpOn or latch, then takes arpParams into arpCurrent. Start of process. */
    void arpSettingsChange() noexcept;
    /** Note input while arpCurrent has arpOn set. */
    void arpNoteOn(int note, int velocity) noexcept;
    void arpNoteOff(int note) noexcept;
    /** Advances the clock over one sub-block and plays the steps that fall due in it. */
    void arpClock(int offset, int frames, const TransportInfo& transport) noexcept;
    /** Releases what sounds and stops the clock; the held notes stay. */
    void arpStop() noexcept;
    /** The notes of the step at pattern position `position` from the expanded list; writes them
        to `notes` (room for list.size()) and returns their count. `velocity` is left alone
        when the list is empty. */
    int selectArpNotes(std::span<const std::pair<int, int>> list, int64_t position, int& velocity,
                       int* notes) noexcept;
    /** Step length in quarter notes for an arpRate (clamped to 0..8). */
    static double arpStepLength(int rate) noexcept;
    /** The 16-step rhythm mask for an arpRhythm; bit s plays step s. */
    static uint16_t arpRhythmMask(int rhythm) noexcept;

    // Panel traffic after a program load and the wave-shape edit, stepped once per sub-block.
    void programLoadFollowUp() noexcept;
    void waveEditStep(int frames) noexcept;
    /** Stops a wave-shape edit in any state and drops a waiting request, so that a program
        load or capture that overtakes it is never replaced by the edited older program. */
    void cancelWaveEdit() noexcept;

    /** Presses one board can hold in its queue; further presses are dropped. */
    static constexpr size_t maxQueuedPresses = 64;
    /** The WQ-3 record byte of RISE, WIDTH, FALL of oscillator 0, then of oscillator 1. */
    static constexpr uint8_t shapeByteTable[6] = {31, 20, 30, 28, 27, 29};
    /** Bytes of one program record: 24 with WQ-5 (model 1), 32 with WQ-3 (any other model). */
    static int recordSize(int model) noexcept { return model == modelWQ5 ? 24 : 32; }
    /** Address of program RAM slot 0..63 for the model's record size. */
    static uint16_t slotAddress(int model, int slot) noexcept { return uint16_t(0x9000 + slot * recordSize(model)); }
    /** The board's pots from a record through its model's pot map (the other pots keep their
        values), then all its ADC inputs rebuilt from the pots. */
    static void setPotsFromRecord(MachineBoard& m, const uint8_t* record) noexcept;
    /** Flips the board's `programSlot` and writes `count` records (at most 8) from slot 48 when it
        is now set, else from slot 56; returns that slot. */
    static int writeToNextSlot(MachineBoard& m, const uint8_t* records, int count) noexcept;
    /** Empties the board's press queue and queues the recall of bank A slot 48 or 56. */
    static void queuePatchRecall(MachineBoard& m, int slot);
    /** Queues one 45 ms press with a condition (0 always, 1 if the LED is off, 2 if lit); a
        switch outside the 8 x 8 matrix, or a press beyond `maxQueuedPresses`, is dropped. */
    static void queuePress(MachineBoard& m, int row, int column, int condition);

    /** Left and right Q30 gains of voice v among n rendered voices at the given spread. */
    static std::pair<int64_t, int64_t> panGains(int v, int n, float spread) noexcept;
    /** The output stage: Q24 in, float within -1..1 out. */
    static float softClip(int32_t q24) noexcept;

    // ---- members, in declaration order ----
    VoiceParams voiceParams;
    FxParams fxParams;
    float spread = 0.5f;
    std::atomic<float> pitchBend {0.0f};
    std::atomic<float> modWheel {0.0f};
    float bendRange = 2.0f;
    double wheelLfoPhase = 0.0;

    ArpParams arpParams;
    std::function<void(int, int)> noteOn;
    std::function<void(int)> noteOff;
    std::atomic<int> arpStep {-1};
    ArpParams arpCurrent;
    std::vector<std::pair<int, int>> arpHeld; ///< (note, velocity) in order of arrival
    std::vector<int> arpSounding;
    int arpKeysDown = 0;
    bool arpRunning = false;
    bool arpRestart = false;
    double arpBeat = 0.0;
    double arpAnchor = 0.0;
    double arpNoteOffBeat = 0.0;
    int64_t arpNextStep = -1;
    int64_t arpCounter = 0;
    uint32_t arpRandom = 777;
    double arpGridLength = 0.0; ///< step length the anchor's grid was laid in
    bool arpHostClock = false;  ///< the last clock pass followed the host position
    bool arpKeyDown[128] {};    ///< keys pressed while the arpeggiator is on and not yet released
    bool arpPassThrough[128] {}; ///< keys held from before the switch-on: their release goes to keyOff
    std::pair<int, int> arpList[512] {}; ///< work list of one step: the held notes over the octaves
    int arpChosen[512] {};

    uint8_t currentProgram[32] {};
    std::atomic<int> programSerial {0};
    bool autoPanel = true;
    std::atomic<bool> programLoadPending {false};

    std::unique_ptr<MachineBoard> machines[4];
    Voice voices[32];
    float voiceVelocity[32] {};
    float onsetVca[32] {};
    bool onsetTaken[32] {};
    VelocityQueue velocityQueue;
    double engineTime = 0.0;
    float lastVelocity = 0.8f;
    EffectsChain effects;

    double sampleRate = 48000.0;
    int oversampling = 2;
    int activeMachines = 1;
    uint32_t noiseState = 22222;
    std::vector<int32_t> voiceBuffer, noiseBuffer, mixL, mixR, blockL, blockR; // Q24
    std::vector<int64_t> decimTaps;                                            // Q30
    std::vector<int32_t> decimHistL, decimHistR;
    int decimPos = 0;

    NoteSlot noteTable[128] {};
    bool sustainPedal = false;
    bool sustained[128] {};

    std::atomic<bool> waveEditPending {false};
    std::atomic<int> waveEditOsc {0};
    std::atomic<int> waveEditParam {0};
    std::atomic<int> waveEditValue {0};
    int waveEditState = 0;
    double waveEditTimer = 0.0;

    std::atomic<float> displayCutoff {1000.0f};
    std::atomic<float> displayResonance {0.0f};
    std::atomic<float> displayShape[6] {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}; ///< duty[2], rise[2], fall[2]
    int displayVoice = 0;
    std::atomic<float> scopeBuffer[4096] {}; ///< the editor copies it while the audio thread writes
    std::atomic<int> scopeWritePos {0};
    /// Board 0's LED latch (row r in byte r) and firmware model as the editor shows them: the
    /// 8080 writes the latch while it runs, so the editor never reads the board itself.
    std::atomic<uint64_t> shownLeds {0};
    std::atomic<int> shownModel {1};
    /** Publishes board 0's LEDs and model; call after the boards ran or were rebooted or restored. */
    void publishPanel() noexcept;
    bool hostWasPlaying = false;

private:
    void timedRelease(int machine, int note) noexcept;
    void arpReleaseSounding() noexcept;
    void arpPlayStep(int64_t step, double stepBeat, double length) noexcept;
    void renderSubBlock(int offset, int frames) noexcept;
    void publishDisplay() noexcept;
    bool activeMachinesIdle() const noexcept;
};
