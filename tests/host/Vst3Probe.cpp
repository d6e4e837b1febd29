/*
 * Answers questions that JUCE's wrapper does not pass on, by calling the VST3 component interface
 * directly on the raw pointer the host hands over. Every function returns an empty or zero result
 * for a null component or a failed call, so callers need no checks of their own. Names arrive as
 * UTF-16 String128 buffers and are converted to juce::String.
 */
#include "tests/host/Vst3Probe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace wq10host::vst3
{
using namespace Steinberg;

namespace
{
Vst::IComponent* asComponent(void* component)
{
    // The pointer is taken to be an IComponent with no check, so only the plug-in's VST3 component
    // may be passed.
    return static_cast<Vst::IComponent*>(component);
}

juce::String fromString128(const Vst::String128 text)
{
    // Reads the buffer as UTF-16 up to its terminating zero.
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}
} // namespace

int eventBusCount(void* component, bool isInput)
{
    if (component == nullptr) return 0;
    return asComponent(component)->getBusCount(Vst::kEvent, isInput ? Vst::kInput : Vst::kOutput);
}

juce::String eventBusName(void* component, bool isInput, int index)
{
    Vst::BusInfo info{};
    if (component == nullptr ||
        asComponent(component)->getBusInfo(Vst::kEvent, isInput ? Vst::kInput : Vst::kOutput, index, info) !=
            kResultOk)
        return {};
    return fromString128(info.name);
}

juce::String controllerClassId(void* component)
{
    TUID cid{};
    if (component == nullptr || asComponent(component)->getControllerClassId(cid) != kResultOk) return {};
    // The 16-byte TUID becomes 32 uppercase hex digits with no separators, since the group size is
    // 0.
    return juce::String::toHexString(cid, sizeof(cid), 0).toUpperCase();
}

juce::StringArray programNames(void* component)
{
    juce::StringArray names;
    if (component == nullptr) return names;

    Vst::IUnitInfo* units = nullptr;
    // queryInterface adds a reference, which the release at the end gives back; on failure there
    // is nothing to release.
    if (asComponent(component)->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
            kResultOk ||
        units == nullptr)
        return names;

    Vst::UnitInfo root{};
    for (int32 u = 0; u < units->getUnitCount(); ++u)
        if (units->getUnitInfo(u, root) == kResultOk && root.id == Vst::kRootUnitId) break;

    for (int32 l = 0; l < units->getProgramListCount(); ++l)
    {
        Vst::ProgramListInfo list{};
        if (units->getProgramListInfo(l, list) != kResultOk || list.id != root.programListId) continue;
        for (int32 p = 0; p < list.programCount; ++p)
        {
            Vst::String128 name{};
            // A name the plug-in fails to give is skipped rather than added empty.
            if (units->getProgramName(list.id, p, name) == kResultOk) names.add(fromString128(name));
        }
    }
    units->release();
    return names;
}
} // namespace wq10host::vst3
