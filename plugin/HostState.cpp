// Options and the host state: applySettings, and the "WQ10" document with the parameter
// tree and board 0's snapshot.
#include "plugin/WQ10Processor.h"

#include "machine/MachineSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
bool validCpu(int cpu)
{
    return cpu == 1 || cpu == 2 || cpu == 4;
}

bool validOversampling(int os)
{
    return os >= 1 && os <= 4;
}

// The ranges the options panel offers; anything else in a state is not ours.
bool validDcHz(double hz)
{
    return std::isfinite(hz) && hz >= 2.0 && hz <= 60.0;
}

bool validBendRange(double semitones)
{
    return std::isfinite(semitones) && semitones >= 0.0 && semitones <= 24.0;
}

/** The whole text as one finite number, or nothing ("12abc", "", "nan" and "inf" are nothing). */
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty()) return std::nullopt;
    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || *end != 0 || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> intAttribute(const juce::XmlElement& e, const char* name, int fallback)
{
    if (!e.hasAttribute(name)) return fallback;
    const auto v = parseNumber(e.getStringAttribute(name));
    if (!v || *v != std::floor(*v) || std::abs(*v) > 1.0e9) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> doubleAttribute(const juce::XmlElement& e, const char* name, double fallback)
{
    if (!e.hasAttribute(name)) return fallback;
    return parseNumber(e.getStringAttribute(name));
}

/** The document text inside the framework's container (its magic number, the text's length,
    the UTF-8 text), taken as the framework's own unwrap takes it. */
/** Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates. */
bool isStrictUtf8(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const unsigned c = p[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // Continuation bytes that follow the lead byte, and the smallest value they may carry.
        const size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (extra == 0) return false;
        constexpr uint32_t lowestOf[] = {0, 0x80, 0x800, 0x10000};
        const uint32_t lowest = lowestOf[extra];
        uint32_t value = c & (0x7Fu >> (extra + 1));
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (p[i + k] & 0x3F);
        }
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<juce::String> documentText(const void* data, int sizeInBytes)
{
    constexpr uint32_t magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magicXmlNumber)
        return std::nullopt;
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (length <= 0) return std::nullopt;
    const auto* text = static_cast<const unsigned char*>(data) + 8;
    auto bytes = static_cast<size_t>(std::min(sizeInBytes - 8, length));
    bytes = static_cast<size_t>(std::find(text, text + bytes, 0) - text);
    // The framework's parser can loop for ever on stray UTF-8 continuation bytes, and we only
    // ever write well-formed UTF-8: anything else is not one of our states.
    if (!isStrictUtf8(text, bytes)) return std::nullopt;
    return juce::String::fromUTF8(reinterpret_cast<const char*>(text), static_cast<int>(bytes));
}

/**
 * A conservative look at a state's XML text before the framework's parser sees it. That
 * parser descends once per element, so deeply nested elements would overflow the stack;
 * each level takes a '<' of its own, so counting them bounds the depth whatever quotes,
 * comments, text or stray "/>" around them say. The characters are read as the parser
 * reads them: it decodes an overlong UTF-8 sequence to a '<' that no byte scan sees.
 * The real state has some 80 elements.
 */
bool markupIsSane(const juce::String& text)
{
    constexpr int maxOpenings = 2048;
    int openings = 0;
    auto p = text.getCharPointer();
    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
        if (c == '<' && *p != '/' && ++openings > maxOpenings) return false;
    return true;
}
} // namespace

void WQ10Processor::applySettings()
{
    const juce::ScopedLock lock(processLock);
    const int active = juce::jlimit(1, 4, engine.activeMachines);
    const int wantedModel = model == modelWQ3 ? modelWQ3 : modelWQ5;

    MachineBoard& m0 = *engine.machines[0];
    if (wantedModel != m0.model || !m0.booted)
        for (int j = 0; j < active; ++j)
            engine.machines[j]->reboot(wantedModel, nullptr);

    // An unusable clock would stop the boards or swamp the audio thread: keep theirs.
    if (validCpu(cpu))
        for (auto& m : engine.machines)
            m->cpuMultiplier = static_cast<double>(cpu);

    engine.autoPanel = autoPanel;
    engine.prepare(sampleRate, os);
    engine.publishPanel();
    uiDirty.exchange(true);
}

