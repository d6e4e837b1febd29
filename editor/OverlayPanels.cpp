/*
 * Builds the root panel's modal screens. An OverlayPanel covers the whole root, dims it and owns
 * every control placed on it, and WQ10Root keeps at most one in its overlay member. showOptions
 * and showAbout open a panel through openOverlay, lay out their rows, and wire each control to
 * write a processor setting, then call applySettings or raise uiDirty. Closing always goes through
 * callAsync, so the panel and the button that asked are deleted after the click returns. Links on
 * the about screen open through openWithDesktop instead of the framework's browser launch.
 */
#include "editor/OverlayPanels.h"

#include "editor/DesktopOpen.h"
#include "editor/WQ10Root.h"
#include "editor/WQLookAndFeel.h"
#include "plugin/WQ10Processor.h"

#include <cmath>

OverlayPanel::~OverlayPanel()
{
    // Controls handed to place are raw heap pointers with no other owner; deleting all children
    // here frees them along with the panel.
    deleteAllChildren();
}

void OverlayPanel::mouseDown(const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    // The overlay covers the whole root, so it receives every click that no control takes. A click
    // inside the panel rectangle but off every control does nothing.
    if (!panelBounds.contains(p) && onDismiss) onDismiss();
}

void OverlayPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.6f));
    const auto r = panelBounds.toFloat();
    g.setColour(juce::Colour(0xff1d2026u));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(Palette::accent.withAlpha(0.7f));
    g.drawRoundedRectangle(r, 8.0f, 1.5f);
    g.setColour(Palette::accent);
    g.setFont(editorFont(17.0f, TextStyle::bold));
    // The title is centred in the top 38 units of the panel, or in less when the panel is shorter.
    g.drawText(title, panelBounds.withHeight(juce::jmin(panelBounds.getHeight(), 38)),
               juce::Justification::centred, true);
}

void DesktopLink::clicked()
{
    // Never the framework's launchInDefaultBrowser: it hands the address to /bin/sh -c.
    openWithDesktop(getURL().toString(false));
}

juce::String aboutText()
{
    // Plain text with blank lines between paragraphs, laid out by the about screen's word-wrapping
    // editor.
    return juce::String("VORLEK WQ-10   version 1.0\n"
                        "A recreation of the VORLEK WQ-3 / WQ-5 polyphonic programmable synthesizer\n"
                        "\n"
                        "Neither a sampler nor an imitation of its sound from the outside: an 8080 "
                        "(K580IK80) firmware written for this plug-in runs on a cycle-counted emulation of "
                        "the processor together with the instrument's digital hardware (eight 8253 timer "
                        "oscillators, the 12-bit DAC with its sample-and-hold control voltages, the "
                        "front-panel switch and LED matrix, the pot ADC, the keyboard matrix and the MIDI "
                        "UART). It is not the instrument's own EPROM code. Envelopes, LFO, portamento, "
                        "chords, arpeggiator, sequencer and the 384 factory-style programs come from that "
                        "firmware, slow knob scanning included; the wave shapers, ladder filters and "
                        "amplifiers are modelled from the control voltages it produces.\n"
                        "\n"
                        "Added by the plug-in: an extra analog-style oscillator routed through the "
                        "instrument's filter and amplifier, a pattern arpeggiator, unison, up to 32 voices, "
                        "filter drive, an output saturator, chorus (I, II, I+II, III), delay, reverb and EQ, "
                        "with the whole audio path in 32-bit integer arithmetic and band-limited (polyBLAMP) "
                        "oscillator shapers.\n");
}

OverlayPanel* WQ10Root::openOverlay(const juce::String& title, juce::Rectangle<int> bounds,
                                    std::function<void()> onDismiss)
{
    auto panel = std::make_unique<OverlayPanel>();
    auto* raw = panel.get();
    // Assigning to overlay deletes any previous panel, with all its controls, before the new one
    // is shown.
    overlay = std::move(panel); // the previous one goes with all its controls
    raw->title = title;
    raw->panelBounds = bounds;
    raw->onDismiss = std::move(onDismiss);
    addAndMakeVisible(raw);
    // The panel spans the root's full bounds, so panelBounds and every placed control use root
    // coordinates.
    raw->setBounds(getLocalBounds());
    // The returned pointer stays valid only until the next openOverlay or a deferred close runs.
    return raw;
}

void WQ10Root::closeOverlay()
{
    // Later, never inside the click that asked: that click's button lives on the panel.
    juce::Component::SafePointer<WQ10Root> self(this);
    juce::MessageManager::callAsync([self] {
        if (self != nullptr) self->overlay.reset();
    });
}

void WQ10Root::closeOverlayAndRefresh()
{
    juce::Component::SafePointer<WQ10Root> self(this);
    // Same deferred close as closeOverlay. Afterwards the bank and category boxes and the preset
    // name are refreshed, and the SafePointer skips everything if the root is already gone.
    juce::MessageManager::callAsync([self] {
        if (self == nullptr) return;
        self->overlay.reset();
        self->refreshBankCombo();
        self->refreshCategoryCombo();
        self->refreshPresetName();
    });
}

