/*
 * Checks the editor's look and feel and text helpers by painting into images and counting the
 * pixels that pass colour tests, rather than comparing whole images. The WQLookAndFeel tests cover
 * theme colours, menu and button fonts, button bodies, toggle boxes, combo boxes and rotary knobs.
 * The later tests cover editorFont, drawTextUnclipped, drawWidgetCaption and fontFittingWidth, and
 * check that the panel's captions and key texts fit their widths unshortened. Each component that
 * uses the look and feel has it set before painting and cleared again before the test ends.
 */
#include "EditorTestSupport.h"

#include "editor/WQLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour white{0xffffffffu};
const juce::Colour black{0xff000000u};

/** Darkness summed down one pixel column: about the thickness of a dark stroke on white. */
float darknessDownColumn(const juce::Image& image, int x, int fromY, int toY)
{
    float sum = 0.0f;
    for (int y = fromY; y < toY; ++y)
        sum += 1.0f - image.getPixelAt(x, y).getBrightness();
    return sum;
}

bool isAccent(juce::Colour c)
{
    // A tolerance of 30 per channel lets the antialiased edges of accent strokes count.
    return closeTo(c, Palette::accent, 30);
}
} // namespace

TEST(LookAndFeel, SetsTheThemeColours)
{
    WQLookAndFeel lnf;
    const std::pair<int, juce::uint32> table[] = {
        {juce::ComboBox::backgroundColourId, 0xff15181c},
        {juce::ComboBox::textColourId, 0xffe9eaec},
        {juce::ComboBox::outlineColourId, 0xff30353e},
        {juce::ComboBox::arrowColourId, 0xfff2a541},
        {juce::PopupMenu::backgroundColourId, 0xff1b1e23},
        {juce::PopupMenu::textColourId, 0xffe9eaec},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff6b4a1c},
        {juce::PopupMenu::headerTextColourId, 0xfff2a541},
        {juce::TextButton::buttonColourId, 0xff262a31},
        {juce::TextButton::buttonOnColourId, 0xfff2a541},
        {juce::TextButton::textColourOffId, 0xffe9eaec},
        {juce::TextButton::textColourOnId, 0xff17191d},
        {juce::AlertWindow::backgroundColourId, 0xff1f2228},
        {juce::AlertWindow::textColourId, 0xffe9eaec},
        {juce::TextEditor::backgroundColourId, 0xff121417},
        {juce::TextEditor::textColourId, 0xffe9eaec},
        {juce::TextEditor::outlineColourId, 0xff30353e},
        {juce::Label::textColourId, 0xffe9eaec},
        {juce::ToggleButton::textColourId, 0xffe9eaec},
        {juce::ToggleButton::tickColourId, 0xfff2a541},
        {juce::TooltipWindow::backgroundColourId, 0xff23272e},
        {juce::TooltipWindow::textColourId, 0xffe9eaec},
    };
    // std::hex prints the colour ID in hexadecimal in the failure message.
    for (const auto& [id, argb] : table)
        EXPECT_EQ(lnf.findColour(id).getARGB(), argb) << std::hex << id;

    const auto tipOutline = lnf.findColour(juce::TooltipWindow::outlineColourId);
    // The outline's colour is compared with alpha forced back to opaque; its alpha is checked
    // separately at 0.6.
    EXPECT_EQ(tipOutline.withAlpha(1.0f), Palette::accent);
    EXPECT_NEAR(tipOutline.getFloatAlpha(), 0.6f, 0.01f);

    // The popup's highlighted text stays the base's.
    EXPECT_EQ(lnf.findColour(juce::PopupMenu::highlightedTextColourId),
              juce::LookAndFeel_V4().findColour(juce::PopupMenu::highlightedTextColourId));
}

TEST(LookAndFeel, FontsOfMenusAndComboBoxes)
{
    WQLookAndFeel lnf;
    juce::ComboBox box;
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE(lnf.getPopupMenuFont().isBold());
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 12.5f);
    EXPECT_TRUE(lnf.getComboBoxFont(box).isBold());
}

