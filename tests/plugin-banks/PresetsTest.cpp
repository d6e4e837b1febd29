/*
 * Tests the preset and bank code: presetToVar and presetFromVar turn one Preset into a JSON var
 * and back, Preset::program and patchRecordCount pick between a ROM call and whole patch records,
 * and the bank layer writes, reads and parses bank files. saveBank and createBank act on a vector
 * of banks and the folder their files live in. Most tests are tables of inputs with expected
 * results. File tests run inside a TempFolder and count its children to show that no temporary
 * file is left behind.
 */
#include "plugin/Presets.h"

#include "tests/plugin-banks/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Same key-order helper as in the embedded bank tests: property names in stored order, empty for
// non-objects.
std::vector<std::string> keysOf(const juce::var& value)
{
    std::vector<std::string> keys;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.push_back(property.name.toString().toStdString());
    return keys;
}

// Each int is cast to char, so 0xff becomes the byte 0xff in the block.
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        const auto b = static_cast<char>(v);
        block.append(&b, 1);
    }
    return block;
}

juce::MemoryBlock record(int size, int fill)
{
    juce::MemoryBlock block(static_cast<size_t>(size));
    // An empty block has no data: JUCE's fillWith would hand memset a null pointer.
    if (size > 0) block.fillWith(static_cast<juce::uint8>(fill));
    return block;
}

// The name and category stay fixed whatever bank and index are given; only the call varies.
Preset romPreset(int bank, int index)
{
    Preset p;
    p.name = "B11 Init Saw";
    p.category = "Lead";
    p.romBank = bank;
    p.romIndex = index;
    return p;
}

// Parses the text first, so malformed JSON reaches presetFromVar as a non-object and yields the
// defaults.
Preset presetFromText(const char* json)
{
    return presetFromVar(juce::JSON::parse(juce::String::fromUTF8(json)));
}
} // namespace

//==============================================================================
struct WriteCase
{
    // Label printed when a case fails.
    const char* what;
    Preset preset;
    // Expected keys of the written object, in order.
    std::vector<std::string> keys;
};

TEST(PresetWriter, WritesOnlyTheKeysThePresetHoldsInTheirOrder)
{
    Preset romWithPatch = romPreset(2, 5);
    romWithPatch.patch = bytes({1, 2});

    Preset patchOnly;
    patchOnly.name = "P";
    patchOnly.patch = bytes({0xab});
    patchOnly.modern.set("chorus", 0.5);

    Preset zeroBank = romPreset(0, 5);
    Preset negativeBank = romPreset(-3, 5);
    Preset modernOnly;
    modernOnly.modern.set("revOn", 1.0);

    // Name, category and model are written even for an empty preset; romBank and romIndex only
    // when the bank is positive (0 and -3 drop both), patch only when it holds bytes, and modern
    // only when it holds values.
    const std::vector<WriteCase> cases = {
        {"ROM preset", romPreset(1, 0), {"name", "category", "model", "romBank", "romIndex"}},
        {"ROM preset with a patch",
         romWithPatch,
         {"name", "category", "model", "romBank", "romIndex", "patch"}},
        {"patch preset", patchOnly, {"name", "category", "model", "patch", "modern"}},
        {"ROM bank 0", zeroBank, {"name", "category", "model"}},
        {"negative ROM bank", negativeBank, {"name", "category", "model"}},
        {"values only", modernOnly, {"name", "category", "model", "modern"}},
        {"empty preset", Preset{}, {"name", "category", "model"}},
    };

    for (const auto& c : cases)
        EXPECT_EQ(keysOf(presetToVar(c.preset)), c.keys) << c.what;
}

TEST(PresetWriter, WritesModelTextsAndLowercaseHexWithoutSeparators)
{
    Preset p;
    p.model = 0;
    p.patch = bytes({0x00, 0xab, 0x7f, 0xff, 0x0c});
    const auto v = presetToVar(p);
    EXPECT_EQ(v["model"].toString(), "WQ-3");
    // Two lowercase hex digits per byte with nothing between them, so 0x0c is written "0c" and not
    // "c".
    EXPECT_EQ(v["patch"].toString(), "00ab7fff0c");

    p.model = 1;
    EXPECT_EQ(presetToVar(p)["model"].toString(), "WQ-5");
    p.model = 7; // anything but 0 is WQ-5
    EXPECT_EQ(presetToVar(p)["model"].toString(), "WQ-5");
}

