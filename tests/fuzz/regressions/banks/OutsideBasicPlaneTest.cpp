// Text outside the Basic Multilingual Plane (emoji, many CJK extension characters) in bank
// and favourites files. The framework's JSON writer escapes such a character as a UTF-16
// surrogate pair (\ud83c\udfb9), but its reader turns each \u escape into a code point of
// its own and never joins the pair, so a name written and read back held two lone
// surrogates instead of the character: after a save and a rescan the preset, the bank and
// every favourite naming them showed and compared as different text. Found by the
// bank-file fuzzer (favourites round trip); the guarded parser now joins escaped pairs.
#include "plugin/BankList.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

namespace
{
const juce::String keyboardEmoji = juce::String::fromUTF8("Keys \xf0\x9f\x8e\xb9"); // U+1F3B9

TEST(BankFileText, APresetNameOutsideTheBasicPlaneSurvivesAWriteAndARead)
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

TEST(BankFileText, AFavouriteOutsideTheBasicPlaneSurvivesAWriteAndARead)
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

// Hand-written and older files: only an escaped high surrogate directly followed by an
// escaped low one is a pair; everything around it reads as the framework reads it.
TEST(BankFileText, ReadsEscapedSurrogatePairsAsOneCharacter)
{
    struct Case
    {
        const char* json;     // the "bank" value as it stands in the file
        juce::String expected;
    };
    const juce::String emoji = juce::String::fromUTF8("\xf0\x9f\x8e\xb9");
    const Case cases[] = {
        {R"("Keys \ud83c\udfb9")", keyboardEmoji},
        {R"("\uD83C\uDFB9\ud83c\udfb9")", emoji + emoji}, // upper-case hex, two in a row
        {"\"Keys \xf0\x9f\x8e\xb9\"", keyboardEmoji},     // raw UTF-8 as it was
        {R"('Keys \ud83c\udfb9')", keyboardEmoji},        // the reader's single quotes
        {R"("\\ud83c\udfb9")", "\\ud83c" + juce::String::charToString(0xdfb9)}, // an escaped backslash first
        {R"("\ud83c x")", juce::String::charToString(0xd83c) + " x"},           // a lone high surrogate
        {R"("\udfb9\ud83c")", juce::String::charToString(0xdfb9) + juce::String::charToString(0xd83c)}, // reversed
        {R"("\ud83c\u0041")", juce::String::charToString(0xd83c) + "A"},        // not followed by a low one
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.json);
        Bank bank;
        ASSERT_TRUE(parseBankText(juce::String::fromUTF8("{\"bank\":") + juce::String::fromUTF8(c.json) + "}", bank));
        EXPECT_EQ(bank.name, c.expected);
    }

    // Cut off inside the pair: the framework's parse error, no read past the end.
    juce::var parsed;
    EXPECT_FALSE(parseJsonGuarded(R"({"bank":"\ud83c\udf)", parsed));
    EXPECT_FALSE(parseJsonGuarded(R"({"bank":"\ud83c\)", parsed));
}
} // namespace
