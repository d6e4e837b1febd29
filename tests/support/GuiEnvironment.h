#pragma once

#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

/** The message thread and the GUI singletons for a whole test run, and a home folder of its own,
    so the banks and favourites the processor writes never touch the user's. */
class GuiEnvironment : public ::testing::Environment
{
  public:
    explicit GuiEnvironment(const char* homePrefix) : prefix(homePrefix) {}

    void SetUp() override
    {
        home = createUniqueTempFolder(prefix);
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        gui.reset();
        home.deleteRecursively();
    }

  private:
    const char* prefix;
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
