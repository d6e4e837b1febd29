/*
 * Diagnostic probes that print rather than assert, stepping the emulated board one run(1) at a
 * time. They report where cycles go by listing label, the cycle offsets of two program addresses,
 * the label sequence between two addresses, and RAM and voice snapshots while an LFO runs, a key
 * is restruck or a voice is stolen. Labels come from the assembler listing in the build directory.
 * If the listing is missing, the map stays empty and every step counts under "?".
 */
#include "tests/firmware/FirmwareRig.h"
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <sstream>
// Runs for at least the given cycles, charging each step's cycles to the label at or below the
// program counter read before the step, then prints the 20 costliest labels.
static void profile(FirmwareRig& rig, uint64_t cycles)
{
    std::map<int, std::string> labels;
    std::ifstream lst(rig.model == 1 ? "build-fw2/firmware/wq5.lst" : "build-fw2/firmware/wq3.lst");
    std::string line;
    while (std::getline(lst, line))
    {
        auto p = line.find(":");
        // Only lines that start with a name and carry a colon and DEFINED AT are symbol entries;
        // std::stoi throws if the first word after the colon is not hex.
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
        // upper_bound then prev picks the greatest label at or below pc: with labels at 0x0100 and
        // 0x0200, pc 0x0150 yields 0x0100's name; a pc below every label counts as "?".
        auto it = labels.upper_bound(pc);
        hist[it == labels.begin() ? "?" : std::prev(it)->second] += rig.board->processor.cycles - last;
        last = rig.board->processor.cycles;
    }
    std::vector<std::pair<uint64_t, std::string>> v;
    for (auto& [n, c] : hist) v.push_back({c, n});
    // Sorting through reverse iterators puts the largest cycle count first.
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
TEST(P, SpaTrace)
{
    FirmwareRig rig(1);
    rig.key(1, true);
    uint64_t tickAt = 0;
    int shown = 0;
    uint64_t lastc = ~0ull;
    for (int i = 0; i < 2000000 && shown < 16; ++i)
    {
        uint16_t pc = rig.board->processor.pc;
        // A step that advanced no cycles is repeated without checking pc, so an address is only
        // tested once cycles have moved.
        if (rig.board->processor.cycles == lastc) { rig.board->run(1); continue; }
        lastc = rig.board->processor.cycles;
        // Until this address is first reached tickAt stays 0, so early offsets print as absolute
        // cycle counts.
        if (pc == 0x01AF) tickAt = rig.board->processor.cycles;
        if (pc == 0x0204 || pc == 0x01F7) { printf("%s at +%llu c1=%d c2=%d\n", pc == 0x0204 ? "SPA" : "SPARE", (unsigned long long)(rig.board->processor.cycles - tickAt), rig.board->systemTimer.counters[1].count, rig.board->systemTimer.counters[2].count); ++shown; }
        rig.board->run(1);
    }
}
TEST(P, OnePass)
{
    FirmwareRig rig(1);
    rig.key(1, true);
    rig.runMs(30);
    std::map<int, std::string> labels;
    std::ifstream lst("build-fw2/firmware/wq5.lst");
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
    // run to a TICK
    uint64_t lastc = ~0ull;
    while (rig.board->processor.pc != 0x01AF) rig.board->run(1);
    std::vector<std::pair<std::string, uint64_t>> seq;
    lastc = rig.board->processor.cycles;
    while (rig.board->processor.pc != 0x01F7)
    {
        uint16_t pc = rig.board->processor.pc;
        rig.board->run(1);
        if (rig.board->processor.cycles == lastc) continue;
        auto it = labels.upper_bound(pc);
        std::string n = it == labels.begin() ? "?" : std::prev(it)->second;
        // Consecutive steps under one label merge into one entry, giving each stretch of code in
        // order with its total cycles.
        if (seq.empty() || seq.back().first != n) seq.push_back({n, 0});
        seq.back().second += rig.board->processor.cycles - lastc;
        lastc = rig.board->processor.cycles;
    }
    for (auto& [n, c] : seq) printf("%s:%llu ", n.c_str(), (unsigned long long)c);
    printf("\n");
}
TEST(P, Lfo)
{
    FirmwareRig rig(1);
    rig.board->ram[0x4606] = (rig.board->ram[0x4606] & 0xF0) | 1;
    rig.board->ram[0x4602] = 255;
    rig.board->ram[0x4603] = 100;
    rig.board->ram[0x4604] = (rig.board->ram[0x4604] & 0xC3) | 0x20;
    rig.runMs(60);
    for (int i = 0; i < 20; ++i)
    {
        // The last two words are cast to int16_t so negative values print signed.
        printf("ph %04x inc %04x lfop %d lfs %d\n", rig.word(0x4064), rig.word(0x4082), int16_t(rig.word(0x4068)), int16_t(rig.word(0x40A4)));
        rig.runMs(40);
    }
}
TEST(P, Restrike)
{
    FirmwareRig rig(1);
    rig.runMs(60);
    // Key 20 is struck while eight other keys are held, then released and struck again, and its
    // voice is sampled every 2 ms.
    for (int k = 10; k <= 17; ++k) rig.key(k, true);
    rig.runMs(60);
    rig.key(20, true);
    rig.runMs(100);
    rig.key(20, false);
    rig.runMs(30);
    rig.key(20, true);
    for (int i = 0; i < 16; ++i)
    {
        rig.runMs(2);
        int v = rig.voiceOf(20);
        printf("v %d st %d hold %d active %02x settle %d cv6 %d ticks %d late %d\n", v, rig.voiceState(v), rig.board->ram[0x4102 + 32 * v], rig.board->ram[0x40AF], rig.board->ram[0x4116 + 32 * v], rig.cv(v, 6), rig.word(0x4008), rig.word(0x4002));
    }
}
TEST(P, Steal)
{
    FirmwareRig rig(1);
    rig.board->ram[0x4600 + 11] = 0;
    rig.board->ram[0x4600 + 15] = 200;
    rig.runMs(60);
    for (int k = 10; k <= 17; ++k) rig.key(k, true);
    rig.runMs(800);
    rig.key(20, true);
    for (int i = 0; i < 30; ++i)
    {
        rig.board->run(1000);
        // voiceOf is negative when the key has no voice, so each voice-indexed read is guarded and
        // prints -1 instead.
        int v = rig.voiceOf(20);
        printf("%d: v %d st %d hold %d ticks %d cv6 %d late %d\n", i, v, v >= 0 ? rig.voiceState(v) : -1, v >= 0 ? rig.board->ram[0x4102 + 32 * v] : -1, rig.board->ram[0x4008], v >= 0 ? rig.cv(v, 6) : -1, rig.word(0x4002));
    }
}
