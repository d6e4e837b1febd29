#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The least processor that can own the parameter tree. */
class DummyProcessor : public juce::AudioProcessor
{
  public:
    const juce::String getName() const override { return "dummy"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

/** The plug-in's 78 parameters in a tree over a dummy processor. */
struct ParameterTree
{
    ParameterTree();

    /** Sets a parameter the way a host does, by its raw value. */
    void set(const juce::String& id, float raw);
    float raw(const juce::String& id) const;

    DummyProcessor processor;
    juce::AudioProcessorValueTreeState parameters;
};

/** A mouse event on `component` at `position`. */
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                              int numberOfClicks = 1);

/** Paints `component` and its children over an opaque `background`. */
juce::Image paintOver(juce::Component& component, juce::Colour background);

/** Counts the pixels of `image` inside `area` (whole image when empty) that pass `test`. */
int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test,
                juce::Rectangle<int> area = {});

/** True when every channel of `a` is within `tolerance` of `b`'s. */
bool closeTo(juce::Colour a, juce::Colour b, int tolerance = 12);
