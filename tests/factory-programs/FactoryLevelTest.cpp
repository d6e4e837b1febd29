// Every factory program loaded the way the plug-in loads a ROM preset and played as a chord
// through the engine at the processor's default settings: audible, but with headroom, no
// clipped samples and no DC. The measured levels go to a table so outliers stand out.
#include "engine/WQEngine.h"
#include "tests/factory-programs/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

using namespace factory;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double holdSeconds = 1.2;
constexpr double releaseSeconds = 0.4;
constexpr int chord[] = {55, 60, 64, 67};
constexpr int velocity = 100;
constexpr double maxPeakDb = -3.0, minPeakDb = -30.0;
// The voices (up to about 0.015 with the saturator off) and, more, the default TUBE saturator
// (tanh(x + 0.28) - tanh(0.28)) turn level into a little DC that nothing after them blocks: up
// to about 0.05 at these levels. The bound holds it there.
constexpr double maxDc = 0.06;

// The processor's default parameter values, as its per-block transfer hands them over.
std::unique_ptr<WQEngine> defaultEngine(int model)
{
    auto engine = std::make_unique<WQEngine>();
    engine->prepare(sampleRate, 2); // the default 4 measures within a few tenths of a dB, at twice the cost
    if (engine->machines[0]->model != model) engine->machines[0]->reboot(model, nullptr);
    engine->fxParams.outGain = 0.75f * 0.75f * 1.8f; // outLevel 0.75
    engine->fxParams.outDrive = 0.25f;
    engine->voiceParams.velVca = 0.7f;
    engine->voiceParams.uniDetune = 12.0f;
    engine->spread = 0.5f;
    return engine;
}

struct Audio
{
    std::vector<float> left, right;
};

void render(WQEngine& engine, Audio* out, double seconds, const std::vector<MidiEvent>& atStart = {})
{
    std::vector<float> l(blockSize), r(blockSize);
    const int total = int(seconds * sampleRate);
    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min(blockSize, total - done);
        engine.process(l.data(), r.data(), n, done == 0 ? atStart : std::vector<MidiEvent> {}, TransportInfo {});
        if (out != nullptr)
        {
            out->left.insert(out->left.end(), l.begin(), l.begin() + n);
            out->right.insert(out->right.end(), r.begin(), r.begin() + n);
        }
    }
}

// What loading a ROM preset does to board 0: the recall presses and a pending load.
void loadRomProgram(WQEngine& engine, int model, int bank, int index)
{
    engine.allSoundOff();
    MachineBoard& m = *engine.machines[0];
    const auto record = romRecord(model, bank, index);
    std::memset(engine.currentProgram, 0, sizeof engine.currentProgram);
    std::memcpy(engine.currentProgram, record.data(), record.size());
    m.panelPresses.clear();
    WQEngine::queuePress(m, 7, 4, 2); // PANEL off if lit
    WQEngine::queuePress(m, 7, 5, 1); // recall mode on if dark
    WQEngine::queuePress(m, 4, 4 + bank, 0);
    WQEngine::queuePress(m, index < 32 ? 5 : 6, 4 + (index / 8) % 4, 0);
    WQEngine::queuePress(m, index % 8 < 4 ? 1 : 2, 4 + index % 4, 0);
    engine.programLoadPending.exchange(true);
    for (int i = 0; i < 40 && (engine.programLoadPending.load() || !m.isIdle()); ++i) render(engine, nullptr, 0.1);
}

struct Level
{
    double peakDb = -200.0, rmsDb = -200.0, dc = 0.0;
    int clipped = 0;
};

double db(double v) { return 20.0 * std::log10(std::max(v, 1e-10)); }

// DC: the held part through two one-pole low-passes at 3 Hz, which leave well under a
// thousandth of the lowest note; the mean of their output over the hold's last quarter second.
Level measure(const Audio& a)
{
    Level level;
    double peak = 0.0, sum2 = 0.0;
    const size_t holdFrom = size_t(0.2 * sampleRate), holdTo = size_t(holdSeconds * sampleRate);
    const size_t dcFrom = holdTo - size_t(0.25 * sampleRate);
    const double k = 1.0 - std::exp(-2.0 * 3.14159265358979 * 3.0 / sampleRate);
    for (const auto* ch : {&a.left, &a.right})
    {
        double lp1 = 0.0, lp2 = 0.0, dc = 0.0;
        for (size_t i = 0; i < ch->size(); ++i)
        {
            const double x = (*ch)[i];
            peak = std::max(peak, std::fabs(x));
            level.clipped += std::fabs(x) >= 0.99 ? 1 : 0;
            if (i < holdTo)
            {
                lp1 += k * (x - lp1);
                lp2 += k * (lp1 - lp2);
            }
            if (i >= holdFrom && i < holdTo) sum2 += x * x;
            if (i >= dcFrom && i < holdTo) dc += lp2;
        }
        level.dc = std::max(level.dc, std::fabs(dc / double(holdTo - dcFrom)));
    }
    level.peakDb = db(peak);
    level.rmsDb = db(std::sqrt(sum2 / double(2 * (holdTo - holdFrom))));
    return level;
}

