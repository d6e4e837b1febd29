/*
 * Shared helpers for the widget tests. They keep JUCE's GUI side initialised for the whole run and
 * build a parameter tree from the plug-in's layout over a dummy processor. They also make a
 * synthetic mouse event, paint a component into an image, and count or compare pixels.
 */
#include "EditorTestSupport.h"

#include "plugin/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The message thread and the GUI singletons, for the whole run. */
class JuceGuiEnvironment : public ::testing::Environment
{
  public:
    // Created in the environment's SetUp rather than at static initialisation, so JUCE starts once
    // GoogleTest is running and shuts down in TearDown after all tests.
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment);
} // namespace

ParameterTree::ParameterTree() : parameters(processor, nullptr, "PARAMS", createParameterLayout()) {}

void ParameterTree::set(const juce::String& id, float value)
{
    auto* parameter = parameters.getParameter(id);
    // An unknown ID fails the test, and ASSERT returns from this helper before the null parameter
    // is used.
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

float ParameterTree::raw(const juce::String& id) const
{
    const auto* value = parameters.getRawParameterValue(id);
    // An unknown ID gives -1000 instead of a null dereference, so a comparison fails rather than
    // crashing.
    return value != nullptr ? value->load() : -1000.0f;
}

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys modifiers, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both the event and originating component, and the mouse-down position and
    // time equal the current ones, so the event reads as a fresh click with no drag.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, position, now, numberOfClicks, false);
}

juce::Image paintOver(juce::Component& component, juce::Colour background)
{
    // jmax keeps the image at least 1 by 1, so a component with zero size still gets a valid
    // image.
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()),
                      juce::jmax(1, component.getHeight()), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, true);
    return image;
}

int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test,
                juce::Rectangle<int> area)
{
    // An empty area means the whole image, and any area is clipped to the image, so getPixelAt
    // stays in range.
    if (area.isEmpty()) area = image.getBounds();
    area = area.getIntersection(image.getBounds());

    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test(image.getPixelAt(x, y))) ++count;
    return count;
}

bool closeTo(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