TEST(PresetRoundTrip, KeepsEveryFieldAndTheValuesInOrder)
{
    Preset rom = romPreset(3, 63);
    rom.model = 0;
    rom.patch = record(32, 0x5a);
    rom.modern.set("xOn", 1.0);

    Preset patch;
    // A quote, a line break and non-ASCII characters check that the name survives JSON escaping
    // and UTF-8.
    patch.name = juce::String::fromUTF8("Name \"quoted\"\nwith a break, \xe9\x9f\xb3");
    patch.category = "Unison";
    patch.patch = record(48, 0x81);
    // Out of list order, with an ID that is no preset parameter.
    patch.modern.set("satMode", 0.333333333333333);
    patch.modern.set("voices", 0.25);
    patch.modern.set("xOn", 1.0);
    patch.modern.set("eqLow", 0.0);
    patch.modern.set("arpGate", 0.123456789012345);

    // The patch preset carries no ROM call, so its call must still be missing after the round
    // trip.
    for (const auto& original : {rom, patch})
    {
        // Written with 15 decimal places, which is why the values are compared to within 1e-14
        // below.
        const auto text = juce::JSON::toString(presetToVar(original), false, 15);
        const auto back = presetFromVar(juce::JSON::parse(text));
        EXPECT_EQ(back.name, original.name);
        EXPECT_EQ(back.category, original.category);
        EXPECT_EQ(back.model, original.model);
        EXPECT_EQ(back.romBank, original.romBank);
        EXPECT_EQ(back.romIndex, original.romIndex);
        EXPECT_EQ(back.patch, original.patch);
        ASSERT_EQ(back.modern.size(), original.modern.size());
        for (int i = 0; i < original.modern.size(); ++i)
        {
            // Names are compared by position, so insertion order must survive the round trip.
            EXPECT_EQ(back.modern.getName(i), original.modern.getName(i));
            EXPECT_NEAR(static_cast<double>(back.modern.getValueAt(i)),
                        static_cast<double>(original.modern.getValueAt(i)), 1e-14);
        }
    }
}

TEST(PresetRoundTrip, DropsTheRomCallOfANonRomPreset)
{
    // Bank 0 writes no ROM keys, so the reader falls back to -1 for both bank and index.
    const auto back = presetFromVar(presetToVar(romPreset(0, 12)));
    EXPECT_EQ(back.romBank, -1);
    EXPECT_EQ(back.romIndex, -1);
}

//==============================================================================
struct ReadCase
{
    const char* json;
    const char* name;
    const char* category;
    int model;
    int romBank;
    int romIndex;
};

TEST(PresetReader, ReadsDefaultsRenamesAndModelTexts)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    constexpr int intMin = std::numeric_limits<int>::min();
    const std::vector<ReadCase> cases = {
        {"{}", "Init", "User", 1, -1, -1},
        {"[]", "Init", "User", 1, -1, -1},
        {"5", "Init", "User", 1, -1, -1},
        {R"({"name":"Bass 1","category":"Bass"})", "Bass 1", "Bass", 1, -1, -1},
        {R"({"category":"Sequence"})", "Init", "Arp", 1, -1, -1},
        {R"({"category":"sequence"})", "Init", "sequence", 1, -1, -1},
        {R"({"category":"SEQUENCE"})", "Init", "SEQUENCE", 1, -1, -1},
        {R"({"category":"X-Osc"})", "Init", "Keys", 1, -1, -1},
        {R"({"category":"x-osc"})", "Init", "x-osc", 1, -1, -1},
        {R"({"model":"WQ-3"})", "Init", "User", 0, -1, -1},
        {R"({"model":"WQ-5"})", "Init", "User", 1, -1, -1},
        {R"({"model":"wq-3"})", "Init", "User", 1, -1, -1},
        {R"({"model":"WQ-3 "})", "Init", "User", 1, -1, -1},
        {R"({"model":""})", "Init", "User", 1, -1, -1},
        {R"({"model":0})", "Init", "User", 1, -1, -1},
        {R"({"model":3})", "Init", "User", 1, -1, -1},
        {R"({"romBank":2,"romIndex":17})", "Init", "User", 1, 2, 17},
        {R"({"romBank":"3","romIndex":"63"})", "Init", "User", 1, 3, 63},
        {R"({"romBank":2.9,"romIndex":7.5})", "Init", "User", 1, 2, 7},
        {R"({"romBank":1})", "Init", "User", 1, 1, -1},
        {R"({"romBank":1e30,"romIndex":-1e30})", "Init", "User", 1, intMax, intMin},
        {R"({"romBank":99999999999,"romIndex":-99999999999})", "Init", "User", 1, intMax, intMin},
        {R"({"romBank":"1e99"})", "Init", "User", 1, intMax, -1},
        {R"({"romBank":" +12.5 ","romIndex":"0x10"})", "Init", "User", 1, 12, 0},
        {R"({"romBank":"0E000000000000000000000000000000000000018446744073709551615","romIndex":"1E99999999999999999999999"})",
         "Init", "User", 1, 0, 0}, // a long run of exponent digits: zero, and too large for a double
        {R"({"name":12,"category":null})", "12", "", 1, -1, -1},
    };

    for (const auto& c : cases)
    {
        const auto p = presetFromText(c.json);
        EXPECT_EQ(p.name, c.name) << c.json;
        EXPECT_EQ(p.category, c.category) << c.json;
        EXPECT_EQ(p.model, c.model) << c.json;
        EXPECT_EQ(p.romBank, c.romBank) << c.json;
        EXPECT_EQ(p.romIndex, c.romIndex) << c.json;
        EXPECT_EQ(p.patch.getSize(), 0u) << c.json;
        EXPECT_TRUE(p.modern.isEmpty()) << c.json;
    }
}

