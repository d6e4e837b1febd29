/*
 * Gives the editor's controls a dark look with one accent colour. The constructor sets default
 * colours for stock JUCE widgets, and the overrides draw text buttons, tick boxes, combo boxes and
 * rotary knobs themselves, shrinking button fonts until the label fits. Free helpers used across
 * the editor pick fonts, finding a real bold-italic face once per run. They also shrink a font so
 * a text fits a width, draw text that may overhang its area, and draw a caption strip at a
 * widget's bottom. The only state kept between calls is the face cached inside editorFont.
 */
#include "editor/WQLookAndFeel.h"

#include <cmath>

WQLookAndFeel::WQLookAndFeel()
{
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff15181cu));
    setColour(juce::ComboBox::textColourId, Palette::text);
    setColour(juce::ComboBox::outlineColourId, Palette::outline);
    setColour(juce::ComboBox::arrowColourId, Palette::accent);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff1b1e23u));
    setColour(juce::PopupMenu::textColourId, Palette::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff6b4a1cu));
    setColour(juce::PopupMenu::headerTextColourId, Palette::accent);
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff262a31u));
    setColour(juce::TextButton::buttonOnColourId, Palette::accent);
    setColour(juce::TextButton::textColourOffId, Palette::text);
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xff17191du));
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(0xff1f2228u));
    setColour(juce::AlertWindow::textColourId, Palette::text);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff121417u));
    setColour(juce::TextEditor::textColourId, Palette::text);
    setColour(juce::TextEditor::outlineColourId, Palette::outline);
    setColour(juce::Label::textColourId, Palette::text);
    setColour(juce::ToggleButton::textColourId, Palette::text);
    setColour(juce::ToggleButton::tickColourId, Palette::accent);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xff23272eu));
    setColour(juce::TooltipWindow::textColourId, Palette::text);
    setColour(juce::TooltipWindow::outlineColourId, Palette::accent.withAlpha(0.6f));
}

// The colour JUCE passes in is ignored. Toggled-on buttons take the accent colour and others a
// dark grey, and hovering brightens before pressing darkens, so a pressed, hovered button gets
// both.
void WQLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-unit inset keeps the one-unit outline inside the bounds, and jmax stops a button
    // under one unit wide from getting a negative size.
    const juce::Rectangle<float> r{0.5f, 0.5f, juce::jmax(0.0f, static_cast<float>(button.getWidth()) - 1.0f),
                                   juce::jmax(0.0f, static_cast<float>(button.getHeight()) - 1.0f)};
    const bool on = button.getToggleState();

    auto base = on ? Palette::accent : juce::Colour(0xff272b32u);
    if (shouldDrawButtonAsHighlighted) base = base.brighter(0.1f);
    if (shouldDrawButtonAsDown) base = base.darker(0.15f);

    g.setGradientFill(juce::ColourGradient(base.brighter(0.08f), 0.0f, r.getY(), base.darker(0.12f), 0.0f,
                                           r.getBottom(), false));
    g.fillRoundedRectangle(r, 5.0f);

    g.setColour(on ? Palette::accent.brighter(0.3f) : Palette::outline);
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
}

// Tries heights 12.5, 12.0 … 8.5 and returns the first whose width fits the button less 6 units of
// padding. A 40-unit button, for example, has 34 units of room. If even 8.5 is too wide, it
// returns 8.0 without measuring.
juce::Font WQLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    const auto text = button.getButtonText();
    const auto room = static_cast<float>(button.getWidth() - 6);

    for (int i = 0; i < 9; ++i)
    {
        const juce::Font font(12.5f - 0.5f * static_cast<float>(i), juce::Font::bold);
        if (font.getStringWidthFloat(text) <= room) return font;
    }
    return juce::Font(8.0f, juce::Font::bold);
}

