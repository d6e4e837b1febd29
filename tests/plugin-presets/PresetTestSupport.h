#pragma once

#include "tests/support/QueuedPresses.h"

#include "plugin/ParameterLayout.h"
#include "plugin/WQ10Processor.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace juce
{
// The event loop's own single step (JUCE's Linux messaging): lets a test deliver what the
// processor posts to the message thread without a modal loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace presettest
{

/** The message manager and a home folder of their own for the whole program, so banks and
    favourites never touch the user's documents. */
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = createUniqueTempFolder("wq10-presets-home");
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceInit.reset();
        home.deleteRecursively();
    }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

/** Registered once per test program, whichever test files it holds. */
inline ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

/** Delivers every message already posted to the message thread. */
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

using testsupport::Press;
using testsupport::queued;

inline bool ledLit(const MachineBoard& m, int row, int column) { return (m.outputLatch[row] >> column) & 1; }

/** The ROM record of bank 1..3, index 0..63 in the board's firmware. */
inline std::vector<uint8_t> romRecord(const MachineBoard& m, int romBank, int romIndex)
{
    const size_t size = m.model == modelWQ5 ? 24 : 32;
    const size_t address = m.model == modelWQ5 ? 0xC000 + size_t(romBank - 1) * 0x600 + size_t(romIndex) * 24
                                               : 0xC000 + size_t(3 - romBank) * 0x800 + size_t(romIndex) * 32;
    return {m.rom + address, m.rom + address + size};
}

inline std::vector<uint8_t> workingCopy(const MachineBoard& m)
{
    const size_t size = m.model == modelWQ5 ? 24 : 32;
    const uint8_t* at = m.ram + (m.model == modelWQ5 ? 0x4600 : 0x47CE);
    return {at, at + size};
}

/** The record as it plays after the load's follow-up has switched the two wheel routings on
    ("pitch wheel bends the pitch", "mod wheel adds LFO depth"). */
inline std::vector<uint8_t> withFollowUpRoutings(std::vector<uint8_t> record, int model)
{
    record[model == modelWQ5 ? 6 : 22] |= 0x50;
    return record;
}

/** Pot and record byte pairs of the board's pot map. */
inline std::vector<std::pair<int, int>> potMap(int model)
{
    if (model == modelWQ5)
        return {{0, 0},   {2, 2},   {3, 3},   {6, 11},  {7, 12},  {9, 14},  {10, 15}, {11, 13},
                {12, 16}, {13, 20}, {14, 21}, {15, 22}, {16, 23}, {17, 17}, {18, 18}, {19, 19}};
    std::vector<std::pair<int, int>> map;
    for (int j = 0; j < 20; ++j)
        if (j != 1 && j != 4 && j != 5 && j != 8) map.push_back({j, j});
    return map;
}

inline Preset romPreset(const juce::String& name, int model, int romBank, int romIndex)
{
    Preset p;
    p.name = name;
    p.model = model;
    p.romBank = romBank;
    p.romIndex = romIndex;
    return p;
}

inline Preset patchPreset(const juce::String& name, int model, const std::vector<uint8_t>& bytes)
{
    Preset p;
    p.name = name;
    p.model = model;
    p.patch = juce::MemoryBlock(bytes.data(), bytes.size());
    return p;
}

/** A record whose bytes are all distinct from the ROM programs' and from each other. */
inline std::vector<uint8_t> markedRecord(int model, uint8_t seed)
{
    std::vector<uint8_t> r(model == modelWQ5 ? 24 : 32);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(seed + 7 * i);
    return r;
}

/** A processor as a host runs it: prepared, blocks of 256 samples at 48 kHz. */
struct Rig
{
    explicit Rig(int oversampling = 1)
    {
        processor = std::make_unique<WQ10Processor>();
        processor->os = oversampling;
        processor->setPlayConfigDetails(0, 2, 48000.0, blockSize);
        processor->prepareToPlay(48000.0, blockSize);
    }

    WQ10Processor& p() { return *processor; }
    WQEngine& engine() { return processor->engine; }
    MachineBoard& board(int i = 0) { return *processor->engine.machines[i]; }

    /** Adds a bank of these presets to the list; its index. */
    int addBank(std::vector<Preset> presets, const juce::String& name = "Test")
    {
        Bank bank;
        bank.name = name;
        bank.isReadOnly = true;
        bank.presets = std::move(presets);
        processor->banks.push_back(std::move(bank));
        return int(processor->banks.size()) - 1;
    }

    /** One host block; MIDI optional. Returns the block's audio. */
    const juce::AudioBuffer<float>& block(juce::MidiBuffer midi = {})
    {
        buffer.setSize(2, blockSize, false, false, true);
        buffer.clear();
        processor->processBlock(buffer, midi);
        return buffer;
    }

    void run(double seconds)
    {
        const int blocks = int(std::ceil(seconds * 48000.0 / blockSize));
        for (int i = 0; i < blocks; ++i)
            block();
    }

    bool traffic()
    {
        auto& e = engine();
        bool busy = e.programLoadPending.load() || e.waveEditPending.load() || e.waveEditState != 0 ||
                    processor->captureState != 0;
        for (int m = 0; m < std::clamp(e.activeMachines, 1, 4); ++m)
            busy = busy || !board(m).isIdle();
        return busy;
    }

    /** Runs until no panel traffic is left (at most `limit` seconds); false if it never settles. */
    bool settle(double limit = 10.0)
    {
        for (double t = 0.0; t < limit; t += blockSize / 48000.0)
        {
            if (!traffic()) return true;
            block();
        }
        return !traffic();
    }

    /** Renders `seconds` with one note held from the start (released at the end), mono sum. */
    std::vector<float> playNote(int note, double seconds, int velocity = 100)
    {
        std::vector<float> out;
        const int blocks = int(std::ceil(seconds * 48000.0 / blockSize));
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0) midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(velocity)), 0);
            const auto& audio = block(midi);
            for (int s = 0; s < blockSize; ++s)
                out.push_back(0.5f * (audio.getSample(0, s) + audio.getSample(1, s)));
        }
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        block(off);
        run(1.0);
        return out;
    }

    static constexpr int blockSize = 256;
    std::unique_ptr<WQ10Processor> processor;
    juce::AudioBuffer<float> buffer;
};

