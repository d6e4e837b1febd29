#pragma once

#include "plugin/Presets.h"

#include <utility>
#include <vector>

/** A favourite names a preset by text: (bank name, preset name). It may name nothing that exists. */
using Favourite = std::pair<juce::String, juce::String>;
using Favourites = std::vector<Favourite>;

/** The user's documents folder as the framework finds it. */
juce::File userDocumentsFolder();

/** "VORLEK WQ-10" in the documents folder. */
juce::File pluginFolderIn(const juce::File& documentsFolder);
/** "VORLEK WQ-10"/"Banks" in the documents folder: the user's *.wq10bank files. */
juce::File banksFolderIn(const juce::File& documentsFolder);
/** "VORLEK WQ-10"/"favourites.json" in the documents folder. */
juce::File favouritesFileIn(const juce::File& documentsFolder);

/** Largest favourites file that is read at all. */
inline constexpr juce::int64 maxFavouritesFileBytes = 1024 * 1024;

/** What was found where the favourites file lives. */
enum class FavouritesFileState
{
    missing, ///< no file, or one holding only white space: an empty list, free to write
    good,    ///< a JSON array
    damaged  ///< anything else: kept as it is and never overwritten by a rescan
};

/** Reads the favourites file; with `out` given, appends one pair per array element. */
FavouritesFileState readFavouritesFile(const juce::File& file, Favourites* out);

/** The favourites as the file's JSON text: an array of {"bank", "preset"} objects. */
juce::String favouritesToJson(const Favourites& favourites);

/**
 * Rebuilds the list: FAVOURITES, the embedded banks that parse with at least one preset,
 * then the user's bank files sorted by path; reads the favourites and refills FAVOURITES.
 * Creates the plug-in and banks folders. Files that cannot be used are skipped and left alone.
 */
void rescanBanks(std::vector<Bank>& banks, Favourites& favourites, const juce::File& documentsFolder);

/**
 * Refills bank 0 from `favourites` (each pair adds the first preset of that name from every
 * bank of that name) and writes the favourites file, unless an existing file is damaged.
 * True when the file was written.
 */
bool rebuildFavouritesBank(std::vector<Bank>& banks, const Favourites& favourites,
                           const juce::File& documentsFolder);

/**
 * Adds or removes the favourite of one preset; a row of FAVOURITES removes the favourite
 * that made that row. A damaged favourites file is first renamed aside (it is the user's
 * explicit change that replaces it), then the file is rewritten. The caller marks its UI dirty.
 */
void toggleFavourite(std::vector<Bank>& banks, Favourites& favourites, int bank, int index,
                     const juce::File& documentsFolder);

/** True for every row of FAVOURITES and for presets whose (bank name, preset name) is a favourite. */
bool isFavourite(const std::vector<Bank>& banks, const Favourites& favourites, int bank, int index);

/**
 * For each row FAVOURITES would hold, the index in `favourites` of the pair that makes it.
 * Rows and pairs differ whenever a pair matches no bank or several banks of one name.
 */
std::vector<int> favouriteRowSources(const std::vector<Bank>& banks, const Favourites& favourites);
