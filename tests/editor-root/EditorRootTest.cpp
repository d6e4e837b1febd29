// The editor window and its root panel, headless: scaling and size limits, the control
// inventory, layout (nothing clipped, nothing drawn over anything else), the 30 Hz
// refresh, and the whole panel against reference images.
#include "editor/ControlEnablement.h"
#include "tests/support/GuiEnvironment.h"
#include "editor/WQ10Editor.h"
#include "plugin/WQ10Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment("wq10-editor-root-home"));

class EditorRoot : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        editor = std::make_unique<WQ10Editor>(processor);
        // Value popups need a display; headless they have no monitor to sit on.
        for (const auto& [id, control] : root().controlsById)
            if (auto* knob = dynamic_cast<Knob*>(control))
                knob->slider.setPopupDisplayEnabled(false, false, nullptr);
        root().outLevelKnob->slider.setPopupDisplayEnabled(false, false, nullptr);
    }

    WQ10Root& root() { return editor->root; }

    void setRaw(const juce::String& id, float raw)
    {
        auto* parameter = processor.parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(raw));
    }

    /** The controls of the panel: every visible child but the tooltip window. */
    std::vector<juce::Component*> controls()
    {
        std::vector<juce::Component*> list;
        for (auto* child : root().getChildren())
            if (child->isVisible() && child != &root().tooltipWindow) list.push_back(child);
        return list;
    }

    WQ10Processor processor;
    std::unique_ptr<WQ10Editor> editor;
};

juce::Image paintEditor(WQ10Editor& editor, int width, int height)
{
    editor.setSize(width, height);
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    editor.paintEntireComponent(g, true);
    return image;
}

/** One control alone, painted where it sits, onto a transparent panel-sized layer. */
juce::Image paintAlone(juce::Component& control)
{
    juce::Image layer(juce::Image::ARGB, WQ10Root::panelWidth, WQ10Root::panelHeight, true);
    juce::Graphics g(layer);
    g.setOrigin(control.getPosition());
    control.paintEntireComponent(g, true);
    return layer;
}

juce::String describe(juce::Component& c)
{
    for (const auto& [id, control] : dynamic_cast<WQ10Root&>(*c.getParentComponent()).controlsById)
        if (control == &c) return id;
    if (&c == dynamic_cast<WQ10Root&>(*c.getParentComponent()).outLevelKnob.get()) return "outLevel";
    if (auto* button = dynamic_cast<FwButton*>(&c))
        return "switch " + juce::String(button->row) + "," + juce::String(button->column);
    if (auto* button = dynamic_cast<juce::Button*>(&c)) return "button '" + button->getButtonText() + "'";
    return c.getName().isNotEmpty() ? c.getName() : juce::String(typeid(c).name());
}

/** How many pixels of two images of one size differ by more than `tolerance` in a channel. */
int differingPixels(const juce::Image& a, const juce::Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > tolerance ||
                std::abs(p.getGreen() - q.getGreen()) > tolerance ||
                std::abs(p.getBlue() - q.getBlue()) > tolerance)
                ++count;
        }
    return count;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}
} // namespace

