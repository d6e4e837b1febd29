/*
 * Tests the bank list that rescanBanks builds from a documents folder: FAVOURITES first, then four
 * built-in read-only banks, then user banks read from the banks folder. Favourites are held as
 * bank-name and preset-name pairs and are read from and written to a favourites file.
 * toggleFavourite, isFavourite and favouriteRowSources work on the list and the pairs together,
 * and the FAVOURITES bank gets one row for each bank preset that matches a pair. Other tests check
 * that damaged, huge or special files are skipped and left on disk rather than deleted or
 * overwritten.
 */
#include "plugin/BankList.h"
#include "plugin/EmbeddedBanks.h"

#include "tests/plugin-banks/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The presets carry only a name, with no category or patch.
std::string bankText(const char* bankName, std::initializer_list<const char*> presetNames)
{
    std::string s = std::string("{\"bank\":\"") + bankName + "\",\"presets\":[";
    bool first = true;
    for (const auto* name : presetNames)
    {
        s += first ? "" : ",";
        s += std::string("{\"name\":\"") + name + "\"}";
        first = false;
    }
    return s + "]}";
}

std::vector<std::string> namesOf(const std::vector<Bank>& banks)
{
    std::vector<std::string> names;
    for (const auto& b : banks)
        names.push_back(b.name.toStdString());
    return names;
}

std::vector<std::string> presetNamesOf(const Bank& bank)
{
    std::vector<std::string> names;
    for (const auto& p : bank.presets)
        names.push_back(p.name.toStdString());
    return names;
}

/** A documents folder of its own, with the list and favourites the processor would hold. */
struct BankListTest : ::testing::Test
{
    TempFolder temp;
    juce::File docs = temp.folder;
    juce::File banksFolder = banksFolderIn(docs);
    juce::File favouritesFile = favouritesFileIn(docs);
    std::vector<Bank> banks;
    Favourites favourites;

    void writeBank(const char* fileName, const std::string& text)
    {
        writeBytes(banksFolder.getChildFile(fileName), text);
    }
    void rescan() { rescanBanks(banks, favourites, docs); }

