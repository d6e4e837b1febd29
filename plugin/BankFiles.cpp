/*
 * Carries out the bank menu's file work on the in-memory bank list and reports each outcome as a
 * BankFileResult, which describeBankFileStatus turns into text. An import first checks the source
 * with stat, then reads, depth-checks and parses it. It then copies the source, bounded in size,
 * into a hidden temporary file in the banks folder. That copy is read back and hard-linked under a
 * free name, so the list gains only a bank whose file arrived whole. Rename and delete accept only
 * user banks, and duplicate accepts any bank; rename and duplicate rely on saveBank and undo their
 * changes to the list when it fails. findBankByFile gives callers an identity by file that
 * outlasts index shifts.
 */
#include "plugin/BankFiles.h"

#include "plugin/BankList.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool validIndex(const std::vector<Bank>& banks, int index)
{
    // The signed comparison rejects negative indices before any cast to size_t; with 3 banks,
    // index 3 fails.
    return index >= 0 && index < static_cast<int>(banks.size());
}

bool isUserBank(const std::vector<Bank>& banks, int index)
{
    // Read-only banks (FAVOURITES and the embedded banks, as rescanBanks marks them) are refused
    // wherever a user bank is needed.
    return validIndex(banks, index) && !banks[static_cast<size_t>(index)].isReadOnly;
}

// What lies at the path, without following a FIFO open or reading a byte.
BankFileStatus checkSource(const juce::File& file)
{
    struct stat st
    {
    };
    // stat neither opens nor reads the file, so a FIFO here cannot block; it follows symlinks, so
    // a link to a regular file passes.
    if (file == juce::File() || ::stat(file.getFullPathName().toRawUTF8(), &st) != 0)
        return BankFileStatus::missing;
    if (!S_ISREG(st.st_mode)) return BankFileStatus::notAFile;
    // The size is checked here before any read, and copyRegularFile checks it again while it
    // copies.
    if (static_cast<juce::int64>(st.st_size) > maxBankFileBytes) return BankFileStatus::tooLarge;
    return BankFileStatus::ok;
}

bool writeAllBytes(int fd, const char* data, size_t size)
{
    // Loops over short writes; a write returning 0 counts as failure, because otherwise the loop
    // would never end.
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies a regular file of at most maxBankFileBytes into `temp`, synced; never waits on a FIFO.
bool copyRegularFile(const juce::File& source, const juce::File& temp)
{
    // O_NONBLOCK makes a FIFO swapped in after checkSource return at once instead of waiting for a
    // writer, and the fstat below checks what was actually opened.
    const int in = ::open(source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;

    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(in);
        return false;
    }

    // O_EXCL with O_CREAT fails when anything, including a symlink, already has the temp name, so
    // nothing existing is overwritten or followed.
    const int out = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        ::close(in);
        return false;
    }

    bool ok = true;
    juce::int64 total = 0;
    char buffer[16384];
    for (;;)
    {
        const auto n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
        {
            ok = false;
            break;
        }
        if (n == 0) break;
        total += n;
        // The file may have grown since it was checked.
        if (total > maxBankFileBytes || !writeAllBytes(out, buffer, static_cast<size_t>(n)))
        {
            ok = false;
            break;
        }
    }
    ::close(in);
    // fsync is on the left of the &&, so it and close still run after a failed copy and the
    // descriptor is never leaked.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    return ok;
}