TEST_F(EditorRoot, WindowStartsAt1275x765AndScalesThePanelUniformly)
{
    EXPECT_EQ(editor->getWidth(), 1275);
    EXPECT_EQ(editor->getHeight(), 765);
    EXPECT_TRUE(editor->isResizable());
    ASSERT_EQ(editor->getNumChildComponents(), 2); // the panel and the corner resizer
    EXPECT_EQ(editor->getChildComponent(0), &root());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 500);
    EXPECT_EQ(constrainer->getMinimumHeight(), 300);
    EXPECT_EQ(constrainer->getMaximumWidth(), 3000);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1800);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1500.0 / 900.0);

    struct Case
    {
        int width, height;
        float scale;
    };
    for (const auto& c :
         {Case{1275, 765, 0.85f}, Case{500, 300, 1.0f / 3.0f}, Case{3000, 1800, 2.0f}, Case{1500, 900, 1.0f}})
    {
        editor->setSize(c.width, c.height);
        EXPECT_EQ(root().getBounds(), juce::Rectangle<int>(0, 0, 1500, 900));
        const auto t = root().getTransform();
        EXPECT_NEAR(t.mat00, c.scale, 1e-6f) << c.width;
        EXPECT_NEAR(t.mat11, c.scale, 1e-6f) << c.width;
        EXPECT_EQ(t.mat01, 0.0f);
        EXPECT_EQ(t.mat10, 0.0f);
        // The panel covers the window exactly.
        EXPECT_EQ(editor->getLocalArea(&root(), root().getLocalBounds()),
                  juce::Rectangle<int>(0, 0, c.width, c.height));
    }

    // Off 5:3 or out of the limits, the constrainer brings the size back.
    for (const auto& wanted : {juce::Rectangle<int>(0, 0, 1200, 900), juce::Rectangle<int>(0, 0, 900, 300),
                               juce::Rectangle<int>(0, 0, 200, 100), juce::Rectangle<int>(0, 0, 4000, 2500)})
    {
        editor->setBoundsConstrained(wanted);
        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_NEAR(w * 3, h * 5, 5) << wanted.toString() << " -> " << w << "x" << h;
        EXPECT_GE(w, 500);
        EXPECT_LE(w, 3000);
    }
}

TEST_F(EditorRoot, EveryParameterHasItsControlOrIsKnownToHaveNone)
{
    // Moved by the wheels or automated by the host only.
    const std::set<juce::String> noControl{"p_tempo",  "p_shape",    "satMix",   "dlyTone",
                                           "revWidth", "pitchWheel", "modWheel", "outLevel"};
    std::set<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            ids.insert(withId->paramID);

    for (const auto& id : ids)
    {
        const bool placed = root().controlsById.count(id) == 1;
        EXPECT_NE(placed, noControl.count(id) == 1) << id;
    }
    EXPECT_EQ(root().controlsById.size(), 70u);
    EXPECT_EQ(root().outLevelKnob->slider.getTooltip(), "Output level");

    for (const auto& [id, control] : root().controlsById)
    {
        EXPECT_EQ(control->getParentComponent(), &root()) << id;
        if (auto* knob = dynamic_cast<Knob*>(control))
        {
            EXPECT_TRUE(knob->slider.getTooltip().isNotEmpty()) << id;
            // Only controls of 60 units and more carry the large caption.
            EXPECT_EQ(knob->largeLabel, knob->getWidth() >= 68) << id;
        }
        else
            EXPECT_TRUE(dynamic_cast<Choice*>(control) != nullptr ||
                        dynamic_cast<Toggle*>(control) != nullptr)
                << id;
    }

    // The 18 front-panel keys, each on its own switch, each with a tip.
    ASSERT_EQ(root().panelButtons.size(), 18u);
    std::set<std::pair<int, int>> switches;
    for (auto* button : root().panelButtons)
    {
        switches.insert({button->row, button->column});
        EXPECT_TRUE(button->getTooltip().isNotEmpty()) << describe(*button);
        EXPECT_TRUE(button->text.isNotEmpty() || (button->icon >= 0 && button->icon <= 3))
            << describe(*button);
    }
    EXPECT_EQ(switches.size(), 18u);
    EXPECT_EQ(root().ownedControls.size(), 70u + 18u + 2u); // and the two wave editors

    // The header's texts and tips.
    EXPECT_EQ(root().prevButton.getButtonText(), "<");
    EXPECT_EQ(root().nextButton.getButtonText(), ">");
    EXPECT_EQ(root().browseButton.getTooltip(), "Open the preset browser");
    EXPECT_EQ(root().favouriteButton.getTooltip(), "Add to / remove from FAVOURITES");
    EXPECT_EQ(root().presetButton.getTooltip(), "Click to open the preset browser");
    // Numbered, named and typed: the first factory preset.
    EXPECT_TRUE(root().presetButton.getButtonText().startsWith("001  B11 "));
    EXPECT_TRUE(root().presetButton.getButtonText().endsWith("]"));
    EXPECT_EQ(root().tooltipWindow.getParentComponent(), &root());
    EXPECT_EQ(root().sections.size(), 12u);
}