TEST(LookAndFeel, TextButtonFontIsTheLargestBoldSizeThatFits)
{
    WQLookAndFeel lnf;
    const juce::String text = "KEY TRACK FILTER";
    // Width of the label in a bold font of height h, measured the same way the chosen font is
    // judged to fit.
    const auto widthAt = [&](float h) { return juce::Font(h, juce::Font::bold).getStringWidthFloat(text); };

    // A button just wide enough for `size` (text width <= width - 6) and too narrow for the next size up.
    for (const float size : {12.0f, 10.5f, 9.0f, 8.5f})
    {
        juce::TextButton button(text);
        // The width is the text width rounded up plus the 6 px margin, so `size` fits and the size
        // 0.5 larger does not, as the next line asserts. The expected sizes therefore lie on
        // half-point steps.
        button.setSize(static_cast<int>(std::ceil(widthAt(size))) + 6, 28);
        ASSERT_GT(widthAt(size + 0.5f), static_cast<float>(button.getWidth() - 6)) << size;
        const auto font = lnf.getTextButtonFont(button, 28);
        EXPECT_FLOAT_EQ(font.getHeight(), size);
        EXPECT_TRUE(font.isBold());
    }

    juce::TextButton wide(text);
    wide.setSize(400, 28);
    // With room to spare, the size stops at 12.5.
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(wide, 28).getHeight(), 12.5f);

    // Nothing fits: bold 8, never smaller.
    juce::TextButton narrow(text);
    narrow.setSize(20, 28);
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(narrow, 28).getHeight(), 8.0f);
}

TEST(LookAndFeel, TextButtonBodyFollowsToggleHighlightAndDown)
{
    WQLookAndFeel lnf;
    juce::TextButton button;
    button.setSize(60, 30);

    // Paints over black and samples the centre pixel. Red is passed as the colour but is never the
    // expected colour, so the body colour must come from the look and feel and the button's state.
    const auto centreOf = [&](bool highlighted, bool down)
    {
        juce::Image image(juce::Image::ARGB, 60, 30, true);
        juce::Graphics g(image);
        g.fillAll(black);
        lnf.drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
        return image.getPixelAt(30, 15);
    };
    // The expected centre is the midpoint between the base brightened by 0.08 and the base
    // darkened by 0.12.
    const auto expectedMiddle = [](juce::Colour base)
    { return base.brighter(0.08f).interpolatedWith(base.darker(0.12f), 0.5f); };

    const juce::Colour off{0xff272b32u};
    EXPECT_TRUE(closeTo(centreOf(false, false), expectedMiddle(off), 4));
    // Highlighted and down together: the base is brightened by 0.1, then darkened by 0.15, in that
    // order.
    EXPECT_TRUE(closeTo(centreOf(true, true), expectedMiddle(off.brighter(0.1f).darker(0.15f)), 4));

    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(closeTo(centreOf(false, false), expectedMiddle(Palette::accent), 4));
    // The outline of a button that is on is a brighter accent.
    juce::Image image(juce::Image::ARGB, 60, 30, true);
    {
        juce::Graphics g(image);
        g.fillAll(black);
        lnf.drawButtonBackground(g, button, juce::Colours::red, false, false);
    }
    // Row 0 lies on the top outline, which must be within 0.05 of the accent's brightness or
    // brighter.
    EXPECT_GT(image.getPixelAt(30, 0).getBrightness(), Palette::accent.getBrightness() - 0.05f);
}