TEST(PresetReader, DecodesPatchTextWithTheFrameworksHexReader)
{
    // Mixed-case digits are accepted, white space between bytes is skipped, and a trailing odd
    // digit is dropped, so "abc" gives only 0xab.
    EXPECT_EQ(presetFromText(R"({"patch":"0a0B7f"})").patch, bytes({0x0a, 0x0b, 0x7f}));
    EXPECT_EQ(presetFromText(R"({"patch":"0a 0b"})").patch, bytes({0x0a, 0x0b}));
    EXPECT_EQ(presetFromText(R"({"patch":""})").patch.getSize(), 0u);
    EXPECT_EQ(presetFromText(R"({"patch":"abc"})").patch, bytes({0xab}));
}

TEST(PresetReader, KeepsFiniteNumbersClampedAndDropsTheRest)
{
    const auto p = presetFromText(R"({"modern":{
        "chorus": 0.5, "text": "0.5", "none": null, "flag": true, "low": -2, "high": 7,
        "list": [1], "object": {"a": 1}, "voices": 0.25, "one": 1, "huge": 1e400}})");

    // Of the eleven entries, only the five finite numbers are kept: strings, null, booleans,
    // lists, objects and the 1e400 value are dropped.
    ASSERT_EQ(p.modern.size(), 5);
    EXPECT_EQ(p.modern.getName(0).toString(), "chorus");
    EXPECT_DOUBLE_EQ(static_cast<double>(p.modern["chorus"]), 0.5);
    EXPECT_EQ(p.modern.getName(1).toString(), "low");
    // Numbers outside 0 to 1 are clamped rather than dropped: -2 gives 0 and 7 gives 1.
    EXPECT_DOUBLE_EQ(static_cast<double>(p.modern["low"]), 0.0);
    EXPECT_EQ(p.modern.getName(2).toString(), "high");
    EXPECT_DOUBLE_EQ(static_cast<double>(p.modern["high"]), 1.0);
    EXPECT_EQ(p.modern.getName(3).toString(), "voices");
    EXPECT_EQ(p.modern.getName(4).toString(), "one");
    EXPECT_FALSE(p.modern.contains("huge"));

    // Values that never came from text: NaN and infinity.
    juce::DynamicObject::Ptr modern = new juce::DynamicObject();
    modern->setProperty("nan", std::numeric_limits<double>::quiet_NaN());
    modern->setProperty("inf", std::numeric_limits<double>::infinity());
    modern->setProperty("ok", 0.75);
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("modern", juce::var(modern.get()));
    const auto q = presetFromVar(juce::var(object.get()));
    ASSERT_EQ(q.modern.size(), 1);
    EXPECT_TRUE(q.modern.contains("ok"));

    Preset r;
    r.modern.set("nan", std::numeric_limits<double>::quiet_NaN());
    r.modern.set("ok", 0.75);
    // The writer also leaves out a NaN value instead of emitting it.
    EXPECT_EQ(keysOf(presetToVar(r)["modern"]), std::vector<std::string>{"ok"});
}

//==============================================================================
struct ProgramCase
{
    const char* what;
    int model;
    int romBank;
    int romIndex;
    int patchBytes;
    Preset::Program program;
    // Expected patchRecordCount; 0 wherever the program is not patch.
    int records;
};

