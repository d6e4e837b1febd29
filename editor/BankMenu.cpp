// The header's bank menu: new, import, export, rename, delete, duplicate, open and rescan
// the banks folder. The file work lives in plugin/BankFiles; this layer asks the user
// and tells them when something did not happen.
#include "editor/WQ10Root.h"

#include "editor/DesktopOpen.h"
#include "plugin/BankFiles.h"
#include "plugin/WQ10Processor.h"

namespace
{
// IDs start at 1 because showMenuAsync reports 0 when the menu is dismissed, and 0 falls through
// to the default case.
enum BankMenuItem
{
    newBank = 1,
    importItem,
    exportItem,
    renameItem,
    deleteItem,
    duplicateItem,
    openFolder,
    rescanFolder
};

// currentBank can hold any value, so every use of it as an index is checked against the bank list
// first.
bool isValidBank(const WQ10Processor& p, int index)
{
    return index >= 0 && index < static_cast<int>(p.banks.size());
}

// Read-only banks fail this test, so rename and delete are offered only for user banks.
bool isUserBank(const WQ10Processor& p, int index)
{
    return isValidBank(p, index) && !p.banks[static_cast<size_t>(index)].isReadOnly;
}
} // namespace

void WQ10Root::showBankMenu()
{
    // Greys out rename and delete in the menu; handleBankMenuResult checks the same rule again.
    const bool userBank = isUserBank(processor, processor.currentBank);

    juce::PopupMenu menu;
    menu.addItem(newBank, "New bank...");
    menu.addItem(importItem, "Import bank (.wq10bank)...");
    menu.addItem(exportItem, "Export current bank...");
    menu.addItem(renameItem, "Rename current bank...", userBank);
    menu.addItem(deleteItem, "Delete current bank", userBank);
    menu.addItem(duplicateItem, "Duplicate current bank as user bank...");
    menu.addSeparator();
    menu.addItem(openFolder, "Open banks folder");
    menu.addItem(rescanFolder, "Rescan banks folder");

    // The menu returns later; if the root is deleted in the meantime, the SafePointer is null and
    // the choice is ignored.
    juce::Component::SafePointer<WQ10Root> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&bankButton),
                       [safe](int id)
                       {
                           if (safe != nullptr) safe->handleBankMenuResult(id);
                       });
}

void WQ10Root::handleBankMenuResult(int itemId)
{
    juce::Component::SafePointer<WQ10Root> safe(this);
    auto& p = processor;

    switch (itemId)
    {
    case newBank:
        askBankName("New bank", "My Bank",
                    [safe](const juce::String& name)
                    {
                        if (safe == nullptr) return;
                        // A negative index means the bank file could not be written; on success
                        // the new bank becomes current at preset 0.
                        const int index = safe->processor.createBank(name);
                        if (index < 0)
                        {
                            safe->showProblem("New bank", "The bank \"" + name +
                                                              "\" could not be written to the banks folder.");
                            return;
                        }
                        safe->processor.currentBank = index;
                        safe->processor.currentPreset = 0;
                        safe->refreshBankCombo();
                        safe->refreshPresetName();
                    });
        return;

    case importItem:
        // Kept in a member because the asynchronous chooser must stay alive until its callback has
        // run.
        fileChooser = std::make_unique<juce::FileChooser>("Import bank", juce::File(),
                                                          juce::String("*") + bankFileSuffix, true, false, nullptr);
        fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe](const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr) safe->importBankFromFile(chooser);
                                 });
        return;

    case exportItem:
    {
        // A host state can carry any bank index.
        if (!isValidBank(p, p.currentBank)) return;
        const auto& bank = p.banks[static_cast<size_t>(p.currentBank)];
        // Suggests a file in the user's documents folder named after the bank, with the bank
        // suffix added.
        const auto initial = userDocumentsFolder().getChildFile(bankFileStem(bank.name) + bankFileSuffix);
        fileChooser = std::make_unique<juce::FileChooser>("Export bank", initial,
                                                          juce::String("*") + bankFileSuffix, true, false, nullptr);
        // No warnAboutOverwriting: the question is asked for the name with its extension.
        fileChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe](const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr) safe->exportBankToFile(chooser);
                                 });
        return;
    }

    case renameItem:
        if (!isUserBank(p, p.currentBank)) return;
        askBankName("Rename bank", p.banks[static_cast<size_t>(p.currentBank)].name,
                    [safe](const juce::String& name)
                    {
                        if (safe == nullptr) return;
                        auto& proc = safe->processor;
                        // The bank may have changed while the prompt was open.
                        if (!isUserBank(proc, proc.currentBank)) return;
                        // The combo is refreshed whether or not the rename worked, so it always
                        // shows the names as they are now.
                        const auto result = renameBank(proc.banks, proc.currentBank, name, proc.getBanksFolder());
                        if (!result.ok())
                            safe->showProblem("Rename bank", describeBankFileStatus(result.status) +
                                                                 " The bank keeps its name.");
                        safe->refreshBankCombo();
                    });
        return;

    case deleteItem:
    {
        if (!isUserBank(p, p.currentBank)) return;
        // Selection moves to bank 0, preset 0 whatever the result; trashFailed is the only status
        // shown to the user.
        const auto result = deleteBank(p.banks, p.currentBank);
        p.currentBank = 0;
        p.currentPreset = 0;
        refreshBankCombo();
        refreshPresetName();
        if (result.status == BankFileStatus::trashFailed)
            showProblem("Delete bank", describeBankFileStatus(result.status) + "\n" + result.file.getFullPathName());
        return;
    }

    case duplicateItem:
        if (!isValidBank(p, p.currentBank)) return;
        // Pre-fills the prompt with the current name plus " (user)"; the user can change it.
        askBankName("Duplicate bank", p.banks[static_cast<size_t>(p.currentBank)].name + " (user)",
                    [safe](const juce::String& name)
                    {
                        if (safe == nullptr) return;
                        auto& proc = safe->processor;
                        if (!isValidBank(proc, proc.currentBank)) return;
                        const auto result =
                            duplicateBank(proc.banks, proc.currentBank, name, proc.getBanksFolder());
                        if (!result.ok())
                        {
                            safe->showProblem("Duplicate bank", describeBankFileStatus(result.status));
                            return;
                        }
                        // The copy becomes the current bank; currentPreset keeps its old index.
                        proc.currentBank = result.bankIndex;
                        safe->refreshBankCombo();
                        safe->refreshPresetName();
                    });
        return;

    case openFolder:
    {
        const auto folder = p.getBanksFolder();
        // Creates the folder first, so opening it works on first use too.
        folder.createDirectory();
        if (!openWithDesktop(folder.getFullPathName()))
            showProblem("Open banks folder", "No file manager could be started for\n" + folder.getFullPathName());
        return;
    }

    case rescanFolder:
        p.rescanBanks();
        // Brings the index back into range after the list may have shrunk: with 3 banks, 5 becomes
        // 2, and a negative index becomes 0.
        p.currentBank = p.currentBank < 0 ? 0 : juce::jmin(p.currentBank, static_cast<int>(p.banks.size()) - 1);
        refreshBankCombo();
        refreshPresetName();
        return;

    default: // dismissed
        return;
    }
}