namespace
{
juce::Label* rowLabel(OverlayPanel& panel, const juce::String& text, juce::Rectangle<int> bounds)
{
    // The label belongs to the panel and is deleted with it.
    auto* label = panel.place(new juce::Label({}, text), bounds);
    label->setFont(editorFont(15.0f, TextStyle::bold));
    label->setColour(juce::Label::textColourId, Palette::text);
    return label;
}
} // namespace

void WQ10Root::showOptions()
{
    // The panel sits at (450, 110) and is 600 by 530 in root coordinates. A click outside it
    // closes the panel the same way as CLOSE.
    auto& panel = *openOverlay("OPTIONS", {450, 110, 600, 530}, [this] { closeOverlay(); });

    auto content = panel.panelBounds;
    // Each jmin keeps a removal within what is left, so a small panel gives empty rows rather than
    // negative sizes.
    content.removeFromLeft(juce::jmin(30, content.getWidth()));
    content.removeFromRight(juce::jmin(30, content.getWidth()));
    content.removeFromTop(juce::jmin(56, content.getHeight()));
    // Each row: a label of 230 units, the control in the rest less 6 above and below.
    auto nextRow = [&content](const juce::String& text, OverlayPanel& p) {
        // content is captured by reference, so each call takes the next 40-unit row plus a 6-unit
        // gap. With 540 units of content width, a control gets 310 by 28.
        auto row = content.removeFromTop(juce::jmin(40, content.getHeight()));
        content.removeFromTop(juce::jmin(6, content.getHeight()));
        rowLabel(p, text, row.removeFromLeft(juce::jmin(230, row.getWidth())));
        row.removeFromTop(juce::jmin(6, row.getHeight()));
        row.removeFromBottom(juce::jmin(6, row.getHeight()));
        return row;
    };
    auto& owner = processor;

    auto* firmware = panel.place(new juce::ComboBox("firmware"), nextRow("Engine / firmware", panel));
    firmware->addItem(firmwareEntryWq5, 1);
    firmware->addItem(firmwareEntryWq3, 2);
    // Item ids are not model numbers: model 0 shows id 2 and any other model shows id 1. onChange
    // maps back the same way.
    firmware->setSelectedId(owner.model != 0 ? 1 : 2, juce::dontSendNotification);
    firmware->onChange = [this, firmware] {
        processor.model = firmware->getSelectedId() == 2 ? 0 : 1;
        processor.applySettings();
        repaint(); // the header names the running firmware
    };

    auto* clock = panel.place(new juce::ComboBox("cpu"), nextRow("K580IK80 CPU clock", panel));
    // The ids 1, 2 and 4 are the values kept in processor.cpu, so the selected id is written back
    // as it is. The oversampling box below works the same way with processor.os.
    clock->addItem("2 MHz  (authentic)", 1);
    clock->addItem("4 MHz  (x2)", 2);
    clock->addItem("8 MHz  (x4)", 4);
    clock->setSelectedId(owner.cpu, juce::dontSendNotification);
    clock->onChange = [this, clock] {
        processor.cpu = clock->getSelectedId();
        processor.applySettings();
    };

    auto* oversampling = panel.place(new juce::ComboBox("os"), nextRow("Analog oversampling", panel));
    oversampling->addItem("1x", 1);
    oversampling->addItem("2x  (default)", 2);
    oversampling->addItem("4x  (best)", 4);
    oversampling->setSelectedId(owner.os, juce::dontSendNotification);
    oversampling->onChange = [this, oversampling] {
        processor.os = oversampling->getSelectedId();
        processor.applySettings();
    };

    auto* sync = panel.place(new juce::ToggleButton("Arpeggiator / sequencer follow host tempo (WQ-5)"),
                             nextRow("Host sync", panel));
    sync->setToggleState(owner.hostSync, juce::dontSendNotification);
    sync->onClick = [this, sync] {
        processor.hostSync = sync->getToggleState();
        processor.applySettings();
    };

    auto* autoPanel =
        panel.place(new juce::ToggleButton("Moving a knob switches PANEL on"), nextRow("Auto panel", panel));
    autoPanel->setToggleState(owner.autoPanel, juce::dontSendNotification);
    autoPanel->onClick = [this, autoPanel] {
        processor.autoPanel = autoPanel->getToggleState();
        processor.applySettings();
    };

    auto* coupling = panel.place(new juce::Slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight),
                                 nextRow("Coupling capacitor", panel));
    coupling->setRange(2.0, 60.0, 0.5);
    // The skew puts 15 Hz at the middle of the track, which gives the low end of the 2 to 60 Hz
    // range more travel.
    coupling->setSkewFactorFromMidPoint(15.0);
    coupling->setTextValueSuffix(" Hz");
    coupling->setColour(juce::Slider::thumbColourId, Palette::accent);
    coupling->setColour(juce::Slider::trackColourId, Palette::accent.withAlpha(0.5f));
    coupling->setColour(juce::Slider::textBoxTextColourId, Palette::text);
    coupling->setColour(juce::Slider::textBoxOutlineColourId, Palette::outline);
    coupling->setTooltip("High-pass of the coupling capacitor after the oscillators. Lower = more low end and "
                         "more 'thump' on hard attacks.");
    // Set without notification, so opening the panel writes nothing back.
    coupling->setValue(owner.dcHz.load(), juce::dontSendNotification);
    coupling->onValueChange = [this, coupling] {
        // The audio callback copies dcHz into the engine at its next block; writing the
        // engine's own field from here would race with that copy.
        processor.dcHz.store(static_cast<float>(coupling->getValue()));
        processor.uiDirty.exchange(true);
    };

    auto* bend = panel.place(new juce::ComboBox("bendRange"), nextRow("Pitch bend range", panel));
    for (int n : {1, 2, 3, 4, 5, 7, 12, 24})
        bend->addItem("+/- " + juce::String(n) + " semitones", n);
    // A range from a host state may be anything, NaN included; only a listed one is shown.
    const float range = owner.bendRange.load();
    // A stored 12 selects "+/- 12 semitones", and 2.5 is truncated to id 2. A stored 6 passes the
    // test but matches no item, while NaN or 30 give id 0; in both of those cases no item is
    // shown.
    bend->setSelectedId(std::isfinite(range) && range >= 1.0f && range <= 24.0f ? static_cast<int>(range) : 0,
                        juce::dontSendNotification);
    bend->onChange = [this, bend] {
        // The id is the semitone count, stored as a float: picking 12 stores 12.0.
        processor.bendRange.store(static_cast<float>(bend->getSelectedId()));
        processor.uiDirty.exchange(true);
    };

    auto* reboot =
        panel.place(new juce::TextButton("REBOOT MACHINE (keeps RAM bank A)"), nextRow("Firmware", panel));
    // The reboot goes through the processor's panel-switch press at row 7, column 7.
    reboot->onClick = [this] { processor.pressPanelSwitch(7, 7); };

    const auto b = panel.panelBounds;
    // CLOSE is 120 units wide, centred, and 48 above the panel's bottom edge. Like a click outside
    // the panel, it defers the close.
    auto* close = panel.place(new juce::TextButton("CLOSE"),
                              {b.getX() + b.getWidth() / 2 - 60, b.getBottom() - 48, 120, 30});
    close->onClick = [this] { closeOverlay(); };
}

