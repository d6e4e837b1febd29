// A file from the banks folder, as the plug-in reads it: the guarded reader (size, UTF-8,
// nesting depth before the framework's parser) into the bank and its presets, and the same
// bytes as a favourites file. A bank that reads must write back as text that reads again
// into the same presets, or a save followed by a rescan would change the user's bank.
#include "plugin/BankList.h"
#include "plugin/Presets.h"
#include "tests/fuzz/FuzzInput.h"

#include <cctype>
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

// Known faults, held by DISABLED_ tests in regressions/banks/JsonNumberTest.cpp: the framework's JSON number
// reader overflows a signed integer on 19 or more integer digits (int64), on digits after a
// minus that is not followed by a digit, and on an exponent of 10 or more digits (int), and
// the guarded parser lets such numbers through. Inputs that
// hold one are skipped until it refuses them; the test names say when to drop this.
bool hasOverflowingNumber(const uint8_t* data, size_t size)
{
    // A minus outside a string makes the reader take whatever follows as the first digit
    // (a character's code less '0'), so a few digits after it overflow as well.
    char quote = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = char(data[i]);
        if (quote)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '-')
        {
            size_t j = i + 1;
            while (j < size && std::isspace(data[j]))
                ++j;
            if (j < size && !std::isdigit(data[j]))
                return true;
        }
    }
    for (size_t i = 0; i < size;)
    {
        if (!std::isdigit(data[i]))
        {
            ++i;
            continue;
        }
        const bool exponent = i > 0 && (data[i - 1] == 'e' || data[i - 1] == 'E' || data[i - 1] == '+' || data[i - 1] == '-');
        const bool fraction = i > 0 && data[i - 1] == '.';
        while (i < size && data[i] == '0')
            ++i;
        size_t digits = 0;
        while (i < size && std::isdigit(data[i]))
            ++i, ++digits;
        if ((exponent && digits >= 10) || (!fraction && digits >= 19))
            return true;
    }
    return false;
}

// Known fault, held by DISABLED_ tests in regressions/banks/OutsideBasicPlaneTest.cpp: a
// character outside the Basic Multilingual Plane does not survive a write and a read (the
// framework writes a surrogate pair and reads it back as two lone surrogates). Inputs with
// a four-byte UTF-8 sequence are skipped until the round trip keeps them.
bool hasFourByteCharacter(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] >= 0xF0)
            return true;
    return false;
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
    if (hasOverflowingNumber(data, size) || hasFourByteCharacter(data, size))
        return 0;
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