std::vector<std::string> programNames(int model)
{
    std::ifstream in(std::string(WQ10_FIRMWARE_DIR) + "/banks-" + (model == modelWQ5 ? "wq5" : "wq3") + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(192);
    return lines;
}

// Half a ROM bank per case, so that the cases run side by side.
struct Case
{
    int model, bank, half;
};
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.model == modelWQ5 ? "WQ5" : "WQ3") + "_Bank" + char('A' + info.param.bank) +
           (info.param.half == 0 ? "_1to4" : "_5to8");
}
} // namespace

class FactoryLevels : public testing::TestWithParam<Case>
{
};

TEST_P(FactoryLevels, EveryProgramsChordIsAudibleWithHeadroomAndNoDc)
{
    const auto [model, bank, half] = GetParam();
    auto engine = defaultEngine(model);
    const auto names = programNames(model);

    std::ostringstream table;
    table << "# " << setName(model) << " ROM bank " << char('A' + bank) << " half " << half + 1 << ": chord MIDI 55 60 64 67, velocity "
          << velocity << ", held " << holdSeconds << " s, default output level\n"
          << "# program            peak dBFS  rms dBFS   dc       clipped\n";
    double lowest = 0.0, highest = -200.0;
    for (int index = 32 * half; index < 32 * half + 32; ++index)
    {
        const std::string name = names[size_t((bank - 1) * 64 + index)];
        SCOPED_TRACE(name);
        loadRomProgram(*engine, model, bank, index);

        std::vector<MidiEvent> on, off;
        for (int note : chord)
        {
            on.push_back(MidiEvent {0, 0x90, uint8_t(note), uint8_t(velocity)});
            off.push_back(MidiEvent {0, 0x80, uint8_t(note), 0});
        }
        Audio audio;
        render(*engine, &audio, holdSeconds, on);
        render(*engine, &audio, releaseSeconds, off);
        const Level level = measure(audio);
        lowest = std::min(lowest, level.peakDb);
        highest = std::max(highest, level.peakDb);

        table << std::left << std::setw(20) << name << std::right << std::fixed << std::setprecision(1)
              << std::setw(10) << level.peakDb << std::setw(10) << level.rmsDb << std::setprecision(4)
              << std::setw(10) << level.dc << std::setw(8) << level.clipped
              << (level.peakDb > maxPeakDb || level.peakDb < minPeakDb || level.clipped > 0 || level.dc > maxDc ? "  <--" : "")
              << "\n";
        EXPECT_GE(level.peakDb, minPeakDb) << "audible";
        EXPECT_LE(level.peakDb, maxPeakDb) << "headroom";
        EXPECT_EQ(level.clipped, 0);
        EXPECT_LT(level.dc, maxDc) << "DC offset";
    }
    table << "# peak range " << std::fixed << std::setprecision(1) << lowest << " .. " << highest << " dBFS\n";

    const std::string file = std::string(WQ10_LEVEL_TABLE_DIR) + "/factory-levels-" +
                             (model == modelWQ5 ? "wq5" : "wq3") + "-" + char('a' + bank) + char('1' + half) + ".txt";
    std::ofstream(file) << table.str();
    std::cout << table.str();
}

INSTANTIATE_TEST_SUITE_P(Sets, FactoryLevels,
                         testing::Values(Case {modelWQ5, 1, 0}, Case {modelWQ5, 1, 1}, Case {modelWQ5, 2, 0},
                                         Case {modelWQ5, 2, 1}, Case {modelWQ5, 3, 0}, Case {modelWQ5, 3, 1},
                                         Case {modelWQ3, 1, 0}, Case {modelWQ3, 1, 1}, Case {modelWQ3, 2, 0},
                                         Case {modelWQ3, 2, 1}, Case {modelWQ3, 3, 0}, Case {modelWQ3, 3, 1}),
                         caseName);
