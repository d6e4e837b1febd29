/*
 * Checks the four banks built into the plugin: their names and order, that each text is valid
 * UTF-8 JSON in compact form, and that parseBankText reads each into a Bank whose presets follow
 * that bank's rules. The first two banks must hold only ROM calls in rising bank-then-index order,
 * each name starting with its call name. The last two must hold 24-byte patch records plus
 * parameter values in 0 to 1, with names unique across both banks and every category used. Local
 * helpers read raw JSON key order, test for white space outside strings and build a call name, so
 * these tests need only the bank and preset code.
 */
#include "plugin/EmbeddedBanks.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// The preset parameters a preset may store (kept here so these tests build without
// the processor), plus "voices", which some extra presets carry and loading ignores.
const std::set<std::string> storedParameterIds = {
    "xOn",       "xOct",      "xTune",   "xFine",    "xSaw",       "xPulse",    "xPW",      "xPwmSrc",
    "xPwmDepth", "xLfoRate",  "xSub",    "xSubType", "xNoise",     "hpf",       "dcoLevel", "unison",
    "uniDetune", "analog",    "spread",  "velVca",   "velCut",     "cutOffset", "chorus",   "chMix",
    "chDepth",   "dlyOn",     "dlySync", "dlyTime",  "dlyFb",      "dlyMix",    "dlyTone",  "dlyPing",
    "revOn",     "revSize",   "revDamp", "revWidth", "revMix",     "eqLow",     "eqHigh",   "outDrive",
    "satMode",   "satWarmth", "satMix",  "vcfDrive", "patchLevel", "arpOn",     "arpLatch", "arpOrder",
    "arpRhythm", "arpRate",   "arpOct",  "arpGate",  "arpSwing",   "voices",
};

// The only categories the two ROM-call banks may use; the extra-bank tests add Arp, Strings and
// Unison to these.
const std::set<std::string> factoryCategories = {"Bass", "Brass", "Lead",  "Keys", "Pluck",
                                                 "FX",   "Organ", "Bells", "Pad"};

// Gives property names in the order the parser stored them, or an empty list for anything that is
// not an object, so comparing with a vector checks both which keys appear and their order.
std::vector<std::string> keysOf(const juce::var& value)
{
    std::vector<std::string> keys;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.push_back(property.name.toString().toStdString());
    return keys;
}

/** No white space outside strings: the compact form. */
bool isCompact(const char* text)
{
    // Tracks whether the scan is inside a JSON string, where spaces and line breaks are allowed.
    bool inString = false;
    for (const char* p = text; *p != 0; ++p)
    {
        if (inString)
        {
            // A backslash skips the next character, so an escaped quote does not end the string
            // early.
            if (*p == '\\')
                ++p;
            else if (*p == '"')
                inString = false;
        }
        else if (*p == '"')
            inString = true;
        else if (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
            return false;
    }
    return true;
}

// A letter for the bank, then the index split into two digits from 1 to 8; for example romBank 1,
// romIndex 13 gives 'B', 13/8+1 = 2 and 13%8+1 = 6, so "B26".
juce::String callName(int romBank, int romIndex)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + romBank)) +
           juce::String(romIndex / 8 + 1) + juce::String(romIndex % 8 + 1);
}
} // namespace

TEST(EmbeddedBanks, AreTheFourBanksInOrder)
{
    const auto banks = embeddedBanks();
    // ASSERT rather than EXPECT, so a short list stops the test before the loop indexes past its
    // end.
    ASSERT_EQ(banks.size(), 4u);
    const char* names[] = {"Factory WQ-5", "Factory WQ-3", "WQ-10 Extra A", "WQ-10 Extra B"};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(banks[i].name, names[i]);
        // A null text would crash isCompact and strlen below, so the test stops here.
        ASSERT_NE(banks[i].text, nullptr);
        EXPECT_TRUE(isCompact(banks[i].text)) << names[i];
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(banks[i].text,
                                                          static_cast<int>(std::strlen(banks[i].text))));
    }
}

TEST(EmbeddedBanks, FactoryBanksCallRomProgramsInOrder)
{
    for (size_t b = 0; b < 2; ++b)
    {
        const auto& embedded = embeddedBanks()[b];
        // The raw JSON is kept beside the parsed Bank because key order and spelling are visible
        // only in the raw form.
        const auto parsed = juce::JSON::parse(juce::String::fromUTF8(embedded.text));
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8(embedded.text), bank)) << embedded.name;
        EXPECT_EQ(bank.name, embedded.name);
        ASSERT_FALSE(bank.presets.empty());
        EXPECT_LE(bank.presets.size(), 192u);

        // The first bank's presets must carry model 1, the second bank's model 0.
        const int model = b == 0 ? 1 : 0;
        int previous = -1;
        for (size_t i = 0; i < bank.presets.size(); ++i)
        {
            const auto& p = bank.presets[i];
            SCOPED_TRACE(p.name.toStdString());
            EXPECT_EQ(keysOf(parsed["presets"][static_cast<int>(i)]),
                      (std::vector<std::string>{"name", "category", "model", "romBank", "romIndex"}));
            EXPECT_EQ(p.model, model);
            EXPECT_EQ(p.program(), Preset::Program::rom);
            // Flattens the call to one number, e.g. bank 2, index 5 gives 64 + 5 = 69; requiring
            // it to rise strictly also rules out calling the same program twice.
            const int order = (p.romBank - 1) * 64 + p.romIndex;
            EXPECT_GT(order, previous) << "ordered by bank, then index";
            previous = order;
            EXPECT_TRUE(p.name.startsWith(callName(p.romBank, p.romIndex) + " ")) << "call name first";
            // Longer than the three-character call name plus its space, so some title follows it.
            EXPECT_GT(p.name.length(), 4);
            EXPECT_EQ(factoryCategories.count(p.category.toStdString()), 1u) << p.category;
        }
    }
}

