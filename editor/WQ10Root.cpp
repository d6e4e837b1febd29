/*
 * Builds and drives the synthesizer's panel at a fixed panel size. buildPanel records the section
 * frames and adds knobs, choices, toggles and firmware buttons; ownedControls owns them, and
 * controlsById looks them up by parameter id. paint draws the background, section frames and a
 * cached list of static texts, then the scope, filter response and arpeggiator displays. A 30 Hz
 * timer polls the engine's atomics for LEDs, wheels, arp step and model, repaints the live
 * displays, and refreshes the header whenever the processor sets uiDirty.
 */
#include "editor/WQ10Root.h"

#include "editor/ControlEnablement.h"
#include "plugin/WQ10Processor.h"

namespace
{
const juce::Colour headerBar{0xff0e1013u};

} // namespace

// Tooltips appear after 600 ms over any child of the root.
WQ10Root::WQ10Root(WQ10Processor& owner) : processor(owner), tooltipWindow(this, 600)
{
    // Set on the root so every child control inherits it; cleared in the destructor before the
    // member it points to is destroyed.
    setLookAndFeel(&lookAndFeel);
    buildPanel();

    // Each wheel shows the engine's current value, read atomically, and writes through the named
    // parameter.
    pitchWheelComponent = std::make_unique<WheelComponent>(
        WheelComponent::pitchWheelId, true, [this] { return processor.engine.pitchBend.load(); },
        WheelComponent::parameterSetter(processor.parameters, "pitchWheel"));
    modWheelComponent = std::make_unique<WheelComponent>(
        WheelComponent::modWheelId, false, [this] { return processor.engine.modWheel.load(); },
        WheelComponent::parameterSetter(processor.parameters, "modWheel"));
    addAndMakeVisible(*pitchWheelComponent);
    addAndMakeVisible(*modWheelComponent);

    keyboard = std::make_unique<juce::MidiKeyboardComponent>(processor.keyboardState,
                                                             juce::MidiKeyboardComponent::horizontalKeyboard);
    // Notes 36 to 96: five octaves plus the top C.
    keyboard->setAvailableRange(36, 96);
    keyboard->setOctaveForMiddleC(4);
    // true lets the click position set the velocity, with 1.0 as the velocity.
    keyboard->setVelocity(1.0f, true);
    keyboard->setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xfff2f1ecu));
    keyboard->setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour(0xff15171au));
    keyboard->setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour(0xff8a8a86u));
    keyboard->setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId,
                        Palette::accent.withAlpha(0.75f));
    keyboard->setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
                        Palette::accent.withAlpha(0.25f));
    keyboard->setColour(juce::MidiKeyboardComponent::shadowColourId, juce::Colour(0x44000000u));
    keyboard->setColour(juce::KeyboardComponentBase::upDownButtonBackgroundColourId, Palette::sectionBottom);
    keyboard->setColour(juce::KeyboardComponentBase::upDownButtonArrowColourId, Palette::text);
    addAndMakeVisible(*keyboard);

    favouriteButton.setTooltip("Add to / remove from FAVOURITES");
    favouriteButton.onClick = [this] { onFavouriteClicked(); };
    browseButton.setTooltip("Open the preset browser");
    browseButton.onClick = [this] { showBrowser(); };

    for (auto* c : std::initializer_list<juce::Component*>{
             &favouriteButton, &browseButton, &bankCombo, &categoryCombo, &prevButton, &nextButton,
             &presetButton, &saveButton, &bankButton, &optionsButton, &aboutButton})
        addAndMakeVisible(*c);

    // The output knob sits in the header with an empty label; "OUT" is drawn above it as static
    // text.
    outLevelKnob = std::make_unique<Knob>(processor.parameters, "outLevel", "", "Output level", false);
    addAndMakeVisible(*outLevelKnob);

    categoryCombo.onChange = [this] { onCategoryChanged(); };
    bankCombo.onChange = [this] { onBankChanged(); };
    prevButton.onClick = [this] { stepPreset(-1); };
    nextButton.onClick = [this] { stepPreset(+1); };
    presetButton.onClick = [this] { showBrowser(); };
    presetButton.setTooltip("Click to open the preset browser");
    saveButton.onClick = [this] { showSaveDialog(); };
    bankButton.onClick = [this] { showBankMenu(); };
    optionsButton.onClick = [this] { showOptions(); };
    aboutButton.onClick = [this] { showAbout(); };

    // Fills the header from the processor's state before the first paint; categories come after
    // the bank because they read the current bank's presets.
    refreshBankCombo();
    refreshCategoryCombo();
    refreshPresetName();

    // The size is in panel units; WQ10Editor scales the whole root.
    setSize(panelWidth, panelHeight);
    startTimerHz(30);
}

