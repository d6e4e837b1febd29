/*
 * Exercises the editor widgets against a live parameter tree and the editor look and feel. Knob,
 * Choice and Toggle must bind both ways to a parameter by ID. FwButton reports presses through a
 * callback and lights only from a queried LED bit, and WheelComponent maps drags and an engine
 * value onto a 0..255 position. Rendering tests paint a widget over black with paintOver and count
 * pixels that match colour predicates inside regions, so they check layout and colour rather than
 * exact images. WheelRig wraps a wheel with a settable engine value, and Gallery holds one of each
 * widget for a combined snapshot.
 */
#include "EditorTestSupport.h"

#include "editor/Choice.h"
#include "editor/FwButton.h"
#include "editor/Knob.h"
#include "editor/Toggle.h"
#include "editor/WQLookAndFeel.h"
#include "editor/WheelComponent.h"

#include <gtest/gtest.h>

namespace
{
// gtest builds a fresh fixture for each test, so every test starts from the tree's default values
// and may change them freely.
class Widgets : public ::testing::Test
{
  protected:
    WQLookAndFeel lookAndFeel;
    ParameterTree tree;
};

// Opaque backdrop for paintOver, so the brightness predicates count only what a widget draws on
// top of it.
const juce::Colour black{0xff000000u};
} // namespace

TEST_F(Widgets, KnobFollowsItsParameterBothWays)
{
    struct Case
    {
        const char* id;
        double moved;   // the control is moved here
        float fromHost; // then the host sets this
    };
    // Each case moves the control to one value and then has the host set another, checking both
    // directions of the binding on ranges with negative values and values above one.
    const Case cases[] = {
        {"p_tune", 40.0, 200.0f}, {"xTune", -5.0, 7.0f},     {"outLevel", 0.3, 0.9f},
        {"eqLow", 6.5, -3.25f},   {"dlyTime", 800.0, 20.0f},
    };
    for (const auto& c : cases)
    {
        // A new knob per case keeps each binding apart from the previous case's.
        Knob knob(tree.parameters, c.id, "L", "tip", false);
        knob.slider.setValue(c.moved, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(tree.raw(c.id), static_cast<float>(c.moved)) << c.id;
        tree.set(c.id, c.fromHost);
        // A small tolerance is allowed because the host value reaches the slider through the float
        // parameter.
        EXPECT_NEAR(knob.slider.getValue(), c.fromHost, 1e-4) << c.id;
    }
}

TEST_F(Widgets, KnobIsARotaryWithoutTextBoxAndWithItsTooltip)
{
    // Style, rotary sweep and tooltip must all be set by the constructor alone; the two angles are
    // checked to 1e-5 radians.
    Knob knob(tree.parameters, "p_fL2", "CUTOFF", "Filter cutoff", true);
    EXPECT_EQ(knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = knob.slider.getRotaryParameters();
    EXPECT_NEAR(rotary.startAngleRadians, 3.926991f, 1e-5f);
    EXPECT_NEAR(rotary.endAngleRadians, 8.639380f, 1e-5f);
    EXPECT_TRUE(rotary.stopAtEnd);
    EXPECT_EQ(knob.slider.getTooltip(), "Filter cutoff");
    EXPECT_TRUE(knob.slider.isVisible());
    EXPECT_EQ(knob.slider.getParentComponent(), &knob);

    // At 84x92 the slider keeps the full width and the top 76 rows, leaving 16 for the caption; at
    // a height of 10 the slider height must come out 0 rather than negative.
    knob.setSize(84, 92);
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 0, 84, 76));
    knob.setSize(40, 10);
    EXPECT_EQ(knob.slider.getHeight(), 0);
}

