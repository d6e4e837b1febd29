#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's named colours. */
struct Palette
{
    static inline const juce::Colour background{0xff121418u};    // bottom of the panel background
    static inline const juce::Colour backgroundTop{0xff1a1d22u}; // top of the panel background
    static inline const juce::Colour sectionBottom{0xff1f2329u}; // bottom of a section body
    static inline const juce::Colour sectionTop{0xff262b32u};    // top of a section body
    static inline const juce::Colour outline{0xff30353eu};       // outlines of sections, boxes and fields
    static inline const juce::Colour text{0xffe9eaecu};          // main text
    static inline const juce::Colour textDim{0xff8c929cu};       // secondary text
    static inline const juce::Colour accent{0xfff2a541u};        // orange accent
    static inline const juce::Colour teal{0xff4fd1c5u};          // scope and wave preview traces
    static inline const juce::Colour warning{0xffff6a3du};       // warning level of the scope's meter
};

/** The dark theme of the editor: colours, text buttons, toggles, combo boxes and rotary knobs. */
class WQLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    WQLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

/** The editor's three text styles, all on the default sans-serif face. */
enum class TextStyle
{
    plain,
    bold,
    boldItalic
};

/**
 * The default sans-serif face at `height` in `style`. Bold italic asks the face for the
 * style it really has ("Bold Italic" or, as DejaVu names it, "Bold Oblique"), since a
 * request for a missing style name falls back to the upright face.
 */
juce::Font editorFont(float height, TextStyle style);

/**
 * Draws `text` on one line without ellipsis and without dropping glyphs: when the text is
 * wider than `area`, the area grows to the text's width, anchored as `justification` says.
 */
void drawTextUnclipped(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification);

/** `font`, made only as much smaller as `text` needs to be no wider than `width`. */
juce::Font fontFittingWidth(juce::Font font, const juce::String& text, float width);

/** The caption under a widget: bottom 16 px strip, bold 11 (12.5 large), dim text, fitted on one line. */
void drawWidgetCaption(juce::Graphics& g, juce::Rectangle<int> localBounds, const juce::String& label,
                       bool large = false);
