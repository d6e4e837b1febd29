/*
 * Builds the preset browser: a bank combo box, a category list and a preset list, each list driven
 * by callables stored in a ListModel. BrowserContent reads the processor's banks directly.
 * rebuildLists recounts the categories of the chosen bank and then calls refilterPresets, which
 * maps each visible preset row to a preset index in presetRows. Clicks load a preset or toggle its
 * star through the processor, then fire onPresetChosen so the header can refresh; a double click
 * also fires onClose. WQ10Root::showBrowser places one BrowserContent in an overlay panel, with a
 * CLOSE button below it.
 */
#include "editor/PresetBrowser.h"

#include "editor/OverlayPanels.h"
#include "editor/PresetCategories.h"
#include "editor/WQ10Root.h"
#include "editor/WQLookAndFeel.h"
#include "plugin/WQ10Processor.h"

// Turns a zero-based index into the shown number, padded to three digits: 6 gives "007", 41 gives
// "042", and 999 gives "1000", because padding never shortens the text.
juce::String presetNumberText(int index)
{
    return juce::String(index + 1).paddedLeft('0', 3);
}

int ListModel::getNumRows()
{
    // An unset callable counts as an empty list, so a model whose numRows is not set shows zero
    // rows.
    return numRows ? numRows() : 0;
}

void ListModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (paintRow) paintRow(row, g, width, height, selected);
}

void ListModel::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (rowClicked) rowClicked(row, event);
}

void ListModel::listBoxItemDoubleClicked(int row, const juce::MouseEvent& event)
{
    if (rowDoubleClicked) rowDoubleClicked(row, event);
}

BrowserContent::BrowserContent(WQ10Processor& owner, std::function<void()> chosen, std::function<void()> close)
    : processor(owner), onPresetChosen(std::move(chosen)), onClose(std::move(close)),
      categoryList("categoryList"), presetList("presetList")
{
    // Starts on the bank the processor has loaded, so the browser opens on the bank the header
    // shows.
    selectedBank = processor.currentBank;

    for (size_t i = 0; i < processor.banks.size(); ++i)
        bankSelector.addItem(processor.banks[i].name, static_cast<int>(i) + 1);
    // dontSendNotification keeps onChange from firing before the lists exist; the constructor's
    // final rebuildLists fills them instead.
    bankSelector.setSelectedId(selectedBank + 1, juce::dontSendNotification);
    bankSelector.onChange = [this] {
        selectedBank = bankSelector.getSelectedId() - 1;
        // A new bank can have different categories, so the choice falls back to row 0, ALL TYPES.
        selectedCategory = 0;
        rebuildLists();
    };
    addAndMakeVisible(bankSelector);

    categoryModel.numRows = [this] { return static_cast<int>(categories.size()); };
    // The list box's own selected flag is ignored; the chosen row is highlighted from
    // selectedCategory instead.
    categoryModel.paintRow = [this](int row, juce::Graphics& g, int w, int h, bool) {
        paintCategoryRow(row, g, w, h);
    };
    categoryModel.rowClicked = [this](int row, const juce::MouseEvent&) {
        // Out-of-range rows are ignored, so selectedCategory keeps indexing categories.
        if (row < 0 || row >= static_cast<int>(categories.size())) return;
        selectedCategory = row;
        refilterPresets();
        // The repaint moves the highlight, which is drawn from selectedCategory rather than from
        // the list box's selection.
        categoryList.repaint();
    };
    presetModel.numRows = [this] { return static_cast<int>(presetRows.size()); };
    presetModel.paintRow = [this](int row, juce::Graphics& g, int w, int h, bool) { paintPresetRow(row, g, w, h); };
    presetModel.rowClicked = [this](int row, const juce::MouseEvent& e) { presetClicked(row, e); };
    presetModel.rowDoubleClicked = [this](int row, const juce::MouseEvent&) { presetDoubleClicked(row); };

    // Both lists get the same background, outline and 24-pixel rows.
    for (auto* list : {&categoryList, &presetList})
    {
        list->setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff15181cu));
        list->setColour(juce::ListBox::outlineColourId, Palette::outline);
        list->setOutlineThickness(1);
        list->setRowHeight(24);
        addAndMakeVisible(*list);
    }
    // The models are attached only after every callable is set, so the row count that setModel
    // asks for is already the real one.
    categoryList.setModel(&categoryModel);
    presetList.setModel(&presetModel);

    hintLabel.setText("Click: load   -   Double click: load and close   -   Star: favourites",
                      juce::dontSendNotification);
    hintLabel.setFont(editorFont(11.0f, TextStyle::plain));
    hintLabel.setColour(juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible(hintLabel);

    rebuildLists();
}

BrowserContent::~BrowserContent()
{
    // The list boxes keep plain pointers to the models; detaching them first means no row callback
    // can reach this object while it is destroyed.
    categoryList.setModel(nullptr);
    presetList.setModel(nullptr);
}

bool BrowserContent::selectedBankIsValid() const
{
    // selectedBank starts from processor.currentBank, which may hold any value, so each use of it
    // is checked against the bank list here.
    return selectedBank >= 0 && selectedBank < static_cast<int>(processor.banks.size());
}

