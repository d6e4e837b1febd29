// Eight held notes with the LFO on pitch and glide running, at the 2 MHz clock:
// how much of the firmware's time is idle, how many passes came late, and how
// often each voice's pitch is refreshed.
#include "tests/firmware/FirmwareRig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
void loadCase(FirmwareRig& rig, int lfoDest, int detune)
{
    const uint16_t wc = rig.workingCopy();
    const int sw = rig.model == 1 ? 4 : 21, dest = rig.model == 1 ? 6 : 22;
    rig.board->ram[wc + sw] = uint8_t((rig.board->ram[wc + sw] & 0xCF) | 0x04 | 0x20); // GLIDE on, triangle
    rig.board->ram[wc + dest] = uint8_t((rig.board->ram[wc + dest] & 0xF0) | lfoDest);
    rig.board->ram[wc + 0] = 140;  // glide time
    rig.board->ram[wc + 2] = 200;  // LFO depth
    rig.board->ram[wc + 3] = 180;  // LFO rate
    rig.board->ram[wc + (rig.model == 1 ? 1 : 5)] = uint8_t(detune);
    rig.runMs(100);
}

// With --profile <listing.lst>: where the cycles of the first case go, by label
// of the assembler listing (build/firmware/wq5.lst), one instruction at a time.
void profile(FirmwareRig& rig, const char* listing, double cycles)
{
    std::map<int, std::string> labels;
    std::ifstream lst(listing);
    std::string line;
    while (std::getline(lst, line))
    {
        const auto p = line.find(':');
        if (p == std::string::npos || p == 0 || line[0] == ' ' || line.find("DEFINED AT") == std::string::npos) continue;
        std::istringstream rest(line.substr(p + 1));
        std::string hex;
        rest >> hex;
        const int a = std::stoi(hex, nullptr, 16);
        if (a < 0x4000 || a >= 0xC000) labels[a] = line.substr(0, p);
    }
    std::map<std::string, double> spent;
    const uint64_t c0 = rig.board->processor.cycles;
    uint64_t last = c0;
    while (double(rig.board->processor.cycles - c0) < cycles)
    {
        const uint16_t pc = rig.board->processor.pc;
        rig.board->run(1);
        const auto it = labels.upper_bound(pc);
        spent[it == labels.begin() ? "?" : std::prev(it)->second] += double(rig.board->processor.cycles - last);
        last = rig.board->processor.cycles;
    }
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, c] : spent) order.push_back({c, name});
    std::sort(order.rbegin(), order.rend());
    for (size_t i = 0; i < order.size() && i < 30; ++i)
        std::printf("%10.0f cycles per 4 ms tick  %s\n", order[i].first / (cycles / 8000.0), order[i].second.c_str());
}

void measure(int model, int lfoDest, bool moving, const char* what, const char* listing = nullptr, int detune = 128)
{
    FirmwareRig rig(model);
    loadCase(rig, lfoDest, detune);
    for (int i = 0; i < 8; ++i)
    {
        rig.key(10 + 5 * i, true);
        rig.runMs(10);
    }
    rig.runMs(1500); // envelopes settle
    if (listing)
    {
        profile(rig, listing, 400000);
        return;
    }
    const uint16_t late0 = rig.word(FirmwareRig::lateCount);
    const uint16_t idle0 = rig.word(FirmwareRig::idleCount);
    const uint16_t pitch0 = rig.word(FirmwareRig::pitchCount);
    const uint64_t cycles0 = rig.board->processor.cycles;
    double idlePolls = 0, pitchUpdates = 0;
    uint16_t idleLast = idle0, pitchLast = pitch0;
    const int seconds = 4;
    for (int ms = 0; ms < seconds * 1000; ++ms)
    {
        if (moving && ms % 500 == 0) // new notes every half second keep every voice gliding
            for (int i = 0; i < 8; ++i)
            {
                const int k = 10 + 5 * i + ((ms / 500) % 2) * 2;
                rig.key(k, true);
                rig.key(k + ((ms / 500) % 2 ? -2 : 2), false);
            }
        rig.runMs(1);
        idlePolls += uint16_t(rig.word(FirmwareRig::idleCount) - idleLast);
        idleLast = rig.word(FirmwareRig::idleCount);
        pitchUpdates += uint16_t(rig.word(FirmwareRig::pitchCount) - pitchLast);
        pitchLast = rig.word(FirmwareRig::pitchCount);
    }
    const double cycles = double(rig.board->processor.cycles - cycles0);
    std::printf("%s, %s: idle fraction %.3f, late passes %d, pitch updates %.0f Hz per voice\n",
                model == 1 ? "WQ-5" : "WQ-3", what, idlePolls * FirmwareRig::cyclesPerIdlePoll / cycles,
                uint16_t(rig.word(FirmwareRig::lateCount) - late0), pitchUpdates / seconds / 8.0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0)
    {
        measure(1, getenv("WQ10_PROFILE_DEST") ? std::atoi(getenv("WQ10_PROFILE_DEST")) : 0x1, false, "", argv[2]);
        return 0;
    }
    for (int model : {1, 0})
    {
        measure(model, 0x1, false, "8 held notes, LFO to pitch, glide on");
        measure(model, 0x1, false, "8 held notes, DCO 2 detuned, LFO to pitch, glide on", nullptr, 150);
        measure(model, 0x1, true, "8 notes gliding every 0.5 s, LFO to pitch");
        measure(model, 0x7, false, "8 held notes, LFO to pitch+shape+filter, glide on");
    }
    return 0;
}
