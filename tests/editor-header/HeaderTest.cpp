// The preset header: the bank and category choosers, previous / next, the preset text and
// the favourite star, on banks of the test's own (HeaderTestSupport.h), including labels
// that a host state has set to anything.
#include "editor/PresetCategories.h"
#include "tests/editor-header/HeaderTestSupport.h"

namespace
{
const juce::String filledStar = juce::String::charToString(static_cast<juce::juce_wchar>(0x2605));
const juce::String hollowStar = juce::String::charToString(static_cast<juce::juce_wchar>(0x2606));

using Header = HeaderFixture;
} // namespace

TEST_F(Header, BankComboNamesUserBanksAndSelectsTheCurrentOne)
{
    EXPECT_EQ(items(root().bankCombo).joinIntoString("|"),
              "FAVOURITES|Factory A|User B  (user)|User C  (user)|Empty  (user)|Big  (user)");
    EXPECT_EQ(root().bankCombo.getSelectedId(), 2);

    // Labels from a host state that name no bank leave the box without a selection.
    for (int bank : {-1, 6, 1 << 30})
    {
        processor->currentBank = bank;
        root().refreshBankCombo();
        EXPECT_EQ(root().bankCombo.getSelectedId(), 0) << bank;
    }
}

TEST_F(Header, CategoryComboOffersOnlyTheKnownCategoriesTheBankHas)
{
    // "bass" counts as Bass; "Weird" is not one of the thirteen and is never offered.
    EXPECT_EQ(items(root().categoryCombo).joinIntoString("|"), "ALL TYPES|BASS|LEAD|PAD");
    EXPECT_EQ(root().categoryCombo.getSelectedId(), 1);
    EXPECT_EQ(presetCategories().size(), 13);

    for (int bank : {-3, 99})
    {
        processor->currentBank = bank;
        root().refreshCategoryCombo();
        EXPECT_EQ(items(root().categoryCombo).joinIntoString("|"), "ALL TYPES") << bank;
        EXPECT_TRUE(root().getFilteredPresetIndices().empty()) << bank;
    }
}

TEST_F(Header, CategoryFilterSelectsAndFindsLowerCaseCategories)
{
    pick(root().categoryCombo, 2); // BASS
    EXPECT_EQ(root().getFilteredPresetIndices(), (std::vector<int>{0, 2}));
    EXPECT_EQ(processor->currentPreset, 0);

    pick(root().categoryCombo, 4); // PAD
    EXPECT_EQ(root().getFilteredPresetIndices(), (std::vector<int>{3}));
    EXPECT_EQ(processor->currentPreset, 3);
    EXPECT_EQ(processor->presetName, "Delta");

    pick(root().categoryCombo, 1);
    EXPECT_EQ(root().getFilteredPresetIndices().size(), 6u);
}