TEST_F(EditorRoot, KeyboardSpansFiveOctavesAcrossItsWidth)
{
    auto& keyboard = *root().keyboard;
    EXPECT_EQ(keyboard.getRangeStart(), 36);
    EXPECT_EQ(keyboard.getRangeEnd(), 96);
    EXPECT_EQ(keyboard.getOctaveForMiddleC(), 4);
    EXPECT_EQ(keyboard.getBounds(), juce::Rectangle<int>(256, 768, 1228, 122));
    EXPECT_NEAR(keyboard.getKeyWidth(), 1228.0f / 36.0f, 1e-4f);
    // The last white key (96) ends at the keyboard's right edge.
    const auto last = keyboard.getRectangleForKey(96);
    EXPECT_NEAR(last.getRight(), 1228.0f, 1.0f);
    EXPECT_EQ(keyboard.findColour(juce::MidiKeyboardComponent::whiteNoteColourId), juce::Colour(0xfff2f1ecu));
    EXPECT_EQ(keyboard.findColour(juce::MidiKeyboardComponent::keyDownOverlayColourId),
              Palette::accent.withAlpha(0.75f));
}

TEST_F(EditorRoot, NothingIsClippedAndEveryControlSitsInItsSection)
{
    const juce::Rectangle<int> panel(0, 0, WQ10Root::panelWidth, WQ10Root::panelHeight);
    const juce::Rectangle<int> header(0, 0, WQ10Root::panelWidth, 56);
    for (auto* control : controls())
    {
        const auto b = control->getBounds();
        EXPECT_TRUE(panel.contains(b)) << describe(*control) << " " << b.toString();
        if (header.contains(b) || control == root().keyboard.get() || control == root().outLevelKnob.get())
            continue;
        int inside = 0;
        for (const auto& section : root().sections)
            if (section.bounds.contains(b)) ++inside;
        EXPECT_EQ(inside, 1) << describe(*control) << " " << b.toString();
    }

    // Captions fit their widgets; a long one may be squeezed a little, never shortened.
    for (const auto& [id, control] : root().controlsById)
    {
        juce::String label;
        bool large = false;
        if (auto* knob = dynamic_cast<Knob*>(control)) label = knob->label, large = knob->largeLabel;
        if (auto* choice = dynamic_cast<Choice*>(control)) label = choice->label;
        if (auto* toggle = dynamic_cast<Toggle*>(control)) label = toggle->label;
        const auto font = editorFont(large ? 12.5f : 11.0f, TextStyle::bold);
        EXPECT_LE(font.getStringWidthFloat(label), static_cast<float>(control->getWidth()) / 0.85f)
            << id << " " << label;
    }

    // The panel's own texts lie in their boxes; the title keeps most of its size, and its
    // overhanging "WQ-10" stays clear of the bank box.
    for (const auto& t : root().staticTexts())
    {
        const float width = t.font.getStringWidthFloat(t.text);
        if (!t.mayOverhang)
        {
            EXPECT_LE(width, t.area.getWidth() + 0.01f) << t.text;
        }
        EXPECT_FALSE(t.text.isEmpty());
        EXPECT_TRUE(panel.toFloat().contains(t.area)) << t.text;
    }
    const auto texts = root().staticTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "VORLEK");
    EXPECT_GT(texts[0].font.getHeight(),
              0.6f * 26.0f); // DejaVu Bold is wide: "VORLEK" needs about 100 units at 26
    EXPECT_LT(texts[1].area.getX() + texts[1].font.getStringWidthFloat("WQ-10"), 262.0f);
}

/**
 * Paints every control and every static text of the panel alone and returns the first
 * solid pixel that two of them draw, described; empty when none does.
 */
