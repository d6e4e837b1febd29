// Import, export, rename, delete and duplicate of banks, on a list and a banks folder of
// their own: what reaches the disk, what the list holds afterwards, and that a refused or
// failed operation leaves both as they were.
#include "plugin/BankFiles.h"
#include "plugin/BankList.h"

#include "tests/plugin-banks/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds bank JSON in the file format's shape: a format tag, version 1, the bank name, and presets
// named P0, P1 and so on, each with the same patch string. With presets at 0 it gives an empty
// array, which import refuses as noPresets.
std::string bankText(const std::string& name, int presets)
{
    std::string s = "{\"format\":\"VORLEK WQ-10 bank\",\"version\":1,\"bank\":\"";
    s += name;
    s += "\",\"presets\":[";
    for (int i = 0; i < presets; ++i)
    {
        if (i > 0) s += ",";
        s += "{\"name\":\"P";
        s += std::to_string(i);
        s += "\",\"patch\":\"00112233\"}";
    }
    s += "]}";
    return s;
}

/** Every entry of the folder by name, hidden ones included, sorted. */
std::vector<std::string> entriesOf(const juce::File& folder)
{
    std::vector<std::string> names;
    // The search is not recursive, so files inside subfolders are not listed. Sorting keeps the
    // comparisons independent of the order the file system returns.
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.push_back(f.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// The bank has no file. Each preset has category Bass and a 24-byte patch that setSize with true
// zero-fills.
Bank userBank(const juce::String& name, int presets)
{
    Bank bank;
    bank.name = name;
    for (int i = 0; i < presets; ++i)
    {
        Preset p;
        p.name = "P" + juce::String(i);
        p.category = "Bass";
        p.patch.setSize(24, true);
        bank.presets.push_back(p);
    }
    return bank;
}

// Each test starts with two read-only banks: FAVOURITES at index 0 and a three-preset Factory at
// index 1. Banks a test adds therefore begin at index 2, and index 2 is past the end until one is
// added.
struct BankFiles : ::testing::Test
{
    TempFolder temp;
    // banksFolder and outside are siblings under the temporary folder, so listing that folder
    // shows whether anything landed beside them.
    juce::File banksFolder = temp.folder.getChildFile("Banks");
    juce::File outside = temp.folder.getChildFile("outside");
    std::vector<Bank> banks;

    void SetUp() override
    {
        banksFolder.createDirectory();
        outside.createDirectory();
        Bank favourites;
        favourites.name = "FAVOURITES";
        favourites.isReadOnly = favourites.isFavourites = true;
        banks.push_back(favourites);
        Bank factory = userBank("Factory", 3);
        factory.isReadOnly = true;
        banks.push_back(factory);
    }

    /** A user bank saved into the banks folder, as createBank and saveBank leave it. */
    int addSavedBank(const juce::String& name, int presets)
    {
        banks.push_back(userBank(name, presets));
        // The new bank is the last element. EXPECT rather than ASSERT lets a failed save be
        // reported while the index is still returned.
        const int index = static_cast<int>(banks.size()) - 1;
        EXPECT_TRUE(saveBank(banks, index, banksFolder));
        return index;
    }
};

//==============================================================================
TEST_F(BankFiles, ImportCopiesTheFileByteForByteUnderItsOwnNameAndNumbersRepeats)
{
    const auto source = outside.getChildFile("Live Set.wq10bank");
    const std::string bytes = bankText("Live", 2) + "\n  "; // odd trailing bytes survive the copy
    writeBytes(source, bytes);

    // Importing the same source twice gives two files and two list entries. The second file is
    // numbered because the first name is taken.
    const auto first = importBank(banks, source, banksFolder);
    const auto second = importBank(banks, source, banksFolder);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());

    // The character '(' sorts before '.', so "Live Set(2).wq10bank" comes first. Only the first
    // copy's bytes are compared with the source.
    EXPECT_EQ(entriesOf(banksFolder), (std::vector<std::string>{"Live Set(2).wq10bank", "Live Set.wq10bank"}));
    EXPECT_EQ(fileBytes(banksFolder.getChildFile("Live Set.wq10bank")), bytes);
    ASSERT_EQ(banks.size(), 4u);
    for (int i : {2, 3})
    {
        const auto& bank = banks[static_cast<size_t>(i)];
        // Both entries take their name from the bank key inside the file, not from the file name,
        // and arrive as writable user banks.
        EXPECT_EQ(bank.name, "Live");
        EXPECT_FALSE(bank.isReadOnly);
        EXPECT_FALSE(bank.isFavourites);
        EXPECT_EQ(bank.presets.size(), 2u);
    }
    EXPECT_EQ(banks[2].file, first.file);
    EXPECT_EQ(banks[3].file, second.file);
    // Two fixture banks plus the first import put the second import at index 3, and bankIndex
    // reports that position.
    EXPECT_EQ(second.bankIndex, 3);
}

TEST_F(BankFiles, ImportGivesHostileSourceNamesAVisibleFileInTheBanksFolder)
{
    struct Case
    {
        const char* sourceName;
        const char* expectedFile;
    };
    // Each expected name is the source name with leading dots, leading tildes and control
    // characters dropped, or Bank when nothing is left.
    const Case cases[] = {
        {".wq10bank", "wq10bank.wq10bank"},      // a dot file: all of it is the name
        {"..wq10bank", "Bank.wq10bank"},         // would be hidden
        {"...hidden.wq10bank", "hidden.wq10bank"},
        {"~home.wq10bank", "home.wq10bank"},     // a tilde reads as a home folder
        {"tab\there.wq10bank", "tabhere.wq10bank"}, // control characters go
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sourceName);
        // Deleting the banks folder on each pass leaves room for exactly one entry, which means
        // importBank must create the folder again.
        banksFolder.deleteRecursively();
        const auto source = outside.getChildFile(c.sourceName);
        writeBytes(source, bankText("B", 1));
        const auto result = importBank(banks, source, banksFolder);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(entriesOf(banksFolder), std::vector<std::string>{c.expectedFile});
        EXPECT_EQ(result.file.getParentDirectory(), banksFolder);
        source.deleteFile();
    }
}

