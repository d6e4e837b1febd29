#pragma once

#include "editor/Choice.h"
#include "editor/FwButton.h"
#include "editor/Knob.h"
#include "editor/LiveDisplays.h"
#include "editor/Toggle.h"
#include "editor/WaveEditBlock.h"
#include "editor/WQLookAndFeel.h"
#include "editor/WheelComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class OverlayPanel;
class WQ10Processor;
struct BankFileResult;

/**
 * The whole panel, designed at 1500 x 900 units (the editor scales it to its window).
 * Owns every control, draws the background, header, section frames and static texts,
 * and refreshes LEDs, wheels, enablement and the header from the processor at 30 Hz.
 * Message thread only.
 */
class WQ10Root : public juce::Component, public juce::Timer
{
  public:
    static constexpr int panelWidth = 1500;
    static constexpr int panelHeight = 900;

    struct Section
    {
        juce::Rectangle<int> bounds;
        juce::String title; // empty: frame only, no tick and no title
    };

    struct SubLabel
    {
        juce::Rectangle<int> bounds;
        juce::String text;
    };

    explicit WQ10Root(WQ10Processor& processor);
    ~WQ10Root() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Factories: build, place, show, register and own a control.
    Knob* addKnob(const juce::String& parameterId, const juce::String& label, const juce::String& tooltip,
                  int x, int y, int size);
    Knob* addKnobLarge(const juce::String& parameterId, const juce::String& label,
                       const juce::String& tooltip, int x, int y);
    Knob* addKnobSmall(const juce::String& parameterId, const juce::String& label,
                       const juce::String& tooltip, int x, int y);
    Choice* addChoice(const juce::String& parameterId, const juce::String& label, int x, int y, int width);
    Toggle* addToggle(const juce::String& parameterId, const juce::String& label, int x, int y, int width,
                      const juce::String& onText);
    FwButton* addFwButton(int row, int column, const juce::String& text, int x, int y, int w, int h,
                          const juce::String& tooltip, int icon);

    // The preset header (PresetHeader.cpp), the browser (PresetBrowser.cpp), the overlays,
    // options and about (OverlayPanels.cpp), the bank menu and the save dialog.
    void refreshBankCombo();
    void refreshCategoryCombo();
    void refreshPresetName();
    void stepPreset(int direction);
    void onBankChanged();
    void onCategoryChanged();
    void onFavouriteClicked();
    /** Indices into the current bank of the presets the category filter lets through. */
    std::vector<int> getFilteredPresetIndices() const;
    void showBrowser();
    void showSaveDialog();
    void showBankMenu();

    // The bank menu (BankMenu.cpp): items, name prompt, and the file work behind the dialogs.
    void handleBankMenuResult(int itemId);
    void askBankName(const juce::String& title, const juce::String& initialText,
                     std::function<void(const juce::String&)> onName);
    void importBankFromFile(const juce::FileChooser& chooser);
    void exportBankToFile(const juce::FileChooser& chooser);
    void importChosenFile(const juce::File& file);
    void exportToChosenFile(const juce::File& chosen);
    BankFileResult importBank(const juce::File& file);
    BankFileResult exportBank(const juce::File& target);
    /** Tells the user what went wrong; the bank menu and the save dialog report failures only here. */
    void showProblem(const juce::String& title, const juce::String& message);
    void showOptions();
    void showAbout();
    /** Closes the open overlay on a later message-loop turn (never inside the click asking). */
    void closeOverlay();
    /** closeOverlay, then the header refresh. */
    void closeOverlayAndRefresh();
    /** Replaces any open overlay with a new, empty one covering the panel; returns it. */
    OverlayPanel* openOverlay(const juce::String& title, juce::Rectangle<int> panelBounds,
                              std::function<void()> onDismiss);

    /** A text the panel draws itself, in panel units. */
    struct StaticText
    {
        juce::String text;
        juce::Rectangle<float> area;
        juce::Font font;
        juce::Justification justification;
        juce::Colour colour;
        bool mayOverhang = false; // grows past its area rather than shrinking
    };

    /** Every text of the header, the section titles and the sub-labels, as painted. */
    std::vector<StaticText> staticTexts() const;
    static void drawStaticText(juce::Graphics& g, const StaticText& text);
    // Fitting the fonts measures every text: paint keeps them until the subtitle changes,
    // since the timer repaints the displays many times a second.
    std::vector<StaticText> paintedTexts;
    juce::String paintedSubtitle;

    // The live displays (editor/LiveDisplays.cpp), painted into their areas.
    void drawScope(juce::Graphics& g, juce::Rectangle<float> area);
    void drawFilterResponse(juce::Graphics& g, juce::Rectangle<float> area);
    void drawArpSteps(juce::Graphics& g, juce::Rectangle<float> area);

    /** "WQ-5" or "WQ-3", from board 0's model. */
    juce::String engineName() const;
    /** The subtitle under the title, naming the engine board 0 runs. */
    juce::String subtitle() const;

    WQ10Processor& processor;
    WQLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    std::vector<std::unique_ptr<juce::Component>> ownedControls;
    std::vector<FwButton*> panelButtons;
    std::vector<Section> sections;
    std::vector<SubLabel> subLabels;
    juce::Rectangle<int> scopeArea, filterArea, arpArea;
    int lastArpStep = -2;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;
    std::unique_ptr<WheelComponent> pitchWheelComponent, modWheelComponent;
    juce::ComboBox bankCombo, categoryCombo;
    juce::TextButton prevButton{"<"}, nextButton{">"}, presetButton, saveButton{"SAVE"}, bankButton{"BANK"},
        optionsButton{"OPTIONS"}, aboutButton{"ABOUT"}, favouriteButton, browseButton{"BROWSE"};
    std::map<juce::String, juce::Component*> controlsById;
    std::vector<WaveEditBlock*> waveEditors;
    std::unique_ptr<Knob> outLevelKnob;
    std::unique_ptr<juce::Component> overlay;
    std::unique_ptr<juce::FileChooser> fileChooser;
    int lastModel = -1;
    LiveDisplays liveDisplays;

  private:
    template <typename Control> Control* own(std::unique_ptr<Control> control, juce::Rectangle<int> bounds);
    void buildPanel();
    int boardModel() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WQ10Root)
};