juce::String firstCollision(WQ10Root& root, const std::vector<juce::Component*>& list)
{
    constexpr int W = WQ10Root::panelWidth, H = WQ10Root::panelHeight;
    const juce::Rectangle<int> panel(0, 0, W, H);
    std::vector<int> owner(static_cast<size_t>(W * H), -1);
    std::vector<juce::String> names;
    for (auto* control : list)
        names.push_back(describe(*control));

    // Marks the solid pixels of one layer; reports the first one already taken.
    auto claim = [&](const juce::Image& layer, juce::Rectangle<int> area, int who) -> juce::String
    {
        area = area.getIntersection(panel);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                if (layer.getPixelAt(x, y).getAlpha() < 128) continue;
                auto& o = owner[static_cast<size_t>(y * W + x)];
                if (o != -1)
                    return names[static_cast<size_t>(who)] + " draws over " + names[static_cast<size_t>(o)] +
                           " at " + juce::String(x) + "," + juce::String(y);
                o = who;
            }
        return {};
    };

    for (size_t i = 0; i < list.size(); ++i)
        if (auto clash = claim(paintAlone(*list[i]), list[i]->getBounds().expanded(8), static_cast<int>(i));
            clash.isNotEmpty())
            return clash;

    for (const auto& t : root.staticTexts())
    {
        juce::Image layer(juce::Image::ARGB, W, H, true);
        {
            juce::Graphics g(layer);
            WQ10Root::drawStaticText(g, t);
        }
        names.push_back("\"" + t.text + "\"");
        const auto area = t.area.getSmallestIntegerContainer().expanded(t.mayOverhang ? 60 : 2, 2);
        if (auto clash = claim(layer, area, static_cast<int>(names.size() - 1)); clash.isNotEmpty())
            return clash;
    }
    return {};
}

TEST_F(EditorRoot, DrawnControlsAndTextsNeverCollide)
{
    root().timerCallback(); // the first tick dims what is switched off
    const auto list = controls();

    // Bounds may touch or overlap by a few units where the layout packs knobs tightly.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
        {
            const auto overlap = list[i]->getBounds().getIntersection(list[j]->getBounds());
            EXPECT_TRUE(overlap.isEmpty() || overlap.getWidth() <= 4 || overlap.getHeight() <= 4)
                << describe(*list[i]) << " and " << describe(*list[j]) << " overlap " << overlap.toString();
        }

    // What they draw must not overlap at all: one owner per solid pixel.
    EXPECT_EQ(firstCollision(root(), list), "");
    for (auto* control : list)
    {
        const auto layer = paintAlone(*control);
        int solid = 0;
        const auto b = control->getBounds();
        for (int y = b.getY(); y < b.getBottom(); y += 2)
            for (int x = b.getX(); x < b.getRight(); x += 2)
                if (layer.getPixelAt(x, y).getAlpha() >= 128) ++solid;
        EXPECT_GT(solid, 0) << describe(*control) << " draws nothing";
    }

    // The check does see a knob pushed into its neighbour, and a knob over a title.
    auto* reso = root().controlsById.at("p_reso");
    reso->setTopLeftPosition(reso->getX() - 40, reso->getY());
    EXPECT_TRUE(firstCollision(root(), list).contains("p_reso")) << firstCollision(root(), list);
    reso->setTopLeftPosition(reso->getX() + 40, reso->getY());
    auto* cutoff = root().controlsById.at("p_fL2");
    cutoff->setTopLeftPosition(cutoff->getX(), cutoff->getY() - 28);
    EXPECT_TRUE(firstCollision(root(), list).contains("\"FILTER\"")) << firstCollision(root(), list);
    cutoff->setTopLeftPosition(cutoff->getX(), cutoff->getY() + 28);
    EXPECT_EQ(firstCollision(root(), list), "");
}

