#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class WQ10Processor;

/** A preset's position in its bank as shown: 1-based, at least three digits ("007", "1000"). */
juce::String presetNumberText(int index);

/** A list-box model made of four stored callables; an empty one does nothing. */
class ListModel : public juce::ListBoxModel
{
  public:
    ~ListModel() override = default;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;

    std::function<int()> numRows;
    std::function<void(int, juce::Graphics&, int, int, bool)> paintRow;
    std::function<void(int, const juce::MouseEvent&)> rowClicked;
    std::function<void(int, const juce::MouseEvent&)> rowDoubleClicked;
};

/**
 * The preset browser's content: a bank selector, the categories of the chosen bank with
 * their counts, and the bank's presets under the chosen category, each with its star.
 * Works on the processor's bank list directly; message thread only.
 */
class BrowserContent : public juce::Component
{
  public:
    struct CategoryEntry
    {
        juce::String name;
        int count = 0;
    };

    BrowserContent(WQ10Processor& processor, std::function<void()> onPresetChosen, std::function<void()> onClose);
    ~BrowserContent() override;

    void resized() override;

    /** Recomputes `categories` and `presetRows` for `selectedBank`. */
    void rebuildLists();

    WQ10Processor& processor;
    std::function<void()> onPresetChosen;
    std::function<void()> onClose;
    ListModel categoryModel;
    ListModel presetModel;
    juce::ComboBox bankSelector;
    juce::ListBox categoryList;
    juce::ListBox presetList;
    juce::Label hintLabel;
    int selectedBank = 0;
    int selectedCategory = 0;
    std::vector<CategoryEntry> categories;
    std::vector<int> presetRows;

    /** Rows with the star column at x 29 and left of it toggle the favourite; the rest load. */
    static constexpr int starColumnRight = 29;

  private:
    void refilterPresets();
    void paintCategoryRow(int row, juce::Graphics& g, int width, int height);
    void paintPresetRow(int row, juce::Graphics& g, int width, int height);
    void presetClicked(int row, const juce::MouseEvent& event);
    void presetDoubleClicked(int row);
    bool selectedBankIsValid() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrowserContent)
};