TEST_F(Widgets, KnobIsBipolarWhenItsRangeStartsBelowZero)
{
    // The property must exist on every known parameter and be true only where the range starts
    // below zero; the IDs give both outcomes.
    const std::pair<const char*, bool> table[] = {
        {"xTune", true},   {"patchLevel", true}, {"cutOffset", true}, {"eqLow", true},    {"xFine", true},
        {"p_tune", false}, {"outLevel", false},  {"vcfDrive", false}, {"arpGate", false},
    };
    for (const auto& [id, bipolar] : table)
    {
        Knob knob(tree.parameters, id, "L", "", false);
        ASSERT_TRUE(knob.slider.getProperties().contains("bipolar")) << id;
        EXPECT_EQ(static_cast<bool>(knob.slider.getProperties()["bipolar"]), bipolar) << id;
    }

    // An unknown ID: no property, no binding, no crash.
    Knob missing(tree.parameters, "noSuchParameter", "L", "", false);
    EXPECT_FALSE(missing.slider.getProperties().contains("bipolar"));
    // A null attachment shows an unknown ID leaves the slider unbound instead of failing.
    EXPECT_EQ(missing.attachment, nullptr);
}

TEST_F(Widgets, OnlyPotKnobsReturnTo128OnDoubleClickOrAltClick)
{
    struct Case
    {
        const char* id;
        double start;
        double afterDoubleClick;
    };
    // Only the first two IDs reset to 128; the others must keep their start value, and the
    // trailing comments note what the framework's own reset would give instead.
    const Case cases[] = {
        {"p_glide", 10.0, 128.0},
        {"p_fT3", 250.0, 128.0},
        {"cutOffset", 1.5, 1.5}, // the framework would reset it to its default 0
        {"outLevel", 0.2, 0.2},  // and this to 0.75
    };
    for (const auto& c : cases)
    {
        Knob knob(tree.parameters, c.id, "L", "", false);
        knob.setSize(64, 80);

        knob.slider.setValue(c.start, juce::sendNotificationSync);
        // The double click goes straight to the slider at (32, 32), inside its area.
        knob.slider.mouseDoubleClick(mouseEventAt(knob.slider, {32.0f, 32.0f}, {}, 2));
        EXPECT_NEAR(knob.slider.getValue(), c.afterDoubleClick, 1e-6) << c.id;
        // Checking the parameter as well proves the reset goes through the binding and is not only
        // shown on screen.
        EXPECT_FLOAT_EQ(tree.raw(c.id), static_cast<float>(c.afterDoubleClick)) << c.id;

        // The value popup needs a display; without one it has no monitor to sit on.
        knob.slider.setPopupDisplayEnabled(false, false, nullptr);
        // Sets the start value again so the alt-click has something to reset.
        knob.slider.setValue(c.start, juce::sendNotificationSync);
        const juce::ModifierKeys altClick{juce::ModifierKeys::altModifier |
                                          juce::ModifierKeys::leftButtonModifier};
        // mouseDown carries alt plus the left button and mouseUp only alt, as in a real alt-click;
        // the value is read after both.
        knob.slider.mouseDown(mouseEventAt(knob.slider, {32.0f, 32.0f}, altClick));
        knob.slider.mouseUp(mouseEventAt(knob.slider, {32.0f, 32.0f}, juce::ModifierKeys::altModifier));
        EXPECT_NEAR(knob.slider.getValue(), c.afterDoubleClick, 1e-6) << c.id << " alt-click";
    }
}

TEST_F(Widgets, KnobDrawsItsKnobAndCaption)
{
    Knob knob(tree.parameters, "p_reso", "RESONANCE", "", true);
    knob.setLookAndFeel(&lookAndFeel);
    knob.setSize(84, 92);
    const auto image = paintOver(knob, black);

    // More than 100 accent pixels above the caption band means the arc for the default value is
    // drawn.
    const auto isAccent = [](juce::Colour c) { return closeTo(c, Palette::accent, 30); };
    EXPECT_GT(countPixels(image, isAccent, {0, 0, 84, 76}), 100) << "value arc at the default 128";
    // The caption band is the 16 rows below the slider; the brightness floor keeps dark pixels
    // near textDim from counting.
    const auto isCaption = [](juce::Colour c)
    { return closeTo(c, Palette::textDim, 40) && c.getBrightness() > 0.3f; };
    EXPECT_GT(countPixels(image, isCaption, {0, 76, 84, 16}), 20);
    // Detaches before the fixture's look and feel goes away with the fixture.
    knob.setLookAndFeel(nullptr);
}

