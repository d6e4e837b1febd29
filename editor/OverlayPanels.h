#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
 * A secondary screen over the whole root panel: dims what lies under it, draws a titled
 * panel rectangle and owns the controls placed on it (in root coordinates). A press
 * outside the rectangle calls `onDismiss`, which closes the panel later, never inside
 * the press.
 */
class OverlayPanel : public juce::Component
{
  public:
    OverlayPanel() = default;
    ~OverlayPanel() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    /** Adds a heap-made control the panel then owns, placed at `bounds`; returns it. */
    template <typename Control> Control* place(Control* control, juce::Rectangle<int> bounds)
    {
        control->setBounds(bounds);
        addAndMakeVisible(control);
        return control;
    }

    std::function<void()> onDismiss;
    juce::Rectangle<int> panelBounds;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverlayPanel)
};

/** A link that opens its address through the desktop's handler without a shell. */
class DesktopLink : public juce::HyperlinkButton
{
  public:
    DesktopLink(const juce::String& text, const juce::URL& url) : juce::HyperlinkButton(text, url) {}

  protected:
    void clicked() override;
};

/** The two fixed addresses of the about panel: placeholders of our own, naming no real site. */
namespace aboutLinks
{
inline constexpr const char* vendorText = "vesperly.invalid";
inline constexpr const char* vendorUrl = "https://vesperly.invalid/";
inline constexpr const char* manualText = "WQ-10 manual";
inline constexpr const char* manualUrl = "https://vesperly.invalid/wq10/manual";
} // namespace aboutLinks

/** The firmware entries of the options panel: id 1 is WQ-5, id 2 is WQ-3. */
inline constexpr const char* firmwareEntryWq5 = "WQ-5  (fixed firmware)";
inline constexpr const char* firmwareEntryWq3 = "WQ-3  (factory presets, improvements)";

/** The text of the about panel. */
juce::String aboutText();