// ---- measures of a rendered note ----

inline double rmsDb(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

/** The fundamental in Hz from the autocorrelation peak, refined by parabolic interpolation. */
inline double pitchHz(const std::vector<float>& x, size_t from, size_t to, double lowHz = 40.0, double highHz = 2000.0)
{
    const int minLag = int(48000.0 / highHz), maxLag = int(48000.0 / lowHz);
    std::vector<double> r(size_t(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = from; i + size_t(lag) < to; ++i)
        {
            s += double(x[i]) * x[i + size_t(lag)];
            e0 += double(x[i]) * x[i];
            e1 += double(x[i + size_t(lag)]) * x[i + size_t(lag)];
        }
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    // The first lag whose correlation is near the best one: the period, not a multiple of it.
    double best = -1.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[size_t(lag)]);
    int peak = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[size_t(lag)] > 0.9 * best && r[size_t(lag)] >= r[size_t(lag - 1)] && r[size_t(lag)] >= r[size_t(lag + 1)])
        {
            peak = lag;
            break;
        }
    const double a = r[size_t(peak - 1)], b = r[size_t(peak)], c = r[size_t(peak + 1)];
    const double denom = a - 2.0 * b + c;
    const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return 48000.0 / (peak + shift);
}

/** Levels in dB of the first `count` harmonics of f0, relative to the strongest of them. */
inline std::vector<double> harmonicProfile(const std::vector<float>& x, size_t from, size_t to, double f0, int count)
{
    std::vector<double> mags;
    const double pi = 3.14159265358979323846;
    for (int h = 1; h <= count; ++h)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * pi * f0 * h / 48000.0;
        for (size_t i = from; i < to; ++i)
        {
            const double win = 0.5 - 0.5 * std::cos(2.0 * pi * double(i - from) / double(to - from));
            re += win * x[i] * std::cos(w * double(i));
            im += win * x[i] * std::sin(w * double(i));
        }
        mags.push_back(10.0 * std::log10(re * re + im * im + 1e-30));
    }
    double top = -1e9;
    for (double m : mags)
        top = std::max(top, m);
    for (double& m : mags)
        m -= top;
    return mags;
}

/** What a capture delivered, and how often. */
struct Captured
{
    int calls = 0;
    std::vector<uint8_t> bytes;
};

inline CaptureCallback into(std::shared_ptr<Captured> target)
{
    return [target](juce::MemoryBlock block) {
        ++target->calls;
        const auto* data = static_cast<const uint8_t*>(block.getData());
        target->bytes.assign(data, data + block.getSize());
    };
}

/** Runs until the capture has finished and its result reached the message thread. */
inline bool finishCapture(Rig& rig, double limit = 10.0)
{
    for (double t = 0.0; t < limit && rig.p().captureState != 0; t += Rig::blockSize / 48000.0)
        rig.block();
    pumpMessages();
    return rig.p().captureState == 0 && rig.settle();
}

} // namespace presettest