TEST_F(EditorRoot, PanelMatchesItsReferenceImagesAtTwoSizes)
{
    // The LEDs follow the firmware's state; the references show them all dark.
    auto& latch = processor.engine.machines[0]->outputLatch;
    std::fill(std::begin(latch), std::end(latch), uint8_t{0});
    processor.engine.publishPanel(); // the audio thread does this after every block
    root().timerCallback();
    const bool update = std::getenv("WQ10_UPDATE_REFERENCES") != nullptr;

    for (const auto& [width, height] : {std::pair{1275, 765}, std::pair{750, 450}})
    {
        const auto image = paintEditor(*editor, width, height);
        const auto name = "panel-" + juce::String(width) + "x" + juce::String(height) + ".png";
        const juce::File reference = juce::File(WQ10_REFERENCE_DIR).getChildFile(name);
        const juce::File actual = juce::File(WQ10_ACTUAL_DIR).getChildFile(name);
        ASSERT_TRUE(writePng(image, actual));

        // The panel is really drawn: the header bar, its accent line, the keyboard's white keys.
        const float s = static_cast<float>(width) / 1500.0f;
        auto at = [&](float x, float y)
        { return image.getPixelAt(static_cast<int>(x * s), static_cast<int>(y * s)); };
        EXPECT_EQ(at(700.0f, 50.0f), juce::Colour(0xff0e1013u)) << name;
        EXPECT_EQ(at(300.0f, 860.0f).getRed(), 0xf2) << name;

        if (update)
        {
            ASSERT_TRUE(writePng(image, reference)) << reference.getFullPathName();
            continue;
        }
        ASSERT_TRUE(reference.existsAsFile()) << "no reference " << reference.getFullPathName()
                                              << "; run with WQ10_UPDATE_REFERENCES=1 to write it";
        const auto expected = juce::ImageFileFormat::loadFrom(reference);
        ASSERT_EQ(expected.getWidth(), width);
        ASSERT_EQ(expected.getHeight(), height);
        // Font rasterising may differ by a shade; a moved or missing control does not.
        const int differing = differingPixels(image, expected, 48);
        EXPECT_LT(differing, width * height / 400)
            << name << ": " << differing << " pixels differ; see " << actual.getFullPathName();
    }
}

