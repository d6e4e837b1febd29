// The save dialog: the sound is captured through the firmware, so panel edits are kept,
// and saved as a new preset into a new or existing user bank.
#include "editor/SaveDialog.h"

#include "editor/PresetCategories.h"
#include "editor/WQ10Root.h"
#include "plugin/BankFiles.h"
#include "plugin/WQ10Processor.h"

// Cuts the name at "   [": "BRASS 1   [BRASS]" becomes "BRASS 1", and a name without that note
// comes back whole.
juce::String initialSaveName(const juce::String& presetName)
{
    const int note = presetName.indexOf("   [");
    return note < 0 ? presetName : presetName.substring(0, note);
}

StoredPreset storeCapturedPreset(WQ10Processor& processor, const juce::File& bankFile, Preset preset)
{
    const int bank = findBankByFile(processor.banks, bankFile);
    // No bank has this file, so nothing is appended anywhere.
    if (bank < 0) return {CapturedPresetOutcome::bankGone, -1, -1};

    auto& presets = processor.banks[static_cast<size_t>(bank)].presets;
    // The preset is appended before saveBank(bank) runs and removed again if the write fails, so
    // the list keeps it only once saved.
    presets.push_back(std::move(preset));
    if (!processor.saveBank(bank))
    {
        // Shown as current it would look saved, and vanish at the next rescan.
        presets.pop_back();
        return {CapturedPresetOutcome::writeFailed, bank, -1};
    }

    // The new preset is the last: a bank that held 12 presets gives index 12, shown as "013".
    const int index = static_cast<int>(presets.size()) - 1;
    processor.currentBank = bank;
    processor.currentPreset = index;
    processor.presetName = presets.back().name;
    return {CapturedPresetOutcome::saved, bank, index};
}

void AddCapturedPreset::operator()(juce::MemoryBlock bytes) const
{
    // root is a SafePointer that turns null once the root component is deleted, so a late capture
    // does nothing.
    if (root == nullptr) return;

    Preset preset;
    // An empty name becomes "NEW SOUND".
    preset.name = name.isEmpty() ? juce::String("NEW SOUND") : name;
    preset.category = category;
    preset.model = model;
    preset.romBank = -1;
    preset.romIndex = -1;
    preset.patch = std::move(bytes);
    preset.modern = values;

    // preset is passed by value, so this local copy still holds the name the messages below quote.
    const auto stored = storeCapturedPreset(root->processor, bankFile, preset);
    switch (stored.outcome)
    {
    case CapturedPresetOutcome::saved:
        // The bank combo is refreshed too, since the bank may be new and the current bank has
        // changed.
        root->refreshBankCombo();
        root->refreshPresetName();
        return;
    case CapturedPresetOutcome::bankGone:
        root->showProblem("Save preset", "The bank \"" + bankName + "\" is no longer in the list. \"" +
                                             preset.name + "\" was not saved.");
        return;
    case CapturedPresetOutcome::writeFailed:
        root->showProblem("Save preset", "The bank \"" + bankName + "\" could not be written to disk. \"" +
                                             preset.name + "\" was not saved.");
        return;
    }
}

// The Save button only requests a capture; AddCapturedPreset stores the preset later, when the
// firmware's bytes arrive.
void WQ10Root::showSaveDialog()
{
    auto* window = new juce::AlertWindow(
        "Save preset", "The sound is captured through the firmware (PANEL edits included).",
        juce::MessageBoxIconType::NoIcon, nullptr);

    window->addTextEditor("name", initialSaveName(processor.presetName), "Name", false);

    window->addComboBox("cat", presetCategories(), "Category");
    // Preselects the last entry of presetCategories, "User".
    window->getComboBoxComponent("cat")->setSelectedItemIndex(presetCategories().size() - 1,
                                                              juce::dontSendNotification);

    // The banks by file: an index could name another bank by the time the bytes arrive.
    juce::StringArray bankItems;
    std::vector<juce::File> bankFiles;
    int selected = -1;
    // Read-only banks are left out, and bankItems and bankFiles grow together, so item i names the
    // file bankFiles[i].
    for (size_t i = 0; i < processor.banks.size(); ++i)
    {
        const auto& bank = processor.banks[i];
        if (bank.isReadOnly) continue;
        // selected is the current bank's position among the writable ones: with bank 0 read-only
        // and banks 1 to 3 writable, current bank 3 is item 2.
        if (static_cast<int>(i) == processor.currentBank) selected = bankItems.size();
        bankItems.add(bank.name);
        bankFiles.push_back(bank.file);
    }
    // "<New bank>" is always the last item, one past the end of bankFiles.
    bankItems.add("<New bank>");
    window->addComboBox("bank", bankItems, "Bank");
    // If the current bank is read-only or invalid, "<New bank>" is preselected.
    window->getComboBoxComponent("bank")->setSelectedItemIndex(selected >= 0 ? selected : bankItems.size() - 1,
                                                               juce::dontSendNotification);

    window->addTextEditor("newbank", "My Bank", "New bank name", false);
    window->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // The callback runs after the dialog closes; the SafePointer turns null if the root went away
    // in the meantime.
    juce::Component::SafePointer<WQ10Root> safe(this);
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safe, window, bankFiles, bankItems](int result)
            {
                // Any result other than Save's 1, or a root that is gone, ends here without
                // saving.
                if (result != 1 || safe == nullptr) return;
                auto& p = safe->processor;

                AddCapturedPreset add;
                add.root = safe;
                // Names are stored trimmed and upper-cased.
                add.name = window->getTextEditorContents("name").trim().toUpperCase();
                add.category = window->getComboBoxComponent("cat")->getText();

                const int choice = window->getComboBoxComponent("bank")->getSelectedItemIndex();
                bool createdBank = false;
                // An index inside bankFiles is an existing writable bank; the last item, "<New
                // bank>", takes the else branch.
                if (choice >= 0 && choice < static_cast<int>(bankFiles.size()))
                {
                    add.bankFile = bankFiles[static_cast<size_t>(choice)];
                    add.bankName = bankItems[choice];
                }
                else
                {
                    auto newName = window->getTextEditorContents("newbank").trim();
                    if (newName.isEmpty()) newName = "My Bank";
                    // A negative index means the bank was not created, so no capture is requested.
                    const int index = p.createBank(newName);
                    if (index < 0)
                    {
                        safe->showProblem("Save preset", "The bank \"" + newName +
                                                             "\" could not be written to the banks folder.");
                        return;
                    }
                    add.bankFile = p.banks[static_cast<size_t>(index)].file;
                    add.bankName = newName;
                    createdBank = true;
                    safe->refreshBankCombo();
                }

                // The modern values and the model are taken now, at Save time, not when the bytes
                // arrive.
                add.values = p.captureModernValues();
                add.model = p.engine.shownModel.load();

                // The file is kept in a local before add is handed to requestCapture, so the
                // cleanup below can still find the bank.
                const auto bankFile = add.bankFile;
                if (!p.requestCapture(add))
                {
                    // The empty bank made for this save would only confuse.
                    if (createdBank)
                    {
                        // The new bank is found by its file, as in storeCapturedPreset, then
                        // removed from the list and from disk.
                        const int index = findBankByFile(p.banks, bankFile);
                        if (index >= 0) p.banks.erase(p.banks.begin() + index);
                        bankFile.deleteFile();
                        safe->refreshBankCombo();
                    }
                    safe->showProblem("Save preset",
                                      "A capture is still running. Try again once it has finished.");
                }
            }),
        true);
    // Focus goes to the name field, so the name can be typed at once.
    window->getTextEditor("name")->grabKeyboardFocus();
}
