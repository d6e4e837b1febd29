/*
 * Builds and keeps the bank list together with the favourites list that mirrors favourites.json in
 * the plug-in's folder. rescanBanks clears both and puts the FAVOURITES pseudo-bank at index 0. It
 * then appends the embedded banks and the user's bank files sorted by path, and calls
 * rebuildFavouritesBank, which refills index 0 and writes the file. Favourites are (bank name,
 * preset name) pairs matched by text, so one pair can yield no rows or several.
 * forEachFavouriteRow is the one walk shared by the rebuild, favouriteRowSources and
 * favouriteOfRow. A damaged favourites file is never written over by a rebuild; only
 * toggleFavourite first renames it aside.
 */
#include "plugin/BankList.h"

#include "plugin/EmbeddedBanks.h"

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace
{
bool isRegularFile(const juce::File& file)
{
    struct stat st
    {
    };
    // stat follows symlinks, so a link to a regular file counts.
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

const Preset* firstPresetNamed(const Bank& bank, const juce::String& name)
{
    // Only the first match counts, so a bank holding two presets of one name gives one row.
    for (const auto& preset : bank.presets)
        if (preset.name == name) return &preset;
    return nullptr;
}

// One walk for both the rebuild and the row lookup, so they can never disagree.
template <typename RowFn>
void forEachFavouriteRow(const std::vector<Bank>& banks, const Favourites& favourites, RowFn&& row)
{
    // Favourites form the outer loop, so rows keep favourite order; b starts at 1 to skip
    // FAVOURITES itself. A pair ("Pads", "Warm") with two banks named "Pads" that both hold "Warm"
    // gives two rows with the same entry.
    for (size_t entry = 0; entry < favourites.size(); ++entry)
        for (size_t b = 1; b < banks.size(); ++b)
            if (banks[b].name == favourites[entry].first)
                if (auto* preset = firstPresetNamed(banks[b], favourites[entry].second))
                    row(static_cast<int>(entry), *preset);
}

bool inRange(const std::vector<Bank>& banks, int bank, int index)
{
    return bank >= 0 && bank < static_cast<int>(banks.size()) && index >= 0 &&
           index < static_cast<int>(banks[static_cast<size_t>(bank)].presets.size());
}

// The favourite a row of FAVOURITES shows. When the rows no longer match what the
// favourites would give (a preset renamed since the last rebuild), fall back to the
// first pair naming the row's preset.
int favouriteOfRow(const std::vector<Bank>& banks, const Favourites& favourites, int row)
{
    // Only called after inRange has passed, so the list is not empty and row is below rows.size().
    const auto& rows = banks.front().presets;
    std::vector<std::pair<int, juce::String>> expected;
    forEachFavouriteRow(banks, favourites,
                        [&](int entry, const Preset& preset) { expected.emplace_back(entry, preset.name); });

    // Compares the rows FAVOURITES holds with those the current favourites would give, name by
    // name.
    bool matches = expected.size() == rows.size();
    for (size_t i = 0; matches && i < rows.size(); ++i)
        matches = expected[i].second == rows[i].name;

    // matches means expected.size() equals rows.size(), so row indexes expected safely.
    if (matches) return expected[static_cast<size_t>(row)].first;

    const auto& name = rows[static_cast<size_t>(row)].name;
    // The fallback ignores the bank name and takes the first pair naming the preset; -1 when none
    // does.
    for (size_t i = 0; i < favourites.size(); ++i)
        if (favourites[i].second == name) return static_cast<int>(i);
    return -1;
}

void setAsideDamagedFavourites(const juce::File& file)
{
    // A missing, good or non-regular file is left alone.
    if (!isRegularFile(file) || readFavouritesFile(file, nullptr) != FavouritesFileState::damaged) return;
    const auto aside = file.getParentDirectory().getNonexistentChildFile("favourites.damaged", ".json", true);
    // The result is ignored: if the rename fails, the damaged file stays and the rebuild still
    // refuses to write over it.
    std::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
}
} // namespace

//==============================================================================
juce::File userDocumentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File pluginFolderIn(const juce::File& documentsFolder)
{
    return documentsFolder.getChildFile("VORLEK WQ-10");
}

juce::File banksFolderIn(const juce::File& documentsFolder)
{
    return pluginFolderIn(documentsFolder).getChildFile("Banks");
}

juce::File favouritesFileIn(const juce::File& documentsFolder)
{
    return pluginFolderIn(documentsFolder).getChildFile("favourites.json");
}

//==============================================================================
FavouritesFileState readFavouritesFile(const juce::File& file, Favourites* out)
{
    struct stat st
    {
    };
    // lstat counts a symlink as present even when it points nowhere; only an empty path gives
    // missing here.
    if (::lstat(file.getFullPathName().toRawUTF8(), &st) != 0) return FavouritesFileState::missing;

    juce::String text;
    // A file that cannot be read, or that is too large, is damaged, so it is kept rather than
    // overwritten.
    if (!readTextFileGuarded(file, maxFavouritesFileBytes, text)) return FavouritesFileState::damaged;

    // An empty file holds nothing worth keeping.
    if (text.trim().isEmpty()) return FavouritesFileState::missing;

    juce::var parsed;
    // Anything but a JSON array, an object for example, is damaged.
    if (!parseJsonGuarded(text, parsed) || !parsed.isArray()) return FavouritesFileState::damaged;

    if (out != nullptr)
    {
        // Pairs are appended, duplicates included, after whatever out already holds.
        for (const auto& element : *parsed.getArray())
        {
            // A non-object element reads both keys as empty text.
            out->emplace_back(element.getProperty("bank", juce::String()).toString(),
                              element.getProperty("preset", juce::String()).toString());
        }
    }
    return FavouritesFileState::good;
}

juce::String favouritesToJson(const Favourites& favourites)
{
    juce::Array<juce::var> list;
    for (const auto& [bank, preset] : favourites)
    {
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty("bank", bank);
        entry->setProperty("preset", preset);
        list.add(juce::var(entry.get()));
    }
    return juce::JSON::toString(list, false, 15);
}

//==============================================================================
void rescanBanks(std::vector<Bank>& banks, Favourites& favourites, const juce::File& documentsFolder)
{
    banks.clear();

    Bank favouritesBank;
    favouritesBank.name = "FAVOURITES";
    favouritesBank.isReadOnly = true;
    favouritesBank.isFavourites = true;
    // Pushed first so that it sits at index 0, where rebuildFavouritesBank looks for it.
    banks.push_back(std::move(favouritesBank));

    favourites.clear();
    // The state is ignored: a damaged file leaves the list empty, and the rebuild then keeps the
    // file untouched.
    readFavouritesFile(favouritesFileIn(documentsFolder), &favourites);

    for (const auto& embedded : embeddedBanks())
    {
        Bank bank;
        if (parseBankText(juce::String::fromUTF8(embedded.text), bank) && !bank.presets.empty())
        {
            bank.isReadOnly = true;
            banks.push_back(std::move(bank));
        }
    }

    const auto folder = banksFolderIn(documentsFolder);
    // The result is ignored; a folder that cannot be made yields no files below.
    folder.createDirectory();

    // Hidden files count too; folders never do, whatever their name.
    auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + bankFileSuffix);
    // Sorting by full path gives a fixed order whatever order the directory listing returns.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compare(b.getFullPathName()) < 0; });

    for (const auto& file : files)
    {
        Bank bank;
        if (readBankFile(file, bank) && !bank.presets.empty()) banks.push_back(std::move(bank));
    }

    rebuildFavouritesBank(banks, favourites, documentsFolder);
}

