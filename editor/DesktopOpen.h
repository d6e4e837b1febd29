#pragma once

#include <juce_core/juce_core.h>

/**
 * Hands a folder, file or URL to the desktop's default handler (xdg-open) as one argument of
 * an argument vector: no shell ever sees it, so quotes, blanks or `$(...)` in a path stay text.
 * False when no handler could be started.
 */
bool openWithDesktop(const juce::String& target);
