#pragma once

#include "plugin/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

class WQ10Processor;
class WQ10Root;

/** What became of a captured preset. */
enum class CapturedPresetOutcome
{
    saved,
    bankGone,   ///< the target bank left the list while the capture ran: nothing appended anywhere
    writeFailed ///< the bank file could not be written: the preset is not kept either
};

struct StoredPreset
{
    CapturedPresetOutcome outcome = CapturedPresetOutcome::saved;
    int bankIndex = -1;
    int presetIndex = -1;
};

/**
 * Appends `preset` to the user bank whose file is `bankFile` and writes the bank; on success
 * the preset becomes the current one. The bank is found by its file, which survives the
 * rescans and deletes that can move its index while a capture runs.
 */
StoredPreset storeCapturedPreset(WQ10Processor& processor, const juce::File& bankFile, Preset preset);

/**
 * The save dialog's capture callback: on the message thread, with the program bytes the
 * firmware stored, it saves the new preset into its bank and shows it in the header, or
 * tells the user why it did not. Nothing happens once the panel is gone.
 */
struct AddCapturedPreset
{
    juce::Component::SafePointer<WQ10Root> root;
    juce::String name;
    juce::String category;
    juce::File bankFile;
    juce::String bankName;
    juce::NamedValueSet values;
    int model = 1;

    void operator()(juce::MemoryBlock bytes) const;
};

/** The name field's first text: the preset name without a trailing "   [...]" note. */
juce::String initialSaveName(const juce::String& presetName);