void WQ10Processor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement root("WQ10");
    root.setAttribute("version", "1.0");
    root.setAttribute("model", model == modelWQ3 ? 3 : 5);
    root.setAttribute("cpu", cpu);
    root.setAttribute("os", os);
    root.setAttribute("hostSync", hostSync ? 1 : 0);
    root.setAttribute("autoPanel", autoPanel ? 1 : 0);
    root.setAttribute("dcHz", static_cast<double>(dcHz.load()));
    root.setAttribute("bendRange", static_cast<double>(bendRange.load()));
    root.setAttribute("bank", currentBank);
    root.setAttribute("preset", currentPreset);
    root.setAttribute("presetName", presetName);

    if (auto params = parameters.copyState().createXml()) root.addChildElement(params.release());

    std::array<uint8_t, MachineSnapshot::size> snapshot {};
    {
        const juce::ScopedLock lock(processLock);
        MachineSnapshot::write(*engine.machines[0], snapshot.data());
    }
    root.createNewChildElement("Machine")->addTextElement(juce::Base64::toBase64(snapshot.data(), snapshot.size()));

    copyXmlToBinary(root, destData);
}

void WQ10Processor::setStateInformation(const void* data, int sizeInBytes)
{
    // The framework's getXmlFromBinary, with a look at the text between its unwrap and its parser.
    const auto text = documentText(data, sizeInBytes);
    if (!text || !markupIsSane(*text)) return;
    const auto root = juce::parseXML(*text);
    if (root == nullptr || !root->hasTagName("WQ10")) return;

    // Whatever the boards were about to do belongs to the state being replaced: the
    // constructor's preset load must not press its switches into the restored machine.
    {
        const juce::ScopedLock lock(processLock);
        engine.programLoadPending.exchange(false);
        engine.cancelWaveEdit();
        for (auto& m : engine.machines)
            m->panelPresses.clear();
        pendingCapture = nullptr;
        captureState = 0;
        captureTime = 0.0;
    }

    // Each value that does not read as one of ours keeps the current one.
    if (const auto v = intAttribute(*root, "model", 5)) model = *v == 3 ? modelWQ3 : modelWQ5;
    if (const auto v = intAttribute(*root, "cpu", 1); v && validCpu(*v)) cpu = *v;
    if (const auto v = intAttribute(*root, "os", 2); v && validOversampling(*v)) os = *v;
    hostSync = root->getBoolAttribute("hostSync", false);
    autoPanel = root->getBoolAttribute("autoPanel", true);
    if (const auto v = doubleAttribute(*root, "dcHz", 15.0); v && validDcHz(*v)) dcHz = static_cast<float>(*v);
    if (const auto v = doubleAttribute(*root, "bendRange", 2.0); v && validBendRange(*v))
        bendRange = static_cast<float>(*v);
    // Labels only: they name the preset that was loaded and are never used as indices here.
    if (const auto v = intAttribute(*root, "bank", 0)) currentBank = *v;
    if (const auto v = intAttribute(*root, "preset", 0)) currentPreset = *v;
    presetName = root->getStringAttribute("presetName", "INIT");

    if (const auto* params = root->getChildByName(parameters.state.getType()))
    {
        // Start from the current values and take over each known parameter whose value is
        // a number, kept within its range; duplicates, strangers and junk change nothing.
        auto state = parameters.copyState();
        for (const auto* child : params->getChildIterator())
        {
            const auto id = child->getStringAttribute("id");
            auto* parameter = parameters.getParameter(id);
            if (parameter == nullptr || !child->hasAttribute("value")) continue;
            const auto value = parseNumber(child->getStringAttribute("value"));
            if (!value) continue;
            const auto range = parameter->getNormalisableRange();
            const float v = juce::jlimit(range.start, range.end, static_cast<float>(*value));
            auto entry = state.getChildWithProperty("id", id);
            if (entry.isValid()) entry.setProperty("value", v, nullptr);
        }
        parameters.replaceState(state);
    }

    applySettings();

    if (const auto* machine = root->getChildByName("Machine"))
    {
        juce::MemoryOutputStream decoded;
        if (juce::Base64::convertFromBase64(decoded, machine->getAllSubText().trim()))
        {
            const juce::ScopedLock lock(processLock);
            const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(decoded.getData()),
                                             static_cast<const uint8_t*>(decoded.getData()) + decoded.getDataSize());
            const int active = juce::jlimit(1, 4, engine.activeMachines);
            for (int j = 0; j < active; ++j)
                engine.machines[j]->loadSnapshot(bytes.data(), bytes.size());

            // The snapshot brings its own firmware; the option follows it.
            const MachineBoard& m0 = *engine.machines[0];
            model = m0.model == modelWQ3 ? modelWQ3 : modelWQ5;
            for (int i = 0; i < 20; ++i)
            {
                lastPots[i] = m0.pots[i];
                pendingPots[i].store(static_cast<float>(m0.pots[i]));
            }
            engine.publishPanel();
        }
    }

    uiDirty.exchange(true);
}
