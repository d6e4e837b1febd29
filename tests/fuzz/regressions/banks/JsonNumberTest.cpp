// Numbers in bank and favourites files that the framework's JSON reader cannot take: it
// gathers integer digits in an int64 and exponent digits in an int without a bound, so a
// hand-made or damaged file makes it overflow a signed integer (undefined behaviour; the
// sanitizer build aborts). The guarded parser's pre-scan has to refuse them, as it refuses
// deep nesting. Found by the bank-file fuzzer.
#include "plugin/BankList.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

namespace
{
TEST(BankFileNumbers, AnExponentOfTenDigitsIsRefusedBeforeTheFrameworkReadsIt)
{
    Bank bank;
    EXPECT_FALSE(parseBankText(R"({"bank":"B","presets":[{"name":"P","romBank":1e7777777777}]})", bank));
    juce::var v;
    EXPECT_FALSE(parseJsonGuarded("[1.5E-12345678901]", v));
}

TEST(BankFileNumbers, AnIntegerOfNineteenDigitsIsRefusedBeforeTheFrameworkReadsIt)
{
    Bank bank;
    EXPECT_FALSE(parseBankText(R"({"bank":"B","presets":[{"name":"P","romIndex":9999999999999999999}]})", bank));
    juce::var v;
    // The integer part overflows before the reader sees the decimal point.
    EXPECT_FALSE(parseJsonGuarded("[-12345678901234567890.5]", v));
}

TEST(BankFileNumbers, AMinusBeforeAnythingButADigitIsRefusedBeforeTheFrameworkReadsIt)
{
    // The reader takes the character after the minus as a first digit ('}' reads as 77),
    // so the zeros after it overflow.
    juce::var v;
    EXPECT_FALSE(parseJsonGuarded("[-}000000000000000000]", v));
    Bank bank;
    EXPECT_FALSE(parseBankText(R"({"bank":"B","presets":[{"romIndex":- x0000000000000000000}]})", bank));
}

TEST(BankFileNumbers, NumbersOfEveryDaySizesStillRead)
{
    // What the writer emits: 15 decimals, small integers, and exponents a double can hold.
    juce::var v;
    ASSERT_TRUE(parseJsonGuarded("[0.123456789012345, 123456789012345678, 1e-300, 2.5E+307, -0]", v));
    ASSERT_EQ(v.size(), 5);
    EXPECT_DOUBLE_EQ(double(v[0]), 0.123456789012345);
    EXPECT_EQ(juce::int64(v[1]), 123456789012345678LL);
}
} // namespace
