#include "plugin/WQ10Processor.h"

#include "plugin/ParameterLayout.h"

WQ10Processor::WQ10Processor()
    : juce::AudioProcessor(
          BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMS", createParameterLayout())
{
    startTimerHz(20);
}

WQ10Processor::~WQ10Processor()
{
    stopTimer();
}

const juce::String WQ10Processor::getName() const
{
    return "VORLEK WQ-10";
}

void WQ10Processor::prepareToPlay(double newSampleRate, int)
{
    const juce::ScopedLock lock(processLock);
    sampleRate = newSampleRate;
}

void WQ10Processor::releaseResources() {}

void WQ10Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // No sound engine yet: every block is silent.
    if (!buffer.hasBeenCleared()) buffer.clear();
}

double WQ10Processor::getTailLengthSeconds() const
{
    return 4.0;
}

bool WQ10Processor::acceptsMidi() const
{
    return true;
}

bool WQ10Processor::producesMidi() const
{
    return false;
}

bool WQ10Processor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* WQ10Processor::createEditor()
{
    return nullptr;
}

bool WQ10Processor::hasEditor() const
{
    return false;
}

int WQ10Processor::getNumPrograms()
{
    return 1;
}

int WQ10Processor::getCurrentProgram()
{
    return 0;
}

void WQ10Processor::setCurrentProgram(int) {}

const juce::String WQ10Processor::getProgramName(int)
{
    return presetName;
}

void WQ10Processor::changeProgramName(int, const juce::String&) {}

void WQ10Processor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement root("WQ10");
    root.setAttribute("version", "1.0");
    root.setAttribute("model", model == 0 ? 3 : 5);
    root.setAttribute("cpu", cpu);
    root.setAttribute("os", os);
    root.setAttribute("hostSync", hostSync ? 1 : 0);
    root.setAttribute("autoPanel", autoPanel ? 1 : 0);
    root.setAttribute("dcHz", static_cast<double>(dcHz));
    root.setAttribute("bendRange", static_cast<double>(bendRange));
    root.setAttribute("bank", currentBank);
    root.setAttribute("preset", currentPreset);
    root.setAttribute("presetName", presetName);
    if (auto params = parameters.copyState().createXml()) root.addChildElement(params.release());
    copyXmlToBinary(root, destData);
}

void WQ10Processor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto root = getXmlFromBinary(data, sizeInBytes);
    if (root == nullptr || !root->hasTagName("WQ10")) return;

    model = root->getIntAttribute("model", 5) == 3 ? 0 : 1;
    cpu = root->getIntAttribute("cpu", 1);
    os = root->getIntAttribute("os", 2);
    hostSync = root->getBoolAttribute("hostSync", false);
    autoPanel = root->getBoolAttribute("autoPanel", true);
    dcHz = static_cast<float>(root->getDoubleAttribute("dcHz", 15.0));
    bendRange = static_cast<float>(root->getDoubleAttribute("bendRange", 2.0));
    currentBank = root->getIntAttribute("bank", 0);
    currentPreset = root->getIntAttribute("preset", 0);
    presetName = root->getStringAttribute("presetName", "INIT");

    if (auto* params = root->getChildByName(parameters.state.getType()))
        parameters.replaceState(juce::ValueTree::fromXml(*params));

    uiDirty.exchange(true);
}

bool WQ10Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void WQ10Processor::timerCallback() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WQ10Processor();
}