TEST_F(BankFiles, ImportWithoutBankKeyNamesTheBankBank)
{
    const auto source = outside.getChildFile("anon.wq10bank");
    // Besides the bank key, the file lacks category and patch, so a preset holding only a name is
    // enough to import.
    writeBytes(source, "{\"presets\":[{\"name\":\"X\"}]}");
    ASSERT_TRUE(importBank(banks, source, banksFolder).ok());
    EXPECT_EQ(banks.back().name, "Bank");
    EXPECT_EQ(banks.back().presets[0].name, "X");
}

TEST_F(BankFiles, ImportRefusesHostileFilesAndLeavesListAndFolderAlone)
{
    std::string deep;
    // The opening brackets are never closed, yet the expected status is tooDeep rather than
    // notABank, so the depth limit is reported ahead of the broken text.
    for (int i = 0; i < maxJsonNesting + 8; ++i) deep += "[";
    deep = "{\"bank\":\"deep\",\"presets\":[{\"name\":\"x\",\"more\":" + deep;

    std::string huge = bankText("huge", 1);
    // The padding alone is maxBankFileBytes long and sits before the final brace, so the file
    // exceeds the limit by the rest of the bank text.
    huge.insert(huge.size() - 1, ",\"pad\":\"" + std::string(static_cast<size_t>(maxBankFileBytes), 'x') + "\"");

    struct Case
    {
        const char* name;
        std::string bytes;
        BankFileStatus expected;
    };
    // The statuses split as follows. A top-level array or number, cut text and blank text are
    // notABank. A missing, empty or non-array presets value is noPresets. A byte that is not valid
    // UTF-8 makes the file unreadable.
    const std::vector<Case> cases = {
        {"huge.wq10bank", huge, BankFileStatus::tooLarge},
        {"deep.wq10bank", deep, BankFileStatus::tooDeep},
        {"array.wq10bank", std::string("[").append(bankText("a", 1)).append("]"), BankFileStatus::notABank},
        {"number.wq10bank", "42", BankFileStatus::notABank},
        {"garbage.wq10bank", "{\"bank\":", BankFileStatus::notABank},
        {"blank.wq10bank", " \r\n", BankFileStatus::notABank},
        {"nopresets.wq10bank", "{\"bank\":\"none\"}", BankFileStatus::noPresets},
        {"emptypresets.wq10bank", bankText("none", 0), BankFileStatus::noPresets},
        {"presetsobject.wq10bank", "{\"bank\":\"x\",\"presets\":{\"name\":\"a\"}}", BankFileStatus::noPresets},
        {"latin1.wq10bank", "{\"bank\":\"caf\xe9\",\"presets\":[{}]}", BankFileStatus::unreadable},
    };

    // before is taken once, so after every case the list must still hold only the fixture's two
    // banks and the banks folder must hold no copy.
    const auto before = banks.size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto source = outside.getChildFile(c.name);
        writeBytes(source, c.bytes);
        const auto result = importBank(banks, source, banksFolder);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(banks.size(), before);
        EXPECT_TRUE(entriesOf(banksFolder).empty());
    }
}