TEST(LookAndFeel, ToggleButtonDrawsBoxTickAndText)
{
    WQLookAndFeel lnf;
    juce::ToggleButton button("PINGPONG");
    button.setLookAndFeel(&lnf);
    button.setSize(120, 24);

    // The inside of the tick box at this size; no accent pixel may be there while the button is
    // off.
    const juce::Rectangle<int> tick{6, 8, 8, 8};
    EXPECT_EQ(countPixels(paintOver(button, black), isAccent, tick), 0);

    button.setToggleState(true, juce::dontSendNotification);
    const auto on = paintOver(button, black);
    EXPECT_GT(countPixels(on, isAccent, tick), 40);
    const auto isText = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    // The label area starts at x 24, right of the box; more than 30 bright pixels show the text is
    // drawn.
    EXPECT_GT(countPixels(on, isText, {24, 0, 96, 24}), 30);

    // Narrower than 20: the box is centred and there is no room for text.
    button.setSize(16, 24);
    const auto narrow = paintOver(button, black);
    // At width 16 the box moves to x 4–12, centred in the button.
    EXPECT_GT(countPixels(narrow, isAccent, {4, 8, 8, 8}), 40);
    button.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, ComboBoxDrawsBodyAndAccentArrow)
{
    WQLookAndFeel lnf;
    juce::ComboBox box;
    box.setLookAndFeel(&lnf);
    box.addItemList({"FREE", "1/8D"}, 1);
    box.setSelectedId(2, juce::dontSendNotification);
    box.setSize(90, 26);

    // Painted over white, so (20, 3), near the top of the body, must show the dark body colour.
    const auto image = paintOver(box, white);
    EXPECT_TRUE(closeTo(image.getPixelAt(20, 3), juce::Colour(0xff15181cu), 4));
    // The arrow lies in the strip at x 75–85, near the right edge.
    EXPECT_GT(countPixels(image, isAccent, {75, 10, 10, 6}), 10);
    // The selected item's text is drawn in the box.
    const auto isText = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    EXPECT_GT(countPixels(image, isText, {2, 2, 66, 22}), 20);
    box.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, RotaryKnobValueArcTrackAndPointer)
{
    WQLookAndFeel lnf;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&lnf);
    // Angles run clockwise from 12 o'clock: 1.25π starts at the lower left, 2.75π ends at the
    // lower right, and the middle value, 2π, points straight up.
    slider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                               true);
    slider.setRange(0.0, 1.0);
    slider.setSize(60, 60);

    const auto accentAt = [&](double value, bool bipolar, juce::Rectangle<int> area = {})
    {
        // The look and feel reads the bipolar flag from the slider's properties.
        slider.getProperties().set("bipolar", bipolar);
        slider.setValue(value, juce::dontSendNotification);
        return countPixels(paintOver(slider, black), isAccent, area);
    };

    EXPECT_EQ(accentAt(0.0, false), 0) << "only the track at the start";
    EXPECT_GT(accentAt(1.0, false), 150);
    EXPECT_EQ(accentAt(0.5, true), 0) << "a centred bipolar knob has no value arc";
    // Below the middle, a bipolar arc runs backwards from the top: into the left half only.
    EXPECT_GT(accentAt(0.25, true, {0, 0, 28, 60}), 40);
    EXPECT_EQ(accentAt(0.25, true, {34, 0, 26, 60}), 0);
    // Unipolar, the same value starts at the lower left.
    EXPECT_GT(accentAt(0.25, false, {0, 30, 28, 30}), 40);

    slider.getProperties().remove("bipolar");
    slider.setValue(0.5, juce::dontSendNotification);
    const auto image = paintOver(slider, black);
    // Unipolar 0.5 arcs from the lower left up to 12 o'clock, putting accent in the upper half.
    EXPECT_GT(countPixels(image, isAccent, {0, 0, 60, 30}), 60) << "missing property counts as unipolar";
    // The pointer is white, at 12 o'clock for the middle value.
    const auto isPointer = [](juce::Colour c)
    { return c.getBrightness() > 0.85f && c.getSaturation() < 0.1f; };
    // White pixels must sit in the narrow band above the centre and none below it.
    EXPECT_GT(countPixels(image, isPointer, {27, 8, 6, 18}), 8);
    EXPECT_EQ(countPixels(image, isPointer, {27, 32, 6, 20}), 0);
    slider.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, KnobTrackThickensOnlyAboveRadius30)
{
    WQLookAndFeel lnf;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&lnf);
    slider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi,
                               true);
    slider.setRange(0.0, 1.0);
    slider.setValue(0.0, juce::dontSendNotification);

    // 64 px: R exactly 30, thin track 3. 66 px: R 31, track 4. The column through the top of
    // the arc, above the knob body, crosses the track only.
    slider.setSize(64, 64);
    // At x 32, rows 0 to 8 cross only the track, so the summed darkness equals its thickness.
    EXPECT_NEAR(darknessDownColumn(paintOver(slider, white), 32, 0, 9), 3.0f, 0.4f);
    slider.setSize(66, 66);
    EXPECT_NEAR(darknessDownColumn(paintOver(slider, white), 33, 0, 11), 4.0f, 0.4f);
    slider.setLookAndFeel(nullptr);
}

TEST(EditorFont, BoldItalicUsesTheFacesObliqueStyle)
{
    const auto font = editorFont(26.0f, TextStyle::boldItalic);
    // The chosen style must be one the typeface actually lists; its name must contain Bold, and
    // the loaded typeface's style must be italic or oblique.
    const auto styles = juce::Font::findAllTypefaceStyles(font.getTypefaceName());
    ASSERT_TRUE(styles.contains(font.getTypefaceStyle()))
        << font.getTypefaceName() << " / " << font.getTypefaceStyle();
    EXPECT_TRUE(font.getTypefaceStyle().containsIgnoreCase("Bold"));
    EXPECT_TRUE(font.getTypefacePtr()->getStyle().containsIgnoreCase("Italic") ||
                font.getTypefacePtr()->getStyle().containsIgnoreCase("Oblique"));

    // Drawn, it differs from the upright bold face.
    const auto draw = [](const juce::Font& f)
    {
        juce::Image image(juce::Image::ARGB, 120, 40, true);
        juce::Graphics g(image);
        g.fillAll(black);
        g.setColour(white);
        g.setFont(f);
        g.drawText("WQ-10", 0, 0, 120, 40, juce::Justification::centredLeft, false);
        return image;
    };
    const auto slanted = draw(font);
    const auto upright = draw(editorFont(26.0f, TextStyle::bold));
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            differing += slanted.getPixelAt(x, y) != upright.getPixelAt(x, y) ? 1 : 0;
    // More than 100 of the 4800 pixels must differ, so the slanted face is really drawn rather
    // than the upright one being reused.
    EXPECT_GT(differing, 100);

    EXPECT_FALSE(editorFont(10.0f, TextStyle::plain).isBold());
    EXPECT_TRUE(editorFont(10.0f, TextStyle::bold).isBold());
}