TEST_F(EditorRoot, TextIsDrawnInTheHeaderAndSections)
{
    root().timerCallback();
    const auto image = paintEditor(*editor, 1500, 900);
    auto count = [&](juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                if (std::abs(p.getRed() - colour.getRed()) < 24 &&
                    std::abs(p.getGreen() - colour.getGreen()) < 24 &&
                    std::abs(p.getBlue() - colour.getBlue()) < 24)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(count({18, 6, 80, 32}, Palette::text), 60);      // VORLEK
    EXPECT_GT(count({90, 6, 90, 32}, Palette::accent), 60);    // WQ-10
    EXPECT_GT(count({18, 36, 260, 14}, Palette::textDim), 40); // subtitle
    for (const auto& section : root().sections)
    {
        if (section.title.isEmpty()) continue;
        EXPECT_GT(count({section.bounds.getX() + 22, section.bounds.getY() + 6, 120, 18}, Palette::text), 20)
            << section.title;
    }
    // The wheel frame has no title and no accent tick (seen without the keys over it).
    juce::Image bare(juce::Image::RGB, 1500, 900, true);
    {
        juce::Graphics g(bare);
        root().paint(g);
    }
    int tick = 0;
    for (int y = 777; y < 789; ++y)
        for (int x = 28; x < 31; ++x)
            if (std::abs(bare.getPixelAt(x, y).getRed() - Palette::accent.getRed()) < 30) ++tick;
    EXPECT_EQ(tick, 0);
}

TEST_F(EditorRoot, TimerCopiesLedsWheelsAndEnablementFromTheProcessor)
{
    auto& latch = processor.engine.machines[0]->outputLatch;
    std::fill(std::begin(latch), std::end(latch), uint8_t{0});
    processor.engine.publishPanel(); // the audio thread does this after every block
    root().timerCallback();
    for (auto* button : root().panelButtons)
        EXPECT_FALSE(button->lit) << describe(*button);

    latch[0] = 0x20; // 8'
    latch[3] = 0x10; // GLIDE
    processor.engine.publishPanel();
    root().timerCallback();
    for (auto* button : root().panelButtons)
    {
        const bool wanted =
            (button->row == 0 && button->column == 5) || (button->row == 3 && button->column == 4);
        EXPECT_EQ(button->lit, wanted) << describe(*button);
    }
    EXPECT_TRUE(root().controlsById.at("p_glide")->isEnabled());
    latch[3] = 0;
    processor.engine.publishPanel();
    root().timerCallback();
    EXPECT_FALSE(root().controlsById.at("p_glide")->isEnabled());
    EXPECT_NEAR(root().controlsById.at("p_glide")->getAlpha(), dimmedAlpha, 0.01f);

    struct WheelCase
    {
        float bend, mod;
        int pitchValue, modValue;
    };
    for (const auto& c : {WheelCase{1.0f, 1.0f, 255, 255}, WheelCase{-1.0f, 0.0f, 1, 0},
                          WheelCase{0.5f, 0.5f, 192, 128}, WheelCase{0.0f, 0.25f, 128, 64}})
    {
        processor.engine.pitchBend = c.bend;
        processor.engine.modWheel = c.mod;
        root().timerCallback();
        EXPECT_EQ(root().pitchWheelComponent->value, c.pitchValue) << c.bend;
        EXPECT_EQ(root().modWheelComponent->value, c.modValue) << c.mod;
    }

    // A switched-off group dims on the next tick and comes back on.
    setRaw("xOn", 0.0f);
    root().timerCallback();
    EXPECT_FALSE(root().controlsById.at("xTune")->isEnabled());
    EXPECT_NEAR(root().controlsById.at("xTune")->getAlpha(), dimmedAlpha, 0.01f);
    EXPECT_TRUE(root().controlsById.at("xOn")->isEnabled());
    setRaw("xOn", 1.0f);
    root().timerCallback();
    EXPECT_TRUE(root().controlsById.at("xTune")->isEnabled());
    EXPECT_FLOAT_EQ(root().controlsById.at("xTune")->getAlpha(), 1.0f);
}

TEST_F(EditorRoot, TimerFollowsTheModelAndTheDirtyFlag)
{
    root().timerCallback();
    EXPECT_EQ(root().lastModel, processor.engine.machines[0]->model);
    EXPECT_EQ(root().lastArpStep, processor.engine.arpStep.load());

    const int before = processor.engine.machines[0]->model;
    processor.engine.machines[0]->model = 0;
    processor.engine.publishPanel(); // as after every audio block
    root().timerCallback();
    EXPECT_EQ(root().lastModel, 0);
    EXPECT_TRUE(root().subtitle().contains("ENGINE WQ-3"));
    processor.engine.machines[0]->model = 1;
    processor.engine.publishPanel();
    root().timerCallback();
    EXPECT_EQ(root().subtitle(), "POLYPHONIC SYNTHESIZER  -  ENGINE WQ-5  -  v1.0");
    processor.engine.machines[0]->model = before;

    // Outside any bank the header shows the processor's name alone.
    const int bank = processor.currentBank;
    processor.currentBank = -1;
    processor.presetName = "SOMETHING NEW";
    processor.engine.publishPanel();
    root().timerCallback();
    EXPECT_NE(root().presetButton.getButtonText(), "SOMETHING NEW"); // not dirty: left alone
    processor.uiDirty = true;
    root().timerCallback();
    EXPECT_FALSE(processor.uiDirty.load());
    EXPECT_EQ(root().presetButton.getButtonText(), "SOMETHING NEW");
    processor.currentBank = bank;
}

TEST_F(EditorRoot, MovingAControlMovesItsParameterAndBack)
{
    auto* knob = dynamic_cast<Knob*>(root().controlsById.at("p_fL2"));
    ASSERT_NE(knob, nullptr);
    knob->slider.setValue(40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue("p_fL2")->load(), 40.0f);
    setRaw("p_fL2", 200.0f);
    EXPECT_NEAR(knob->slider.getValue(), 200.0, 1e-4);
}

TEST_F(EditorRoot, OpeningAndClosingLeavesTheProcessorAsItWas)
{
    for (int i = 0; i < 20; ++i)
    {
        editor.reset();
        editor = std::make_unique<WQ10Editor>(processor);
        editor->root.timerCallback();
    }
    editor.reset();
    // Nothing of the editor is left listening: the parameters and the keyboard still work.
    setRaw("p_fL2", 12.0f);
    processor.keyboardState.noteOn(1, 60, 1.0f);
    EXPECT_TRUE(processor.keyboardState.isNoteOn(1, 60));
    processor.keyboardState.allNotesOff(1);
}
