// The overlays: one at a time, closed later and only by a press outside the panel or CLOSE;
// the preset browser's lists, stars and clicks; the options writing exactly the option they
// show; the about panel's text and links; and the three screens against reference pictures.
#include "editor/OverlayPanels.h"
#include "editor/PresetBrowser.h"
#include "tests/editor-header/HeaderTestSupport.h"

#include <cstdlib>

namespace
{
using Overlays = HeaderFixture;

OverlayPanel* overlayOf(WQ10Root& root)
{
    return dynamic_cast<OverlayPanel*>(root.overlay.get());
}

template <typename Type> std::vector<Type*> childrenOf(juce::Component& parent)
{
    std::vector<Type*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*>(child)) found.push_back(typed);
    return found;
}

juce::TextButton* buttonNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* button : childrenOf<juce::TextButton>(parent))
        if (button->getButtonText() == text) return button;
    return nullptr;
}

juce::ComboBox* comboNamed(juce::Component& parent, const juce::String& name)
{
    for (auto* box : childrenOf<juce::ComboBox>(parent))
        if (box->getName() == name) return box;
    return nullptr;
}

BrowserContent* browserOf(WQ10Root& root)
{
    auto* panel = overlayOf(root);
    if (panel == nullptr) return nullptr;
    auto found = childrenOf<BrowserContent>(*panel);
    return found.empty() ? nullptr : found.front();
}

/** A press at a point of the overlay, as the mouse would deliver it to the panel itself. */
void pressOverlay(OverlayPanel& panel, int x, int y)
{
    panel.mouseDown(mouseEventAt(panel, {static_cast<float>(x), static_cast<float>(y)}));
}

juce::StringArray categoryRows(const BrowserContent& browser)
{
    juce::StringArray rows;
    for (const auto& c : browser.categories)
        rows.add(c.name + " " + juce::String(c.count));
    return rows;
}
} // namespace

TEST_F(Overlays, OnlyOneOverlayIsOpenAndEachReplacesTheLast)
{
    std::vector<std::function<void()>> shows{[this] { root().showOptions(); }, [this] { root().showAbout(); },
                                             [this] { root().showBrowser(); }, [this] { root().showOptions(); }};
    const juce::StringArray titles{"OPTIONS", "ABOUT", "PRESET BROWSER", "OPTIONS"};
    for (size_t i = 0; i < shows.size(); ++i)
    {
        shows[i]();
        auto* panel = overlayOf(root());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->title, titles[static_cast<int>(i)]);
        EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 1500, 900));
        // Topmost but for the tooltip window, which always floats above.
        auto children = root().getChildren();
        children.removeFirstMatchingValue(&root().tooltipWindow);
        EXPECT_EQ(children.getLast(), panel);
        EXPECT_EQ(childrenOf<OverlayPanel>(root()).size(), 1u);
    }
}

TEST_F(Overlays, APressOutsideOrCloseDismissesLaterAndInsideDoesNot)
{
    struct Case
    {
        const char* what;
        std::function<void(WQ10Root&)> show;
        juce::Rectangle<int> panel;
    };
    const Case cases[] = {
        {"options", [](WQ10Root& r) { r.showOptions(); }, {450, 110, 600, 530}},
        {"about", [](WQ10Root& r) { r.showAbout(); }, {390, 60, 720, 640}},
        {"browser", [](WQ10Root& r) { r.showBrowser(); }, {320, 70, 860, 720}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.show(root());
        auto* panel = overlayOf(root());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->panelBounds, c.panel);

        // Inside, on the last unit of the panel, nothing happens.
        pressOverlay(*panel, c.panel.getRight() - 1, c.panel.getBottom() - 1);
        pressOverlay(*panel, c.panel.getX(), c.panel.getY());
        pump();
        ASSERT_EQ(overlayOf(root()), panel);

        // Just outside (the header's buttons lie under there): closed, but only later.
        pressOverlay(*panel, c.panel.getRight(), c.panel.getY() + 10);
        EXPECT_EQ(overlayOf(root()), panel);
        pump();
        EXPECT_EQ(root().overlay, nullptr);

        // CLOSE: the click's own handler returns before the panel goes.
        c.show(root());
        panel = overlayOf(root());
        auto* close = buttonNamed(*panel, "CLOSE");
        ASSERT_NE(close, nullptr);
        close->onClick();
        EXPECT_EQ(overlayOf(root()), panel);
        pump();
        EXPECT_EQ(root().overlay, nullptr);
    }

    // A close posted after the editor went finds no root and does nothing.
    root().showAbout();
    root().closeOverlay();
    root().closeOverlayAndRefresh();
    editor.reset();
    pump();
    SUCCEED();
}