void WQ10Root::showAbout()
{
    // The panel sits at (390, 60) and is 720 by 640. Insets of 36 at the sides and 50 at the top
    // keep the content clear of the title.
    auto& panel = *openOverlay("ABOUT", {390, 60, 720, 640}, [this] { closeOverlay(); });

    auto content = panel.panelBounds;
    content.removeFromLeft(juce::jmin(36, content.getWidth()));
    content.removeFromRight(juce::jmin(36, content.getWidth()));
    content.removeFromTop(juce::jmin(50, content.getHeight()));

    // A read-only, caretless editor with a transparent background and outlines shows the text as
    // part of the panel while still wrapping long lines.
    auto* text = panel.place(new juce::TextEditor("about"), content.removeFromTop(juce::jmin(470, content.getHeight())));
    text->setMultiLine(true, true);
    text->setReadOnly(true);
    text->setCaretVisible(false);
    text->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    text->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    text->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    text->setFont(editorFont(15.0f, TextStyle::plain));
    text->setText(aboutText(), false);

    auto vendorStrip = content.removeFromTop(juce::jmin(34, content.getHeight()));
    // Both links are DesktopLinks, so a click hands the address to openWithDesktop. The vendor
    // link takes a 34-unit strip, centred in a 240 by 30 box.
    auto* vendor = panel.place(new DesktopLink(aboutLinks::vendorText, juce::URL(aboutLinks::vendorUrl)),
                               vendorStrip.withSizeKeepingCentre(240, 30));
    vendor->setFont(editorFont(20.0f, TextStyle::bold), false, juce::Justification::centred);
    vendor->setColour(juce::HyperlinkButton::textColourId, Palette::accent);

    auto manualStrip = content.removeFromTop(juce::jmin(26, content.getHeight()));
    // The manual link takes the next 26-unit strip, centred in a 240 by 24 box.
    auto* manual = panel.place(new DesktopLink(aboutLinks::manualText, juce::URL(aboutLinks::manualUrl)),
                               manualStrip.withSizeKeepingCentre(240, 24));
    manual->setColour(juce::HyperlinkButton::textColourId, Palette::text);

    const auto b = panel.panelBounds;
    // Here CLOSE sits 44 above the bottom edge and defers the close like the options panel's
    // button.
    auto* close = panel.place(new juce::TextButton("CLOSE"),
                              {b.getX() + b.getWidth() / 2 - 60, b.getBottom() - 44, 120, 30});
    close->onClick = [this] { closeOverlay(); };
}
