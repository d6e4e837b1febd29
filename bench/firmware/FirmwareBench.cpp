// The firmware under the heavy loads of its time budget, at the 2 MHz clock: how
// much of its time is idle, how many passes came late, and how often each
// voice's pitch is refreshed (board time, not wall time); and when the voices
// of chords of 4, 6 and 8 rise, struck from silence and moved.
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

// Cycles by label (or routine), costliest first.
std::vector<std::pair<double, std::string>> byCost(const std::map<std::string, double>& spent)
{
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, c] : spent) order.push_back({c, name});
    std::sort(order.rbegin(), order.rend());
    return order;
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
    const auto order = byCost(worst);
    const size_t shown = std::getenv("WQ10_ALL") ? order.size() : 25;
    for (size_t i = 0; i < order.size() && i < shown; ++i) std::printf("%8.0f  %s\n", order[i].first, order[i].second.c_str());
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
    const auto order = byCost(spent);
    for (size_t i = 0; i < order.size() && i < 30; ++i)
        std::printf("%10.0f cycles per 4 ms tick  %s\n", order[i].first / (cycles / 8000.0), order[i].second.c_str());
}

// Cycles per tick by the routine the main loop called (the pass's own code counts
// as MAIN, idle polls included): where a load's budget goes, routine by routine;
// WQ10_ROUTINES=<routine> also splits that routine's cycles by label.
void profileRoutines(FirmwareRig& rig, const char* listing, double cycles, const std::string& inside)
{
    const auto labels = readLabels(listing);
    int loopStart = -1, loopEnd = -1;
    for (const auto& [a, name] : labels)
    {
        if (name == "MAIN") loopStart = a;
        if (name == "SCALESTEPS") loopEnd = a;
    }
    auto& cpu = rig.board->processor;
    std::map<std::string, double> spent;
    std::string current = "MAIN";
    const uint64_t c0 = cpu.cycles;
    while (double(cpu.cycles - c0) < cycles)
    {
        const uint16_t pc = cpu.pc;
        const uint64_t before = cpu.cycles;
        const bool inLoop = pc >= loopStart && pc < loopEnd;
        rig.board->run(1);
        if (inLoop)
        {
            current = "MAIN";
            if (cpu.pc < loopStart || cpu.pc >= loopEnd)
            {
                const auto it = labels.find(cpu.pc);
                current = it == labels.end() ? "?" : it->second;
            }
        }
        spent[inLoop ? std::string("MAIN") : current] += double(cpu.cycles - before);
        if (!inLoop && current == inside) // one routine's cycles by label
        {
            const auto it = labels.upper_bound(pc);
            spent["  " + (it == labels.begin() ? std::string("?") : std::prev(it)->second)] +=
                double(cpu.cycles - before);
        }
    }
    for (const auto& [c, name] : byCost(spent))
        std::printf("%10.0f cycles per 4 ms tick  %s\n", c / (cycles / 8000.0), name.c_str());
}

