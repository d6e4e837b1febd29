/*
 * Builds a processor whose documents lie in a fresh temporary folder and whose bank list, after
 * the rescan, is replaced by six fixed banks, then an editor over it. The helpers load presets as
 * the header does, pick combo items with synchronous notification, run the message loop, read and
 * set raw parameters, make mouse events and write PNG files. SetUp finishes the banks before
 * making the editor; TearDown drops the editor, then the processor, and deletes the folder last.
 */
#include "tests/editor-header/HeaderTestSupport.h"
#include "tests/support/GuiEnvironment.h"
#include "tests/support/UniqueTempFolder.h"

#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the framework's own loop step
}

namespace
{
// Google Test takes ownership of the environment; registering it during static initialisation puts
// it in place before any test runs.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment("wq10-editor-header-home"));

Preset preset(const juce::String& name, const juce::String& category)
{
    Preset p;
    p.name = name;
    p.category = category;
    return p;
}

Bank bank(const juce::String& name, bool readOnly, std::vector<Preset> presets)
{
    Bank b;
    b.name = name;
    b.isReadOnly = readOnly;
    b.presets = std::move(presets);
    return b;
}
} // namespace

void HeaderFixture::SetUp()
{
    // Set before the rescan so bank scans and the favourites file stay inside this folder, which
    // the star test checks.
    documents = createUniqueTempFolder("wq10-header-docs");

    processor = std::make_unique<WQ10Processor>();
    processor->documentsFolder = documents;
    processor->rescanBanks();

    auto& banks = processor->banks;
    // Keeps only slot 0, which rebuildFavouritesBank refills below from the cleared favourites.
    banks.resize(1); // FAVOURITES
    banks.push_back(bank("Factory A", true,
                         {preset("Alpha", "Bass"), preset("Beta", "Lead"), preset("gamma", "bass"),
                          preset("Delta", "Pad"), preset("Eps", "Weird"), preset("Zeta", "Lead")}));
    banks.push_back(bank("User B", false, {preset("B1", "Pad"), preset("B2", "Bass"), preset("B3", "BASS")}));
    banks.push_back(bank("User C", false, {preset("C1", "Lead"), preset("C2", "Keys")}));
    banks.push_back(bank("Empty", false, {}));
    std::vector<Preset> big;
    // A thousand presets, so index 999 shows "1000" and goes past the three-digit minimum.
    for (int i = 1; i <= 1000; ++i)
        big.push_back(preset("P" + juce::String(i), "Keys"));
    banks.push_back(bank("Big", false, std::move(big)));
    processor->favourites.clear();
    processor->rebuildFavouritesBank();

    editor = std::make_unique<WQ10Editor>(*processor);
    load(1, 0);
}

void HeaderFixture::TearDown()
{
    editor.reset();
    processor.reset();
    pump(); // posted closes find no root and do nothing
    documents.deleteRecursively();
}

void HeaderFixture::load(int bank, int index)
{
    processor->loadPreset(bank, index);
    // Called directly rather than waiting for the timer, so the header shows the load at once.
    root().timerCallback();
}

void HeaderFixture::pick(juce::ComboBox& box, int id)
{
    box.setSelectedId(id, juce::sendNotificationSync);
}

juce::StringArray HeaderFixture::items(const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add(box.getItemText(i));
    return texts;
}

void HeaderFixture::pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    // Always runs for the whole interval, sleeping 1 ms whenever the queue is empty so the loop
    // does not spin.
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

float HeaderFixture::raw(const juce::String& id) const
{
    return processor->parameters.getRawParameterValue(id)->load();
}

void HeaderFixture::setRaw(const juce::String& id, float value)
{
    auto* parameter = processor->parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    // The parameter takes a normalised value, hence the conversion from the raw one.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, position, now, clicks, false);
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file writes from its end, so the old picture is removed
    // first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}
