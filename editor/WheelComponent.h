#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/**
 * The pitch or the modulation wheel. Dragging it writes its parameter; between drags it
 * shows the engine's value, so MIDI pitch bend and controller 1 move it on screen.
 */
class WheelComponent : public juce::Component
{
  public:
    static constexpr int32_t pitchWheelId = 24;
    static constexpr int32_t modWheelId = 25;

    /** Reads the engine's wheel: pitch bend -1..1 or mod wheel 0..1. */
    using EngineValueFunction = std::function<float()>;
    /** Writes the wheel's parameter with a raw (unnormalised) value. */
    using ParameterFunction = std::function<void(float raw)>;

    WheelComponent(int32_t wheelId, bool springsBack, EngineValueFunction engineValue,
                   ParameterFunction setParameter);

    /** A setter for parameter `parameterId` of `parameters`, through convertTo0to1 and setValueNotifyingHost.
     */
    static ParameterFunction parameterSetter(juce::AudioProcessorValueTreeState& parameters,
                                             const juce::String& parameterId);

    /** Moves the wheel to the engine's value unless it is held; repaints and returns true when it moved. */
    bool followEngine();

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    int32_t wheelId = pitchWheelId;
    bool springsBack = true;
    int32_t value = 128;
    float dragStartY = 0.0f;
    int32_t dragStartValue = 0;

  private:
    void sendValue();

    EngineValueFunction engineValue;
    ParameterFunction setParameter;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WheelComponent)
};