WQ10Root::~WQ10Root()
{
    // The timer stops first, so no tick touches controls while the members are torn down.
    stopTimer();
    setLookAndFeel(nullptr);
}

template <typename Control>
Control* WQ10Root::own(std::unique_ptr<Control> control, juce::Rectangle<int> bounds)
{
    // The raw pointer is taken before the unique_ptr moves; it stays valid while ownedControls
    // holds the control, for the root's lifetime.
    auto* raw = control.get();
    raw->setBounds(bounds);
    addAndMakeVisible(*raw);
    ownedControls.push_back(std::move(control));
    return raw;
}

Knob* WQ10Root::addKnob(const juce::String& parameterId, const juce::String& label,
                        const juce::String& tooltip, int x, int y, int size)
{
    // A size over 59 picks the large style; the box is size + 8 wide and size + 16 tall, so 56
    // gives 64 x 72 and not large, while 76 gives 84 x 92 and large.
    auto* knob = own(std::make_unique<Knob>(processor.parameters, parameterId, label, tooltip, size > 59),
                     {x, y, size + 8, size + 16});
    // Registered by id for updateControlEnablement; a second control with the same id would
    // replace the first.
    controlsById[parameterId] = knob;
    return knob;
}

Knob* WQ10Root::addKnobLarge(const juce::String& parameterId, const juce::String& label,
                             const juce::String& tooltip, int x, int y)
{
    auto* knob =
        own(std::make_unique<Knob>(processor.parameters, parameterId, label, tooltip, true), {x, y, 68, 76});
    controlsById[parameterId] = knob;
    return knob;
}

Knob* WQ10Root::addKnobSmall(const juce::String& parameterId, const juce::String& label,
                             const juce::String& tooltip, int x, int y)
{
    auto* knob =
        own(std::make_unique<Knob>(processor.parameters, parameterId, label, tooltip, false), {x, y, 54, 62});
    controlsById[parameterId] = knob;
    return knob;
}

Choice* WQ10Root::addChoice(const juce::String& parameterId, const juce::String& label, int x, int y,
                            int width)
{
    auto* choice = own(std::make_unique<Choice>(processor.parameters, parameterId, label), {x, y, width, 44});
    controlsById[parameterId] = choice;
    return choice;
}

Toggle* WQ10Root::addToggle(const juce::String& parameterId, const juce::String& label, int x, int y,
                            int width, const juce::String& onText)
{
    auto* toggle =
        own(std::make_unique<Toggle>(processor.parameters, parameterId, label, onText), {x, y, width, 44});
    controlsById[parameterId] = toggle;
    return toggle;
}

FwButton* WQ10Root::addFwButton(int row, int column, const juce::String& text, int x, int y, int w, int h,
                                const juce::String& tooltip, int icon)
{
    // Presses go to the processor as the button's row and column on the panel switch matrix.
    auto press = [this](int r, int c) { processor.pressPanelSwitch(r, c); };
    // Board 0's LED latch: bit `column` of byte `row`.
    auto led = [this](int r, int c)
    {
        // Reads bit 8 * r + c of the 64-bit shownLeds: row 3, column 5 is bit 29. Rows and columns
        // outside 0..7 read as off, which also keeps the shift under 64.
        return r >= 0 && r < 8 && c >= 0 && c < 8 && ((processor.engine.shownLeds.load() >> (8 * r + c)) & 1) != 0;
    };

    auto* button = own(std::make_unique<FwButton>(row, column, text, icon, press, led), {x, y, w, h});
    button->setTooltip(tooltip);
    // Kept so the timer can refresh each button's LED.
    panelButtons.push_back(button);
    return button;
}