TEST_F(Widgets, ChoiceListsItsChoicesAndFollowsItsParameter)
{
    Choice choice(tree.parameters, "arpRate", "RATE");
    // Order matters: item IDs are index + 1 and the parameter stores the index, so this list fixes
    // which parameter value each entry means.
    const juce::StringArray expected{"1/4",    "1/8 D", "1/4 T",  "1/8", "1/8 T",
                                     "1/16 D", "1/16",  "1/16 T", "1/32"};
    ASSERT_EQ(choice.combo.getNumItems(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(choice.combo.getItemId(i), i + 1);
        EXPECT_EQ(choice.combo.getItemText(i), expected[i]);
    }
    EXPECT_EQ(choice.combo.getName(), "");
    // ID 7 is index 6, "1/16", the parameter's default.
    EXPECT_EQ(choice.combo.getSelectedId(), 7) << "default 1/16";

    // Selecting ID 3 writes index 2; the host then writing 8 must select ID 9, the last entry.
    choice.combo.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(tree.raw("arpRate"), 2.0f);
    tree.set("arpRate", 8.0f);
    EXPECT_EQ(choice.combo.getSelectedId(), 9);
    EXPECT_EQ(choice.combo.getText(), "1/32");

    // The combo takes the top 26 rows of a 44-row widget but fits into the whole height when only
    // 20 rows exist.
    choice.setSize(74, 44);
    EXPECT_EQ(choice.combo.getBounds(), juce::Rectangle<int>(0, 0, 74, 26));
    choice.setSize(74, 20);
    EXPECT_EQ(choice.combo.getHeight(), 20);
}

TEST_F(Widgets, ChoiceOnANonChoiceParameterIsEmpty)
{
    // p_tune is driven as a knob above and dlyOn as a toggle in Gallery; on such IDs the combo
    // must stay empty instead of failing.
    for (const auto* id : {"p_tune", "dlyOn"})
    {
        Choice choice(tree.parameters, id, "X");
        EXPECT_EQ(choice.combo.getNumItems(), 0) << id;
    }
}

TEST_F(Widgets, ChoiceDrawsItsTextAndCaption)
{
    Choice choice(tree.parameters, "dlySync", "SYNC");
    choice.setLookAndFeel(&lookAndFeel);
    choice.setSize(66, 44);
    const auto image = paintOver(choice, black);
    // Loose thresholds: some bright text in the combo rows and some dimmer caption pixels from row
    // 28 down are enough.
    const auto isText = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    EXPECT_GT(countPixels(image, isText, {0, 0, 66, 26}), 10) << "the selected 1/8D";
    const auto isCaption = [](juce::Colour c) { return c.getBrightness() > 0.3f; };
    EXPECT_GT(countPixels(image, isCaption, {0, 28, 66, 16}), 10);
    choice.setLookAndFeel(nullptr);
}

TEST_F(Widgets, ToggleReadsItsOnTextOrOffAndFollowsItsParameter)
{
    Toggle toggle(tree.parameters, "arpLatch", "LATCH", "HOLD");
    // Clicking flips the state by itself, and while off the label reads "OFF" whatever the on-text
    // is.
    EXPECT_TRUE(toggle.button.getClickingTogglesState());
    EXPECT_FALSE(toggle.button.getToggleState());
    EXPECT_EQ(toggle.button.getButtonText(), "OFF");

    // A click toggles the parameter.
    toggle.button.setToggleState(true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(tree.raw("arpLatch"), 1.0f);
    EXPECT_EQ(toggle.button.getButtonText(), "HOLD");

    // The host or a preset switches it back.
    tree.set("arpLatch", 0.0f);
    EXPECT_FALSE(toggle.button.getToggleState());
    EXPECT_EQ(toggle.button.getButtonText(), "OFF");
    // Setting it on again from the host restores the on-text, so the label tracks every change,
    // not only clicks.
    tree.set("arpLatch", 1.0f);
    EXPECT_EQ(toggle.button.getButtonText(), "HOLD");

    // A parameter that starts on shows its on-text from the start.
    Toggle ping(tree.parameters, "dlyPing", "PING", "ON");
    // dlyPing starts on in this tree, so the constructor must sync state and label before any
    // change.
    EXPECT_TRUE(ping.button.getToggleState());
    EXPECT_EQ(ping.button.getButtonText(), "ON");

    toggle.setSize(62, 44);
    // Same 26-row body as Choice, leaving the rest of the 44 rows for the caption.
    EXPECT_EQ(toggle.button.getBounds(), juce::Rectangle<int>(0, 0, 62, 26));
}

TEST_F(Widgets, ToggleDrawsAnAccentBodyWhileOn)
{
    Toggle toggle(tree.parameters, "revOn", "REVERB", "ON");
    toggle.setLookAndFeel(&lookAndFeel);
    toggle.setSize(54, 44);
    const auto isAccent = [](juce::Colour c) { return closeTo(c, Palette::accent, 30); };
    const auto isLightText = [](juce::Colour c) { return c.getBrightness() > 0.8f; };

    // Off: no accent pixel at all in the body, but light "OFF" text.
    const auto off = paintOver(toggle, black);
    EXPECT_EQ(countPixels(off, isAccent, {0, 0, 54, 26}), 0);
    EXPECT_GT(countPixels(off, isLightText, {0, 0, 54, 26}), 10) << "OFF";

    tree.set("revOn", 1.0f);
    const auto on = paintOver(toggle, black);
    // On: over 600 of the 54x26 = 1404 body pixels must be accent, with dark text inside the inner
    // area.
    EXPECT_GT(countPixels(on, isAccent, {0, 0, 54, 26}), 600);
    const auto isDarkText = [](juce::Colour c) { return c.getBrightness() < 0.25f; };
    EXPECT_GT(countPixels(on, isDarkText, {4, 4, 46, 18}), 10) << "ON, dark on the accent";
    toggle.setLookAndFeel(nullptr);
}

TEST_F(Widgets, FwButtonPressesItsSwitchAndLightsOnlyFromItsLed)
{
    std::vector<std::pair<int, int>> presses;
    uint8_t latch[8] = {};
    // Row 3 and column 4 are what the press callback must receive and what the LED lambda looks
    // up: bit 4 of latch[3].
    FwButton key(
        3, 4, "GLIDE", -1, [&](int r, int c) { presses.emplace_back(r, c); },
        [&](int r, int c) { return ((latch[r] >> c) & 1) != 0; });
    key.setSize(96, 28);

    key.mouseDown(mouseEventAt(key, {10.0f, 10.0f}));
    // A right-button press must report the same switch as a left one.
    key.mouseDown(mouseEventAt(key, {90.0f, 20.0f}, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0], std::make_pair(3, 4));
    EXPECT_EQ(presses[1], std::make_pair(3, 4));
    // refreshLed returns whether lit changed, so false here means nothing to repaint.
    EXPECT_FALSE(key.lit) << "a press never lights the key by itself";
    EXPECT_FALSE(key.refreshLed());
    EXPECT_FALSE(key.lit);

    // 0xef has bit 4 clear, so (0xef >> 4) & 1 is 0 and the key stays dark despite its neighbours;
    // 0x10 sets exactly bit 4.
    latch[3] = 0xef; // every LED of the row but this one
    EXPECT_FALSE(key.refreshLed());
    latch[3] = 0x10;
    EXPECT_TRUE(key.refreshLed());
    EXPECT_TRUE(key.lit);
    EXPECT_FALSE(key.refreshLed()) << "unchanged: nothing to repaint";
    latch[3] = 0;
    EXPECT_TRUE(key.refreshLed());
    EXPECT_FALSE(key.lit);
}

TEST_F(Widgets, FwButtonDrawsLitAndUnlitKeys)
{
    // Null callbacks are enough here because the test sets lit directly and never presses or
    // refreshes.
    FwButton key(6, 2, "FILTER", -1, nullptr, nullptr);
    key.setSize(104, 28);
    const auto isAccent = [](juce::Colour c) { return closeTo(c, Palette::accent, 45); };
    const auto isLightText = [](juce::Colour c) { return c.getBrightness() > 0.8f; };
    const auto isDarkText = [](juce::Colour c) { return c.getBrightness() < 0.2f; };
    // The 4-pixel margin keeps the key's border out of the counts.
    const juce::Rectangle<int> inside{4, 4, 96, 20};

    const auto unlit = paintOver(key, black);
    EXPECT_EQ(countPixels(unlit, isAccent, inside), 0);
    EXPECT_GT(countPixels(unlit, isLightText, inside), 20) << "FILTER";

    key.lit = true;
    const auto lit = paintOver(key, black);
    // Lit: over 800 of the 96x20 = 1920 inner pixels must be accent, with dark label text on top.
    EXPECT_GT(countPixels(lit, isAccent, inside), 800);
    EXPECT_GT(countPixels(lit, isDarkText, inside), 20) << "FILTER, dark on the accent";
}

TEST_F(Widgets, FwButtonIconsAreDistinctWaves)
{
    std::vector<juce::Image> icons;
    for (int icon = 0; icon < 4; ++icon)
    {
        // Empty label and icon 0 to 3; the column varies with the icon only to keep the keys
        // distinct.
        FwButton key(2, icon, "", icon, nullptr, nullptr);
        key.setSize(50, 28);
        icons.push_back(paintOver(key, black));
        const auto isStroke = [](juce::Colour c) { return c.getBrightness() > 0.5f; };
        // Strokes must fall in the middle region and none in the left band, so the icon is centred
        // and nothing else there is bright.
        EXPECT_GT(countPixels(icons.back(), isStroke, {14, 8, 22, 12}), 20) << icon;
        EXPECT_EQ(countPixels(icons.back(), isStroke, {2, 2, 10, 24}), 0) << icon;
    }
    // Each pair of the four icons must differ in more than 20 of the 50x28 pixels, so no two waves
    // render alike.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            int differing = 0;
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 50; ++x)
                    differing += icons[a].getPixelAt(x, y) != icons[b].getPixelAt(x, y) ? 1 : 0;
            EXPECT_GT(differing, 20) << a << " vs " << b;
        }
}

