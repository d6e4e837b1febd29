#pragma once

#include <juce_core/juce_core.h>

// What JUCE's hosting layer does not pass on, asked straight from the plug-in's
// VST3 component (the object AudioPluginInstance::getPlatformSpecificData returns).
namespace wq10host::vst3
{
int eventBusCount(void* component, bool isInput);
juce::String eventBusName(void* component, bool isInput, int index);
juce::String controllerClassId(void* component);
/** Program names of the root unit's program list, as IUnitInfo gives them. */
juce::StringArray programNames(void* component);
} // namespace wq10host::vst3
