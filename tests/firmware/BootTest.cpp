#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

TEST(Probe, Boot)
{
    for (int model : {1, 0})
    {
        FirmwareRig rig(model);
        printf("model %d pc %04x sp %04x late %d leds", model, rig.board->processor.pc, rig.board->processor.sp,
               rig.word(FirmwareRig::lateCount));
        for (int r = 0; r < 8; ++r) printf(" %02x", rig.board->outputLatch[r]);
        printf("\n");
        for (int i = 0; i < 5; ++i)
        {
            uint16_t l0 = rig.word(FirmwareRig::lateCount), i0 = rig.word(FirmwareRig::idleCount), t0 = rig.word(0x4008);
            rig.runMs(100);
            printf("  late +%d idle +%d ticks +%d\n", rig.word(FirmwareRig::lateCount) - l0,
                   uint16_t(rig.word(FirmwareRig::idleCount) - i0), uint16_t(rig.word(0x4008) - t0));
        }
        rig.key(25, true);
        rig.runMs(50);
        int v = rig.voiceOf(25);
        printf("  voice %d state %d c0 %d c1 %d c2 %d cv6 %d cv4 %d want %d\n", v, v >= 0 ? rig.voiceState(v) : -1,
               rig.count(v < 0 ? 0 : v, 0), rig.count(v < 0 ? 0 : v, 1), rig.count(v < 0 ? 0 : v, 2),
               rig.cv(v < 0 ? 0 : v, 6), rig.cv(v < 0 ? 0 : v, 4), FirmwareRig::nearestCount(25, 1));
    }
}
TEST(Probe, Pitch)
{
    FirmwareRig rig(1);
    rig.key(25, true);
    rig.runMs(50);
    int v = rig.voiceOf(25);
    printf("v %d VPC %04x VPT %04x TUNE %04x LFOP %04x DET2 %04x pitchcnt %d\n", v, rig.word(0x4100 + 32 * v + 8),
           rig.word(0x4100 + 32 * v + 10), rig.word(0x406E), rig.word(0x4068), rig.word(0x4072), rig.word(0x4006));
}
#include <fstream>
#include <map>
#include <sstream>
#include <string>
TEST(Probe, Profile)
{
    FirmwareRig rig(1);
    rig.board->ram[0x4600 + 4] |= 0x04;
    rig.board->ram[0x4600 + 6] |= 0x01;
    rig.board->ram[0x4600 + 2] = 200;
    rig.board->ram[0x4600 + 0] = 140;
    rig.board->ram[0x4600 + 3] = 180;
    rig.board->ram[0x4600 + 6] = (rig.board->ram[0x4600 + 6] & 0xF0) | 1;
    for (int i = 0; i < 8; ++i) { rig.key(10 + 5 * i, true); rig.runMs(10); }
    rig.runMs(300);
    std::map<int, std::string> labels;
    std::ifstream lst("build-fw2/firmware/wq5.lst");
    std::string line;
    while (std::getline(lst, line))
    {
        auto p = line.find(":");
        if (p == std::string::npos || p == 0 || line[0] == ' ') continue;
        if (line.find("DEFINED AT") == std::string::npos) continue;
        std::string name = line.substr(0, p);
        std::istringstream rest(line.substr(p + 1));
        std::string hex;
        rest >> hex;
        int a = std::stoi(hex, nullptr, 16);
        if (a < 0x4000 || a >= 0xC000) labels[a] = name;
    }
    std::map<std::string, uint64_t> hist;
    uint64_t c0 = rig.board->processor.cycles;
    uint64_t last = c0;
    int step = 0;
    while (rig.board->processor.cycles - c0 < 2000000)
    {
        if (++step % 100000 == 1 && getenv("TOGGLE"))
            for (int i = 0; i < 8; ++i)
            {
                const int k = 10 + 5 * i + ((step / 100000) % 2) * 2;
                rig.key(k, true);
                rig.key(k + ((step / 100000) % 2 ? -2 : 2), false);
            }
        uint16_t pc = rig.board->processor.pc;
        rig.board->run(1);
        auto it = labels.upper_bound(pc);
        std::string name = it == labels.begin() ? "?" : std::prev(it)->second;
        hist[name] += rig.board->processor.cycles - last;
        last = rig.board->processor.cycles;
    }
    std::vector<std::pair<uint64_t, std::string>> v;
    for (auto& [n, c] : hist) v.push_back({c, n});
    std::sort(v.rbegin(), v.rend());
    printf("late %d pitch %d\n", rig.word(0x4002), rig.word(0x4006));
    for (int i = 0; i < 25 && i < int(v.size()); ++i) printf("%8llu %s\n", (unsigned long long)v[i].first, v[i].second.c_str());
}
TEST(Probe, Stamps)
{
    FirmwareRig rig(1);
    rig.runMs(20);
    printf("stamp0 %d\n", rig.word(0x405C));
    rig.key(25, true);
    rig.runMs(100);
    printf("state %d wdarm %d ticks %d wdlast %d\n", rig.voiceState(rig.voiceOf(25)), rig.board->ram[0x405E], rig.word(0x4008), rig.word(0x4060));
    printf("stamp1 %d keyprev %02x %02x %02x %02x\n", rig.word(0x405C), rig.board->ram[0x4018], rig.board->ram[0x4019], rig.board->ram[0x401A], rig.board->ram[0x401B]);
    rig.key(30, true);
    rig.runMs(100);
    printf("stamp2 %d\n", rig.word(0x405C));
    rig.key(30, false);
    rig.runMs(100);
    printf("stamp3 %d\n", rig.word(0x405C));
}
TEST(Probe, Ticks)
{
    FirmwareRig rig(1);
    for (int i = 0; i < 12; ++i)
    {
        printf("t %.3f ticks %d lastt %04x wdlast %d arm %d opt %04x late %d\n", rig.board->machineTime, rig.word(0x4008), rig.word(0x400A), rig.word(0x4060), rig.board->ram[0x405E], rig.word(0x461A), rig.word(0x4002));
        rig.runMs(50);
    }
}
TEST(Probe, KeyTicks)
{
    FirmwareRig rig(1);
    rig.runMs(20);
    printf("before ticks %d stamp %d\n", rig.word(0x4008), rig.word(0x405C));
    rig.key(25, true);
    for (int i = 0; i < 10; ++i)
    {
        rig.runMs(2);
        printf(" ticks %d stamp %d v0 %02x %02x %02x sp %04x pc %04x\n", rig.word(0x4008), rig.word(0x405C), rig.board->ram[0x4100], rig.board->ram[0x4101], rig.board->ram[0x4102], rig.board->processor.sp, rig.board->processor.pc);
    }
}
TEST(Probe, EightKeys)
{
    FirmwareRig rig(1);
    for (int i = 0; i < 8; ++i) { rig.key(10 + 5 * i, true); rig.runMs(10); }
    for (int j = 0; j < 6; ++j)
    {
        printf("stamp %d late %d ticks %d pitch %d states", rig.word(0x405C), rig.word(0x4002), rig.word(0x4008), rig.word(0x4006));
        for (int v = 0; v < 8; ++v) printf(" %d/%d", rig.voiceState(v), rig.board->ram[0x4101 + 32 * v]);
        printf("\n");
        rig.runMs(100);
    }
}
