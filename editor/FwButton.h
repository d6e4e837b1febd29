#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
 * A key of the instrument's front panel. A click presses switch (row, column) of the
 * board; the key lights only when the firmware sets that switch's LED.
 */
class FwButton : public juce::Component, public juce::SettableTooltipClient
{
  public:
    /** Presses switch (row, column) of the board. */
    using PressFunction = std::function<void(int row, int column)>;
    /** Reads the LED of switch (row, column): bit `column` of LED row `row`. */
    using LedFunction = std::function<bool(int row, int column)>;

    /** `icon` -1 draws `text`; 0 to 3 draw an LFO wave (ramp up, ramp down, triangle, square). */
    FwButton(int row, int column, const juce::String& text, int icon, PressFunction press,
             LedFunction readLed);

    /** Copies the LED into `lit`; repaints and returns true only when it changed. */
    bool refreshLed();

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    int32_t row = 0;
    int32_t column = 0;
    juce::String text;
    int32_t icon = -1;
    bool lit = false;

  private:
    PressFunction press;
    LedFunction readLed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FwButton)
};