namespace
{
struct WheelRig
{
    // Field order matters: id and engine are declared before wheel, so they exist when wheel's
    // initialiser passes id to parameterSetter and captures this; declaring wheel first would pass
    // an unconstructed id.
    explicit WheelRig(ParameterTree& tree, bool pitch)
        : id(pitch ? "pitchWheel" : "modWheel"),
          wheel(
              pitch ? WheelComponent::pitchWheelId : WheelComponent::modWheelId, pitch,
              [this] { return engine; }, WheelComponent::parameterSetter(tree.parameters, id))
    {
        // x = 18, used by drag and release, is the horizontal centre of this 36-wide wheel.
        wheel.setSize(36, 98);
    }

    // One mouseDown then one mouseDrag; the wheel stays held until release.
    void drag(float fromY, float toY)
    {
        wheel.mouseDown(mouseEventAt(wheel, {18.0f, fromY}));
        wheel.mouseDrag(mouseEventAt(wheel, {18.0f, toY}));
    }
    // Release uses no buttons; its y of 50 is not part of any expectation.
    void release() { wheel.mouseUp(mouseEventAt(wheel, {18.0f, 50.0f}, {})); }

    juce::String id;
    // Value the wheel's engine callback returns; tests set it and then call followEngine.
    float engine = 0.0f;
    WheelComponent wheel;
};
} // namespace