    // Returns the first bank with that name, or -1 when there is none.
    int bankIndex(const juce::String& name) const
    {
        for (size_t i = 0; i < banks.size(); ++i)
            if (banks[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // Fails the test unless the file reads back as good, so tests can compare the pairs in memory
    // with those on disk.
    Favourites favouritesOnDisk() const
    {
        Favourites onDisk;
        EXPECT_EQ(readFavouritesFile(favouritesFile, &onDisk), FavouritesFileState::good);
        return onDisk;
    }
};

// With an empty banks folder, rescan gives exactly this order.
const std::vector<std::string> builtIn = {"FAVOURITES", "Factory WQ-5", "Factory WQ-3", "WQ-10 Extra A",
                                          "WQ-10 Extra B"};
} // namespace

TEST_F(BankListTest, PlacesAreUnderTheDocumentsFolder)
{
    EXPECT_EQ(pluginFolderIn(docs), docs.getChildFile("VORLEK WQ-10"));
    EXPECT_EQ(banksFolder, docs.getChildFile("VORLEK WQ-10").getChildFile("Banks"));
    EXPECT_EQ(favouritesFile, docs.getChildFile("VORLEK WQ-10").getChildFile("favourites.json"));
    // The banks folder sits two levels below the framework's documents directory: the plugin
    // folder, then Banks.
    EXPECT_EQ(banksFolderIn(userDocumentsFolder()).getParentDirectory().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
}

TEST_F(BankListTest, AFreshDocumentsFolderGivesTheFiveBanksBothFoldersAndAnEmptyList)
{
    // Filling the list and favourites with junk first shows that rescan replaces both instead of
    // appending.
    banks.resize(9);
    favourites.emplace_back("stale", "entry");
    rescan();

    EXPECT_EQ(namesOf(banks), builtIn);
    EXPECT_TRUE(banks[0].isFavourites);
    EXPECT_TRUE(banks[0].isReadOnly);
    EXPECT_TRUE(banks[0].presets.empty());
    for (size_t i = 1; i < banks.size(); ++i)
    {
        EXPECT_TRUE(banks[i].isReadOnly);
        EXPECT_FALSE(banks[i].isFavourites);
        EXPECT_EQ(banks[i].file, juce::File());
        EXPECT_FALSE(banks[i].presets.empty());
    }
    EXPECT_TRUE(favourites.empty());
    EXPECT_TRUE(pluginFolderIn(docs).isDirectory());
    EXPECT_TRUE(banksFolder.isDirectory());
    // A missing favourites file is created holding an empty array.
    EXPECT_EQ(fileBytes(favouritesFile), "[]");
}

TEST_F(BankListTest, UserBanksFollowSortedByPathWithHiddenFilesAndWithoutFolders)
{
    // After the built-ins, banks follow the byte order of their paths: ".hidden" (0x2e), "B", "a",
    // "b", "upper". Left out are the .json and .bak files, the subfolder, the folder named like a
    // bank and the bank with no presets.
    writeBank("b.wq10bank", bankText("Lower b", {"P"}));
    writeBank("B.wq10bank", bankText("Upper B", {"P"}));
    writeBank("a.wq10bank", bankText("Lower a", {"P"}));
    writeBank(".hidden.wq10bank", bankText("Hidden", {"P"}));
    writeBank("other.json", bankText("Not a bank file", {"P"}));
    writeBank("upper.WQ10BANK", bankText("Suffix in capitals", {"P"})); // the framework's match ignores case
    writeBank("old.wq10bank.bak", bankText("Backup", {"P"}));
    writeBank("sub/inner.wq10bank", bankText("In a subfolder", {"P"}));
    banksFolder.getChildFile("folder.wq10bank").createDirectory();
    writeBank("empty.wq10bank", bankText("No presets", {}));
    rescan();

    auto expected = builtIn;
    for (const auto* name : {"Hidden", "Upper B", "Lower a", "Lower b", "Suffix in capitals"})
        expected.push_back(name);
    EXPECT_EQ(namesOf(banks), expected);

    const auto& upper = banks[static_cast<size_t>(bankIndex("Upper B"))];
    EXPECT_EQ(upper.file, banksFolder.getChildFile("B.wq10bank"));
    EXPECT_FALSE(upper.isReadOnly);
    EXPECT_FALSE(upper.isFavourites);
    EXPECT_TRUE(banksFolder.getChildFile("empty.wq10bank").existsAsFile()) << "skipped, not removed";
}

TEST_F(BankListTest, AFavouriteAddsARowFromEverySameNamedBank)
{
    writeBank("one.wq10bank", bankText("Same", {"Lead", "Pad"}));
    writeBank("two.wq10bank", bankText("Same", {"Pad", "Bass"}));
    writeBank("three.wq10bank", bankText("Other", {"Pad"}));
    rescan();
    // Sorted by path, the files come as one, three, two, taking indices 5, 6 and 7 after the five
    // built-ins.
    ASSERT_EQ(banks.size(), builtIn.size() + 3);
    EXPECT_EQ(banks[5].file.getFileName(), "one.wq10bank");
    EXPECT_EQ(banks[6].file.getFileName(), "three.wq10bank");
    EXPECT_EQ(banks[7].file.getFileName(), "two.wq10bank");

    // Matching goes by bank name and preset name, not by file, so the one pair gives FAVOURITES a
    // Pad row from each bank named Same.
    toggleFavourite(banks, favourites, 5, 1, docs); // Same / Pad
    EXPECT_EQ(favourites, (Favourites{{"Same", "Pad"}}));
    EXPECT_EQ(presetNamesOf(banks[0]), (std::vector<std::string>{"Pad", "Pad"}));
    EXPECT_TRUE(isFavourite(banks, favourites, 7, 0)) << "the same pair in the other file";
    EXPECT_FALSE(isFavourite(banks, favourites, 6, 0)) << "another bank name";
    EXPECT_EQ(favouritesOnDisk(), favourites);

    // A new rescan reads the file back and gives the same rows.
    rescan();
    EXPECT_EQ(favourites, (Favourites{{"Same", "Pad"}}));
    EXPECT_EQ(banks[0].presets.size(), 2u);
}

TEST_F(BankListTest, ADanglingFavouriteStaysButAddsNoRow)
{
    writeBytes(favouritesFile,
               R"([{"bank":"Gone","preset":"Nothing"},{"bank":"WQ-10 Extra A","preset":"Missing"},)"
               R"({"preset":"no bank key"},7,{"bank":"WQ-10 Extra A","preset":"Tape Rubber Bass"}])");
    rescan();

    // Malformed entries are kept, with empty strings for what is missing. Only the last entry
    // names a preset that exists, so FAVOURITES gets a single row.
    const Favourites expected = {{"Gone", "Nothing"},
                                 {"WQ-10 Extra A", "Missing"},
                                 {"", "no bank key"},
                                 {"", ""},
                                 {"WQ-10 Extra A", "Tape Rubber Bass"}};
    EXPECT_EQ(favourites, expected);
    EXPECT_EQ(presetNamesOf(banks[0]), std::vector<std::string>{"Tape Rubber Bass"});
    EXPECT_EQ(favouritesOnDisk(), expected);

    // The file is rewritten in the writer's form with CRLF.
    const auto raw = fileBytes(favouritesFile);
    // Each rewritten object lists bank before preset.
    EXPECT_TRUE(hasOnlyCrlfLineEnds(raw));
    const auto parsed = juce::JSON::parse(juce::String(raw));
    ASSERT_TRUE(parsed.isArray());
    EXPECT_EQ(parsed[0].getDynamicObject()->getProperties().getName(0).toString(), "bank");
    EXPECT_EQ(parsed[0].getDynamicObject()->getProperties().getName(1).toString(), "preset");
}

TEST_F(BankListTest, TogglingAFavouritesRowRemovesThatRowsFavourite)
{
    writeBank("one.wq10bank", bankText("Same", {"P"}));
    writeBank("two.wq10bank", bankText("Same", {"P"}));
    // Row 0 comes from entry 1 and rows 1, 2 from entry 2; entry 0 matches nothing.
    writeBytes(favouritesFile,
               R"([{"bank":"Gone","preset":"X"},{"bank":"WQ-10 Extra A","preset":"Sub Saw Bass"},)"
               R"({"bank":"Same","preset":"P"}])");
    rescan();
    ASSERT_EQ(presetNamesOf(banks[0]), (std::vector<std::string>{"Sub Saw Bass", "P", "P"}));
    // For each FAVOURITES row this gives the index of the favourites entry the row came from. The
    // Gone entry has no row.
    EXPECT_EQ(favouriteRowSources(banks, favourites), (std::vector<int>{1, 2, 2}));

    // Toggling row 0 removes entry 1. The Gone entry, which has no row, stays.
    toggleFavourite(banks, favourites, 0, 0, docs);
    EXPECT_EQ(favourites, (Favourites{{"Gone", "X"}, {"Same", "P"}}));
    EXPECT_EQ(presetNamesOf(banks[0]), (std::vector<std::string>{"P", "P"}));

    toggleFavourite(banks, favourites, 0, 1, docs); // the second copy: the same favourite
    EXPECT_EQ(favourites, (Favourites{{"Gone", "X"}}));
    EXPECT_TRUE(banks[0].presets.empty());
    EXPECT_EQ(favouritesOnDisk(), favourites);

    // Out of range, and FAVOURITES now empty: nothing changes.
    toggleFavourite(banks, favourites, 0, 0, docs);
    toggleFavourite(banks, favourites, -1, 0, docs);
    toggleFavourite(banks, favourites, 1, -1, docs);
    toggleFavourite(banks, favourites, 1, 100000, docs);
    toggleFavourite(banks, favourites, static_cast<int>(banks.size()), 0, docs);
    EXPECT_EQ(favourites, (Favourites{{"Gone", "X"}}));
}

TEST_F(BankListTest, AStaleFavouritesRowStillRemovesItsOwnPreset)
{
    rescan();
    const int extraA = bankIndex("WQ-10 Extra A");
    ASSERT_GT(extraA, 0);
    toggleFavourite(banks, favourites, extraA, 0, docs);
    toggleFavourite(banks, favourites, extraA, 1, docs);
    ASSERT_EQ(banks[0].presets.size(), 2u);
    const auto second = banks[static_cast<size_t>(extraA)].presets[1].name;

    // The editor renamed the first preset in place; FAVOURITES was not rebuilt yet.
    banks[static_cast<size_t>(extraA)].presets[0].name = "Renamed";
    // Row 1 still maps to the second preset's pair, although the first preset's name no longer
    // matches its stored pair. Toggling it therefore leaves only the first preset's favourite.
    toggleFavourite(banks, favourites, 0, 1, docs);
    ASSERT_EQ(favourites.size(), 1u);
    EXPECT_NE(favourites[0].second, second);
}

TEST_F(BankListTest, StarringTheSecondOfTwoSameNamedPresetsMarksBoth)
{
    writeBank("twins.wq10bank", bankText("Twins", {"Twin", "Other", "Twin"}));
    rescan();
    const int twins = bankIndex("Twins");
    ASSERT_GT(twins, 0);
    // Marking the third preset's category lets the check below tell which twin FAVOURITES shows.
    banks[static_cast<size_t>(twins)].presets[2].category = "Second";

    // Starring index 2 stores the pair (Twins, Twin), which also matches index 0. FAVOURITES gets
    // one row, and starring index 0 removes that same pair.
    toggleFavourite(banks, favourites, twins, 2, docs);
    EXPECT_TRUE(isFavourite(banks, favourites, twins, 0));
    EXPECT_FALSE(isFavourite(banks, favourites, twins, 1));
    EXPECT_TRUE(isFavourite(banks, favourites, twins, 2));
    ASSERT_EQ(banks[0].presets.size(), 1u);
    EXPECT_NE(banks[0].presets[0].category, "Second") << "FAVOURITES shows the first";

    toggleFavourite(banks, favourites, twins, 0, docs);
    EXPECT_TRUE(favourites.empty());
    EXPECT_FALSE(isFavourite(banks, favourites, twins, 2));
}

TEST_F(BankListTest, IsFavouriteForEveryFavouritesRowAndNothingOutOfRange)
{
    rescan();
    // Starring preset 0 of bank 1 and preset 1 of bank 3 gives FAVOURITES rows 0 and 1, and no row
    // 2.
    toggleFavourite(banks, favourites, 1, 0, docs);
    toggleFavourite(banks, favourites, 3, 1, docs);
    ASSERT_EQ(banks[0].presets.size(), 2u);
    EXPECT_TRUE(isFavourite(banks, favourites, 0, 0));
    EXPECT_TRUE(isFavourite(banks, favourites, 0, 1));
    EXPECT_FALSE(isFavourite(banks, favourites, 0, 2));
    EXPECT_TRUE(isFavourite(banks, favourites, 1, 0));
    EXPECT_FALSE(isFavourite(banks, favourites, 1, 1));
    // A preset index of -1 is never a favourite, whatever the bank index from -1 to one past the
    // end.
    for (int b = -1; b <= static_cast<int>(banks.size()); ++b)
        EXPECT_FALSE(isFavourite(banks, favourites, b, -1)) << b;
    EXPECT_FALSE(isFavourite(banks, favourites, static_cast<int>(banks.size()), 0));

    // Toggling again removes it.
    toggleFavourite(banks, favourites, 1, 0, docs);
    EXPECT_FALSE(isFavourite(banks, favourites, 1, 0));
    EXPECT_EQ(favouritesOnDisk(), favourites);
}

TEST_F(BankListTest, RebuildNeedsTheFavouritesBankFirst)
{
    // Neither an empty list nor two default banks, neither of them the favourites bank, can be
    // rebuilt, and nothing is written.
    EXPECT_FALSE(rebuildFavouritesBank(banks, favourites, docs));
    banks.resize(2);
    EXPECT_FALSE(rebuildFavouritesBank(banks, favourites, docs));
    EXPECT_FALSE(favouritesFile.exists()) << "nothing written";
}

//==============================================================================
TEST_F(BankListTest, DamagedBankFilesAreSkippedAndLeftOnDisk)
{
    // Only good and bom load. The empty, blank and cut files, the top-level array, the 300000-deep
    // nesting, the invalid UTF-8 and the trailing NUL are skipped, while a leading byte order mark
    // is accepted.
    writeBank("good.wq10bank", bankText("Good", {"P"}));
    writeBank("empty.wq10bank", "");
    writeBank("spaces.wq10bank", "  \r\n ");
    writeBank("truncated.wq10bank", bankText("Cut", {"P", "Q"}).substr(0, 30));
    writeBank("array.wq10bank", "[{\"bank\":\"x\"}]");
    writeBank("deep.wq10bank", "{\"bank\":\"Deep\",\"presets\":[{\"name\":\"P\"}],\"x\":" +
                                   std::string(300000, '[') + std::string(300000, ']') + "}");
    writeBank("badutf8.wq10bank", "{\"bank\":\"Bad \xff\xfe\",\"presets\":[{}]}");
    writeBank("nul.wq10bank", bankText("Nul", {"P"}) + std::string(1, '\0'));
    writeBank("bom.wq10bank", "\xef\xbb\xbf" + bankText("With BOM", {"P"}));

    // Larger than any bank: sparse, so the test writes nothing of that size.
    const auto huge = banksFolder.getChildFile("huge.wq10bank");
    writeBytes(huge, bankText("Huge", {"P"}));
    // Only the size, one byte over maxBankFileBytes, rejects this file; its start is still valid
    // bank text.
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), maxBankFileBytes + 1), 0);