// Gives `temp` the name `target` only when nothing has that name: a hard link never replaces.
bool linkNoReplace(const juce::File& temp, const juce::File& target)
{
    // link fails when the target name exists, where rename would replace it.
    return ::link(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool renameNoReplace(const juce::File& from, const juce::File& to)
{
    // Between the link and the unlink, both names exist for a moment.
    if (!linkNoReplace(from, to)) return false;
    if (::unlink(from.getFullPathName().toRawUTF8()) != 0)
    {
        // Two names for one bank would come back as two banks: undo.
        ::unlink(to.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

juce::File hiddenTempIn(const juce::File& folder)
{
    // Hidden and without the bank suffix, so a leftover is never read as a bank.
    return folder.getChildFile(".wq10-import-" +
                               juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()) + ".tmp");
}
} // namespace

// Every enumerator has its text; the empty string after the switch is only reached by a value
// outside the enumeration.
juce::String describeBankFileStatus(BankFileStatus status)
{
    switch (status)
    {
    case BankFileStatus::ok: return "Done.";
    case BankFileStatus::invalidBank: return "There is no such user bank.";
    case BankFileStatus::missing: return "The file does not exist.";
    case BankFileStatus::notAFile: return "This is not a regular file.";
    case BankFileStatus::tooLarge: return "The file is too large to be a bank.";
    case BankFileStatus::tooDeep: return "The file is nested too deeply to be a bank.";
    case BankFileStatus::unreadable: return "The file cannot be read as UTF-8 text.";
    case BankFileStatus::notABank: return "The file is not a bank file.";
    case BankFileStatus::noPresets: return "The bank holds no presets.";
    case BankFileStatus::copyFailed: return "The bank could not be copied into the banks folder.";
    case BankFileStatus::moveFailed: return "The bank's file could not be renamed.";
    case BankFileStatus::writeFailed: return "The bank file could not be written.";
    case BankFileStatus::trashFailed:
        return "The bank's file could not be moved to the trash; it stays in the banks folder.";
    }
    return {};
}

//==============================================================================
BankFileResult importBank(std::vector<Bank>& banks, const juce::File& source, const juce::File& banksFolder)
{
    BankFileResult result;

    // result starts as ok, so only a failed check returns before reading.
    result.status = checkSource(source);
    if (!result.ok()) return result;

    juce::String text;
    // The file is read again by path, so its contents may differ from what checkSource saw; the
    // read-back of the copy below settles which bank is added.
    if (!readTextFileGuarded(source, maxBankFileBytes, text))
        return {BankFileStatus::unreadable, -1, {}};

    // Nesting is measured on the raw bytes before parseBankText sees them.
    if (jsonNestingDepth(text.toRawUTF8(), text.getNumBytesAsUTF8(), maxJsonNesting) > maxJsonNesting)
        return {BankFileStatus::tooDeep, -1, {}};

    Bank bank;
    if (!parseBankText(text, bank)) return {BankFileStatus::notABank, -1, {}};
    if (bank.presets.empty()) return {BankFileStatus::noPresets, -1, {}};

    // createDirectory also succeeds when the folder already exists.
    if (!banksFolder.createDirectory().wasOk()) return {BankFileStatus::copyFailed, -1, {}};

    const auto temp = hiddenTempIn(banksFolder);
    if (!copyRegularFile(source, temp))
    {
        // Removes whatever part of the copy was written.
        temp.deleteFile();
        return {BankFileStatus::copyFailed, -1, {}};
    }

    // The bank is what reached the folder, not what the source held a moment ago.
    Bank copied;
    if (!readBankFile(temp, copied) || copied.presets.empty())
    {
        temp.deleteFile();
        return {BankFileStatus::copyFailed, -1, {}};
    }

    const auto stem = bankFileStem(source.getFileNameWithoutExtension());
    juce::File target;
    bool linked = false;
    // getNonexistentChildFile only finds a name free at that moment; if another file takes it
    // before the link, a fresh name is tried, up to 8 times. For example, a taken "Pads" becomes
    // "Pads (2)".
    for (int attempt = 0; attempt < 8 && !linked; ++attempt)
    {
        target = banksFolder.getNonexistentChildFile(stem, bankFileSuffix, true);
        linked = linkNoReplace(temp, target);
    }
    // The temp name is removed whether or not a link was made; after a link, the target name alone
    // holds the data.
    temp.deleteFile();
    if (!linked) return {BankFileStatus::copyFailed, -1, {}};

    // The bank is tied to its new file and made a plain user bank, whatever the source file
    // claimed.
    copied.file = target;
    copied.isReadOnly = false;
    copied.isFavourites = false;
    banks.push_back(std::move(copied));
    // The appended bank is the last one, so its index is size - 1.
    return {BankFileStatus::ok, static_cast<int>(banks.size()) - 1, target};
}

//==============================================================================
juce::File exportTargetFor(const juce::File& chosen)
{
    // A cancelled dialog yields an empty file, which exportBank reports as missing; any other
    // extension is replaced, so "x.json" becomes "x" with the bank suffix.
    if (chosen == juce::File()) return {};
    return chosen.withFileExtension(bankFileSuffix);
}

BankFileResult exportBank(const Bank& bank, const juce::File& target)
{
    if (target == juce::File()) return {BankFileStatus::missing, -1, {}};
    if (!writeBankFile(bank, target)) return {BankFileStatus::writeFailed, -1, target};
    return {BankFileStatus::ok, -1, target};
}

//==============================================================================
BankFileResult renameBank(std::vector<Bank>& banks, int index, const juce::String& newName,
                          const juce::File& banksFolder)
{
    if (!isUserBank(banks, index)) return {BankFileStatus::invalidBank, -1, {}};

    auto& bank = banks[static_cast<size_t>(index)];
    const auto oldName = bank.name;
    const auto oldFile = bank.file;

    bool moved = false;
    // A bank without a file, or whose file is gone, only changes its name before the save.
    if (oldFile != juce::File() && oldFile.existsAsFile())
    {
        const auto newFile = oldFile.getSiblingFile(bankFileStem(newName) + bankFileSuffix);
        // When the new name's file already exists, or the stem is unchanged, the file keeps its
        // old name instead of replacing another.
        if (newFile != oldFile && !newFile.exists())
        {
            // Nothing has changed yet, so the bank is left exactly as it was.
            if (!renameNoReplace(oldFile, newFile)) return {BankFileStatus::moveFailed, index, oldFile};
            bank.file = newFile;
            moved = true;
        }
    }

    bank.name = newName;
    // The save comes after the move, so the new name is written into the file that now bears it.
    if (!saveBank(banks, index, banksFolder))
    {
        // Back to the one file and name it had.
        if (moved && renameNoReplace(bank.file, oldFile)) bank.file = oldFile;
        else if (!moved) bank.file = oldFile;
        bank.name = oldName;
        return {BankFileStatus::writeFailed, index, bank.file};
    }
    return {BankFileStatus::ok, index, bank.file};
}

BankFileResult deleteBank(std::vector<Bank>& banks, int index)
{
    if (!isUserBank(banks, index)) return {BankFileStatus::invalidBank, -1, {}};

    const auto file = banks[static_cast<size_t>(index)].file;
    // A bank without a file counts as trashed; the bank leaves the list either way, and the
    // indices after it shift down by one.
    const bool trashed = file == juce::File() || file.moveToTrash();
    banks.erase(banks.begin() + index);
    return {trashed ? BankFileStatus::ok : BankFileStatus::trashFailed, -1, file};
}

BankFileResult duplicateBank(std::vector<Bank>& banks, int index, const juce::String& name,
                             const juce::File& banksFolder)
{
    if (!validIndex(banks, index)) return {BankFileStatus::invalidBank, -1, {}};

    // A full copy, presets included; any valid bank may be duplicated, read-only ones too.
    Bank copy = banks[static_cast<size_t>(index)];
    copy.name = name;
    copy.isReadOnly = false;
    copy.isFavourites = false;
    // Cleared so the copy never points at the source's file; the result reports whatever file the
    // save leaves in it.
    copy.file = juce::File();
    banks.push_back(std::move(copy));

    const int last = static_cast<int>(banks.size()) - 1;
    // The copy is appended first because saveBank takes an index into the list.
    if (!saveBank(banks, last, banksFolder))
    {
        // A copy that never reached the disk would vanish at the next rescan with its presets.
        banks.pop_back();
        return {BankFileStatus::writeFailed, -1, {}};
    }
    return {BankFileStatus::ok, last, banks.back().file};
}

int findBankByFile(const std::vector<Bank>& banks, const juce::File& file)
{
    // An empty file would match every bank without one, so it matches none.
    if (file == juce::File()) return -1;
    for (size_t i = 0; i < banks.size(); ++i)
        if (!banks[i].isReadOnly && banks[i].file == file) return static_cast<int>(i);
    return -1;
}
