// Host time per second of audio for each section of the master effects chain, and for all on, at 48 kHz.
#include "engine/EffectsChain.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Baseline for every case: all optional sections off and unity output gain, so each later case
// adds one section on top of the cost of the gains and EQ.
FxParams allOff()
{
    FxParams fx;
    fx.satMode = 0;
    fx.chorus = 0;
    fx.dlyOn = 0;
    fx.revOn = 0;
    fx.outGain = 1.0f;
    return fx;
}

// One row of the table: the label printed in the first column and the settings handed to every
// process call.
struct Case
{
    const char* name;
    FxParams fx;
};

// Builds a fresh chain for each measurement, so no state carries over between cases or block
// sizes, and returns milliseconds of host time per second of audio. With 48 kHz and 20 s, total is
// 960000 samples: 15000 calls at block 64 and 1875 at block 512.
double msPerSecond(const FxParams& fx, double sr, int block, int seconds)
{
    auto chain = std::make_unique<EffectsChain>();
    chain->buildTables();
    chain->prepare(sr);
    const int total = static_cast<int>(sr) * seconds;
    std::vector<int32_t> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    std::vector<int32_t> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    // Fixed LCG seed, so every case is fed the same noise block.
    uint32_t seed = 1;
    for (int i = 0; i < block; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // The arithmetic shift keeps the sign and the top 24 bits of the LCG state.
        inL[static_cast<size_t>(i)] = static_cast<int32_t>(seed) >> 8; // +-0.5
        seed = seed * 1664525u + 1013904223u;
        inR[static_cast<size_t>(i)] = static_cast<int32_t>(seed) >> 8;
    }
    int64_t checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < total; done += block)
    {
        // Refilling from the stored input each pass means every call sees the same signal,
        // whatever process left in the buffers.
        l = inL;
        r = inR;
        chain->process(l.data(), r.data(), block, fx);
        // Reading the output into a value that later decides whether something is printed means
        // the processing cannot be dropped as unused work.
        checksum += l[0] + r[static_cast<size_t>(block - 1)];
    }
    const auto stop = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    if (checksum == 42) std::printf(" ");
    return ms / seconds;
}
} // namespace

int main()
{
    std::vector<Case> cases;
    cases.push_back({"all off (gains and EQ only)", allOff()});
    for (int mode = 1; mode <= 3; ++mode)
    {
        // Indexed by mode; entry 0 is never used because mode starts at 1.
        static const char* names[] = {"", "saturator TAPE", "saturator TUBE", "saturator WQ OUT"};
        FxParams fx = allOff();
        fx.satMode = mode;
        // Each saturator mode gets the same non-zero drive, so the modes compare like for like.
        fx.outDrive = 0.5f;
        cases.push_back({names[mode], fx});
    }
    for (int mode = 1; mode <= 4; ++mode)
    {
        static const char* names[] = {"", "chorus I", "chorus II", "chorus I+II", "chorus III"};
        FxParams fx = allOff();
        fx.chorus = mode;
        cases.push_back({names[mode], fx});
    }
    {
        FxParams fx = allOff();
        fx.dlyOn = 1;
        fx.dlyPing = 0;
        cases.push_back({"delay stereo", fx});
        fx.dlyPing = 1;
        cases.push_back({"delay ping-pong", fx});
    }
    {
        FxParams fx = allOff();
        fx.revOn = 1;
        cases.push_back({"reverb", fx});
    }
    {
        // Starts from the FxParams defaults rather than allOff, so every field not set here keeps
        // its default value.
        FxParams fx;
        fx.satMode = 2;
        fx.outDrive = 0.5f;
        fx.eqLow = 3.0f;
        fx.eqHigh = 2.0f;
        fx.chorus = 4;
        fx.dlyOn = 1;
        fx.revOn = 1;
        cases.push_back({"all on (TUBE, III, ping-pong, reverb)", fx});
    }

    constexpr double sr = 48000.0;
    constexpr int seconds = 20;
    std::printf("master effects chain, %.0f Hz, %d s of audio per case\n", sr, seconds);
    std::printf("%-40s %12s %12s %14s\n", "section", "block 64", "block 512", "real-time x");
    for (const auto& c : cases)
    {
        const double a = msPerSecond(c.fx, sr, 64, seconds);
        const double b = msPerSecond(c.fx, sr, 512, seconds);
        // The real-time factor comes from the block-512 figure: 2 ms of host time per second of
        // audio gives 1000 / 2 = 500x.
        std::printf("%-40s %9.3f ms %9.3f ms %13.0fx\n", c.name, a, b, 1000.0 / b);
    }
    std::printf("(ms of host time per second of audio; real-time x = audio time / host time at block 512)\n");
    return 0;
}