    // A FIFO would block a plain read for ever.
    const auto fifo = banksFolder.getChildFile("fifo.wq10bank");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto dangling = banksFolder.getChildFile("dangling.wq10bank");
    // The link to nothing and the link to the zero device are both skipped; a read of /dev/zero
    // would never reach an end.
    ASSERT_TRUE(banksFolder.getChildFile("nowhere").createSymbolicLink(dangling, true));
    const auto device = banksFolder.getChildFile("device.wq10bank");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));

    const auto before = banksFolder.findChildFiles(juce::File::findFiles, false, "*");
    rescan();

    auto expected = builtIn;
    expected.push_back("With BOM");
    expected.push_back("Good");
    // "bom" sorts before "good" by path.
    EXPECT_EQ(namesOf(banks), expected);

    for (const auto& f : before)
        EXPECT_TRUE(f.exists() || f == dangling) << f.getFullPathName();
    EXPECT_TRUE(dangling.isSymbolicLink());
    EXPECT_EQ(huge.getSize(), maxBankFileBytes + 1);
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(fifo.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(fileBytes(banksFolder.getChildFile("truncated.wq10bank")),
              bankText("Cut", {"P", "Q"}).substr(0, 30));
}

TEST_F(BankListTest, ADamagedFavouritesFileIsKeptByTheRescan)
{
    rescan();
    const std::vector<std::string> damaged = {
        R"([{"bank":"Factory WQ-5","preset":)",
        R"({"bank":"Factory WQ-5","preset":"B11 Init Saw"})",
        "[" + std::string(100000, '[') + std::string(100000, ']') + "]",
        "\xff\xfe[]",
    };
    // A stale entry is added before each rescan to show the rescan clears it, while the damaged
    // file's bytes must stay exactly as written.
    for (const auto& text : damaged)
    {
        writeBytes(favouritesFile, text);
        favourites.emplace_back("stale", "entry");
        rescan();
        EXPECT_TRUE(favourites.empty()) << text.substr(0, 40);
        EXPECT_TRUE(banks[0].presets.empty());
        EXPECT_EQ(fileBytes(favouritesFile), text) << "kept as it was";
    }
}