TEST(EditorFont, UnclippedTextKeepsEveryGlyph)
{
    const auto isInk = [](juce::Colour c) { return c.getBrightness() > 0.3f; };
    const auto draw = [](bool unclipped, juce::Justification justification, juce::Rectangle<float> area)
    {
        juce::Image image(juce::Image::ARGB, 200, 30, true);
        juce::Graphics g(image);
        g.fillAll(black);
        g.setColour(white);
        g.setFont(editorFont(20.0f, TextStyle::boldItalic));
        if (unclipped)
            drawTextUnclipped(g, "WQ-10 WQ-10", area, justification);
        else
            g.drawText("WQ-10 WQ-10", area, justification, false);
        return image;
    };

    // The framework drops the glyphs that do not fit; the unclipped form draws them past the box.
    const juce::Rectangle<float> box{10.0f, 0.0f, 40.0f, 30.0f};
    // The box spans x 10 to 50. Clipped drawing leaves fewer than 5 ink pixels from x 52 on, while
    // the unclipped form draws over 100 there.
    EXPECT_LT(countPixels(draw(false, juce::Justification::centredLeft, box), isInk, {52, 0, 148, 30}), 5);
    EXPECT_GT(countPixels(draw(true, juce::Justification::centredLeft, box), isInk, {52, 0, 148, 30}), 100);
    // Left-justified unclipped text grows only to the right, so nothing appears left of x 9.
    EXPECT_EQ(countPixels(draw(true, juce::Justification::centredLeft, box), isInk, {0, 0, 9, 30}), 0);

    // Centred text grows both ways, right-aligned text grows to the left.
    const juce::Rectangle<float> middle{80.0f, 0.0f, 40.0f, 30.0f};
    const auto centred = draw(true, juce::Justification::centred, middle);
    // The middle box spans x 80 to 120; centred text must spill past both x 78 and x 122.
    EXPECT_GT(countPixels(centred, isInk, {0, 0, 78, 30}), 50);
    EXPECT_GT(countPixels(centred, isInk, {122, 0, 78, 30}), 50);
    const auto right = draw(true, juce::Justification::centredRight, middle);
    EXPECT_EQ(countPixels(right, isInk, {122, 0, 78, 30}), 0);
}

TEST(WidgetCaption, DrawsDimTextInTheBottomStrip)
{
    juce::Image image(juce::Image::ARGB, 80, 60, true);
    {
        juce::Graphics g(image);
        g.fillAll(black);
        // The caption must fall in the bottom 16 px of the 60 px area, with nothing above it.
        drawWidgetCaption(g, {0, 0, 80, 60}, "CUTOFF");
    }
    const auto isCaption = [](juce::Colour c) { return c.getBrightness() > 0.25f; };
    EXPECT_GT(countPixels(image, isCaption, {0, 44, 80, 16}), 30);
    EXPECT_EQ(countPixels(image, isCaption, {0, 0, 80, 44}), 0);
    // Nothing brighter than the dim text colour.
    EXPECT_EQ(countPixels(image, [](juce::Colour c)
                          { return c.getBrightness() > Palette::textDim.getBrightness() + 0.02f; }),
              0);
}

namespace
{
/** The text drawFittedText would really show for `text` in one line of `width`. */
juce::String fittedText(const juce::Font& font, const juce::String& text, float width, float height)
{
    juce::GlyphArrangement glyphs;
    // One line, centred: when the text does not fit, fitting can shorten it, and the characters
    // read back then differ from the input.
    glyphs.addFittedText(font, text, 0.0f, 0.0f, width, height, juce::Justification::centred, 1);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    return shown;
}
} // namespace