TEST_F(BankFiles, ImportRefusesFifosFoldersAndMissingFilesWithoutBlocking)
{
    const auto fifo = outside.getChildFile("pipe.wq10bank");
    // Opening a named pipe for reading waits for a writer, so notAFile has to come from the file's
    // type, not from a read.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = outside.getChildFile("folder.wq10bank");
    folder.createDirectory();

    EXPECT_EQ(importBank(banks, fifo, banksFolder).status, BankFileStatus::notAFile);
    EXPECT_EQ(importBank(banks, folder, banksFolder).status, BankFileStatus::notAFile);
    EXPECT_EQ(importBank(banks, outside.getChildFile("gone.wq10bank"), banksFolder).status,
              BankFileStatus::missing);
    // A default juce::File has no path and is reported as missing, like a path with nothing there.
    EXPECT_EQ(importBank(banks, juce::File(), banksFolder).status, BankFileStatus::missing);
    EXPECT_EQ(banks.size(), 2u);
    EXPECT_TRUE(entriesOf(banksFolder).empty());
}

TEST_F(BankFiles, ImportWhoseCopyFailsAddsNoBank)
{
    const auto source = outside.getChildFile("good.wq10bank");
    writeBytes(source, bankText("good", 1));

    // A plain file where the banks folder should be: nothing can be copied into it.
    banksFolder.deleteRecursively();
    writeBytes(banksFolder, "not a folder");

    const auto result = importBank(banks, source, banksFolder);
    // The source is a valid bank, so only the copy can fail. The listing shows no stray file
    // beside the plain file named Banks.
    EXPECT_EQ(result.status, BankFileStatus::copyFailed);
    EXPECT_EQ(banks.size(), 2u);
    EXPECT_EQ(entriesOf(temp.folder), (std::vector<std::string>{"Banks", "outside"}));
}

//==============================================================================
TEST_F(BankFiles, ExportTargetAlwaysCarriesTheBankExtension)
{
    // Any other extension is replaced rather than appended to. A name already ending in .wq10bank
    // comes back unchanged, and a null file stays null.
    EXPECT_EQ(exportTargetFor(outside.getChildFile("set")), outside.getChildFile("set.wq10bank"));
    EXPECT_EQ(exportTargetFor(outside.getChildFile("set.json")), outside.getChildFile("set.wq10bank"));
    EXPECT_EQ(exportTargetFor(outside.getChildFile("set.wq10bank")), outside.getChildFile("set.wq10bank"));
    EXPECT_EQ(exportTargetFor(juce::File()), juce::File());
}

TEST_F(BankFiles, ExportWritesAnyBankWholeAndImportGivesAnOrdinaryUserBank)
{
    const auto target = outside.getChildFile("factory.wq10bank");
    ASSERT_TRUE(exportBank(banks[1], target).ok());
    EXPECT_TRUE(hasOnlyCrlfLineEnds(fileBytes(target)));
    EXPECT_EQ(banks[1].file, juce::File()); // the bank itself is untouched

    // Importing the exported file keeps the name, preset order, category and 24-byte patch, but
    // drops the read-only flag.
    const auto result = importBank(banks, target, banksFolder);
    ASSERT_TRUE(result.ok());
    const auto& imported = banks.back();
    EXPECT_EQ(imported.name, "Factory");
    EXPECT_FALSE(imported.isReadOnly);
    ASSERT_EQ(imported.presets.size(), 3u);
    EXPECT_EQ(imported.presets[2].name, "P2");
    EXPECT_EQ(imported.presets[2].category, "Bass");
    EXPECT_EQ(imported.presets[2].patch.getSize(), 24u);
}

TEST_F(BankFiles, ExportThatCannotWriteSaysSoAndLeavesWhatWasThere)
{
    // A folder with the target's name cannot be replaced by a file, so the export reports
    // writeFailed and the folder remains.
    const auto folder = outside.getChildFile("taken.wq10bank");
    folder.createDirectory();
    EXPECT_EQ(exportBank(banks[1], folder).status, BankFileStatus::writeFailed);
    EXPECT_TRUE(folder.isDirectory());

    EXPECT_EQ(exportBank(banks[1], outside.getChildFile("no/such/folder.wq10bank")).status,
              BankFileStatus::writeFailed);
    // After both failed exports, outside holds only the folder. Neither call left a partial file
    // or created the missing no/such folders.
    EXPECT_EQ(entriesOf(outside), std::vector<std::string>{"taken.wq10bank"});
}