void WQ10Root::askBankName(const juce::String& title, const juce::String& initialText,
                           std::function<void(const juce::String&)> onName)
{
    auto* window = new juce::AlertWindow(title, {}, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor("name", initialText, {}, false);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The framework deletes the window after this callback has run.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [window, onName = std::move(onName)](int result)
                                {
                                    // Only the OK button returns 1; Cancel and Escape return 0,
                                    // and the name is not used.
                                    if (result != 1) return;
                                    const auto name = window->getTextEditorContents("name").trim();
                                    // Surrounding spaces are trimmed, and a name left empty is
                                    // ignored.
                                    if (name.isNotEmpty() && onName) onName(name);
                                }),
                            true);
    // Typing goes to the name at once (the framework would focus the first button).
    window->getTextEditor("name")->grabKeyboardFocus();
}

void WQ10Root::showProblem(const juce::String& title, const juce::String& message)
{
    // One OK button bound to both Return and Escape; with no callback, the dialog just closes and
    // the framework deletes it.
    auto* window = new juce::AlertWindow(title, message, juce::MessageBoxIconType::WarningIcon, nullptr);
    window->setDescription(message); // for screen readers
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(true, nullptr, true);
}

//==============================================================================
void WQ10Root::importBankFromFile(const juce::FileChooser& chooser)
{
    // getResult is an empty File when the dialog was cancelled.
    importChosenFile(chooser.getResult());
}

void WQ10Root::importChosenFile(const juce::File& file)
{
    // Nothing chosen: the dialog was cancelled.
    if (file == juce::File() || !file.exists()) return;

    const auto result = importBank(file);
    if (!result.ok())
        showProblem("Import bank",
                    "\"" + file.getFileName() + "\" was not imported.\n" + describeBankFileStatus(result.status));
}

BankFileResult WQ10Root::importBank(const juce::File& file)
{
    // The leading :: calls the free function from BankFiles; without it, the call would resolve to
    // this member and recurse.
    auto result = ::importBank(processor.banks, file, processor.getBanksFolder());
    // The combo is refreshed only when a bank was actually added; callers report any failure.
    if (result.ok()) refreshBankCombo();
    return result;
}

void WQ10Root::exportBankToFile(const juce::FileChooser& chooser)
{
    exportToChosenFile(chooser.getResult());
}

void WQ10Root::exportToChosenFile(const juce::File& chosen)
{
    if (chosen == juce::File()) return;

    // The question is about the file that will be written, extension included.
    const auto target = exportTargetFor(chosen);
    juce::Component::SafePointer<WQ10Root> safe(this);
    // Captures the safe pointer and the target by value, so it runs the same way straight away or
    // later from the replace dialog.
    auto write = [safe, target]
    {
        if (safe == nullptr) return;
        const auto result = safe->exportBank(target);
        // invalidBank means the current bank was gone by the time of writing; that case is dropped
        // without a message.
        if (!result.ok() && result.status != BankFileStatus::invalidBank)
            safe->showProblem("Export bank", "\"" + target.getFullPathName() + "\" could not be written.");
    };

    // A new file is written without asking.
    if (!target.exists())
    {
        write();
        return;
    }

    auto* window = new juce::AlertWindow("Export bank",
                                         "\"" + target.getFileName() + "\" already exists. Replace it?",
                                         juce::MessageBoxIconType::QuestionIcon, nullptr);
    window->setDescription("\"" + target.getFullPathName() + "\" already exists. Replace it?");
    window->addButton("Replace", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [write](int result)
                                {
                                    if (result == 1) write();
                                }),
                            true);
}

BankFileResult WQ10Root::exportBank(const juce::File& target)
{
    // The current bank when the dialog completes; the dialog is not modal.
    if (!isValidBank(processor, processor.currentBank)) return {BankFileStatus::invalidBank, -1, {}};
    // The leading :: picks the BankFiles function, not this member.
    return ::exportBank(processor.banks[static_cast<size_t>(processor.currentBank)], target);
}