TEST(PresetProgram, SelectsOnlyValidRomCallsAndWholeRecords)
{
    using P = Preset::Program;
    const std::vector<ProgramCase> cases = {
        {"first ROM program", 1, 1, 0, 0, P::rom, 0},
        {"last ROM program", 1, 3, 63, 0, P::rom, 0},
        {"ROM bank 4", 1, 4, 0, 0, P::none, 0},
        {"huge ROM bank", 1, 1000000, 0, 0, P::none, 0},
        {"ROM index 64", 1, 1, 64, 0, P::none, 0},
        {"ROM index missing", 1, 2, -1, 0, P::none, 0},
        {"bad ROM call ignores its patch", 1, 9, 0, 24, P::none, 0},
        {"ROM call ignores its patch", 0, 2, 5, 32, P::rom, 0},
        {"neither", 1, -1, -1, 0, P::none, 0},
        {"one WQ-5 record", 1, -1, -1, 24, P::patch, 1},
        {"short WQ-5 patch", 1, -1, -1, 23, P::none, 0},
        {"one byte", 1, 0, -1, 1, P::none, 0},
        {"WQ-5 record and a remainder", 1, -1, -1, 47, P::patch, 1},
        {"WQ-3 needs 32 bytes", 0, -1, -1, 24, P::none, 0},
        {"one WQ-3 record", 0, -1, -1, 32, P::patch, 1},
        {"eight WQ-5 records", 1, 0, 3, 24 * 8, P::patch, 8},
        {"ten WQ-3 records use eight", 0, -1, -1, 32 * 10, P::patch, 8},
    };

    for (const auto& c : cases)
    {
        Preset p;
        p.model = c.model;
        p.romBank = c.romBank;
        p.romIndex = c.romIndex;
        p.patch = record(c.patchBytes, 1);
        EXPECT_EQ(p.program(), c.program) << c.what;
        EXPECT_EQ(p.patchRecordCount(), c.records) << c.what;
    }
}

//==============================================================================
TEST(BankFile, IsWrittenWithCrlfWithoutBomInKeyOrderAndReadsBack)
{
    // The folder is removed when this object goes out of scope, so every file test starts empty.
    TempFolder temp;
    Bank bank;
    bank.name = "My Bank";
    bank.presets.push_back(romPreset(1, 0));
    Preset patch;
    patch.name = "Pad";
    patch.category = "Pad";
    patch.patch = record(24, 0x10);
    patch.modern.set("revOn", 1.0);
    patch.modern.set("revMix", 0.35);
    bank.presets.push_back(patch);

    const auto file = temp.folder.getChildFile("My Bank.wq10bank");
    ASSERT_TRUE(writeBankFile(bank, file));

    const auto raw = fileBytes(file);
    ASSERT_GE(raw.size(), 3u);
    // The file must not begin with the UTF-8 byte order mark.
    EXPECT_NE(raw.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_EQ(raw.front(), '{');
    size_t lineEnds = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '\n')
        {
            ++lineEnds;
            // ASSERT first, so raw[i - 1] below is never read before the start of the buffer.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(raw[i - 1], '\r') << "bare line feed at byte " << i;
        }
    // More than ten line ends shows the indented multi-line form was written, not the compact one.
    EXPECT_GT(lineEnds, 10u) << "the multi-line form";

    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(raw.data(), static_cast<int>(raw.size())));
    EXPECT_EQ(keysOf(parsed), (std::vector<std::string>{"format", "version", "bank", "presets"}));
    EXPECT_EQ(parsed["format"].toString(), "VORLEK WQ-10 bank");
    EXPECT_TRUE(parsed["version"].isInt());
    EXPECT_EQ(static_cast<int>(parsed["version"]), 1);

    Bank back;
    ASSERT_TRUE(readBankFile(file, back));
    EXPECT_EQ(back.name, "My Bank");
    // readBankFile records the path it read from in the bank.
    EXPECT_EQ(back.file, file);
    ASSERT_EQ(back.presets.size(), 2u);
    EXPECT_EQ(back.presets[0].romBank, 1);
    EXPECT_EQ(back.presets[1].patch, patch.patch);
    // The values keep their insertion order, so revMix is still second.
    EXPECT_EQ(back.presets[1].modern.getName(1).toString(), "revMix");

    // Only the bank file itself is left in the folder: no temporary beside it.
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(BankFile, ReaderAcceptsTheCompactFormAndFallsBack)
{
    Bank bank;
    // Without a "bank" key the name falls back to "Bank"; a non-object entry still becomes a
    // default preset, and category renaming applies inside banks too.
    ASSERT_TRUE(parseBankText(R"({"presets":[{"name":"A"},7,{"category":"Sequence"}]})", bank));
    EXPECT_EQ(bank.name, "Bank");
    ASSERT_EQ(bank.presets.size(), 3u);
    EXPECT_EQ(bank.presets[0].name, "A");
    EXPECT_EQ(bank.presets[1].name, "Init");
    EXPECT_EQ(bank.presets[2].category, "Arp");

    // A "presets" value that is not a list gives an empty bank, and parsing still succeeds.
    ASSERT_TRUE(parseBankText(R"({"bank":"Empty","presets":{"name":"not a list"}})", bank));
    EXPECT_EQ(bank.name, "Empty");
    EXPECT_TRUE(bank.presets.empty());

    // A top-level list, empty text and truncated JSON all fail.
    EXPECT_FALSE(parseBankText("[1,2,3]", bank));
    EXPECT_FALSE(parseBankText("", bank));
    EXPECT_FALSE(parseBankText(R"({"bank":"cut short","presets":[{"name":)", bank));

    // Nested far deeper than any bank: refused before the recursive parser sees it.
    EXPECT_FALSE(parseBankText(juce::String::repeatedString("[", 200000), bank));
    EXPECT_FALSE(parseBankText(
        "{\"bank\":\"x\",\"deep\":" + juce::String::repeatedString("{\"a\":", 100000) + "1", bank));
}

