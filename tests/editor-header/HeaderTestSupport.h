#pragma once

#include "editor/WQ10Editor.h"
#include "plugin/WQ10Processor.h"

#include <gtest/gtest.h>

#include <memory>

/**
 * A processor with banks of the test's own (documents in a fresh temporary folder) and its
 * editor:
 *   0 FAVOURITES (empty)
 *   1 "Factory A", read-only: Alpha(Bass) Beta(Lead) gamma(bass) Delta(Pad) Eps(Weird) Zeta(Lead)
 *   2 "User B": B1(Pad) B2(Bass) B3(BASS)
 *   3 "User C": C1(Lead) C2(Keys)
 *   4 "Empty"
 *   5 "Big": 1000 presets "P<n>" (Keys)
 * The presets select no program, so loading one only resets the notes and the parameters.
 */
class HeaderFixture : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    WQ10Root& root() { return editor->root; }

    /** Loads a preset the way the header does and lets the root see it. */
    void load(int bank, int index);
    /** Picks an item of a combo box as a user would (notifying). */
    static void pick(juce::ComboBox& box, int id);
    /** The texts of a combo box's items, in order. */
    static juce::StringArray items(const juce::ComboBox& box);
    /** Runs the message loop for a while (posted closes, async updates). */
    static void pump(int milliseconds = 30);

    float raw(const juce::String& id) const;
    void setRaw(const juce::String& id, float value);

    juce::File documents;
    std::unique_ptr<WQ10Processor> processor;
    std::unique_ptr<WQ10Editor> editor;
};

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, int clicks = 1);

bool writePng(const juce::Image& image, const juce::File& file);