TEST_F(Widgets, PitchWheelDragsWithinItsTravelAndSpringsBack)
{
    WheelRig rig(tree, true);
    // The pitch wheel rests at centre 128.
    EXPECT_EQ(rig.wheel.value, 128);

    struct Case
    {
        float dy; // upward is negative
        int value;
        float parameter;
    };
    // A drag adds 1.6 steps per pixel upward to 128, truncated and clamped to 0..255, and the
    // parameter is (value - 128) / 127 clamped to -1..1; 10 down gives 128 - 16 = 112 and -16/127.
    const Case cases[] = {
        {-20.0f, 160, 32.0f / 127.0f}, // 20 x 1.6
        {-0.6f, 128, 0.0f},            // 0.96 truncates to 0
        {10.0f, 112, -16.0f / 127.0f},
        {-1000.0f, 255, 1.0f},
        {1000.0f, 0, -1.0f}, // (0 - 128) / 127 clamps to -1
    };
    for (const auto& c : cases)
    {
        rig.drag(50.0f, 50.0f + c.dy);
        EXPECT_EQ(rig.wheel.value, c.value) << c.dy;
        EXPECT_NEAR(tree.raw("pitchWheel"), c.parameter, 1e-5f) << c.dy;
        // Each release must spring both the wheel and its parameter back to centre before the next
        // case.
        rig.release();
        EXPECT_EQ(rig.wheel.value, 128);
        EXPECT_FLOAT_EQ(tree.raw("pitchWheel"), 0.0f);
    }
}