TEST(BankFile, NestingScanIgnoresBracketsInsideStrings)
{
    // Returns the deepest bracket level, skipping text in double or single quotes along with
    // backslash escapes.
    const auto depth = [](const std::string& s) { return jsonNestingDepth(s.data(), s.size(), 1000); };
    EXPECT_EQ(depth(R"({"presets":[{"modern":{}}]})"), 4);
    EXPECT_EQ(depth(R"(["[[[[{{{{"])"), 1);
    EXPECT_EQ(depth(R"(["\"[[[[", '[[[\'[['])"), 1);
    // The result is the deepest level reached, not a running total: "[[]]" then "[[[]]]" gives 3.
    EXPECT_EQ(depth(R"([[]] [[[]]])"), 3);
    EXPECT_EQ(depth("no brackets"), 0);
    // The scan stops as soon as the depth passes the limit and returns limit + 1, here 41 for a
    // limit of 40.
    EXPECT_EQ(jsonNestingDepth(std::string(10000, '[').data(), 10000, 40), 41) << "stops past the limit";

    // A name made of brackets does not make a bank look deep.
    Bank bank;
    // The name holds 1000 bracket characters, all inside one string.
    ASSERT_TRUE(parseBankText(
        "{\"bank\":\"" + juce::String::repeatedString("[{", 500) + "\",\"presets\":[{}]}", bank));
    EXPECT_EQ(bank.presets.size(), 1u);
}

//==============================================================================
TEST(SaveBank, RefusesReadOnlyBanksAndIndicesOutOfRange)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile("Banks");
    std::vector<Bank> banks(2);
    banks[0].name = "FAVOURITES";
    banks[0].isReadOnly = true;
    banks[0].isFavourites = true;
    banks[1].name = "Embedded";
    banks[1].isReadOnly = true;

    // Index -1 and 2 are out of range for two banks, and both banks are read-only, so every call
    // fails without creating the folder or giving a file.
    EXPECT_FALSE(saveBank(banks, -1, folder));
    EXPECT_FALSE(saveBank(banks, 2, folder));
    EXPECT_FALSE(saveBank(banks, 0, folder));
    EXPECT_FALSE(saveBank(banks, 1, folder));
    EXPECT_EQ(banks[1].file, juce::File());
    EXPECT_FALSE(folder.exists());
}

TEST(SaveBank, GivesAFileOnceAndKeepsItAfterARename)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile("VORLEK WQ-10").getChildFile("Banks");
    std::vector<Bank> banks(1);
    banks[0].name = "Leads";
    banks[0].presets.push_back(romPreset(1, 2));

    ASSERT_TRUE(saveBank(banks, 0, folder));
    const auto file = banks[0].file;
    // The first save creates the missing folders and names the file after the bank.
    EXPECT_EQ(file, folder.getChildFile("Leads.wq10bank"));
    EXPECT_TRUE(file.existsAsFile());

    banks[0].name = "Renamed";
    banks[0].presets.push_back(romPreset(2, 3));
    ASSERT_TRUE(saveBank(banks, 0, folder));
    // Later saves reuse the file given the first time, even after a rename; the new name goes only
    // into the file's contents.
    EXPECT_EQ(banks[0].file, file);
    EXPECT_FALSE(folder.getChildFile("Renamed.wq10bank").exists());

    Bank back;
    ASSERT_TRUE(readBankFile(file, back));
    EXPECT_EQ(back.name, "Renamed");
    EXPECT_EQ(back.presets.size(), 2u);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(SaveBank, ReportsAFolderOrFileThatCannotBeWritten)
{
    TempFolder temp;
    // "Banks" is a plain file, so the folder cannot be made.
    const auto blocked = temp.folder.getChildFile("Banks");
    // "Banks" exists as a plain file, so the bank folder cannot be created; the file's contents
    // must stay unchanged.
    writeBytes(blocked, "not a folder");
    std::vector<Bank> banks(1);
    banks[0].name = "X";
    EXPECT_FALSE(saveBank(banks, 0, blocked));
    EXPECT_EQ(fileBytes(blocked), "not a folder");

    // The bank's file is a folder: nothing is replaced.
    const auto folder = temp.folder.getChildFile("Ok");
    // The bank's target path is a directory, so saving fails and leaves the directory in place.
    folder.getChildFile("X.wq10bank").createDirectory();
    banks[0].file = folder.getChildFile("X.wq10bank");
    EXPECT_FALSE(saveBank(banks, 0, folder));
    EXPECT_TRUE(banks[0].file.isDirectory());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary left";
}

TEST(SaveBank, AFullDiskLeavesTheOldFileWholeAndReportsFailure)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile("Banks");
    std::vector<Bank> banks(1);
    banks[0].name = "Small";
    ASSERT_TRUE(saveBank(banks, 0, folder));
    const auto before = fileBytes(banks[0].file);

    // 200 ROM presets make the bank file far larger than the 4096-byte limit set below.
    for (int i = 0; i < 200; ++i)
        banks[0].presets.push_back(romPreset(1, i % 64));

    // A file size limit stands in for a full disk: writes past it fail.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = saveBank(banks, 0, folder);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    // The failed save must leave the earlier small file byte for byte as it was.
    EXPECT_EQ(fileBytes(banks[0].file), before);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary left";

    ASSERT_TRUE(saveBank(banks, 0, folder));
    Bank back;
    ASSERT_TRUE(readBankFile(banks[0].file, back));
    EXPECT_EQ(back.presets.size(), 200u);
}

TEST(CreateBank, NumbersDuplicateNamesAndWritesAnEmptyBank)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile("Banks");
    std::vector<Bank> banks(3);

    // The return value is the new bank's index: after three existing banks it is 3, then 4, then
    // 5.
    EXPECT_EQ(createBank(banks, "Pads", folder), 3);
    EXPECT_EQ(createBank(banks, "Pads", folder), 4);
    EXPECT_EQ(createBank(banks, "Pads", folder), 5);
    ASSERT_EQ(banks.size(), 6u);
    EXPECT_EQ(banks[3].file.getFileName(), "Pads.wq10bank");
    // A duplicate name gets "(2)", "(3)" in its file name, while the bank name itself stays
    // "Pads".
    EXPECT_EQ(banks[4].file.getFileName(), "Pads(2).wq10bank");
    EXPECT_EQ(banks[5].file.getFileName(), "Pads(3).wq10bank");
    for (size_t i = 3; i < 6; ++i)
    {
        EXPECT_EQ(banks[i].name, "Pads");
        EXPECT_FALSE(banks[i].isReadOnly);
        EXPECT_FALSE(banks[i].isFavourites);
        Bank back;
        ASSERT_TRUE(readBankFile(banks[i].file, back));
        EXPECT_EQ(back.name, "Pads");
        EXPECT_TRUE(back.presets.empty());
        // The new file holds a real empty "presets" list, not a missing key.
        EXPECT_TRUE(juce::JSON::parse(banks[i].file.loadFileAsString())["presets"].isArray());
    }
}

TEST(CreateBank, ReportsFailureAndAppendsNothing)
{
    TempFolder temp;
    const auto blocked = temp.folder.getChildFile("Banks");
    writeBytes(blocked, "x");
    std::vector<Bank> banks(1);
    // When the folder cannot be made, createBank returns -1 and leaves the vector unchanged.
    EXPECT_EQ(createBank(banks, "New", blocked), -1);
    EXPECT_EQ(banks.size(), 1u);
}