// Pass by pass: when each starts (cycles after the first), where spare time begins in
// it, its length, the voices at work and the chords' followers at its end (A: ACTIVE at
// 0x40AF, T: TWIN at 0x4585), and the calls in it with their offsets into the pass: env (ENVUPD),
// n (a note-on), f (a forced count write), grp (GROUPUPD), serve (SPSERVE), c (counts),
// p (counts and shaper CVs), s (shaper CVs alone), r (the late check). Then the labels of
// one long envelope pass (over 3000 cycles, WQ10_TLMIN=n: n; WQ10_TLENV=k: the k-th) and what one count
// update (PITCHNS) took. * marks a pass that ended late.
void timeline(FirmwareRig& rig, const char* listing, int passes)
{
    const auto labels = readLabels(listing);
    std::map<std::string, int> at;
    for (const auto& [a, name] : labels)
        at[name] = a;
    const std::vector<std::pair<int, std::string>> marks = {
        {at["ENVUPD"], "env"},    {at["NOTEON"], "n"},  {at["ONFORCE"], "f"}, {at["GROUPUPD"], "grp"},
        {at["SPSERVE"], "serve"}, {at["PITCHNS"], "c"}, {at["PITCHSV"], "p"}, {at["SHAPEV"], "s"}};
    const int tick = at["TICK"], spareAt = at["SPARE"], mainAt = at["MAIN"], envAt = at["ENVUPD"],
              groupAt = at["GROUPUPD"], countsAt = at["PITCHNS"], readAt = at["READT"];
    auto& cpu = rig.board->processor;
    uint64_t first = 0, start = 0, spare = 0, envStart = 0, updStart = 0;
    std::string made;
    bool inPass = false, inEnv = false, shown = false;
    int longEnv = std::getenv("WQ10_TLENV") ? std::atoi(std::getenv("WQ10_TLENV")) : 1;
    std::map<std::string, double> envSpent;
    uint16_t sp = cpu.sp, updRet = 0, updSp = 0;
    std::vector<int> updCost;
    uint16_t lateSeen = rig.word(FirmwareRig::lateCount);
    while (passes > 0)
    {
        const int pc = cpu.pc;
        const bool called = cpu.sp == uint16_t(sp - 2);
        sp = cpu.sp;
        if (pc == tick)
        {
            inPass = true;
            start = cpu.cycles;
            spare = 0;
            made.clear();
            if (!first) first = start;
        }
        if (inPass && pc == spareAt) spare = cpu.cycles - start;
        if (inPass && called)
        {
            for (const auto& [a, tag] : marks)
                if (pc == a) made += tag + "@" + std::to_string(cpu.cycles - start) + " ";
            if (pc == readAt && spare) made += "r@" + std::to_string(cpu.cycles - start) + " ";
            if (pc == countsAt)
            {
                updRet = uint16_t(rig.board->ram[cpu.sp] | rig.board->ram[uint16_t(cpu.sp + 1)] << 8);
                updSp = uint16_t(cpu.sp + 2);
                updStart = cpu.cycles;
            }
            if (pc == envAt)
            {
                inEnv = true;
                envStart = cpu.cycles;
                envSpent.clear();
            }
            if (pc == groupAt && inEnv)
            {
                inEnv = false;
                if (!shown && cpu.cycles - envStart > uint64_t(std::getenv("WQ10_TLMIN") ? std::atoi(std::getenv("WQ10_TLMIN")) : 3000) && --longEnv <= 0)
                {
                    shown = true;
                    const auto order = byCost(envSpent);
                    for (size_t i = 0; i < order.size() && i < 40; ++i)
                        std::printf("      %6.0f  %s\n", order[i].first, order[i].second.c_str());
                }
            }
        }
        if (updRet && pc == updRet && cpu.sp == updSp)
        {
            updCost.push_back(int(cpu.cycles - updStart));
            updRet = 0;
        }
        if (inPass && pc == mainAt)
        {
            inPass = false;
            --passes;
            const uint16_t late = rig.word(FirmwareRig::lateCount); // a late pass is marked *
            std::printf("%9llu%s spare at %5llu  end %5llu  A%02x T%02x  %s\n", static_cast<unsigned long long>(start - first),
                        late != lateSeen ? "*" : " ", static_cast<unsigned long long>(spare),
                        static_cast<unsigned long long>(cpu.cycles - start), rig.board->ram[0x40AF], rig.board->ram[0x4585], made.c_str());
            lateSeen = late;
        }
        const uint64_t before = cpu.cycles;
        do
            rig.board->run(1); // one instruction (a run may execute none: the board's cycle debt)
        while (cpu.cycles == before);
        if (inEnv)
        {
            const auto it = labels.upper_bound(pc);
            envSpent[it == labels.begin() ? "?" : std::prev(it)->second] += double(cpu.cycles - before);
        }
    }
    if (!updCost.empty())
    {
        std::sort(updCost.begin(), updCost.end());
        double sum = 0;
        for (int c : updCost)
            sum += c;
        std::printf("PITCHNS: %zu calls, %d .. %d cycles, %.0f on average, median %d\n", updCost.size(),
                    updCost.front(), updCost.back(), sum / double(updCost.size()),
                    updCost[updCost.size() / 2]);
    }
}

