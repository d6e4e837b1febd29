// The 192 ROM records of each set as the firmware build made them from the program table:
// the layout's fixed bits, no two alike, and the controls used across their whole range.
#include "tests/factory-programs/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace factory;

namespace
{
// Records come in bank order 1 to 3, 64 per bank, so position n is (bank - 1) × 64 + index, 192 in
// all.
std::vector<std::vector<uint8_t>> allRecords(int model)
{
    std::vector<std::vector<uint8_t>> out;
    for (int bank = 1; bank <= 3; ++bank)
        for (int i = 0; i < 64; ++i) out.push_back(romRecord(model, bank, i));
    return out;
}
// This inverts allRecords' order. For example, n = 70 gives bank 2, index 6, which is "C17".
std::string callOf(int n) { return callName(n / 64 + 1, n % 64); }

// WQ-3 shape amounts (255 - byte) of one DCO: rise, width, fall.
struct Shape3
{
    // Each amount is 255 minus the stored byte, so byte 0 is the largest amount (255) and byte 255
    // is none.
    int rise, width, fall;
};
Shape3 shape3(const std::vector<uint8_t>& r, int dco)
{
    // DCO 0 uses bytes 31, 20 and 30; DCO 1 uses bytes 28, 27 and 29.
    if (dco == 0) return {255 - r[31], 255 - r[20], 255 - r[30]};
    return {255 - r[28], 255 - r[27], 255 - r[29]};
}
// Both bounds are inclusive.
bool between(int v, int lo, int hi) { return v >= lo && v <= hi; }
} // namespace

TEST(FactoryRecords, KeepTheFixedBitsOfTheirLayout)
{
    // {byte, bits that must be zero}; WQ-3 byte 24 includes the multi-record flag.
    const std::map<int, std::vector<std::pair<int, int>>> zeroBits = {
        {modelWQ5, {{4, 0xC0}, {5, 0x3F}, {7, 0x3F}, {8, 0xFF}}},
        {modelWQ3, {{1, 0xFF}, {8, 0xFF}, {21, 0xC0}, {23, 0xFF}, {24, 0xFF}, {25, 0xFF}, {26, 0xFF}}},
    };
    for (const auto& [model, bits] : zeroBits)
    {
        const auto records = allRecords(model);
        for (size_t n = 0; n < records.size(); ++n)
        {
            SCOPED_TRACE(std::string(setName(model)) + " " + callOf(int(n)));
            const auto& r = records[n];
            // Each pair's mask is ANDed with its byte. Any set bit fails the check and names the
            // byte.
            for (auto [byte, mask] : bits) EXPECT_EQ(r[size_t(byte)] & mask, 0) << "byte " << byte;
            if (model == modelWQ5)
            {
                // The top two bits of bytes 5 and 7 hold each DCO's wave type. The type lambda
                // below reads the same field.
                EXPECT_NE(r[5] >> 6, 3) << "DCO 1 wave type 3 is never written";
                EXPECT_NE(r[7] >> 6, 3) << "DCO 2 wave type 3 is never written";
            }
            const Fields f = Fields::of(model, r);
            EXPECT_GE(f.ampPeak, 120) << "amplifier peak";
            // A record with sustain 0 passes only if its decay is at least 120.
            EXPECT_TRUE(f.ampSustain >= 60 || f.ampDecay >= 120) << "a sustain, or a decay long enough to hear";
        }
    }
}

TEST(FactoryRecords, NoTwoRecordsOfASetAreAlike)
{
    for (int model : {modelWQ5, modelWQ3})
    {
        std::map<std::string, int> seen;
        const auto records = allRecords(model);
        for (size_t n = 0; n < records.size(); ++n)
        {
            // The key is the raw bytes as a string, zero bytes included. On a repeat, emplace
            // returns false and at points to the first record with those bytes, so the message
            // names both calls.
            const auto [at, fresh] = seen.emplace(std::string(records[n].begin(), records[n].end()), int(n));
            EXPECT_TRUE(fresh) << setName(model) << " " << callOf(int(n)) << " repeats " << callOf(at->second);
        }
    }
}