TEST(WidgetCaption, PanelCaptionsFitTheirWidgetsWithoutEllipsis)
{
    struct Case
    {
        int width;
        bool large;
        std::vector<const char*> labels;
    };
    // Widths of the panel's widgets and the captions they carry.
    const Case cases[] = {
        {48, false, {"TIME", "FEEDBACK", "MIX", "SIZE", "DAMP", "LOW", "HIGH"}},
        {50, false, {"MIX", "DEPTH", "DRIVE", "WARMTH"}},
        {54,
         false,
         {"TUNE", "FINE", "SAW", "PULSE", "NOISE", "WQ DCO", "PW", "PWM", "PWM RATE", "SUB", "GATE", "SWING",
          "TEMPO", "DETUNE", "ANALOG", "SPREAD", "LEVEL", "DELAY", "REVERB"}},
        {62,
         false,
         {"ATTACK", "DECAY", "RELEASE", "OFFSET", "VELOCITY", "OSC", "ARP", "LATCH", "OCTAVES", "VOICES"}},
        {64, false, {"TUNE", "DETUNE", "GLIDE", "NOISE"}},
        {34, false, {"PING"}},
        {58, false, {"UNISON"}},
        {66, false, {"SYNC"}},
        {70, false, {"CHORUS"}},
        {74, false, {"RANGE", "PWM SRC"}},
        {76, false, {"SATURATOR"}},
        {80, false, {"RATE"}},
        {86, false, {"HPF"}},
        {88, false, {"SUB TYPE"}},
        {124, false, {"PATTERN", "RHYTHM"}},
        {68,
         true,
         {"ENV PEAK", "REL LEVEL", "DRIVE", "ATTACK", "DECAY", "RELEASE", "PEAK", "SUSTAIN", "VELOCITY",
          "RATE", "DEPTH"}},
        {84, true, {"CUTOFF", "RESONANCE"}},
    };
    for (const auto& c : cases)
        for (const auto* label : c.labels)
        {
            // Large widgets use bold 12.5, the rest bold 11; each caption must come back unchanged
            // at a 16 px height.
            const auto font = editorFont(c.large ? 12.5f : 11.0f, TextStyle::bold);
            EXPECT_EQ(fittedText(font, label, static_cast<float>(c.width), 16.0f), juce::String(label))
                << label << " in " << c.width << ", full width " << font.getStringWidthFloat(label);
        }
}

TEST(FwButtonText, PanelKeyTextsFitWithoutEllipsis)
{
    // Key widths of the panel less the 3 px margins, bold 12.
    const std::pair<int, std::vector<const char*>> cases[] = {
        {52 - 6, {"16'", "8'", "4'", "2'"}},
        {96 - 6, {"GLIDE"}},
        {86 - 6, {"KEY TRACK"}},
        {104 - 6, {"PITCH", "SHAPE", "FILTER", "AMP"}},
        {50 - 6, {"PITCH", "FILTER", "LFO"}},
    };
    for (const auto& [width, texts] : cases)
        for (const auto* text : texts)
            EXPECT_EQ(fittedText(editorFont(12.0f, TextStyle::bold), text, static_cast<float>(width), 22.0f),
                      juce::String(text))
                << text << " in " << width;
}

TEST(EditorFont, FittingWidthShrinksOnlyWhatIsTooWide)
{
    // The header's "VORLEK" at bold 26 is wider than its 80 units on this face.
    const auto title = editorFont(26.0f, TextStyle::bold);
    ASSERT_GT(title.getStringWidthFloat("VORLEK"), 80.0f);
    // The fitted width must fall within 2 units below the target, so the font shrinks no further
    // than needed.
    const auto fitted = fontFittingWidth(title, "VORLEK", 80.0f);
    EXPECT_LE(fitted.getStringWidthFloat("VORLEK"), 80.0f);
    EXPECT_GT(fitted.getStringWidthFloat("VORLEK"), 78.0f) << "no smaller than needed";
    EXPECT_TRUE(fitted.isBold());

    const auto italic = editorFont(26.0f, TextStyle::boldItalic);
    const auto fittedItalic = fontFittingWidth(italic, "WQ-10 WQ-10", 90.0f);
    // Fitting keeps the typeface style, so a bold italic title stays slanted after shrinking.
    EXPECT_EQ(fittedItalic.getTypefaceStyle(), italic.getTypefaceStyle());
    EXPECT_LE(fittedItalic.getStringWidthFloat("WQ-10 WQ-10"), 90.0f);

    // Text that fits keeps its font.
    EXPECT_FLOAT_EQ(fontFittingWidth(title, "WQ", 80.0f).getHeight(), 26.0f);
}