//==============================================================================
TEST_F(BankFiles, RenameMovesTheFileSoOneFileHoldsTheNewName)
{
    const int index = addSavedBank("Old", 1);
    const auto result = renameBank(banks, index, "New", banksFolder);
    ASSERT_TRUE(result.ok());
    // The old file is gone rather than kept beside the new one, and the list entry points at the
    // new path.
    EXPECT_EQ(entriesOf(banksFolder), std::vector<std::string>{"New.wq10bank"});
    EXPECT_EQ(banks[static_cast<size_t>(index)].file, banksFolder.getChildFile("New.wq10bank"));

    Bank reread;
    // The new name is also written inside the file, not only into the list entry.
    ASSERT_TRUE(readBankFile(banksFolder.getChildFile("New.wq10bank"), reread));
    EXPECT_EQ(reread.name, "New");
}

TEST_F(BankFiles, RenameToATakenNameKeepsTheOldFileWithTheNewNameInside)
{
    const int a = addSavedBank("A", 1);
    addSavedBank("B", 1);
    // The rename succeeds although B.wq10bank belongs to another bank. A keeps its own file, and
    // only the name inside it changes.
    ASSERT_TRUE(renameBank(banks, a, "B", banksFolder).ok());

    EXPECT_EQ(entriesOf(banksFolder), (std::vector<std::string>{"A.wq10bank", "B.wq10bank"}));
    EXPECT_EQ(banks[static_cast<size_t>(a)].file, banksFolder.getChildFile("A.wq10bank"));
    Bank reread;
    ASSERT_TRUE(readBankFile(banksFolder.getChildFile("A.wq10bank"), reread));
    EXPECT_EQ(reread.name, "B");
}

TEST_F(BankFiles, RenameWithHostileNamesKeepsExactlyOneFileInTheBanksFolder)
{
    // Each rename starts from the file the previous one left, so a leftover from any step would
    // show up as a second entry.
    const char* names[] = {"../../escape", "a/b\\c", "..", ".hidden", "~root", "  spaced  ",
                           "\x01\x02" "ctl", "CON", "nul\x7f"};
    const int index = addSavedBank("Start", 1);
    for (const auto* name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(renameBank(banks, index, name, banksFolder).ok());
        const auto entries = entriesOf(banksFolder);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(entries[0][0], '.');
        EXPECT_EQ(banks[static_cast<size_t>(index)].file.getParentDirectory(), banksFolder);
        // The bank keeps the name exactly as given. Only the file name is cleaned.
        EXPECT_EQ(banks[static_cast<size_t>(index)].name, name);
    }
    // 400 two-byte characters make 800 bytes, too many for one file name. The rename still ends
    // with one file, and nothing appears outside the banks folder.
    const juce::String longName = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 400);
    ASSERT_TRUE(renameBank(banks, index, longName, banksFolder).ok());
    EXPECT_EQ(entriesOf(banksFolder).size(), 1u);
    EXPECT_EQ(entriesOf(temp.folder), (std::vector<std::string>{"Banks", "outside"}));
}

TEST_F(BankFiles, RenameWhoseMoveFailsKeepsNameAndFile)
{
    const int index = addSavedBank("Old", 1);
    // A dangling link: the name looks free, but nothing may be made there.
    ASSERT_EQ(::symlink("/nonexistent/target", banksFolder.getChildFile("New.wq10bank").getFullPathName().toRawUTF8()),
              0);

    // The move onto the link's name fails. The entry keeps its old name and file, and rereading
    // that file shows its content still says Old.
    const auto result = renameBank(banks, index, "New", banksFolder);
    EXPECT_EQ(result.status, BankFileStatus::moveFailed);
    EXPECT_EQ(banks[static_cast<size_t>(index)].name, "Old");
    EXPECT_EQ(banks[static_cast<size_t>(index)].file, banksFolder.getChildFile("Old.wq10bank"));
    Bank reread;
    ASSERT_TRUE(readBankFile(banksFolder.getChildFile("Old.wq10bank"), reread));
    EXPECT_EQ(reread.name, "Old");
}

TEST_F(BankFiles, RenameAndDeleteRefuseReadOnlyAndInvalidBanks)
{
    // -1 and 99 are out of range, 0 and 1 are the read-only fixture banks, and 2 is one past the
    // end.
    for (int index : {-1, 0, 1, 2, 99})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(renameBank(banks, index, "X", banksFolder).status, BankFileStatus::invalidBank);
        EXPECT_EQ(deleteBank(banks, index).status, BankFileStatus::invalidBank);
    }
    EXPECT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[1].name, "Factory");
    EXPECT_TRUE(entriesOf(banksFolder).empty());
}