TEST_F(Overlays, BrowserListsCategoriesWithCountsAndFiltersByThem)
{
    load(1, 5);
    root().showBrowser();
    auto* browser = browserOf(root());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getBounds(), juce::Rectangle<int>(336, 122, 828, 612));
    EXPECT_EQ(buttonNamed(*overlayOf(root()), "CLOSE")->getBounds(), juce::Rectangle<int>(690, 750, 120, 28));
    EXPECT_EQ(browser->bankSelector.getSelectedId(), 2);
    // Bank names bare here, without the header's "(user)".
    EXPECT_EQ(items(browser->bankSelector)[2], "User B");

    // "gamma" is lower-case bass; "Eps" (Weird) only counts under ALL TYPES.
    EXPECT_EQ(categoryRows(*browser).joinIntoString("|"), "ALL TYPES 6|BASS 2|LEAD 2|PAD 1");
    EXPECT_EQ(browser->presetRows, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    browser->categoryModel.listBoxItemClicked(2, mouseEventAt(*browser, {20, 5}));
    EXPECT_EQ(browser->selectedCategory, 2);
    EXPECT_EQ(browser->presetRows, (std::vector<int>{1, 5}));
    browser->categoryModel.listBoxItemClicked(9, mouseEventAt(*browser, {20, 5})); // no such row
    EXPECT_EQ(browser->selectedCategory, 2);

    // Another bank: the filter goes back to ALL TYPES.
    pick(browser->bankSelector, 3);
    EXPECT_EQ(browser->selectedCategory, 0);
    EXPECT_EQ(categoryRows(*browser).joinIntoString("|"), "ALL TYPES 3|BASS 2|PAD 1");
    pick(browser->bankSelector, 5); // empty
    EXPECT_EQ(categoryRows(*browser).joinIntoString("|"), "ALL TYPES 0");
    EXPECT_TRUE(browser->presetRows.empty());

    // A current bank from a host state that names no bank opens an empty browser.
    root().overlay.reset();
    processor->currentBank = 42;
    root().showBrowser();
    browser = browserOf(root());
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->categories.empty());
    EXPECT_TRUE(browser->presetRows.empty());
    browser->presetModel.listBoxItemClicked(0, mouseEventAt(*browser, {100, 5}));
    browser->presetModel.listBoxItemDoubleClicked(0, mouseEventAt(*browser, {100, 5}));
    EXPECT_EQ(processor->currentBank, 42);
}