TEST_F(Widgets, ModWheelStaysWhereItIsLeft)
{
    WheelRig rig(tree, false);
    // The mod wheel also starts at 128, as the 128 + 80 shows.
    rig.drag(80.0f, 30.0f); // 50 up: 128 + 80
    EXPECT_EQ(rig.wheel.value, 208);
    rig.release();
    EXPECT_EQ(rig.wheel.value, 208);
    // The mod parameter is value / 255 and stays after release.
    EXPECT_NEAR(tree.raw("modWheel"), 208.0f / 255.0f, 1e-5f);

    // A second drag starts from where the wheel is.
    rig.drag(50.0f, 100.0f);
    EXPECT_EQ(rig.wheel.value, 128);
    rig.drag(50.0f, 500.0f);
    EXPECT_EQ(rig.wheel.value, 0);
    EXPECT_FLOAT_EQ(tree.raw("modWheel"), 0.0f);
    rig.release();
}

TEST_F(Widgets, WheelsFollowTheEngineExceptWhileHeld)
{
    WheelRig pitch(tree, true);
    WheelRig mod(tree, false);

    struct Case
    {
        float engine;
        int pitchValue;
        int modValue;
    };
    // From the engine, pitch is 128 + engine x 127 and mod is engine x 255, rounded and clamped to
    // 0..255; -1 gives 128 - 127 = 1 for pitch and -255, clamped to 0, for mod.
    const Case cases[] = {
        {0.5f, 192, 128}, // 191.5 and 127.5 round away from zero
        {1.0f, 255, 255},
        {-1.0f, 1, 0}, // the mod wheel clamps at 0
        {0.0f, 128, 0},
    };
    for (const auto& c : cases)
    {
        pitch.engine = mod.engine = c.engine;
        pitch.wheel.followEngine();
        mod.wheel.followEngine();
        EXPECT_EQ(pitch.wheel.value, c.pitchValue) << c.engine;
        EXPECT_EQ(mod.wheel.value, c.modValue) << c.engine;
    }
    // followEngine returns whether the value changed; the last case already left pitch at 128.
    EXPECT_FALSE(pitch.wheel.followEngine()) << "unchanged: no repaint";

    // Held, the wheel follows the mouse, not the engine; released, the engine again.
    mod.drag(50.0f, 40.0f);
    EXPECT_EQ(mod.wheel.value, 16);
    mod.engine = 0.9f;
    EXPECT_FALSE(mod.wheel.followEngine());
    EXPECT_EQ(mod.wheel.value, 16);
    mod.release();
    // After release followEngine applies 0.9 x 255 = 229.5, rounded to 230, and reports the
    // change.
    EXPECT_TRUE(mod.wheel.followEngine());
    EXPECT_EQ(mod.wheel.value, 230);
}

TEST_F(Widgets, WheelMarkMovesWithTheValue)
{
    WheelRig rig(tree, false);
    const auto isAccent = [](juce::Colour c) { return closeTo(c, Palette::accent, 30); };
    // Scans column 18 from the top and returns the first accent row, the upper edge of the mark,
    // or -1 if none is found.
    const auto markRow = [&]
    {
        const auto image = paintOver(rig.wheel, black);
        for (int y = 0; y < image.getHeight(); ++y)
            if (isAccent(image.getPixelAt(18, y))) return y;
        return -1;
    };

    rig.engine = 1.0f;
    rig.wheel.followEngine();
    const int top = markRow();
    rig.engine = 0.0f;
    rig.wheel.followEngine();
    const int bottom = markRow();
    // Drum from 7 to 91: the mark's centre sits at its bottom - height x value / 255.
    EXPECT_NEAR(top, 5, 2);
    EXPECT_NEAR(bottom, 89, 2);
}