TEST(EmbeddedBanks, ExtraBanksHoldOneValidRecordAndStoredValuesEach)
{
    auto categories = factoryCategories;
    categories.insert({"Arp", "Strings", "Unison"});

    for (size_t b = 2; b < 4; ++b)
    {
        const auto& embedded = embeddedBanks()[b];
        const auto parsed = juce::JSON::parse(juce::String::fromUTF8(embedded.text));
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8(embedded.text), bank)) << embedded.name;
        EXPECT_EQ(bank.name, embedded.name);
        ASSERT_FALSE(bank.presets.empty());
        // The upper bound, like the 192 above, matches the full counts checked in
        // HoldTheirFullCounts.
        EXPECT_LE(bank.presets.size(), 254u);

        std::set<juce::String> names;
        for (size_t i = 0; i < bank.presets.size(); ++i)
        {
            const auto& p = bank.presets[i];
            SCOPED_TRACE(p.name.toStdString());
            const auto& raw = parsed["presets"][static_cast<int>(i)];
            EXPECT_EQ(keysOf(raw),
                      (std::vector<std::string>{"name", "category", "model", "patch", "modern"}));
            EXPECT_TRUE(names.insert(p.name).second) << "names are unique within the bank";
            EXPECT_EQ(categories.count(p.category.toStdString()), 1u) << p.category;
            EXPECT_EQ(p.model, 1);
            // Patch hex must already be lowercase in the stored text.
            EXPECT_EQ(raw["patch"].toString(), raw["patch"].toString().toLowerCase());

            // ASSERT first, because the byte checks below read indices up to 8 of this block.
            ASSERT_EQ(p.patch.getSize(), 24u);
            EXPECT_EQ(p.program(), Preset::Program::patch);
            const auto* r = static_cast<const juce::uint8*>(p.patch.getData());
            // The masks test that given bits are zero: 0xc0 covers bits 6-7 and 0x3f bits 0-5,
            // while shifting right by 6 leaves the top two bits.
            EXPECT_EQ(r[4] & 0xc0, 0) << "byte 4 bits 6-7";
            EXPECT_EQ(r[5] & 0x3f, 0) << "byte 5 bits 0-5";
            EXPECT_EQ(r[7] & 0x3f, 0) << "byte 7 bits 0-5";
            EXPECT_NE(r[5] >> 6, 3) << "DCO 1 wave type 3 is never written";
            EXPECT_NE(r[7] >> 6, 3) << "DCO 2 wave type 3 is never written";
            EXPECT_EQ(r[8], 0) << "byte 8 reserved";

            EXPECT_GE(p.modern.size(), 3);
            EXPECT_LE(p.modern.size(), 28);
            // Compares with the raw object's size so the reader is shown to have dropped no entry.
            EXPECT_EQ(p.modern.size(), raw["modern"].getDynamicObject()->getProperties().size())
                << "nothing dropped";
            for (const auto& entry : p.modern)
            {
                EXPECT_EQ(storedParameterIds.count(entry.name.toString().toStdString()), 1u)
                    << entry.name.toString();
                const double v = entry.value;
                EXPECT_GE(v, 0.0);
                EXPECT_LE(v, 1.0);
            }
        }
    }
}

// The full banks: every factory program called once, and the two extra banks as designed.
TEST(EmbeddedBanks, HoldTheirFullCounts)
{
    // 192 is 3 banks times 64 indices, and with the strictly rising order checked above it means
    // each ROM program is called exactly once.
    const size_t counts[] = {192, 192, 254, 254};
    for (size_t b = 0; b < 4; ++b)
    {
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8(embeddedBanks()[b].text), bank)) << embeddedBanks()[b].name;
        EXPECT_EQ(bank.presets.size(), counts[b]) << embeddedBanks()[b].name;
    }
}

TEST(EmbeddedBanks, ExtraBanksAreDistinctSoundsOverEveryCategory)
{
    const std::set<std::string> categories = {"Bass", "Brass", "Lead",    "Keys",  "Pluck", "FX",
                                              "Organ", "Bells", "Pad",    "Arp",   "Strings", "Unison"};
    // Declared outside the bank loop, so a name reused in the second extra bank also fails.
    std::set<juce::String> names;
    for (size_t b = 2; b < 4; ++b)
    {
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8(embeddedBanks()[b].text), bank));
        std::set<std::string> seen;
        int withVoices = 0;
        for (const auto& p : bank.presets)
        {
            EXPECT_TRUE(names.insert(p.name).second) << p.name << ": names are unique across both banks";
            seen.insert(p.category.toStdString());
            withVoices += p.modern.contains("voices") ? 1 : 0;
        }
        // Each extra bank must use all twelve categories and no other.
        EXPECT_EQ(seen, categories) << bank.name;
        EXPECT_GT(withVoices, 0) << bank.name << ": some presets carry a voice count";
    }
}