// Each Use counts the records of a set for which test holds, and requires at least atLeast of
// them. The LFO entries count a wave or destination only when lfoDepth is above 0.
TEST(FactoryRecords, EachSetUsesItsControlsAcrossTheirRange)
{
    using Record = std::vector<uint8_t>;
    struct Use
    {
        const char* what;
        int model; // -1: both sets
        std::function<bool(const Record&, const Fields&)> test;
        int atLeast;
    };
    // Wave types 0, 1 and 2 are counted below as RISE, WIDTH and FALL. Type 3 is excluded by
    // KeepTheFixedBitsOfTheirLayout.
    const auto type = [](const Record& r, int dco) { return r[dco == 0 ? 5 : 7] >> 6; };
    std::vector<Use> uses = {
        {"footage 16'", -1, [](const Record&, const Fields& f) { return f.footage() == 0; }, 20},
        {"footage 8'", -1, [](const Record&, const Fields& f) { return f.footage() == 1; }, 40},
        {"footage 4'", -1, [](const Record&, const Fields& f) { return f.footage() == 2; }, 20},
        {"footage 2'", -1, [](const Record&, const Fields& f) { return f.footage() == 3; }, 4},
        {"glide on", -1, [](const Record&, const Fields& f) { return f.glideOn() && f.glide > 0; }, 10},
        {"key tracking off", -1, [](const Record&, const Fields& f) { return !f.keyTrack(); }, 4},
        {"LFO ramp up", -1, [](const Record&, const Fields& f) { return f.lfoWave() == 0 && f.lfoDepth > 0; }, 3},
        {"LFO ramp down", -1, [](const Record&, const Fields& f) { return f.lfoWave() == 1 && f.lfoDepth > 0; }, 1},
        {"LFO triangle", -1, [](const Record&, const Fields& f) { return f.lfoWave() == 2 && f.lfoDepth > 0; }, 40},
        {"LFO square", -1, [](const Record&, const Fields& f) { return f.lfoWave() == 3 && f.lfoDepth > 0; }, 5},
        {"LFO to pitch", -1, [](const Record&, const Fields& f) { return (f.dests & 1) && f.lfoDepth > 0; }, 20},
        {"LFO to shape", -1, [](const Record&, const Fields& f) { return (f.dests & 2) && f.lfoDepth > 0; }, 5},
        {"LFO to filter", -1, [](const Record&, const Fields& f) { return (f.dests & 4) && f.lfoDepth > 0; }, 20},
        {"LFO to amplifier", -1, [](const Record&, const Fields& f) { return (f.dests & 8) && f.lfoDepth > 0; }, 10},
        {"pitch wheel to filter", -1, [](const Record&, const Fields& f) { return (f.dests & 32) != 0; }, 4},
        {"mod wheel to filter", -1, [](const Record&, const Fields& f) { return (f.dests & 128) != 0; }, 8},
        {"noise", -1, [](const Record&, const Fields& f) { return f.noise > 0; }, 20},
        {"strong resonance", -1, [](const Record&, const Fields& f) { return f.resonance >= 180; }, 8},
        {"a filter sweep up from a closed start", -1,
         [](const Record&, const Fields& f) { return f.filterPeak - f.filterReleaseLevel >= 100; }, 20},
        {"percussive: no sustain", -1, [](const Record&, const Fields& f) { return f.ampSustain == 0; }, 30},
        {"WQ-5 DCO 1 RISE", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 0) == 0; }, 40},
        {"WQ-5 DCO 1 WIDTH", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 0) == 1; }, 30},
        {"WQ-5 DCO 1 FALL", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 0) == 2; }, 10},
        {"WQ-5 DCO 2 FALL", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 1) == 2; }, 10},
        {"WQ-5 DCO 2 RISE", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 1) == 0; }, 40},
        {"WQ-5 DCO 2 WIDTH", modelWQ5, [&](const Record& r, const Fields&) { return type(r, 1) == 1; }, 30},
        {"WQ-5 a narrow pulse on DCO 2", modelWQ5,
         [&](const Record& r, const Fields&) { return type(r, 1) == 1 && r[10] < 64; }, 8},
        {"WQ-5 DCO 2 detuned", modelWQ5, [](const Record& r, const Fields&) { return r[1] >= 140; }, 40},
        {"WQ-3 DCO 1 detuned", modelWQ3, [](const Record& r, const Fields&) { return r[4] != 128; }, 30},
        {"WQ-3 a soft-edged pulse", modelWQ3,
         [](const Record& r, const Fields&) {
             for (int d : {0, 1})
             {
                 const Shape3 s = shape3(r, d);
                 // A width amount below 200, with both edges between 20 and 235, on either DCO
                 // counts.
                 if (s.width < 200 && between(s.rise, 20, 235) && between(s.fall, 20, 235)) return true;
             }
             return false;
         },
         15},
        {"WQ-3 a rounded square", modelWQ3,
         [](const Record& r, const Fields&) {
             const Shape3 s = shape3(r, 0);
             // Only DCO 0 is checked here.
             return s.width >= 200 && between(s.rise, 40, 200) && between(s.fall, 40, 200);
         },
         8},
        {"WQ-3 a ramp with a softened edge", modelWQ3,
         [](const Record& r, const Fields&) {
             for (int d : {0, 1})
             {
                 const Shape3 s = shape3(r, d);
                 // A full rise (amount 200 or more) with a partial fall between 10 and 120 counts.
                 if (s.rise >= 200 && between(s.fall, 10, 120)) return true;
             }
             return false;
         },
         20},
        {"WQ-3 DCOs shaped apart", modelWQ3,
         [](const Record& r, const Fields&) {
             const Shape3 a = shape3(r, 0), b = shape3(r, 1);
             // The summed differences across all three amounts must reach 150. For example, rises
             // of 200 and 50 alone already meet it.
             return std::abs(a.rise - b.rise) + std::abs(a.width - b.width) + std::abs(a.fall - b.fall) >= 150;
         },
         30},
    };
    for (int model : {modelWQ5, modelWQ3})
    {
        const auto records = allRecords(model);
        for (const Use& use : uses)
        {
            // Entries tied to one set are skipped for the other; -1 applies to both sets.
            if (use.model != -1 && use.model != model) continue;
            int count = 0;
            // Fields are rebuilt from the record for each use, so every test sees that set's
            // layout.
            for (const auto& r : records) count += use.test(r, Fields::of(model, r)) ? 1 : 0;
            EXPECT_GE(count, use.atLeast) << setName(model) << ": " << use.what;
        }
    }
}