void WQ10Root::buildPanel()
{
    // Sections and sub-labels are only recorded here; paint and staticTexts draw them.
    auto section = [this](const char* title, int x, int y, int w, int h) {
        sections.push_back({{x, y, w, h}, title});
    };
    auto subLabel = [this](const char* text, int x, int y, int w, int h) {
        subLabels.push_back({{x, y, w, h}, text});
    };

    // Every coordinate here is in panel units.
    section("OSCILLATORS", 16, 66, 430, 290);
    addKnob("p_tune", "TUNE", "Master tuning of both DCOs", 32, 100, 56);
    addKnob("p_detune", "DETUNE", "Detune of the oscillator(s) selected in WAVE EDIT", 132, 100, 56);
    addKnob("p_glide", "GLIDE", "Portamento time (switch GLIDE on below)", 232, 100, 56);
    addKnob("p_noise", "NOISE", "White noise level into the filter", 332, 100, 56);
    subLabel("RANGE", 32, 190, 200, 14);
    addFwButton(0, 4, "16'", 32, 206, 52, 28, "Footage 16'", -1);
    addFwButton(0, 5, "8'", 88, 206, 52, 28, "Footage 8'", -1);
    addFwButton(0, 6, "4'", 144, 206, 52, 28, "Footage 4'", -1);
    addFwButton(0, 7, "2'", 200, 206, 52, 28, "Footage 2'", -1);
    addFwButton(3, 4, "GLIDE", 330, 206, 96, 28, "Portamento on / off", -1);
    subLabel("WAVE  -  choose the waveform type of each oscillator and set its SHAPE", 32, 246, 380, 14);
    for (int osc = 0; osc < 2; ++osc)
        waveEditors.push_back(own(std::make_unique<WaveEditBlock>(processor, osc), {32 + 210 * osc, 262, 196, 88}));

    section("FILTER", 456, 66, 470, 290);
    // Size 76 makes this knob and RESONANCE large, in 84 x 92 boxes.
    addKnob("p_fL2", "CUTOFF", "Filter cutoff while the key is held (envelope sustain level)", 470, 96, 76);
    addKnob("p_reso", "RESONANCE", "Ladder filter resonance", 564, 96, 76);
    addKnobLarge("p_fL1", "ENV PEAK", "Cutoff reached at the end of the attack", 660, 104);
    addKnobLarge("p_fL3", "REL LEVEL", "Cutoff the filter moves to after the key is released", 744, 104);
    addKnobLarge("vcfDrive", "DRIVE", "Ladder input drive (1 = original)", 830, 104);
    addKnob("p_fT1", "ATTACK", "Filter envelope attack time", 470, 216, 54);
    addKnob("p_fT2", "DECAY", "Filter envelope decay time", 542, 216, 54);
    addKnob("p_fT3", "RELEASE", "Filter envelope release time", 614, 216, 54);
    addKnob("cutOffset", "OFFSET", "Modern cutoff offset in octaves (0 = original)", 686, 216, 54);
    addKnob("velCut", "VELOCITY", "Velocity to cutoff (modern)", 758, 216, 54);
    addFwButton(3, 5, "KEY TRACK", 830, 222, 86, 28, "Filter follows the keyboard", -1);
    addChoice("hpf", "HPF", 830, 270, 86);

    section("AMPLIFIER", 936, 66, 300, 290);
    addKnobLarge("p_vT1", "ATTACK", "Amplitude attack time", 952, 100);
    addKnobLarge("p_vT2", "DECAY", "Amplitude decay time", 1046, 100);
    addKnobLarge("p_vT3", "RELEASE", "Amplitude release time", 1140, 100);
    addKnobLarge("p_vL1", "PEAK", "Level at the end of the attack", 952, 226);
    addKnobLarge("p_vL2", "SUSTAIN", "Sustain level", 1046, 226);
    addKnobLarge("velVca", "VELOCITY", "Velocity to level (modern, the original has no velocity)", 1140, 226);

    section("LFO", 1246, 66, 238, 290);
    addKnobLarge("p_rate", "RATE", "LFO speed", 1262, 100);
    addKnobLarge("p_depth", "DEPTH", "LFO amount (the mod wheel adds to it)", 1360, 100);
    subLabel("WAVE", 1262, 190, 200, 14);
    addFwButton(2, 0, "", 1262, 206, 50, 28, "Ramp up", 0);
    addFwButton(2, 1, "", 1316, 206, 50, 28, "Ramp down", 1);
    addFwButton(2, 2, "", 1370, 206, 50, 28, "Triangle", 2);
    addFwButton(2, 3, "", 1424, 206, 50, 28, "Square", 3);
    subLabel("DESTINATION", 1262, 252, 200, 14);
    addFwButton(6, 0, "PITCH", 1262, 270, 104, 28, "LFO modulates pitch", -1);
    addFwButton(6, 1, "SHAPE", 1370, 270, 104, 28, "LFO modulates the wave shape", -1);
    addFwButton(6, 2, "FILTER", 1262, 304, 104, 28, "LFO modulates the cutoff", -1);
    addFwButton(6, 3, "AMP", 1370, 304, 104, 28, "LFO modulates the level (tremolo)", -1);

    section("EXTRA OSC", 16, 366, 560, 250);
    addToggle("xOn", "OSC", 32, 406, 62, "ON");
    addChoice("xOct", "RANGE", 104, 406, 74);
    addKnobSmall("xTune", "TUNE", "Extra oscillator coarse tune", 190, 398);
    addKnobSmall("xFine", "FINE", "Extra oscillator fine tune", 254, 398);
    addKnobSmall("xSaw", "SAW", "Sawtooth level", 318, 398);
    addKnobSmall("xPulse", "PULSE", "Pulse level", 382, 398);
    addKnobSmall("xNoise", "NOISE", "Noise level", 446, 398);
    addKnobSmall("dcoLevel", "WQ DCO", "Level of the original WQ oscillators", 510, 398);
    addKnobSmall("xPW", "PW", "Pulse width (50% .. narrow)", 32, 506);
    addKnobSmall("xPwmDepth", "PWM", "Pulse width modulation depth", 96, 506);
    addChoice("xPwmSrc", "PWM SRC", 160, 514, 74);
    addKnobSmall("xLfoRate", "PWM RATE", "PWM LFO speed", 246, 506);
    addKnobSmall("xSub", "SUB", "Sub oscillator level", 318, 506);
    addChoice("xSubType", "SUB TYPE", 382, 514, 88);

    section("ARPEGGIATOR", 586, 366, 430, 250);
    addToggle("arpOn", "ARP", 602, 406, 62, "ON");
    addToggle("arpLatch", "LATCH", 672, 406, 62, "HOLD");
    addChoice("arpOrder", "PATTERN", 744, 406, 124);
    addChoice("arpRhythm", "RHYTHM", 876, 406, 124);
    addChoice("arpRate", "RATE", 602, 466, 80);
    addChoice("arpOct", "OCTAVES", 690, 466, 62);
    addKnobSmall("arpGate", "GATE", "Note length relative to the step", 764, 458);
    addKnobSmall("arpSwing", "SWING", "Delays every second step", 830, 458);
    addKnobSmall("arpTempo", "TEMPO", "Tempo when the host does not provide one", 896, 458);
    // arpArea holds no control; drawArpSteps draws into it.
    arpArea = {602, 542, 398, 22};

    section("SCOPE  /  FILTER RESPONSE", 1026, 366, 458, 250);
    // The scope and the filter response are drawn into these rectangles by paint.
    scopeArea = {1040, 398, 208, 204};
    filterArea = {1262, 398, 208, 204};

    section("VOICE", 16, 626, 420, 132);
    addChoice("voices", "VOICES", 30, 666, 62);
    addChoice("unison", "UNISON", 100, 666, 58);
    addKnobSmall("uniDetune", "DETUNE", "Unison detune", 168, 656);
    addKnobSmall("analog", "ANALOG", "Component tolerance between voices", 228, 656);
    addKnobSmall("spread", "SPREAD", "Stereo spread of the voices", 288, 656);
    addKnobSmall("patchLevel", "LEVEL", "Patch level trim", 348, 656);

    section("CHORUS  /  SATURATOR", 446, 626, 400, 132);
    addChoice("chorus", "CHORUS", 460, 666, 70);
    addKnob("chMix", "MIX", "Chorus mix", 536, 656, 42);
    addKnob("chDepth", "DEPTH", "Chorus depth (III: depth and speed)", 586, 656, 42);
    addChoice("satMode", "SATURATOR", 640, 666, 76);
    addKnob("outDrive", "DRIVE", "Saturator drive", 722, 656, 42);
    addKnob("satWarmth", "WARMTH", "Low-end weight and softer top", 772, 656, 42);

    section("DELAY", 856, 626, 320, 132);
    addToggle("dlyOn", "DELAY", 870, 666, 54, "ON");
    addChoice("dlySync", "SYNC", 930, 666, 66);
    addKnob("dlyTime", "TIME", "Delay time when SYNC is FREE", 1002, 656, 40);
    addKnob("dlyFb", "FEEDBACK", "Delay feedback", 1048, 656, 40);
    addKnob("dlyMix", "MIX", "Delay mix", 1094, 656, 40);
    addToggle("dlyPing", "PING", 1138, 666, 34, "ON");

    section("REVERB  /  EQ", 1186, 626, 298, 132);
    addToggle("revOn", "REVERB", 1198, 666, 54, "ON");
    addKnob("revSize", "SIZE", "Room size", 1256, 656, 40);
    addKnob("revMix", "MIX", "Reverb mix", 1300, 656, 40);
    addKnob("revDamp", "DAMP", "High damping", 1344, 656, 40);
    addKnob("eqLow", "LOW", "Low shelf", 1388, 656, 40);
    addKnob("eqHigh", "HIGH", "High shelf", 1432, 656, 40);

    // The wheel frame: no title.
    section("", 16, 768, 230, 122);
    // These buttons sit at x 26 and x 186, either side of the wheels that resized places at x 96
    // and x 138.
    addFwButton(4, 0, "PITCH", 26, 778, 50, 24, "Pitch wheel bends the pitch", -1);
    addFwButton(4, 1, "FILTER", 26, 806, 50, 24, "Pitch wheel moves the cutoff", -1);
    addFwButton(4, 2, "LFO", 186, 778, 50, 24, "Mod wheel adds LFO depth", -1);
    addFwButton(4, 3, "FILTER", 186, 806, 50, 24, "Mod wheel opens the filter", -1);
}