void BrowserContent::rebuildLists()
{
    categories.clear();
    // A negative bank, as the combo yields when nothing is selected, returns here with categories
    // emptied.
    if (selectedBank < 0) return;

    if (selectedBankIsValid())
    {
        const auto& presets = processor.banks[static_cast<size_t>(selectedBank)].presets;
        // For a valid bank, row 0 is the ALL TYPES entry carrying the bank's full count, so
        // refilterPresets treats index 0 as no filter.
        categories.push_back({"ALL TYPES", static_cast<int>(presets.size())});
        for (const auto& category : presetCategories())
        {
            // An empty bank keeps only ALL TYPES, with a count of 0.
            if (presets.empty()) break;
            // Categories match case-insensitively and are listed in presetCategories order, so a
            // preset whose category is none of those shows only under ALL TYPES. Example: 3 Bass
            // and 2 Pad presets give ALL TYPES 5, BASS 3, PAD 2.
            const auto count = std::count_if(presets.begin(), presets.end(), [&category](const Preset& p) {
                return p.category.equalsIgnoreCase(category);
            });
            if (count > 0) categories.push_back({category.toUpperCase(), static_cast<int>(count)});
        }
    }
    // A kept selection past the new end, such as row 4 when the new bank has three categories,
    // falls back to ALL TYPES.
    if (selectedCategory < 0 || selectedCategory >= static_cast<int>(categories.size())) selectedCategory = 0;

    categoryList.updateContent();
    categoryList.repaint();
    // The preset list depends on categories and selectedCategory, so it is rebuilt after both.
    refilterPresets();
}

void BrowserContent::refilterPresets()
{
    // presetRows maps each visible row to the preset's index in the bank; row 0 under a PAD filter
    // might point at preset 17.
    presetRows.clear();
    if (!selectedBankIsValid())
    {
        presetList.updateContent();
        presetList.repaint();
        return;
    }

    const auto& presets = processor.banks[static_cast<size_t>(selectedBank)].presets;
    // Row 0, or a selection out of range, shows every preset. Other rows compare against the
    // upper-cased entry name case-insensitively, so "PAD" still matches "Pad".
    const bool all = selectedCategory <= 0 || selectedCategory >= static_cast<int>(categories.size());
    for (size_t i = 0; i < presets.size(); ++i)
        if (all || presets[i].category.equalsIgnoreCase(categories[static_cast<size_t>(selectedCategory)].name))
            presetRows.push_back(static_cast<int>(i));

    presetList.updateContent();
    presetList.repaint();

    // When the browser shows the loaded bank and the filter keeps the current preset, the list
    // scrolls so that preset's row is visible.
    if (!presetRows.empty() && processor.currentBank == selectedBank)
    {
        // Searches presetRows for the preset index and uses its position as the row: preset 17 at
        // position 2 scrolls row 2 into view.
        const auto at = std::find(presetRows.begin(), presetRows.end(), processor.currentPreset);
        if (at != presetRows.end()) presetList.scrollToEnsureRowIsOnscreen(static_cast<int>(at - presetRows.begin()));
    }
}

void BrowserContent::paintCategoryRow(int row, juce::Graphics& g, int width, int height)
{
    if (row < 0 || row >= static_cast<int>(categories.size())) return;
    const auto& entry = categories[static_cast<size_t>(row)];
    const bool chosen = row == selectedCategory;

    if (chosen)
    {
        g.setColour(Palette::accent.withAlpha(0.25f));
        // The highlight is inset 2 px left and right and 1 px top and bottom, with 4 px corners.
        g.fillRoundedRectangle(2.0f, 1.0f, static_cast<float>(width - 4), static_cast<float>(height - 2), 4.0f);
    }
    g.setFont(editorFont(13.0f, TextStyle::bold));
    g.setColour(chosen ? Palette::accent : Palette::text);
    // The name runs from x 10, leaving the last 44 px for the right-aligned count.
    g.drawText(entry.name, 10, 0, width - 50, height, juce::Justification::centredLeft, true);
    g.setColour(Palette::textDim);
    g.drawText(juce::String(entry.count), width - 44, 0, 36, height, juce::Justification::centredRight, true);
}

