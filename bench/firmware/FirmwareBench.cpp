// The firmware under the heavy loads of its time budget, at the 2 MHz clock: how
// much of its time is idle, how many passes came late, and how often each
// voice's pitch is refreshed (board time, not wall time).
#include "tests/firmware/FirmwareLoad.h"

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
// With --profile <listing.lst> [load]: where the cycles of a load go, by label
// of the assembler listing (build/firmware/wq5.lst), one instruction at a time.
std::map<int, std::string> readLabels(const char* listing)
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
    return labels;
}

// The longest main-loop pass (TICK to the next MAIN) and where its cycles went.
void longestPass(FirmwareRig& rig, const char* listing, double cycles)
{
    const auto labels = readLabels(listing);
    int tick = -1, main = -1;
    for (const auto& [a, name] : labels)
    {
        if (name == "TICK") tick = a;
        if (name == "MAIN") main = a;
    }
    std::map<std::string, double> spent, worst;
    uint64_t start = 0, longest = 0, passes = 0, total = 0;
    bool inPass = false;
    const uint64_t c0 = rig.board->processor.cycles;
    while (double(rig.board->processor.cycles - c0) < cycles)
    {
        const uint16_t pc = rig.board->processor.pc;
        const uint64_t before = rig.board->processor.cycles;
        if (pc == tick) { inPass = true; start = before; spent.clear(); }
        if (pc == main && inPass)
        {
            inPass = false;
            ++passes;
            total += before - start;
            if (before - start > longest) { longest = before - start; worst = spent; }
        }
        rig.board->run(1);
        const auto it = labels.upper_bound(pc);
        if (inPass) spent[it == labels.begin() ? "?" : std::prev(it)->second] += double(rig.board->processor.cycles - before);
    }
    std::printf("%llu passes, %.0f cycles on average, the longest %llu cycles:\n", static_cast<unsigned long long>(passes),
                passes ? double(total) / double(passes) : 0.0, static_cast<unsigned long long>(longest));
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, c] : worst) order.push_back({c, name});
    std::sort(order.rbegin(), order.rend());
    for (size_t i = 0; i < order.size() && i < 25; ++i) std::printf("%8.0f  %s\n", order[i].first, order[i].second.c_str());
}

void profile(FirmwareRig& rig, const char* listing, double cycles)
{
    const auto labels = readLabels(listing);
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

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--profile") == 0)
    {
        // --profile <listing> [load index]: cycles by label with the load running
        // (WQ10_LONGEST=1: the longest pass instead; WQ10_WARMUP=<s>: the load's length before it,
        // 0.002 for load 2 catches the pass with its eight note-offs)
        const int model = std::strstr(argv[2], "wq3") ? 0 : 1;
        const FirmwareLoad& load = firmwareLoads[argc > 3 ? std::atoi(argv[3]) : 0];
        FirmwareRig rig(model);
        runFirmwareLoad(rig, load, std::getenv("WQ10_WARMUP") ? std::atof(std::getenv("WQ10_WARMUP")) : 0.6);
        std::printf("%s, %s\n", model == 1 ? "WQ-5" : "WQ-3", load.name);
        if (std::getenv("WQ10_LONGEST")) longestPass(rig, argv[2], 400000);
        else profile(rig, argv[2], 400000);
        return 0;
    }
    for (int model : {1, 0})
    {
        // A chord of eight struck from silence: when each amplifier CV first rises after its onset.
        FirmwareRig rig(model);
        rig.runMs(200);
        for (int i = 0; i < 8; ++i) rig.key(10 + 5 * i, true);
        if (const char* l = std::getenv("WQ10_CHORDPROF")) // the longest pass after the chord, by label
        {
            longestPass(rig, l, 80000);
            continue;
        }
        double first = -1, last = -1;
        bool low[8] = {}, risen[8] = {};
        uint16_t prev[8];
        for (int v = 0; v < 8; ++v) prev[v] = rig.cv(v, 6);
        for (int step = 1; step <= 200; ++step)
        {
            rig.runMs(0.5);
            for (int v = 0; v < 8; ++v)
            {
                const uint16_t c = rig.cv(v, 6);
                if (c <= 655) low[v] = true;
                else if (low[v] && !risen[v] && c > prev[v])
                {
                    risen[v] = true;
                    if (first < 0) first = step * 0.5;
                    last = step * 0.5;
                }
                prev[v] = c;
            }

        }
        std::printf("%s, chord of 8 from silence: onsets rise %.1f-%.1f ms after the keys\n", model == 1 ? "WQ-5" : "WQ-3",
                    first, last);
    }
    for (int model : {1, 0})
        for (const FirmwareLoad& load : firmwareLoads)
        {
            FirmwareRig rig(model);
            const LoadFigures f = runFirmwareLoad(rig, load, 4.0);
            std::printf("%s, %-42s idle fraction %.3f, late passes %4d, pitch updates %5.1f Hz, envelope steps %5.1f Hz per voice\n",
                        model == 1 ? "WQ-5" : "WQ-3", load.name, f.idleFraction, f.latePasses, f.pitchHz, f.envHz);
        }
    return 0;
}