TEST_F(Header, FilterSurvivesABankChangeOnlyWhenTheNewBankHasThatCategory)
{
    struct Case
    {
        const char* what;
        int fromBank, filterId, toBank;
        juce::String expectedFilter;
        int expectedPreset;
        const char* expectedName;
    };
    const Case cases[] = {
        {"bass kept, first bass preset loaded", 1, 2, 2, "BASS", 1, "B2"},
        {"no bass in C: all types, first preset", 1, 2, 3, "ALL TYPES", 0, "C1"},
        {"lead kept from C into A", 3, 2, 1, "LEAD", 1, "Beta"},
        {"all types stays all types", 2, 1, 1, "ALL TYPES", 0, "Alpha"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        load(c.fromBank, 0);
        pick(root().bankCombo, c.fromBank + 1);
        pick(root().categoryCombo, c.filterId);
        pick(root().bankCombo, c.toBank + 1);
        EXPECT_EQ(processor->currentBank, c.toBank);
        EXPECT_EQ(root().categoryCombo.getText(), c.expectedFilter);
        EXPECT_EQ(processor->currentPreset, c.expectedPreset);
        EXPECT_EQ(processor->presetName, c.expectedName);
    }
}

TEST_F(Header, StepWrapsAroundAndEntersTheListFromOutside)
{
    struct Case
    {
        const char* what;
        int filterId; // 1 all, 2 BASS, 3 LEAD
        int current, direction, expected;
    };
    const Case cases[] = {
        {"next", 1, 0, +1, 1},
        {"previous", 1, 3, -1, 2},
        {"last wraps to first", 1, 5, +1, 0},
        {"first wraps to last", 1, 0, -1, 5},
        {"next bass skips the lead", 2, 0, +1, 2},
        {"last bass wraps to first bass", 2, 2, +1, 0},
        {"first lead back to last lead", 3, 1, -1, 5},
        {"not in list: next is the first entry", 3, 0, +1, 1},
        {"not in list: previous is the last entry", 3, 3, -1, 5},
        {"current out of range: next is the first entry", 2, 77, +1, 0},
        {"current negative: previous is the last entry", 2, -4, -1, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        load(1, 0);
        root().categoryCombo.setSelectedId(c.filterId, juce::dontSendNotification);
        processor->currentPreset = c.current;
        (c.direction > 0 ? root().nextButton : root().prevButton).triggerClick();
        pump();
        EXPECT_EQ(processor->currentBank, 1);
        EXPECT_EQ(processor->currentPreset, c.expected);
        EXPECT_EQ(processor->presetName, processor->banks[1].presets[static_cast<size_t>(c.expected)].name);
    }
}

TEST_F(Header, PresetTextNumbersFromOneWithAtLeastThreeDigits)
{
    struct Case
    {
        int bank, index;
        juce::String text;
    };
    const Case cases[] = {
        {1, 2, "003  gamma   [BASS]"},
        {1, 4, "005  Eps   [WEIRD]"},
        {5, 98, "099  P99   [KEYS]"},
        {5, 999, "1000  P1000   [KEYS]"},
    };
    for (const auto& c : cases)
    {
        load(c.bank, c.index);
        EXPECT_EQ(root().presetButton.getButtonText(), c.text);
    }
}

TEST_F(Header, LabelsOutsideTheBanksShowTheNameAloneAndDoNothing)
{
    // A host state may carry any bank and preset label; none of them reaches an index.
    // (Inside a bank, a preset label outside it makes previous / next enter the list at
    // its ends: see the stepping table.)
    struct Case
    {
        int bank, preset;
        bool bankHasPresets;
    };
    const Case cases[] = {{-1, 0, false}, {6, 0, false},  {1, -1, true},
                          {1, 6, true},   {4, 0, false},  {0, 0, false},
                          {INT32_MIN, INT32_MAX, false}};
    setRaw("chMix", 0.77f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bank << ", " << c.preset);
        processor->currentBank = c.bank;
        processor->currentPreset = c.preset;
        processor->presetName = "FROM THE HOST";
        root().refreshBankCombo();
        root().refreshCategoryCombo();
        root().refreshPresetName();
        EXPECT_EQ(root().presetButton.getButtonText(), "FROM THE HOST");
        EXPECT_EQ(root().favouriteButton.getButtonText(), hollowStar);
        EXPECT_FALSE(root().favouriteButton.getToggleState());

        root().favouriteButton.triggerClick();
        if (!c.bankHasPresets)
        {
            root().nextButton.triggerClick();
            root().prevButton.triggerClick();
        }
        pump();
        EXPECT_TRUE(processor->favourites.empty());
        EXPECT_EQ(processor->presetName, "FROM THE HOST");
        EXPECT_FLOAT_EQ(raw("chMix"), 0.77f); // nothing was loaded
    }
}

TEST_F(Header, AnEmptyBankSaysSoAndLeavesTheSoundAlone)
{
    load(1, 3);
    setRaw("chMix", 0.77f); // a preset load would put it back to its default
    for (int emptyBank : {4, 0}) // "Empty", and FAVOURITES while nothing is starred
    {
        processor->currentPreset = 3;
        pick(root().bankCombo, emptyBank + 1);
        EXPECT_EQ(processor->currentBank, emptyBank);
        EXPECT_EQ(processor->currentPreset, 0);
        EXPECT_EQ(processor->presetName, "EMPTY BANK");
        EXPECT_EQ(root().presetButton.getButtonText(), "EMPTY BANK");
        EXPECT_EQ(root().favouriteButton.getButtonText(), hollowStar);
        EXPECT_EQ(items(root().categoryCombo).joinIntoString("|"), "ALL TYPES");
        EXPECT_FLOAT_EQ(raw("chMix"), 0.77f);
    }
    // Stepping in an empty bank does nothing either.
    root().nextButton.triggerClick();
    pump();
    EXPECT_EQ(processor->presetName, "EMPTY BANK");
}

TEST_F(Header, StarMarksThePresetAndFavouritesListsIt)
{
    load(2, 1);
    EXPECT_EQ(root().favouriteButton.getButtonText(), hollowStar);
    root().favouriteButton.triggerClick();
    pump();
    EXPECT_EQ(root().favouriteButton.getButtonText(), filledStar);
    EXPECT_TRUE(root().favouriteButton.getToggleState());
    ASSERT_EQ(processor->banks[0].presets.size(), 1u);
    EXPECT_EQ(processor->banks[0].presets[0].name, "B2");
    // The file lies in the test's documents, not the user's.
    EXPECT_TRUE(favouritesFileIn(documents).loadFileAsString().contains("User B"));

    // In FAVOURITES the row shows its filled star; the bank combo goes there.
    pick(root().bankCombo, 1);
    EXPECT_EQ(processor->currentBank, 0);
    EXPECT_EQ(processor->presetName, "B2");
    EXPECT_EQ(root().presetButton.getButtonText(), "001  B2   [BASS]");
    EXPECT_EQ(root().favouriteButton.getButtonText(), filledStar);

    // Unstarring there empties the bank; the labels still name row 0, which is gone.
    root().favouriteButton.triggerClick();
    pump();
    EXPECT_TRUE(processor->banks[0].presets.empty());
    EXPECT_EQ(root().presetButton.getButtonText(), "B2");
    EXPECT_EQ(root().favouriteButton.getButtonText(), hollowStar);
}
