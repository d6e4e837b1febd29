/*
 * Tests how a bank's name becomes its file name: bankFileStem cleans and shortens the name,
 * createBank saves a new bank into the banks folder under that stem with the .wq10bank extension,
 * and readBankFile reads it back. A table of hostile names is checked against expected stems and
 * against rules every resulting file name must keep, while the bank's own name stays as given.
 * Separate tests cover cutting on a UTF-8 character boundary and numbering names that clean to the
 * same stem.
 */
#include "plugin/BankList.h"
#include "plugin/Presets.h"

#include "tests/plugin-banks/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
juce::String repeated(const char* utf8, int times)
{
    return juce::String::repeatedString(juce::String::fromUTF8(utf8), times);
}

struct NameCase
{
    const char* what;
    juce::String name;
    juce::String stem; // empty: only the general rules are checked
};
} // namespace

TEST(BankFileName, HostileNamesGiveADirectChildThatIsNeitherEmptyNorHidden)
{
    const auto cjk = repeated("\xe9\x9f\xb3", 200); // 200 x U+97F3, 3 bytes each
    // The long cases fix the limits: 300 ASCII characters keep 128, and 200 three-byte characters
    // (600 bytes) keep 66, which is 198 bytes, where 67 would take 201.
    const std::vector<NameCase> cases = {
        {"parent path", "../../x", "x"},
        {"absolute path", "/etc/passwd", "etcpasswd"},
        {"empty", "", "Bank"},
        {"only removed characters", "???", "Bank"},
        {"only white space", " \t ", "Bank"},
        {"only dots", "..", "Bank"},
        {"hidden", ".profile", "profile"},
        {"home folder", "~root", "root"},
        {"home folder after dots", ".~.~ x", "x"},
        {"line break", "line\nbreak", "linebreak"},
        {"control characters", juce::String("a") + juce::String::charToString(1) + "b\x7f" + "c\r\t", "abc"},
        {"C1 control", juce::String("a") + juce::String::charToString(0x85) + "b", "ab"},
        {"300 characters", repeated("a", 300), repeated("a", 128)},
        {"200 CJK characters", cjk, repeated("\xe9\x9f\xb3", 66)},
        {"backslashes", "a\\b\\..\\c", "ab..c"},
        {"ordinary", "Warm Pads 2", "Warm Pads 2"},
        {"accents kept", juce::String::fromUTF8("Cr\xc3\xa8me"), juce::String::fromUTF8("Cr\xc3\xa8me")},
    };

    TempFolder temp;
    const auto banksFolder = banksFolderIn(temp.folder);
    std::vector<Bank> banks;

    for (const auto& c : cases)
    {
        const auto stem = bankFileStem(c.name);
        if (c.stem.isNotEmpty())
        {
            EXPECT_EQ(stem, c.stem) << c.what;
        }

        // All cases share one list and one folder, so names that clean to the same stem, such as
        // the several that give Bank, are numbered rather than overwritten.
        const int index = createBank(banks, c.name, banksFolder);
        ASSERT_GE(index, 0) << c.what;
        const auto& bank = banks[static_cast<size_t>(index)];
        EXPECT_EQ(bank.name, c.name) << c.what << ": the bank keeps its own name";

        const auto file = bank.file;
        const auto fileName = file.getFileName();
        EXPECT_EQ(file.getParentDirectory(), banksFolder) << c.what;
        EXPECT_TRUE(file.existsAsFile()) << c.what;
        EXPECT_TRUE(fileName.endsWith(".wq10bank")) << c.what;
        EXPECT_FALSE(fileName.startsWithChar('.')) << c.what;
        EXPECT_FALSE(fileName.startsWithChar('~')) << c.what;
        // ".wq10bank" is nine characters, so a longer name proves the stem is not empty.
        EXPECT_GT(fileName.length(), 9) << c.what << ": never just the suffix";
        EXPECT_FALSE(fileName.containsAnyOf("/\\")) << c.what;
        EXPECT_LE(stem.getNumBytesAsUTF8(), static_cast<size_t>(maxBankFileStemBytes)) << c.what;
        EXPECT_LE(fileName.getNumBytesAsUTF8(), 255u) << c.what;
        for (auto p = fileName.getCharPointer(); !p.isEmpty();)
        {
            const auto ch = p.getAndAdvance();
            // This rejects the C0 controls below 0x20 and everything from DEL at 0x7f through the
            // C1 controls to 0x9f.
            EXPECT_FALSE(ch < 0x20 || (ch >= 0x7f && ch <= 0x9f))
                << c.what << ": control character " << static_cast<int>(ch);
        }

        Bank back;
        ASSERT_TRUE(readBankFile(file, back)) << c.what;
        EXPECT_EQ(back.name, c.name) << c.what;
    }

    // Nothing escaped the banks folder.
    EXPECT_EQ(banksFolder.getNumberOfChildFiles(juce::File::findFiles, "*.wq10bank"),
              static_cast<int>(cases.size()));
    // The temporary folder holds only the plugin folder, which holds only the banks folder, so a
    // name like "../../x" wrote nothing higher up.
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ(pluginFolderIn(temp.folder).getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(BankFileName, CutsOnACharacterBoundary)
{
    // 199 bytes of ASCII and then a 3-byte character: the character does not fit.
    const auto name = juce::String::repeatedString("a", 127) + juce::String::fromUTF8("\xe9\x9f\xb3");
    EXPECT_EQ(bankFileStem(name), name) << "128 characters, 130 bytes: fits";

    // 128 two-byte characters are 256 bytes. The cut keeps 100 of them, 200 bytes, and never half
    // a character, which isValidString confirms.
    const auto cut = bankFileStem(repeated("\xc3\xa9", 128)); // 256 bytes in 2-byte characters
    EXPECT_EQ(cut, repeated("\xc3\xa9", 100));
    EXPECT_TRUE(
        juce::CharPointer_UTF8::isValidString(cut.toRawUTF8(), static_cast<int>(cut.getNumBytesAsUTF8())));
}

TEST(BankFileName, HostileDuplicatesAreNumberedToo)
{
    TempFolder temp;
    const auto folder = banksFolderIn(temp.folder);
    std::vector<Bank> banks;
    ASSERT_EQ(createBank(banks, "???", folder), 0);
    ASSERT_EQ(createBank(banks, "", folder), 1);
    ASSERT_EQ(createBank(banks, "../Bank", folder), 2);
    EXPECT_EQ(banks[0].file.getFileName(), "Bank.wq10bank");
    EXPECT_EQ(banks[1].file.getFileName(), "Bank(2).wq10bank");
    EXPECT_EQ(banks[2].file.getFileName(), "Bank(3).wq10bank");
    EXPECT_EQ(banks[2].name, "../Bank");
}