TEST_F(Overlays, BrowserRowClickLoadsOrStarsByColumnAndDoubleClickCloses)
{
    root().showBrowser();
    auto* browser = browserOf(root());
    ASSERT_NE(browser, nullptr);
    auto& rows = browser->presetModel;

    rows.listBoxItemClicked(3, mouseEventAt(*browser, {30, 5})); // first unit right of the star
    EXPECT_EQ(processor->currentPreset, 3);
    EXPECT_EQ(root().presetButton.getButtonText(), "004  Delta   [PAD]"); // header follows at once
    EXPECT_TRUE(processor->favourites.empty());

    rows.listBoxItemClicked(2, mouseEventAt(*browser, {29, 5})); // last unit of the star column
    EXPECT_EQ(processor->currentPreset, 3);
    EXPECT_TRUE(processor->isFavourite(1, 2));
    rows.listBoxItemClicked(5, mouseEventAt(*browser, {4, 5}));
    EXPECT_TRUE(processor->isFavourite(1, 5));
    EXPECT_EQ(processor->banks[0].presets.size(), 2u);

    // In FAVOURITES every row is starred, and unstarring one takes it out of the list.
    pick(browser->bankSelector, 1);
    EXPECT_EQ(categoryRows(*browser).joinIntoString("|"), "ALL TYPES 2|BASS 1|LEAD 1");
    for (int p : browser->presetRows)
        EXPECT_TRUE(processor->isFavourite(0, p));
    rows.listBoxItemClicked(0, mouseEventAt(*browser, {10, 5}));
    EXPECT_EQ(categoryRows(*browser).joinIntoString("|"), "ALL TYPES 1|LEAD 1");
    EXPECT_EQ(browser->presetRows.size(), 1u);

    // Double-click anywhere on a row: load, header refreshed, browser closed afterwards.
    pick(browser->bankSelector, 3);
    rows.listBoxItemDoubleClicked(2, mouseEventAt(*browser, {10, 5}));
    EXPECT_EQ(processor->currentBank, 2);
    EXPECT_EQ(processor->currentPreset, 2);
    EXPECT_EQ(root().bankCombo.getSelectedId(), 3);
    EXPECT_EQ(root().presetButton.getButtonText(), "003  B3   [BASS]");
    EXPECT_NE(root().overlay, nullptr);
    pump();
    EXPECT_EQ(root().overlay, nullptr);

    // Rows outside the list do nothing.
    root().showBrowser();
    browser = browserOf(root());
    browser->presetModel.listBoxItemClicked(99, mouseEventAt(*browser, {100, 5}));
    browser->presetModel.listBoxItemDoubleClicked(-1, mouseEventAt(*browser, {100, 5}));
    EXPECT_EQ(processor->currentPreset, 2);
}

TEST_F(Overlays, OptionsShowTheProcessorsValuesAndOpeningWritesNothing)
{
    processor->os = 4;
    processor->bendRange = 6.0f; // not one of the eight: no selection
    processor->cpu = 2;
    processor->hostSync = false;
    processor->dcHz = 22.5f;
    processor->uiDirty = false;
    root().showOptions();
    auto& panel = *overlayOf(root());

    EXPECT_EQ(comboNamed(panel, "os")->getText(), "4x  (best)");
    EXPECT_EQ(comboNamed(panel, "bendRange")->getSelectedId(), 0);
    EXPECT_EQ(comboNamed(panel, "cpu")->getText(), "4 MHz  (x2)");
    EXPECT_EQ(comboNamed(panel, "firmware")->getSelectedId(), 1);
    EXPECT_EQ(items(*comboNamed(panel, "bendRange"))[6], "+/- 12 semitones");
    const auto toggles = childrenOf<juce::ToggleButton>(panel);
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_FALSE(toggles[0]->getToggleState());
    EXPECT_TRUE(toggles[1]->getToggleState());
    const auto sliders = childrenOf<juce::Slider>(panel);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_DOUBLE_EQ(sliders[0]->getValue(), 22.5);

    // Eight rows: label at 480, control at 710 x 310 x 28, 46 units apart.
    const auto labels = childrenOf<juce::Label>(panel);
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[7]->getBounds(), juce::Rectangle<int>(480, 488, 230, 40));
    EXPECT_EQ(comboNamed(panel, "firmware")->getBounds(), juce::Rectangle<int>(710, 172, 310, 28));
    EXPECT_EQ(buttonNamed(panel, "REBOOT MACHINE (keeps RAM bank A)")->getBounds(),
              juce::Rectangle<int>(710, 494, 310, 28));
    EXPECT_EQ(buttonNamed(panel, "CLOSE")->getBounds(), juce::Rectangle<int>(690, 592, 120, 30));

    pump();
    EXPECT_EQ(processor->os, 4);
    EXPECT_FLOAT_EQ(processor->bendRange.load(), 6.0f);
    EXPECT_FLOAT_EQ(processor->dcHz.load(), 22.5f);
    EXPECT_FALSE(processor->uiDirty.load());
}

