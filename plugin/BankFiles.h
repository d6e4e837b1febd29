#pragma once

#include "plugin/Presets.h"

#include <vector>

/**
 * The bank menu's file work on the processor's bank list, without any dialog: each
 * returns what happened, and the editor turns a failure into a message. Message thread.
 */
enum class BankFileStatus
{
    ok,
    invalidBank,   ///< no such bank, or a read-only one where a user bank is needed
    missing,       ///< no file there (a cancelled dialog)
    notAFile,      ///< a folder, FIFO or device
    tooLarge,      ///< above maxBankFileBytes
    tooDeep,       ///< nested deeper than maxJsonNesting
    unreadable,    ///< cannot be read, or not UTF-8 text
    notABank,      ///< not JSON, or not a JSON object
    noPresets,     ///< a bank without a single preset
    copyFailed,    ///< the banks folder or the copy in it could not be written
    moveFailed,    ///< the bank's file could not be renamed
    writeFailed,   ///< the bank file could not be written
    trashFailed    ///< the file could not go to the desktop's trash and stays in the folder
};

struct BankFileResult
{
    BankFileStatus status = BankFileStatus::ok;
    int bankIndex = -1; ///< the bank made or changed, when there is one
    juce::File file;    ///< the file written, copied to or left behind

    bool ok() const noexcept { return status == BankFileStatus::ok; }
};

/** Why an operation failed, in words for the user. */
juce::String describeBankFileStatus(BankFileStatus status);

/**
 * Copies a bank file into the banks folder and appends it as a user bank. The file is
 * refused before parsing when it is not a regular file, too large or too deep. The copy
 * goes under the file's own name (bracket-numbered when taken); nothing is added unless
 * it reached the folder whole, and the bank added is the one read back from the copy.
 */
BankFileResult importBank(std::vector<Bank>& banks, const juce::File& source, const juce::File& banksFolder);

/** The chosen export file with the bank extension, as it will be written. */
juce::File exportTargetFor(const juce::File& chosen);

/** Writes any bank (read-only ones too) to `target` atomically; the bank itself is untouched. */
BankFileResult exportBank(const Bank& bank, const juce::File& target);

/**
 * Renames user bank `index` and moves its file to the new name's file when that name is
 * free. The bank ends with exactly one file: the moved one, or its old one when the name
 * is taken or it had none yet. On any failure the name and file stay as they were.
 */
BankFileResult renameBank(std::vector<Bank>& banks, int index, const juce::String& newName,
                          const juce::File& banksFolder);

/**
 * Moves user bank `index`'s file to the trash and removes the bank from the list. When the
 * trash takes nothing the file stays (and the bank returns at the next rescan): trashFailed.
 */
BankFileResult deleteBank(std::vector<Bank>& banks, int index);

/** Appends a user-bank copy of bank `index` (any bank) under `name` with a new file; nothing on failure. */
BankFileResult duplicateBank(std::vector<Bank>& banks, int index, const juce::String& name,
                             const juce::File& banksFolder);

/** Index of the bank whose file is `file`, or -1: the identity that survives rescans and deletes. */
int findBankByFile(const std::vector<Bank>& banks, const juce::File& file);
