#pragma once

#include <juce_core/juce_core.h>

/** The 13 preset categories in the order the header's filter and the save dialog offer them. */
inline const juce::StringArray& presetCategories()
{
    static const juce::StringArray categories{"Bass", "Lead", "Pad",   "Strings", "Brass", "Keys", "Bells",
                                              "Pluck", "Organ", "Unison", "Arp",    "FX",   "User"};
    return categories;
}
