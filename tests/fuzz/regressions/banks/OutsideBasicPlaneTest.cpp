// Text outside the Basic Multilingual Plane (emoji, many CJK extension characters) in bank
// and favourites files. The framework's JSON writer escapes such a character as a UTF-16
// surrogate pair (\ud83c\udfb9), but its reader turns each \u escape into a code point of
// its own and never joins the pair, so a name written and read back holds two lone
// surrogates instead of the character: after a save and a rescan the preset, the bank and
// every favourite naming them show and compare as different text. Found by the bank-file
// fuzzer (favourites round trip); disabled until the guarded parser joins surrogate pairs
// (or the writer emits such characters as UTF-8), then enable these and drop the skip in
// tests/fuzz/BankFileFuzz.cpp.
#include "plugin/BankList.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

namespace
{
const juce::String keyboardEmoji = juce::String::fromUTF8("Keys \xf0\x9f\x8e\xb9"); // U+1F3B9

TEST(BankFileText, DISABLED_APresetNameOutsideTheBasicPlaneSurvivesAWriteAndARead)
{
    Bank bank;
    bank.name = keyboardEmoji;
    Preset preset;
    preset.name = keyboardEmoji;
    bank.presets.push_back(preset);

    Bank again;
    ASSERT_TRUE(parseBankText(bankToJson(bank), again));
    EXPECT_EQ(again.name, bank.name);
    ASSERT_EQ(again.presets.size(), 1u);
    EXPECT_EQ(again.presets[0].name, preset.name);
}

TEST(BankFileText, DISABLED_AFavouriteOutsideTheBasicPlaneSurvivesAWriteAndARead)
{
    const Favourites favourites {{keyboardEmoji, keyboardEmoji}};
    juce::var parsed;
    ASSERT_TRUE(parseJsonGuarded(favouritesToJson(favourites), parsed));
    ASSERT_TRUE(parsed.isArray());
    EXPECT_EQ(parsed[0].getProperty("bank", {}).toString(), keyboardEmoji);
}

TEST(BankFileText, TextInsideTheBasicPlaneSurvivesAWriteAndARead)
{
    Bank bank;
    bank.name = juce::String::fromUTF8("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \x13\x0c");
    Bank again;
    ASSERT_TRUE(parseBankText(bankToJson(bank), again));
    EXPECT_EQ(again.name, bank.name);
}
} // namespace