TEST_F(Overlays, EachOptionWritesItsFieldAndTakesEffect)
{
    root().showOptions();
    auto& panel = *overlayOf(root());

    pick(*comboNamed(panel, "firmware"), 2);
    EXPECT_EQ(processor->model, 0);
    EXPECT_EQ(processor->engine.machines[0]->model, 0); // rebooted with WQ-3
    EXPECT_EQ(root().engineName(), "WQ-3");
    pick(*comboNamed(panel, "firmware"), 1);
    EXPECT_EQ(processor->engine.machines[0]->model, 1);

    pick(*comboNamed(panel, "cpu"), 4);
    EXPECT_EQ(processor->cpu, 4);
    EXPECT_DOUBLE_EQ(processor->engine.machines[3]->cpuMultiplier, 4.0);
    pick(*comboNamed(panel, "os"), 1);
    EXPECT_EQ(processor->os, 1);

    const auto toggles = childrenOf<juce::ToggleButton>(panel);
    toggles[0]->setToggleState(!processor->hostSync, juce::sendNotificationSync);
    toggles[1]->setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(processor->hostSync, toggles[0]->getToggleState());
    EXPECT_FALSE(processor->autoPanel);

    processor->uiDirty = false;
    const bool bootedBefore = processor->engine.machines[0]->booted;
    childrenOf<juce::Slider>(panel)[0]->setValue(40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor->dcHz.load(), 40.0f);
    EXPECT_TRUE(processor->uiDirty.exchange(false));
    EXPECT_EQ(processor->engine.machines[0]->booted, bootedBefore);

    pick(*comboNamed(panel, "bendRange"), 12);
    EXPECT_FLOAT_EQ(processor->bendRange.load(), 12.0f);
    EXPECT_TRUE(processor->uiDirty.load());

    // The slider's track puts 15 Hz in the middle.
    EXPECT_NEAR(childrenOf<juce::Slider>(panel)[0]->proportionOfLengthToValue(0.5), 15.0, 0.01);
}

TEST_F(Overlays, AboutSaysWhoseFirmwareRunsAndLinksOpenWithoutAShell)
{
    root().showAbout();
    auto& panel = *overlayOf(root());
    const auto editors = childrenOf<juce::TextEditor>(panel);
    ASSERT_EQ(editors.size(), 1u);
    const auto text = editors[0]->getText();
    EXPECT_TRUE(text.startsWith("VORLEK WQ-10   version 1.0\n"));
    EXPECT_TRUE(text.contains("firmware written for this plug-in"));
    EXPECT_TRUE(text.contains("not the instrument's own EPROM code"));
    EXPECT_TRUE(editors[0]->isReadOnly());
    EXPECT_EQ(editors[0]->getBounds(), juce::Rectangle<int>(426, 110, 648, 470));

    const auto links = childrenOf<DesktopLink>(panel);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->getBounds(), juce::Rectangle<int>(630, 582, 240, 30));
    EXPECT_EQ(links[1]->getBounds(), juce::Rectangle<int>(630, 615, 240, 24));
    EXPECT_EQ(buttonNamed(panel, "CLOSE")->getBounds(), juce::Rectangle<int>(690, 656, 120, 30));

    // A stand-in xdg-open records the argument vector it was started with: one argument,
    // the fixed address, under a reserved top-level domain that names no real site.
    const auto bin = documents.getChildFile("bin");
    bin.createDirectory();
    const auto log = documents.getChildFile("opened.txt");
    const auto fake = bin.getChildFile("xdg-open");
    fake.replaceWithText("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + log.getFullPathName() + "'\n", false, false,
                         "\n"); // a "\r" after the interpreter's path would hide it
    fake.setExecutePermission(true);
    const juce::String oldPath = std::getenv("PATH");
    setenv("PATH", bin.getFullPathName().toRawUTF8(), 1);
    for (auto* link : links)
    {
        EXPECT_TRUE(link->getURL().getDomain().endsWith(".invalid")) << link->getURL().toString(false);
        link->triggerClick();
    }
    pump(100);
    // The two handlers run side by side, so they may finish in either order.
    const auto vendor = juce::String("1|") + aboutLinks::vendorUrl + "|";
    const auto manual = juce::String("1|") + aboutLinks::manualUrl + "|";
    for (int i = 0; i < 500 && log.loadFileAsString().length() < vendor.length() + manual.length(); ++i)
        juce::Thread::sleep(20);
    juce::Thread::sleep(100);
    setenv("PATH", oldPath.toRawUTF8(), 1);
    const auto opened = log.loadFileAsString();
    EXPECT_TRUE(opened == vendor + manual || opened == manual + vendor) << opened;
}

