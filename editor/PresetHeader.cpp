// The header row's behaviour: bank and category choosers, previous / next, the preset
// name and the favourite star. The processor's current bank and preset are labels a host
// state may set to anything, so every use of them is checked against the bank list.
#include "editor/PresetBrowser.h"
#include "editor/PresetCategories.h"
#include "editor/WQ10Root.h"
#include "plugin/WQ10Processor.h"

#include <algorithm>

namespace
{
// Every index into banks in this file goes through this check first.
bool validBank(const WQ10Processor& p, int bank)
{
    return bank >= 0 && bank < static_cast<int>(p.banks.size());
}

// The preset index is checked only after its bank, so presets is never read for a bank outside the
// list.
bool validPreset(const WQ10Processor& p, int bank, int index)
{
    return validBank(p, bank) && index >= 0 &&
           index < static_cast<int>(p.banks[static_cast<size_t>(bank)].presets.size());
}

// The filled star marks a favourite and the hollow one a non-favourite, the same two characters
// the browser rows draw.
juce::String star(bool filled)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(filled ? 0x2605 : 0x2606));
}
} // namespace


void WQ10Root::refreshBankCombo()
{
    bankCombo.clear(juce::dontSendNotification);
    for (size_t i = 0; i < processor.banks.size(); ++i)
    {
        const auto& bank = processor.banks[i];
        // Writable banks carry a "(user)" suffix; item ids are the index plus one, as in the
        // browser.
        bankCombo.addItem(bank.isReadOnly ? bank.name : bank.name + "  (user)", static_cast<int>(i) + 1);
    }
    // An id no item has leaves the box without a selection.
    bankCombo.setSelectedId(validBank(processor, processor.currentBank) ? processor.currentBank + 1 : 0,
                            juce::dontSendNotification);
}

void WQ10Root::refreshCategoryCombo()
{
    // Remembers the chosen category's text only when a real category (id 2 or more) is selected,
    // so the refresh can reselect it under its new id.
    const auto previous = categoryCombo.getSelectedId() >= 2 ? categoryCombo.getText() : juce::String();

    categoryCombo.clear(juce::dontSendNotification);
    categoryCombo.addItem("ALL TYPES", 1);
    int restore = 1;

    if (validBank(processor, processor.currentBank))
    {
        const auto& presets = processor.banks[static_cast<size_t>(processor.currentBank)].presets;
        // Ids go only to categories the bank has, so one category can have different ids per bank:
        // in a bank with only Pad and Keys, PAD is 2 and KEYS is 3.
        int nextId = 2;
        for (const auto& category : presetCategories())
        {
            const bool present = std::any_of(presets.begin(), presets.end(), [&category](const Preset& p) {
                return p.category.equalsIgnoreCase(category);
            });
            if (!present) continue;
            // previous is the upper-cased item text; the case-insensitive compare still matches it
            // to "Pad".
            if (category.equalsIgnoreCase(previous)) restore = nextId;
            categoryCombo.addItem(category.toUpperCase(), nextId++);
        }
    }
    // A category the new bank lacks falls back to ALL TYPES, id 1.
    categoryCombo.setSelectedId(restore, juce::dontSendNotification);
}

std::vector<int> WQ10Root::getFilteredPresetIndices() const
{
    std::vector<int> indices;
    if (!validBank(processor, processor.currentBank)) return indices;

    const auto filter = categoryCombo.getSelectedId() >= 2 ? categoryCombo.getText() : juce::String();
    const auto& presets = processor.banks[static_cast<size_t>(processor.currentBank)].presets;
    for (size_t i = 0; i < presets.size(); ++i)
        if (filter.isEmpty() || presets[i].category.equalsIgnoreCase(filter))
            indices.push_back(static_cast<int>(i));
    return indices;
}

void WQ10Root::refreshPresetName()
{
    const int bank = processor.currentBank, index = processor.currentPreset;
    const bool valid = validPreset(processor, bank, index);

    // Without a valid preset the header shows processor.presetName as it stands, such as "EMPTY
    // BANK".
    auto text = processor.presetName;
    if (valid)
    {
        const auto& preset = processor.banks[static_cast<size_t>(bank)].presets[static_cast<size_t>(index)];
        // Preset index 6 named BRASS 1 in Brass reads "007  BRASS 1   [BRASS]".
        text = presetNumberText(index) + "  " + preset.name + "   [" + preset.category.toUpperCase() + "]";
    }
    presetButton.setButtonText(text);

    const bool favourite = valid && processor.isFavourite(bank, index);
    favouriteButton.setButtonText(star(favourite));
    favouriteButton.setToggleState(favourite, juce::dontSendNotification);
}

void WQ10Root::stepPreset(int direction)
{
    const auto list = getFilteredPresetIndices();
    if (list.empty()) return;

    const int n = static_cast<int>(list.size());
    // Steps with wrap-around inside the filtered list: with 5 entries and the current one at
    // position 0, direction -1 gives (0 - 1 + 5) % 5 = 4, the last; from position 4, +1 gives 10 %
    // 5 = 0.
    const auto at = std::find(list.begin(), list.end(), processor.currentPreset);
    int target;
    if (at != list.end())
        target = list[static_cast<size_t>(((at - list.begin()) + direction % n + n) % n)];
    else
        target = direction > 0 ? list.front() : list.back();

    processor.loadPreset(processor.currentBank, target);
    refreshPresetName();
}

void WQ10Root::onCategoryChanged()
{
    const auto list = getFilteredPresetIndices();
    // A new category loads its first preset; an empty list leaves the sound as it is.
    if (!list.empty()) processor.loadPreset(processor.currentBank, list.front());
    refreshPresetName();
}

void WQ10Root::onBankChanged()
{
    const int row = bankCombo.getSelectedId() - 1;
    if (!validBank(processor, row)) return;

    // currentBank is set first because refreshCategoryCombo and getFilteredPresetIndices both read
    // it.
    processor.currentBank = row;
    refreshCategoryCombo();

    const auto list = getFilteredPresetIndices();
    if (list.empty())
    {
        // Nothing to load: the sound stays as it was, only the labels say where we are.
        processor.currentPreset = 0;
        processor.presetName = "EMPTY BANK";
    }
    else
    {
        processor.loadPreset(row, list.front());
    }
    refreshPresetName();
}

void WQ10Root::onFavouriteClicked()
{
    if (validPreset(processor, processor.currentBank, processor.currentPreset))
        processor.toggleFavourite(processor.currentBank, processor.currentPreset);
    // The name is refreshed even without a toggle, so the star always shows the processor's state.
    refreshPresetName();
}