//==============================================================================
TEST_F(BankFiles, DeleteTrashesTheFileOrSaysItStays)
{
    // The trash is looked for under HOME, so HOME points at a folder of the test's own. No
    // assertion returns early, so the old value is restored at the end.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    const auto home = temp.folder.getChildFile("home");
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    // No trash folder at all: the file stays, the bank leaves the list.
    const int first = addSavedBank("Keep", 1);
    auto result = deleteBank(banks, first);
    // The bank leaves the list even though its file could not be trashed and stays in the banks
    // folder.
    EXPECT_EQ(result.status, BankFileStatus::trashFailed);
    EXPECT_EQ(banks.size(), 2u);
    EXPECT_TRUE(banksFolder.getChildFile("Keep.wq10bank").existsAsFile());

    // The freedesktop.org trash layout keeps trashed files in Trash/files under .local/share.
    const auto trash = home.getChildFile(".local/share/Trash/files");
    trash.createDirectory();
    // The first bank left the list, so this one takes index 2 again.
    const int second = addSavedBank("Gone", 1);
    result = deleteBank(banks, second);
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(banksFolder.getChildFile("Gone.wq10bank").exists());
    // The file is moved, not copied: it is gone from the banks folder and present in the trash
    // under the same name.
    EXPECT_TRUE(trash.getChildFile("Gone.wq10bank").existsAsFile());

    ::setenv("HOME", savedHome.c_str(), 1);
}

//==============================================================================
TEST_F(BankFiles, DuplicateMakesAUserBankWithItsOwnFile)
{
    // The duplicate of the read-only Factory is writable, appended at index 2, and gets a file
    // named after the given name. The source stays read-only.
    const auto result = duplicateBank(banks, 1, "Factory (user)", banksFolder);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(banks.size(), 3u);
    const auto& copy = banks[2];
    EXPECT_FALSE(copy.isReadOnly);
    EXPECT_FALSE(copy.isFavourites);
    EXPECT_EQ(copy.file, banksFolder.getChildFile("Factory (user).wq10bank"));
    EXPECT_EQ(copy.presets.size(), 3u);
    EXPECT_TRUE(banks[1].isReadOnly);

    Bank reread;
    ASSERT_TRUE(readBankFile(copy.file, reread));
    EXPECT_EQ(reread.presets.size(), 3u);

    // The favourites bank copies like any other.
    banks[0].presets.push_back(banks[1].presets[0]);
    // A preset is pushed into FAVOURITES by hand so there is something to copy. The copy does not
    // keep the favourites flag.
    ASSERT_TRUE(duplicateBank(banks, 0, "Faves", banksFolder).ok());
    EXPECT_FALSE(banks.back().isFavourites);
    EXPECT_EQ(banks.back().presets.size(), 1u);
}

TEST_F(BankFiles, DuplicateThatCannotWriteOrHasNoSourceAddsNothing)
{
    EXPECT_EQ(duplicateBank(banks, -1, "X", banksFolder).status, BankFileStatus::invalidBank);
    // With only the two fixture banks, index 2 is past the end, like -1.
    EXPECT_EQ(duplicateBank(banks, 2, "X", banksFolder).status, BankFileStatus::invalidBank);

    banksFolder.deleteRecursively();
    writeBytes(banksFolder, "not a folder");
    // Nothing can be written with a plain file in place of the banks folder, and the list keeps
    // its two banks.
    EXPECT_EQ(duplicateBank(banks, 1, "X", banksFolder).status, BankFileStatus::writeFailed);
    EXPECT_EQ(banks.size(), 2u);
}

TEST_F(BankFiles, FindBankByFileFollowsTheBankWhenIndicesMove)
{
    const int a = addSavedBank("A", 1);
    const int b = addSavedBank("B", 1);
    const auto fileB = banks[static_cast<size_t>(b)].file;
    EXPECT_EQ(findBankByFile(banks, fileB), b);

    // Erasing A moves B from index 3 to 2. The lookup goes by file, so it follows B, then gives -1
    // once B is removed.
    banks.erase(banks.begin() + a);
    EXPECT_EQ(findBankByFile(banks, fileB), b - 1);
    banks.pop_back();
    EXPECT_EQ(findBankByFile(banks, fileB), -1);
    EXPECT_EQ(findBankByFile(banks, juce::File()), -1); // read-only banks have no file
}
} // namespace
