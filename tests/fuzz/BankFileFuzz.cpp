// A file from the banks folder, as the plug-in reads it: the guarded reader (size, UTF-8,
// nesting depth and numbers the framework's parser would overflow on, all before it reads)
// into the bank and its presets, and the same bytes as a favourites file. A bank that reads
// must write back as text that reads again into the same presets, or a save followed by a
// rescan would change the user's bank.
#include "plugin/BankList.h"
#include "plugin/Presets.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
const juce::File& scratchFile()
{
    static const juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                    .getChildFile("wq10-fuzz-" + juce::String(int(::getpid())) + bankFileSuffix);
    return f;
}

// MemoryBlock's == hands two null pointers to memcmp when both blocks are empty.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

void checkSamePreset(const Preset& a, const Preset& b)
{
    FUZZ_CHECK(a.name == b.name);
    FUZZ_CHECK(a.category == b.category);
    FUZZ_CHECK(a.model == b.model);
    FUZZ_CHECK(a.model == 0 || a.model == 1);
    // A ROM call keeps its bank and index; any other bank value means "no ROM call" and the
    // writer leaves both out.
    FUZZ_CHECK(a.isRomPreset() == b.isRomPreset());
    if (a.isRomPreset())
        FUZZ_CHECK(a.romBank == b.romBank && a.romIndex == b.romIndex);
    FUZZ_CHECK(sameBytes(a.patch, b.patch));
    FUZZ_CHECK(a.program() == b.program());
    FUZZ_CHECK(a.patchRecordCount() >= 0 && a.patchRecordCount() <= Preset::maxPatchRecords);
    FUZZ_CHECK(a.modern.size() == b.modern.size());
    for (const auto& entry : a.modern)
    {
        const double v = entry.value;
        FUZZ_CHECK(std::isfinite(v) && v >= 0.0 && v <= 1.0);
        FUZZ_CHECK(b.modern.contains(entry.name));
        FUZZ_CHECK(std::fabs(double(b.modern[entry.name]) - v) < 1e-12);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::File& file = scratchFile();
    FUZZ_CHECK(file.replaceWithData(data, size));

    Bank bank;
    if (readBankFile(file, bank))
    {
        Bank again;
        FUZZ_CHECK(parseBankText(bankToJson(bank), again));
        FUZZ_CHECK(again.name == bank.name);
        FUZZ_CHECK(again.presets.size() == bank.presets.size());
        for (size_t i = 0; i < bank.presets.size(); ++i)
            checkSamePreset(bank.presets[i], again.presets[i]);
    }

    Favourites favourites;
    const FavouritesFileState state = readFavouritesFile(file, &favourites);
    if (state != FavouritesFileState::good)
        FUZZ_CHECK(favourites.empty());
    else
    {
        Favourites again;
        file.replaceWithText(favouritesToJson(favourites));
        FUZZ_CHECK(readFavouritesFile(file, &again) == FavouritesFileState::good);
        FUZZ_CHECK(again == favourites);
    }
    return 0;
}