void BrowserContent::paintPresetRow(int row, juce::Graphics& g, int width, int height)
{
    // Painting can run after the bank list changed, so the row and the preset index it maps to are
    // both checked.
    if (row < 0 || row >= static_cast<int>(presetRows.size()) || !selectedBankIsValid()) return;
    const auto& presets = processor.banks[static_cast<size_t>(selectedBank)].presets;
    const int p = presetRows[static_cast<size_t>(row)];
    if (p < 0 || p >= static_cast<int>(presets.size())) return;
    const auto& preset = presets[static_cast<size_t>(p)];
    // The loaded preset is highlighted only while this list shows the processor's current bank.
    const bool current = selectedBank == processor.currentBank && p == processor.currentPreset;

    if (current)
    {
        g.setColour(Palette::accent.withAlpha(0.22f));
        g.fillRoundedRectangle(2.0f, 1.0f, static_cast<float>(width - 4), static_cast<float>(height - 2), 4.0f);
    }

    const bool favourite = processor.isFavourite(selectedBank, p);
    g.setColour(favourite ? Palette::accent : Palette::textDim.withAlpha(0.5f));
    g.setFont(editorFont(15.0f, TextStyle::bold));
    // The star character sits in a 22-pixel column from x 6, so it ends at x 28, inside
    // starColumnRight.
    g.drawText(juce::String::charToString(static_cast<juce::juce_wchar>(favourite ? 0x2605 : 0x2606)), 6, 0, 22,
               height, juce::Justification::centred, false);

    g.setColour(Palette::textDim);
    g.setFont(editorFont(11.0f, TextStyle::plain));
    g.drawText(presetNumberText(p), 30, 0, 34, height, juce::Justification::centredLeft, true);

    g.setColour(current ? Palette::accent : Palette::text);
    g.setFont(editorFont(13.0f, TextStyle::bold));
    // The name starts at x 66 and ends 104 px before the right edge, leaving room for the category
    // drawn from width - 100.
    g.drawText(preset.name, 66, 0, width - 170, height, juce::Justification::centredLeft, true);

    g.setColour(Palette::textDim);
    g.setFont(editorFont(11.0f, TextStyle::plain));
    g.drawText(preset.category.toUpperCase(), width - 100, 0, 92, height, juce::Justification::centredRight, true);
}

void BrowserContent::presetClicked(int row, const juce::MouseEvent& event)
{
    if (row < 0 || row >= static_cast<int>(presetRows.size())) return;
    const int p = presetRows[static_cast<size_t>(row)];

    // A click right of starColumnRight (x 29) loads the preset; a click at x 29 or less, on the
    // star, toggles the favourite instead.
    if (event.getPosition().x > starColumnRight)
    {
        processor.loadPreset(selectedBank, p);
        presetList.repaint();
    }
    else
    {
        processor.toggleFavourite(selectedBank, p);
        // In FAVOURITES the unmarked row leaves the list.
        if (selectedBankIsValid() && processor.banks[static_cast<size_t>(selectedBank)].isFavourites) rebuildLists();
        presetList.repaint();
    }
    // Both branches report to the owner, so the header's bank, category and name refresh after a
    // load or a star change.
    if (onPresetChosen) onPresetChosen();
}

void BrowserContent::presetDoubleClicked(int row)
{
    if (row < 0 || row >= static_cast<int>(presetRows.size())) return;
    // Loads the row's preset, lets the owner refresh the header, then asks it to close the
    // browser.
    processor.loadPreset(selectedBank, presetRows[static_cast<size_t>(row)]);
    if (onPresetChosen) onPresetChosen();
    if (onClose) onClose();
}

void BrowserContent::resized()
{
    // The top strip is 30 px: a bank selector 240 wide, a 12 px gap, then the hint. Below an 8 px
    // gap come the category list, 200 wide, another 8 px gap and the preset list. Each cut is
    // clamped with jmin, so a tiny component gets empty rectangles rather than negative sizes.
    auto area = getLocalBounds();
    auto strip = area.removeFromTop(juce::jmin(30, area.getHeight()));
    bankSelector.setBounds(strip.removeFromLeft(juce::jmin(240, strip.getWidth())));
    strip.removeFromLeft(juce::jmin(12, strip.getWidth()));
    hintLabel.setBounds(strip);
    area.removeFromTop(juce::jmin(8, area.getHeight()));
    categoryList.setBounds(area.removeFromLeft(juce::jmin(200, area.getWidth())));
    area.removeFromLeft(juce::jmin(8, area.getWidth()));
    presetList.setBounds(area);
}

void WQ10Root::showBrowser()
{
    // Closing the overlay by its own means runs closeOverlayAndRefresh.
    auto& panel = *openOverlay("PRESET BROWSER", {320, 70, 860, 720}, [this] { closeOverlayAndRefresh(); });

    // The content fills the panel inset by 16 px, minus 36 px at the top and 40 px at the bottom,
    // where the CLOSE button goes.
    auto inner = panel.panelBounds.reduced(16);
    inner.removeFromTop(juce::jmin(36, inner.getHeight()));
    inner.removeFromBottom(juce::jmin(40, inner.getHeight()));
    panel.place(new BrowserContent(
                    processor,
                    [this] {
                        // Called after every load or star change in the browser, so the header row
                        // follows it.
                        refreshBankCombo();
                        refreshCategoryCombo();
                        refreshPresetName();
                    },
                    [this] { closeOverlay(); }),
                inner);

    const auto b = panel.panelBounds;
    // The CLOSE button is 120 x 28, centred horizontally (x is the centre minus 60) and 40 px
    // above the panel's bottom edge.
    auto* close = panel.place(new juce::TextButton("CLOSE"),
                              {b.getX() + b.getWidth() / 2 - 60, b.getBottom() - 40, 120, 28});
    // CLOSE uses closeOverlay, as a double click does, not the overlay's closeOverlayAndRefresh.
    close->onClick = [this] { closeOverlay(); };
}