TEST_F(BankListTest, AStarOnADamagedFavouritesFileSetsItAside)
{
    const std::string text = R"([{"bank":"Factory WQ-5","preset":"B11 Init Saw"},)";
    writeBytes(favouritesFile, text);
    rescan();
    ASSERT_TRUE(favourites.empty());

    // The first star after a damaged file was kept moves its text to favourites.damaged.json and
    // writes a new file holding the one favourite.
    toggleFavourite(banks, favourites, 1, 1, docs);
    EXPECT_EQ(fileBytes(pluginFolderIn(docs).getChildFile("favourites.damaged.json")), text);
    EXPECT_EQ(favouritesOnDisk(), favourites);
    EXPECT_EQ(favourites.size(), 1u);
}

TEST_F(BankListTest, AnEmptyFavouritesFileIsRewritten)
{
    writeBytes(favouritesFile, "");
    rescan();
    // Empty or white-space-only files count as an empty list and are rewritten as "[]".
    EXPECT_EQ(fileBytes(favouritesFile), "[]");
    writeBytes(favouritesFile, " \r\n");
    rescan();
    EXPECT_EQ(fileBytes(favouritesFile), "[]");
}

TEST_F(BankListTest, FavouritesThatAreNotARegularFileAreNeitherReadNorReplaced)
{
    pluginFolderIn(docs).createDirectory();
    // A FIFO at the favourites path must not block the rescan. Starring still changes the pairs in
    // memory, and the FIFO is left in place.
    ASSERT_EQ(::mkfifo(favouritesFile.getFullPathName().toRawUTF8(), 0644), 0);
    rescan();
    EXPECT_EQ(namesOf(banks), builtIn);
    toggleFavourite(banks, favourites, 1, 0, docs);
    EXPECT_EQ(favourites.size(), 1u);
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(favouritesFile.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Huge: not read, and kept.
    favouritesFile.deleteFile();
    writeBytes(favouritesFile, "[]");
    // At one byte over maxFavouritesFileBytes the file is neither read nor rewritten, so its size
    // stays.
    ASSERT_EQ(::truncate(favouritesFile.getFullPathName().toRawUTF8(), maxFavouritesFileBytes + 1), 0);
    rescan();
    EXPECT_EQ(favouritesFile.getSize(), maxFavouritesFileBytes + 1);
}

TEST_F(BankListTest, AnUnusableBanksFolderLeavesTheBuiltInBanks)
{
    // With a plain file in place of the banks folder, only the built-ins load, that file is
    // untouched, and the favourites file is still written.
    writeBytes(banksFolder, "a file where the folder should be");
    rescan();
    EXPECT_EQ(namesOf(banks), builtIn);
    EXPECT_EQ(fileBytes(banksFolder), "a file where the folder should be");
    EXPECT_EQ(fileBytes(favouritesFile), "[]");
}
