#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>

/** A new, empty folder under the system's temporary folder, named and created in one step:
    test programs run side by side, and two that picked the same free name would share the
    folder and delete each other's files. */
inline juce::File createUniqueTempFolder(const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory);
    base.createDirectory();
    std::string path = base.getChildFile(prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(path.data()) == nullptr) return {};
    return juce::File(juce::String::fromUTF8(path.c_str()));
}