// The 14-unit box is centred in buttons narrower than 20 units and otherwise sits 3 units from the
// left. When the box is ticked, an 8-unit accent square is drawn 3 units inside it.
void WQLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = static_cast<float>(button.getWidth());
    const auto h = static_cast<float>(button.getHeight());

    const juce::Rectangle<float> box{w < 20.0f ? (w - 14.0f) / 2.0f : 3.0f, (h - 14.0f) / 2.0f, 14.0f, 14.0f};
    g.setColour(juce::Colour(0xff121417u));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(box, 3.0f, 1.0f);

    if (button.getToggleState())
    {
        g.setColour(Palette::accent);
        g.fillRoundedRectangle(box.getX() + 3.0f, box.getY() + 3.0f, 8.0f, 8.0f, 2.0f);
    }

    // The label starts 4 units past a column that is 20 units wide, or the whole width if the
    // button is narrower.
    const float l = juce::jmin(w, 20.0f);
    g.setColour(Palette::text);
    g.setFont(juce::Font(14.0f));
    g.drawText(button.getButtonText(), juce::Rectangle<float>{l + 4.0f, 0.0f, w - l, h},
               juce::Justification::centredLeft, true);
}

juce::Font WQLookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f);
}

// Background and outline come from the box's own colours, so a per-box setColour wins. The arrow
// always uses the accent colour: a triangle 8 wide and 5 tall, ending 7 units from the right edge.
void WQLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const juce::Rectangle<float> r{0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f)};

    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle(w - 15.0f, h / 2.0f - 2.0f, w - 7.0f, h / 2.0f - 2.0f, w - 11.0f, h / 2.0f + 3.0f);
    g.setColour(Palette::accent);
    g.fillPath(arrow);
}

juce::Font WQLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(12.5f, juce::Font::bold);
}

// a is the value's angle, interpolated between the rotary start and end. For example, with angles
// −2.4 and 2.4 and the value at 0.25, a = −1.2.
void WQLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle,
                                     float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int>{x, y, width, height}.toFloat().reduced(2.0f);
    const auto m = area.getCentre();
    const float R = juce::jmin(area.getWidth(), area.getHeight()) / 2.0f;
    const float a = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Sliders flagged with the "bipolar" property grow their value arc from the middle of the
    // travel rather than from the start.
    const bool bipolar = static_cast<bool>(slider.getProperties().getWithDefault("bipolar", false));

    // Large knobs (radius over 30) get a 4-unit track, others 3. The track runs inside the radius
    // so the stroke stays within the area.
    const float t = R > 30.0f ? 4.0f : 3.0f;
    const float arcRadius = R - t;
    const juce::PathStrokeType arcStroke{t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};

    juce::Path track;
    track.addCentredArc(m.x, m.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(juce::Colour(0xff0d0f12u));
    g.strokePath(track, arcStroke);

    // An empty value arc would still leave a round dot from its caps.
    const float s = bipolar ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;
    if (a != s)
    {
        juce::Path value;
        value.addCentredArc(m.x, m.y, arcRadius, arcRadius, 0.0f, s, a, true);
        g.setColour(Palette::accent.withAlpha(0.25f));
        g.strokePath(value, {t + 3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded});
        g.setColour(Palette::accent);
        g.strokePath(value, arcStroke);
    }

    // The cap's radius leaves room for the track. For R = 20 and t = 3 it is 12.2; a knob too
    // small for a cap draws only its arcs.
    const float k = R - 2.6f * t;
    if (k <= 0.0f) return;

    // A dark ellipse shifted 2 units down acts as a drop shadow under the cap.
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.fillEllipse(m.x - k, m.y + 2.0f - k, 2.0f * k, 2.0f * k);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff474c55u), m.x, m.y - k, juce::Colour(0xff1c1f24u),
                                           m.x, m.y + k, false));
    g.fillEllipse(m.x - k, m.y - k, 2.0f * k, 2.0f * k);
    g.setColour(juce::Colour(0xff5a606au));
    g.drawEllipse(m.x - k, m.y - k, 2.0f * k, 2.0f * k, 1.0f);

    // Angles run clockwise from twelve o'clock, hence sin and −cos. The pointer spans 25% to 88%
    // of the cap radius.
    const juce::Point<float> direction{std::sin(a), -std::cos(a)};
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.drawLine({m + direction * (0.25f * k), m + direction * (0.88f * k)}, R > 30.0f ? 2.6f : 2.0f);
}