void WQ10Root::resized()
{
    // Only the header widgets, wheels, keyboard and overlay are placed here; the controls from
    // buildPanel keep the bounds given when they were added.
    aboutButton.setBounds(1410, 12, 78, 32);
    optionsButton.setBounds(1316, 12, 88, 32);
    if (outLevelKnob != nullptr) outLevelKnob->setBounds(1266, 10, 40, 48);
    bankCombo.setBounds(262, 12, 190, 32);
    categoryCombo.setBounds(458, 12, 120, 32);
    prevButton.setBounds(588, 12, 30, 32);
    favouriteButton.setBounds(622, 12, 30, 32);
    presetButton.setBounds(656, 12, 290, 32);
    nextButton.setBounds(950, 12, 30, 32);
    browseButton.setBounds(988, 12, 74, 32);
    saveButton.setBounds(1068, 12, 56, 32);
    bankButton.setBounds(1130, 12, 56, 32);
    if (pitchWheelComponent != nullptr) pitchWheelComponent->setBounds(96, 774, 36, 98);
    if (modWheelComponent != nullptr) modWheelComponent->setBounds(138, 774, 36, 98);
    if (keyboard != nullptr)
    {
        keyboard->setBounds(256, 768, 1228, 122);
        // The 36 white keys of 36..96 fill the width.
        keyboard->setKeyWidth(1228.0f / 36.0f);
    }
    // The overlay covers the whole root.
    if (overlay != nullptr) overlay->setBounds(getLocalBounds());
}

