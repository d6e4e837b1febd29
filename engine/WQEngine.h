#pragma once

#include "engine/EffectsChain.h"
#include "engine/EngineParams.h"
#include "engine/Voice.h"
#include "machine/MachineBoard.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

    /** Queues an unconditional 45 ms press of switch (row, column) on every active machine. */
    void queuePanelPress(int row, int column);

    // Arpeggiator (its pattern logic is built separately; these are the points the engine calls).
    void arpSettingsChange() noexcept;
    void arpNoteOn(int note, int velocity) noexcept;
    void arpNoteOff(int note) noexcept;
    void arpClock(int offset, int frames, const TransportInfo& transport) noexcept;
    void arpStop() noexcept;

    // Panel traffic after a program load and the wave-shape edit, stepped once per sub-block.
    void programLoadFollowUp() noexcept;
    void waveEditStep(int frames) noexcept;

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
    float scopeBuffer[4096] {};
    std::atomic<int> scopeWritePos {0};
    bool hostWasPlaying = false;

private:
    void timedRelease(int machine, int note) noexcept;
    void renderSubBlock(int offset, int frames) noexcept;
    void publishDisplay() noexcept;
};