// How close spare time comes to the tick: at each late check after a pass's
// updates, the cycles left before the tick, least and by tenths of a thousand,
// and least by the pass's last update (n: counts, v: counts and shaper CVs, s:
// shaper CVs alone). WQ10_SHAPES=1 (WQ-5) moves DCO 1's wave amount every 50 ms,
// so shaper CVs fall due all the time. Below 0 a pass ended late.
void slack(FirmwareRig& rig, const char* listing, double cycles)
{
    const auto labels = readLabels(listing);
    std::map<std::string, int> at;
    for (const auto& [a, name] : labels)
        at[name] = a;
    const int spare = at["SPARE"], counts = at["PITCHNS"], both = at["PITCHSV"], shaper = at["SHAPEV"];
    auto& cpu = rig.board->processor;
    const uint64_t c0 = cpu.cycles;
    const bool shapes = std::getenv("WQ10_SHAPES") && rig.model == 1;
    const uint16_t amount = uint16_t(rig.workingCopy() + 9); // DCO 1's wave amount in the WQ-5 record
    int back = -1, updates = 0;
    char kind = 'n';
    std::map<char, double> leastBy;
    double least = 1e9;
    int tenths[6] = {};
    uint64_t nextShape = c0;
    while (double(cpu.cycles - c0) < cycles)
    {
        const int pc = cpu.pc;
        if (pc == spare)
        {
            back = rig.board->ram[cpu.sp] | rig.board->ram[uint16_t(cpu.sp + 1)] << 8;
            updates = 0;
        }
        if (pc == both) kind = 'v';
        else if (pc == counts && kind != 'v') kind = 'n';
        else if (pc == shaper && kind != 'v') kind = 's';
        if (pc == counts || pc == shaper) ++updates;
        if (shapes && cpu.cycles >= nextShape)
        {
            rig.board->ram[amount] = uint8_t(rig.board->ram[amount] + 37);
            rig.edited();
            nextShape += 100000;
        }
        if (pc == back && updates > 0) // the late check's latch comes 24 cycles on
        {
            const auto& timer = rig.board->systemTimer;
            const double left = (timer.counters[1].count - timer.prescalerFraction) * 32.0 - 24;
            least = std::min(least, left);
            if (!leastBy.count(kind) || left < leastBy[kind]) leastBy[kind] = left;
            ++tenths[std::clamp(int(left / 100), 0, 5)];
            kind = 'n';
            back = -1;
        }
        const uint64_t before = cpu.cycles;
        do
            rig.board->run(1);
        while (cpu.cycles == before);
    }
    std::printf("least %.0f cycles left (", least);
    for (const auto& [k, v] : leastBy)
        std::printf(" %c %.0f", k, v);
    std::printf(" ); passes with under");
    for (int b = 0; b < 6; ++b)
        std::printf(" %d00: %d", b + 1, tenths[b]);
    std::printf("\n");
}