int WQ10Root::boardModel() const
{
    return processor.engine.shownModel.load();
}

juce::String WQ10Root::engineName() const
{
    // Any nonzero model shows WQ-5; zero shows WQ-3.
    return boardModel() != 0 ? "WQ-5" : "WQ-3";
}

juce::String WQ10Root::subtitle() const
{
    return "POLYPHONIC SYNTHESIZER  -  ENGINE " + engineName() + "  -  v1.0";
}

std::vector<WQ10Root::StaticText> WQ10Root::staticTexts() const
{
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    const auto small = editorFont(10.0f, TextStyle::plain);
    const auto label = editorFont(10.5f, TextStyle::bold);

    // Index 0 is the maker's name and index 1 is WQ-10; the refit below gives the name 90 - 18 - 4
    // = 68 px.
    std::vector<StaticText> texts{
        {"VORLEK", {18.0f, 6.0f, 80.0f, 32.0f}, editorFont(26.0f, TextStyle::bold), left, Palette::text},
        {"WQ-10",
         {90.0f, 6.0f, 90.0f, 32.0f},
         editorFont(26.0f, TextStyle::boldItalic),
         left,
         Palette::accent,
         true},
        {subtitle(), {18.0f, 36.0f, 260.0f, 14.0f}, small, left, Palette::textDim},
        {"OUT", {1268.0f, 4.0f, 40.0f, 12.0f}, small, centred, Palette::textDim},
    };
    // Titles start 22 px right of the section's left edge, past the accent bar paint draws at +12;
    // untitled sections, such as the wheel frame, get none.
    for (const auto& section : sections)
        if (section.title.isNotEmpty())
        {
            const auto r = section.bounds.toFloat();
            texts.push_back({section.title,
                             {r.getX() + 22.0f, r.getY() + 6.0f, r.getWidth() - 30.0f, 18.0f},
                             editorFont(12.5f, TextStyle::bold),
                             left,
                             Palette::text});
        }
    for (const auto& sub : subLabels)
        texts.push_back({sub.text, sub.bounds.toFloat(), label, left, Palette::textDim});
    // BEND and MOD sit under the two wheels.
    texts.push_back({"BEND", {90.0f, 875.0f, 48.0f, 12.0f}, label, centred, Palette::textDim});
    texts.push_back({"MOD", {132.0f, 875.0f, 48.0f, 12.0f}, label, centred, Palette::textDim});

    // A text too wide for its box is drawn smaller, never shortened with an ellipsis.
    for (auto& t : texts)
        if (!t.mayOverhang) t.font = fontFittingWidth(t.font, t.text, t.area.getWidth());
    // The name's box runs under "WQ-10"; the name itself ends before it, a little apart.
    texts[0].font =
        fontFittingWidth(texts[0].font, texts[0].text, texts[1].area.getX() - texts[0].area.getX() - 4.0f);
    return texts;
}