namespace
{
/** A strip of every widget on the editor's look and feel, as the panel will hold them. */
struct Gallery : public juce::Component
{
    // Fixed bounds fit every widget into 470x110; the constructor then pulls state once, so glide,
    // whose LED lambda returns true, draws lit, keyTrack stays dark and the wheel takes 0.7 from
    // its engine lambda.
    explicit Gallery(ParameterTree& tree, WQLookAndFeel& lookAndFeel)
        : cutoff(tree.parameters, "p_fL2", "CUTOFF", "", true),
          offset(tree.parameters, "cutOffset", "OFFSET", "", false), sync(tree.parameters, "dlySync", "SYNC"),
          delay(tree.parameters, "dlyOn", "DELAY", "ON"), ping(tree.parameters, "dlyPing", "PING", "ON"),
          glide(3, 4, "GLIDE", -1, nullptr, [](int, int) { return true; }),
          keyTrack(3, 5, "KEY TRACK", -1, nullptr, [](int, int) { return false; }),
          triangle(2, 2, "", 2, nullptr, [](int, int) { return false; }),
          wheel(
              WheelComponent::modWheelId, false, [] { return 0.7f; }, nullptr)
    {
        // Children use this look and feel unless given their own.
        setLookAndFeel(&lookAndFeel);
        for (auto* c : std::initializer_list<juce::Component*>{&cutoff, &offset, &sync, &delay, &ping, &glide,
                                                               &keyTrack, &triangle, &wheel})
            addAndMakeVisible(c);
        cutoff.setBounds(10, 10, 84, 92);
        offset.setBounds(100, 30, 62, 70);
        sync.setBounds(170, 20, 66, 44);
        delay.setBounds(240, 20, 54, 44);
        ping.setBounds(300, 20, 34, 44);
        glide.setBounds(170, 70, 96, 28);
        keyTrack.setBounds(270, 70, 86, 28);
        triangle.setBounds(360, 70, 50, 28);
        wheel.setBounds(420, 4, 36, 98);
        glide.refreshLed();
        wheel.followEngine();
        setSize(470, 110);
    }
    // Clears the look and feel before the fixture's instance, which outlives the gallery, is
    // destroyed.
    ~Gallery() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(Palette::sectionTop); }

    Knob cutoff, offset;
    Choice sync;
    Toggle delay, ping;
    FwButton glide, keyTrack, triangle;
    WheelComponent wheel;
};
} // namespace

TEST_F(Widgets, EveryWidgetDrawsOnThePanelColours)
{
    // Set before Gallery is built, so the offset knob starts on a negative value.
    tree.set("cutOffset", -1.5f);
    Gallery gallery(tree, lookAndFeel);
    // Scale 2.0 doubles every dimension, hence 2 x 470 = 940 wide.
    const auto image = gallery.createComponentSnapshot(gallery.getLocalBounds(), true, 2.0f);
    ASSERT_EQ(image.getWidth(), 940);

    const auto isBackground = [](juce::Colour c) { return closeTo(c, Palette::sectionTop, 2); };
    const auto isAccent = [](juce::Colour c) { return closeTo(c, Palette::accent, 30); };
    const auto isText = [](juce::Colour c) { return c.getBrightness() > 0.8f && c.getSaturation() < 0.15f; };
    // Background must cover under three quarters of the snapshot, and both accent and near-white
    // low-saturation text must appear in quantity.
    EXPECT_LT(countPixels(image, isBackground), image.getWidth() * image.getHeight() * 3 / 4);
    EXPECT_GT(countPixels(image, isAccent), 2000);
    EXPECT_GT(countPixels(image, isText), 300);

    // Set WQ10_EDITOR_SNAPSHOTS to a folder to look at the result.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable("WQ10_EDITOR_SNAPSHOTS", {});
        folder.isNotEmpty())
    {
        juce::File file = juce::File(folder).getChildFile("widgets.png");
        // FileOutputStream appends to an existing file, so deleting first keeps old bytes from
        // trailing the new PNG.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
}
