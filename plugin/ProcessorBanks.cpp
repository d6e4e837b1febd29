// The processor's bank and favourite operations: message thread only, without the
// process lock, since the audio thread never reads the bank list.
#include "plugin/WQ10Processor.h"

juce::File WQ10Processor::getBanksFolder() const
{
    return banksFolderIn(documentsFolder);
}

bool WQ10Processor::saveBank(int bankIndex)
{
    return ::saveBank(banks, bankIndex, getBanksFolder());
}

int WQ10Processor::createBank(const juce::String& name)
{
    return ::createBank(banks, name, getBanksFolder());
}

void WQ10Processor::rescanBanks()
{
    ::rescanBanks(banks, favourites, documentsFolder);
}

void WQ10Processor::rebuildFavouritesBank()
{
    ::rebuildFavouritesBank(banks, favourites, documentsFolder);
}

void WQ10Processor::toggleFavourite(int bankIndex, int presetIndex)
{
    // Out of range changes nothing, so there is nothing for the editor to redraw either.
    if (bankIndex < 0 || bankIndex >= static_cast<int>(banks.size()) || presetIndex < 0 ||
        presetIndex >= static_cast<int>(banks[static_cast<size_t>(bankIndex)].presets.size()))
        return;
    ::toggleFavourite(banks, favourites, bankIndex, presetIndex, documentsFolder);
    uiDirty.exchange(true);
}

bool WQ10Processor::isFavourite(int bankIndex, int presetIndex) const
{
    return ::isFavourite(banks, favourites, bankIndex, presetIndex);
}