void WQ10Root::drawStaticText(juce::Graphics& g, const StaticText& t)
{
    g.setColour(t.colour);
    g.setFont(t.font);
    // Text allowed to overhang is drawn unclipped; all other text is clipped to its area.
    if (t.mayOverhang)
        drawTextUnclipped(g, t.text, t.area, t.justification);
    else
        g.drawText(t.text, t.area, t.justification, true);
}

void WQ10Root::paint(juce::Graphics& g)
{
    // A vertical gradient runs from the top of the panel to its bottom.
    g.setGradientFill(juce::ColourGradient(Palette::backgroundTop, 0.0f, 0.0f, Palette::background, 0.0f,
                                           static_cast<float>(panelHeight), false));
    g.fillAll();

    g.setColour(headerBar);
    // A 56-pixel header bar, with a 1-pixel accent line on its last row, y 55.
    g.fillRect(0, 0, panelWidth, 56);
    g.setColour(Palette::accent.withAlpha(0.6f));
    g.fillRect(0, 55, panelWidth, 1);

    for (const auto& section : sections)
    {
        const auto r = section.bounds.toFloat();
        g.setColour(juce::Colours::black.withAlpha(0.35f));
        // A translucent shadow 2 px below each frame.
        g.fillRoundedRectangle(r.translated(0.0f, 2.0f), 8.0f);
        g.setGradientFill(juce::ColourGradient(Palette::sectionTop, 0.0f, r.getY(), Palette::sectionBottom,
                                               0.0f, r.getBottom(), false));
        g.fillRoundedRectangle(r, 8.0f);
        g.setColour(Palette::outline);
        g.drawRoundedRectangle(r, 8.0f, 1.0f);

        if (section.title.isEmpty()) continue;
        g.setColour(Palette::accent);
        // A 3 x 12 accent bar at +12, +9, drawn only in titled sections.
        g.fillRoundedRectangle(r.getX() + 12.0f, r.getY() + 9.0f, 3.0f, 12.0f, 1.5f);
    }

    // Sections never overlap the header or each other, so the texts can all go last.
    if (paintedTexts.empty() || paintedSubtitle != subtitle())
    {
        // The cache is rebuilt when it is empty or when the subtitle changes with the engine
        // model, so the font fitting in staticTexts is not redone on every paint.
        paintedTexts = staticTexts();
        paintedSubtitle = subtitle();
    }
    for (const auto& t : paintedTexts)
        drawStaticText(g, t);

    // The timer repaints the displays alone; a repaint elsewhere need not redraw them.
    if (g.clipRegionIntersects(scopeArea)) drawScope(g, scopeArea.toFloat());
    if (g.clipRegionIntersects(filterArea)) drawFilterResponse(g, filterArea.toFloat());
    if (g.clipRegionIntersects(arpArea.expanded(0, 20))) drawArpSteps(g, arpArea.toFloat());
}

