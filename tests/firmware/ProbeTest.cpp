#include "tests/firmware/FirmwareRig.h"
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <sstream>
static void profile(FirmwareRig& rig, uint64_t cycles)
{
    std::map<int, std::string> labels;
    std::ifstream lst(rig.model == 1 ? "build-fw2/firmware/wq5.lst" : "build-fw2/firmware/wq3.lst");
    std::string line;
    while (std::getline(lst, line))
    {
        auto p = line.find(":");
        if (p == std::string::npos || p == 0 || line[0] == ' ' || line.find("DEFINED AT") == std::string::npos) continue;
        std::istringstream rest(line.substr(p + 1));
        std::string hex;
        rest >> hex;
        int a = std::stoi(hex, nullptr, 16);
        if (a < 0x4000 || a >= 0xC000) labels[a] = line.substr(0, p);
    }
    std::map<std::string, uint64_t> hist;
    uint64_t c0 = rig.board->processor.cycles, last = c0;
    while (rig.board->processor.cycles - c0 < cycles)
    {
        uint16_t pc = rig.board->processor.pc;
        rig.board->run(1);
        auto it = labels.upper_bound(pc);
        hist[it == labels.begin() ? "?" : std::prev(it)->second] += rig.board->processor.cycles - last;
        last = rig.board->processor.cycles;
    }
    std::vector<std::pair<uint64_t, std::string>> v;
    for (auto& [n, c] : hist) v.push_back({c, n});
    std::sort(v.rbegin(), v.rend());
    for (int i = 0; i < 20 && i < int(v.size()); ++i) printf("%8llu %s\n", (unsigned long long)v[i].first, v[i].second.c_str());
}
TEST(P, OneKey)
{
    FirmwareRig rig(1);
    rig.key(1, true);
    rig.runMs(4);
    profile(rig, 80000);
}