void printFigures(int model, const char* name, const LoadFigures& f)
{
    std::printf("%s, %-42s idle fraction %.3f, late passes %4d, pitch updates %5.1f Hz, envelope steps %5.1f Hz per voice\n",
                model == 1 ? "WQ-5" : "WQ-3", name, f.idleFraction, f.latePasses, f.pitchHz, f.envHz);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--profile") == 0)
    {
        // --profile <listing> [load index]: cycles by label with the load running
        // (WQ10_LONGEST=1: the longest pass instead; WQ10_TIMELINE=<n>: its next n passes;
        // WQ10_ROUTINES=1 or =<routine>: cycles by routine; WQ10_WARMUP=<s>: the load's length
        // before it, 0.002 for load 2 catches the pass with its eight note-offs; WQ10_RESTRIKE=1:
        // from a re-strike of the keys a load holds; WQ10_FASTVIB=<ms>: instead of the load, eight
        // keys struck in one scan in segments of a fraction of a second under the LFO on pitch,
        // KEY TRACK dark, or lit with WQ10_KT=1, and <ms> of board time, WQ10_APART=<ms> the keys
        // struck that far apart, WQ10_NKEYS=<n> only the first n of them; WQ10_FOOTAGE=<0..3> and
        // WQ10_KEY=<k>: the load on eight keys from k at that footage; WQ10_SLACK=1: how close spare
        // time comes to the tick over 4 s; WQ10_DEPTH=<d>: WQ10_FASTVIB's load at LFO depth d, 0 for
        // none; WQ10_MEASURE=<s>: instead of a profile, the figures line over the next s seconds)
        const int model = std::strstr(argv[2], "wq3") ? 0 : 1;
        const FirmwareLoad& load = firmwareLoads[argc > 3 ? std::atoi(argv[3]) : 0];
        FirmwareRig rig(model);
        if (const char* ms = std::getenv("WQ10_FASTVIB")) // eight struck in one scan, fast segments, vibrato
        {
            fastSegmentsWithVibrato(rig, !std::getenv("WQ10_KT"));
            if (const char* depth = std::getenv("WQ10_DEPTH")) // 0: the same segments without the vibrato
            {
                rig.board->ram[uint16_t(rig.workingCopy() + rig.layout().depth)] = uint8_t(std::atoi(depth));
                rig.edited();
                rig.runMs(100);
            }
            const double apart = std::getenv("WQ10_APART") ? std::atof(std::getenv("WQ10_APART")) : 0;
            const int keys = std::getenv("WQ10_NKEYS") ? std::clamp(std::atoi(std::getenv("WQ10_NKEYS")), 1, 8) : 8;
            for (int i = 0; i < keys; ++i)
            {
                rig.key(10 + 5 * i, true);
                if (apart > 0) rig.runMs(apart); // struck by hand: each voice steps on its own
            }
            rig.runMs(std::atof(ms));
        }
        else if (const char* d = std::getenv("WQ10_HELD")) // the held-notes test's eight notes, detune d
        {
            eightHeldNotesWithLfoAndGlide(rig, std::atoi(d));
            rig.runMs(std::getenv("WQ10_WARMUP") ? 1000 * std::atof(std::getenv("WQ10_WARMUP")) : 1500);
        }
        else
            runFirmwareLoad(rig, load, std::getenv("WQ10_WARMUP") ? std::atof(std::getenv("WQ10_WARMUP")) : 0.6);
        std::printf("%s, %s\n", model == 1 ? "WQ-5" : "WQ-3", load.name);
        if (std::getenv("WQ10_RESTRIKE")) // the load's next re-strike first: every voice two semitones on
            for (int i = 0; i < 8; ++i)
            {
                rig.key(12 + 5 * i, true);
                rig.key(10 + 5 * i, false);
            }
        if (const char* f = std::getenv("WQ10_FOOTAGE")) // the load's keys let go, eight from WQ10_KEY up
        {
            auto& ram = rig.board->ram;
            const uint16_t sw = uint16_t(rig.workingCopy() + rig.layout().sw);
            ram[sw] = uint8_t((ram[sw] & 0xFC) | (std::atoi(f) & 3));
            rig.edited();
            for (int i = 0; i < 8; ++i)
                for (int k : {10 + 5 * i, 12 + 5 * i}) rig.key(k, false);
            rig.runMs(50);
            const int first = std::getenv("WQ10_KEY") ? std::atoi(std::getenv("WQ10_KEY")) : 10;
            for (int i = 0; i < 8; ++i) rig.key(std::clamp(first + i, 1, 60), true);
            rig.runMs(1500);
        }
        if (const char* s = std::getenv("WQ10_MEASURE")) // the figures over <s> seconds from here
            printFigures(model, "from here", measureFirmware(rig, std::atof(s)));
        else if (std::getenv("WQ10_SLACK")) slack(rig, argv[2], 8000000);
        else if (std::getenv("WQ10_LONGEST")) longestPass(rig, argv[2], 400000);
        else if (const char* n = std::getenv("WQ10_TIMELINE")) timeline(rig, argv[2], std::atoi(n));
        else if (const char* r = std::getenv("WQ10_ROUTINES")) profileRoutines(rig, argv[2], 400000, r);
        else profile(rig, argv[2], 400000);
        return 0;
    }
    for (int model : {1, 0})
        for (bool moved : {false, true})
            for (int notes : {4, 6, 8})
            {
                // A chord struck from silence, or moved: held at sustain, then every key released as
                // the one two semitones up closes, in one scan. When each amplifier CV first rises.
                FirmwareRig rig(model);
                if (const char* c = std::getenv("WQ10_PHASE")) rig.board->run(std::atoi(c)); // the chords at another phase
                if (moved)
                {
                    const uint16_t wc = rig.workingCopy();
                    rig.board->ram[wc + rig.layout().att] = 0;
                    rig.board->ram[wc + rig.layout().sus] = 200;
                    rig.runMs(60);
                    for (int i = 0; i < notes; ++i) rig.key(10 + 5 * i, true);
                    rig.runMs(300);
                    for (int i = 0; i < notes; ++i)
                    {
                        rig.key(10 + 5 * i, false);
                        rig.key(12 + 5 * i, true);
                    }
                }
                else
                {
                    rig.runMs(200);
                    for (int i = 0; i < notes; ++i) rig.key(10 + 5 * i, true);
                }
                if (const char* l = std::getenv("WQ10_CHORDPROF")) // the longest pass after the chord, by label
                {
                    if (notes == 8 && !moved) longestPass(rig, l, 80000);
                    continue;
                }
                if (const char* l = std::getenv("WQ10_CHORDTL")) // its passes (WQ10_NOTES, WQ10_MOVED; WQ-3 with a wq3 listing)
                {
                    const int which = std::getenv("WQ10_NOTES") ? std::atoi(std::getenv("WQ10_NOTES")) : 8;
                    const int set = std::strstr(l, "wq3") ? 0 : 1;
                    if (notes == which && model == set && moved == bool(std::getenv("WQ10_MOVED"))) timeline(rig, l, 8);
                    continue;
                }
                std::string onsets;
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
                            char text[16];
                            std::snprintf(text, sizeof text, " %.1f", step * 0.5);
                            onsets += text;
                        }
                        prev[v] = c;
                    }
                }
                std::printf("%s, chord of %d %s: onsets rise%s ms after the keys\n", model == 1 ? "WQ-5" : "WQ-3", notes,
                            moved ? "moved" : "from silence", onsets.c_str());
            }
    for (int model : {1, 0})
        for (const FirmwareLoad& load : firmwareLoads)
        {
            FirmwareRig rig(model);
            if (const char* c = std::getenv("WQ10_PHASE")) rig.board->run(std::atoi(c)); // the load at another phase
            printFigures(model, load.name, runFirmwareLoad(rig, load, 4.0));
        }
    for (int model : {1, 0})
        for (int detune : {128, 150}) // the held-notes timing test's case
        {
            FirmwareRig rig(model);
            eightHeldNotesWithLfoAndGlide(rig, detune);
            rig.runMs(1500); // the envelopes settle, the notes glide in
            printFigures(model, detune == 128 ? "8 held notes, LFO on pitch and glide" : "the same, DCO 2 detuned",
                         measureFirmware(rig, 4.0));
        }
    return 0;
}