namespace
{
// Returns whichever of the two style names the family lists, checking "Bold Italic" first, or an
// empty string if it has neither.
juce::String boldItalicStyleOf(const juce::String& family)
{
    const auto styles = juce::Font::findAllTypefaceStyles(family);
    for (const auto* name : {"Bold Italic", "Bold Oblique"})
        if (styles.contains(name, true)) return name;
    return {};
}
} // namespace

// Plain and bold are built directly. Only boldItalic falls through to the face lookup below.
juce::Font editorFont(float height, TextStyle style)
{
    switch (style)
    {
    case TextStyle::plain: return juce::Font(height);
    case TextStyle::bold: return juce::Font(height, juce::Font::bold);
    case TextStyle::boldItalic: break;
    }

    // The face's real family and style are looked up once; fonts do not change while we run.
    static const auto face = []
    {
        // The family is the one JUCE resolves for a default-constructed font.
        const auto family = juce::Font(12.0f).getTypefacePtr()->getName();
        return std::make_pair(family, boldItalicStyleOf(family));
    }();

    // With no named bold-italic style, the font falls back to the bold and italic flags.
    if (face.second.isEmpty()) return juce::Font(height, juce::Font::bold | juce::Font::italic);
    return juce::Font(face.first, face.second, height);
}

// When the text is wider than its area, the area grows away from its anchored side:
// right-justified text grows leftwards, centred text grows both ways, and anything else grows
// rightwards. The text is then drawn without ellipsis, so it is never cut short.
void drawTextUnclipped(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification)
{
    // One unit of slack so rounding never drops the last glyph.
    const float needed = g.getCurrentFont().getStringWidthFloat(text) + 1.0f;
    if (needed > area.getWidth())
    {
        const auto flags = justification.getOnlyHorizontalFlags();
        if ((flags & juce::Justification::right) != 0)
            area = area.withLeft(area.getRight() - needed);
        else if ((flags & juce::Justification::horizontallyCentred) != 0)
            area = area.withSizeKeepingCentre(needed, area.getHeight());
        else
            area = area.withWidth(needed);
    }
    g.drawText(text, area, justification, false);
}

// Returns the font unchanged when the text already fits or either width is zero or less. Otherwise
// it scales the height by width/measured: for example, 125 measured against 100 available scales
// the height by 0.8.
juce::Font fontFittingWidth(juce::Font font, const juce::String& text, float width)
{
    const float measured = font.getStringWidthFloat(text);
    if (measured <= width || measured <= 0.0f || width <= 0.0f) return font;

    // Advances scale with the height, so one step nearly always lands; the loop mops up rounding.
    font.setHeight(font.getHeight() * width / measured);
    // Shrinks by 1% per pass but stops at a height of 1 unit, so a very narrow width can still
    // leave the text too wide.
    while (font.getStringWidthFloat(text) > width && font.getHeight() > 1.0f)
        font.setHeight(font.getHeight() * 0.99f);
    return font;
}

// The caption takes the bottom 16 units, or the whole bounds if they are shorter than that. It is
// fitted to a single centred line in the dim text colour.
void drawWidgetCaption(juce::Graphics& g, juce::Rectangle<int> localBounds, const juce::String& label,
                       bool large)
{
    const auto strip = localBounds.getHeight() < 16 ? localBounds : localBounds.removeFromBottom(16);
    g.setColour(Palette::textDim);
    g.setFont(editorFont(large ? 12.5f : 11.0f, TextStyle::bold));
    g.drawFittedText(label, strip, juce::Justification::centred, 1);
}