bool rebuildFavouritesBank(std::vector<Bank>& banks, const Favourites& favourites,
                           const juce::File& documentsFolder)
{
    // Returns false without touching anything when bank 0 is not FAVOURITES.
    if (banks.empty() || !banks.front().isFavourites) return false;

    std::vector<Preset> rows;
    // Rows are copies of the matched presets.
    forEachFavouriteRow(banks, favourites, [&](int, const Preset& preset) { rows.push_back(preset); });
    banks.front().presets = std::move(rows);

    // A file we could not read may be the user's only copy of their favourites.
    const auto file = favouritesFileIn(documentsFolder);
    // The rows are refilled before this check, so the list shows the favourites even while a
    // damaged file is kept.
    if (readFavouritesFile(file, nullptr) == FavouritesFileState::damaged) return false;

    if (!pluginFolderIn(documentsFolder).createDirectory().wasOk()) return false;

    return writeTextFileAtomically(file, favouritesToJson(favourites));
}

void toggleFavourite(std::vector<Bank>& banks, Favourites& favourites, int bank, int index,
                     const juce::File& documentsFolder)
{
    if (!inRange(banks, bank, index)) return;

    const auto& target = banks[static_cast<size_t>(bank)];
    if (target.isFavourites)
    {
        // In FAVOURITES, index is a row and not a preset of a named bank, so the pair behind that
        // row is removed.
        const int entry = favouriteOfRow(banks, favourites, index);
        if (entry >= 0) favourites.erase(favourites.begin() + entry);
    }
    else
    {
        const Favourite pair{target.name, target.presets[static_cast<size_t>(index)].name};
        // Toggling removes the first equal pair when there is one and appends the pair otherwise.
        const auto found = std::find(favourites.begin(), favourites.end(), pair);
        if (found != favourites.end())
            favourites.erase(found);
        else
            favourites.push_back(pair);
    }

    // The damaged file is set aside first, so the rebuild's check finds no damaged file and writes
    // the new one.
    setAsideDamagedFavourites(favouritesFileIn(documentsFolder));
    rebuildFavouritesBank(banks, favourites, documentsFolder);
}

bool isFavourite(const std::vector<Bank>& banks, const Favourites& favourites, int bank, int index)
{
    if (!inRange(banks, bank, index)) return false;

    const auto& target = banks[static_cast<size_t>(bank)];
    if (target.isFavourites) return true;

    const Favourite pair{target.name, target.presets[static_cast<size_t>(index)].name};
    return std::find(favourites.begin(), favourites.end(), pair) != favourites.end();
}

std::vector<int> favouriteRowSources(const std::vector<Bank>& banks, const Favourites& favourites)
{
    std::vector<int> sources;
    // The same walk as the rebuild, so sources[i] is the pair behind row i while the rows are
    // current.
    forEachFavouriteRow(banks, favourites, [&](int entry, const Preset&) { sources.push_back(entry); });
    return sources;
}