void WQ10Root::timerCallback()
{
    // Each tick brings every LED and both wave editors up to date with the engine.
    for (auto* button : panelButtons)
        button->refreshLed();
    for (auto* block : waveEditors)
        block->syncFromProgram();

    // Bytes 3 and 6 of the latch (bits 24 to 31 and 48 to 55), rows 3 and 6 of the firmware
    // buttons, go to the enablement rules together with hostTempoSeen.
    const uint64_t leds = processor.engine.shownLeds.load();
    updateControlEnablement(controlsById, processor.parameters,
                            {processor.hostTempoSeen.load(), uint8_t(leds >> 24), uint8_t(leds >> 48)});

    if (pitchWheelComponent != nullptr) pitchWheelComponent->followEngine();
    if (modWheelComponent != nullptr) modWheelComponent->followEngine();

    // The scope and the filter response repaint on every tick, including 2 px beyond their areas.
    repaint(scopeArea.expanded(2));
    repaint(filterArea.expanded(2));

    const auto arpStrip = arpArea.expanded(2, 20);
    const int step = processor.engine.arpStep.load();
    // The arp strip repaints only when the step changes.
    if (step != lastArpStep)
    {
        lastArpStep = step;
        repaint(arpStrip);
    }

    const int model = boardModel();
    if (model != lastModel)
    {
        lastModel = model;
        // The left 300 x 56 of the header holds the subtitle with the engine name; paint then
        // rebuilds its texts, because the subtitle differs.
        repaint(0, 0, 300, 56);
    }

    // exchange(false) reads and clears the flag in one step, so a flag set during this refresh is
    // seen on the next tick.
    if (processor.uiDirty.exchange(false))
    {
        refreshBankCombo();
        refreshCategoryCombo();
        refreshPresetName();
        repaint(arpStrip);
    }
}

// The header row's behaviour is in PresetHeader.cpp, the browser in PresetBrowser.cpp,
// the overlays, options and about in OverlayPanels.cpp.