TEST_F(Overlays, ScreensMatchTheirReferencePictures)
{
    // The overlays alone over a fixed ground: the panel underneath is other screens' business.
    load(1, 2);
    processor->toggleFavourite(1, 0);
    processor->model = 1;
    processor->cpu = 1;
    processor->os = 4;
    processor->bendRange = 2.0f;
    processor->dcHz = 15.0f;
    const bool update = std::getenv("WQ10_UPDATE_REFERENCES") != nullptr;

    const std::pair<const char*, std::function<void()>> screens[] = {
        {"browser", [this] { root().showBrowser(); }},
        {"options", [this] { root().showOptions(); }},
        {"about", [this] { root().showAbout(); }},
    };
    for (const auto& [name, show] : screens)
    {
        SCOPED_TRACE(name);
        show();
        juce::Image image(juce::Image::RGB, 1500, 900, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xff406080u));
            root().overlay->paintEntireComponent(g, true);
        }
        const auto file = juce::String("overlay-") + name + ".png";
        const auto actual = juce::File(WQ10_ACTUAL_DIR).getChildFile(file);
        const auto reference = juce::File(WQ10_REFERENCE_DIR).getChildFile(file);
        ASSERT_TRUE(writePng(image, actual));

        // The ground is dimmed and the panel drawn, whatever the fonts.
        EXPECT_EQ(image.getPixelAt(5, 5), juce::Colour(0xff406080u).interpolatedWith(juce::Colours::black, 0.6f));
        const auto& bounds = overlayOf(root())->panelBounds;
        EXPECT_EQ(image.getPixelAt(bounds.getX() + 20, bounds.getBottom() - 6), juce::Colour(0xff1d2026u));

        if (update)
        {
            ASSERT_TRUE(writePng(image, reference));
            continue;
        }
        ASSERT_TRUE(reference.existsAsFile()) << "no reference " << reference.getFullPathName()
                                              << "; run with WQ10_UPDATE_REFERENCES=1 to write it";
        const auto expected = juce::ImageFileFormat::loadFrom(reference);
        ASSERT_EQ(expected.getWidth(), 1500);
        int differing = 0;
        for (int y = 0; y < 900; ++y)
            for (int x = 0; x < 1500; ++x)
            {
                const auto p = image.getPixelAt(x, y), q = expected.getPixelAt(x, y);
                if (std::abs(p.getRed() - q.getRed()) > 48 || std::abs(p.getGreen() - q.getGreen()) > 48 ||
                    std::abs(p.getBlue() - q.getBlue()) > 48)
                    ++differing;
            }
        EXPECT_LT(differing, 1500 * 900 / 400) << differing << " pixels differ; see " << actual.getFullPathName();
    }
}
