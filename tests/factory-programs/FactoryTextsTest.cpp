// The two factory bank texts read back with the plug-in's bank reader: 192 ROM presets each,
// in ROM order, named after the programs the firmware build put in the same slots.
#include "plugin/EmbeddedBanks.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// banks-<set>.txt: the call name and program name of every ROM slot, as the firmware build
// wrote them next to the assembled banks.
std::vector<std::string> romNames(const char* set)
{
    std::ifstream in(std::string(WQ10_FIRMWARE_DIR) + "/banks-" + set + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::set<juce::String> categories = {"Bass", "Brass", "Lead", "Keys", "Pluck", "FX", "Organ", "Bells", "Pad"};
} // namespace

TEST(FactoryTexts, NameTheRomProgramsOfTheirSetInOrder)
{
    struct Set
    {
        size_t bankIndex;
        const char* name;
        const char* file;
        int model;
    } sets[] = {{0, "Factory WQ-5", "wq5", 1}, {1, "Factory WQ-3", "wq3", 0}};

    for (const Set& s : sets)
    {
        SCOPED_TRACE(s.name);
        const auto& embedded = embeddedBanks()[s.bankIndex];
        ASSERT_STREQ(embedded.name, s.name);
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8(embedded.text), bank));
        EXPECT_EQ(bank.name, s.name);
        ASSERT_EQ(bank.presets.size(), 192u);

        const auto names = romNames(s.file);
        ASSERT_EQ(names.size(), 192u) << "banks-" << s.file << ".txt from the firmware build";
        std::set<juce::String> seen;
        std::map<int, std::set<juce::String>> categoriesPerBank;
        for (size_t n = 0; n < 192; ++n)
        {
            const Preset& p = bank.presets[n];
            SCOPED_TRACE(p.name.toStdString());
            EXPECT_EQ(p.program(), Preset::Program::rom);
            EXPECT_EQ(p.model, s.model);
            EXPECT_EQ(p.romBank, int(n / 64) + 1);
            EXPECT_EQ(p.romIndex, int(n % 64));
            EXPECT_EQ(p.name.toStdString(), names[n]) << "the name of the program in that ROM slot";
            EXPECT_TRUE(seen.insert(p.name.substring(4)).second) << "one name per sound";
            EXPECT_LE(p.name.length(), 4 + 16) << "short enough for the preset header";
            EXPECT_EQ(categories.count(p.category), 1u) << p.category;
            categoriesPerBank[p.romBank].insert(p.category);
        }
        for (const auto& [romBank, used] : categoriesPerBank)
            EXPECT_EQ(used, categories) << "ROM bank " << romBank << " holds every kind of sound";
    }
}
