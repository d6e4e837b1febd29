// The header, the preset browser and the options and about overlays in the bundle's real
// window, as a user drives them: previous / next change the name the host shows and the
// sound; the star puts the preset into FAVOURITES, where the browser finds it; a category
// and a double-click in the browser load a preset and close it; the firmware and the bend
// range in the options change what is heard. The mouse is XTest's, the pixels xwd's.
#include "plugin/EmbeddedBanks.h"
#include "tests/host-editor/XTools.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace
{
using wq10host::TestHost;

/** Name and category of each preset of the first embedded bank (the list's bank 1). */
struct BankPreset
{
    juce::String name, category;
};

std::vector<BankPreset> firstFactoryBank()
{
    std::vector<BankPreset> presets;
    const auto json = juce::JSON::parse(juce::String::fromUTF8(embeddedBanks()[0].text));
    if (const auto* list = json["presets"].getArray())
        for (const auto& p : *list)
            presets.push_back({p["name"].toString(), p["category"].toString()});
    return presets;
}

const juce::StringArray categoryOrder{"Bass", "Lead", "Pad", "Strings", "Brass", "Keys", "Bells",
                                      "Pluck", "Organ", "Unison", "Arp", "FX", "User"};

// --- X: the top-level windows, to find the popup a combo box opens ---------------------

Display* display()
{
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

std::vector<Window> mappedTopLevels()
{
    std::vector<Window> found;
    auto* d = display();
    if (d == nullptr) return found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) return found;
    for (unsigned int i = 0; i < n; ++i) // bottom to top
    {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable) found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// --- Sound -------------------------------------------------------------------------------

/** Log energies of a Hann-windowed stretch in 40 bands from 60 Hz to 12 kHz, in dB. */
std::vector<double> bandsDb(const juce::AudioBuffer<float>& audio, int from, int size, double rate)
{
    std::vector<double> mono(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
    {
        double v = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            v += audio.getSample(c, from + i);
        mono[static_cast<size_t>(i)] = v * (0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / size));
    }
    std::vector<double> power(static_cast<size_t>(size / 2), 0.0);
    for (int k = 1; k < size / 2; ++k)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * k / size;
        double re = 0.0, im = 0.0;
        const double cw = std::cos(w), sw = std::sin(w);
        double c = 1.0, s = 0.0;
        for (int i = 0; i < size; ++i)
        {
            re += mono[static_cast<size_t>(i)] * c;
            im -= mono[static_cast<size_t>(i)] * s;
            const double nc = c * cw - s * sw;
            s = s * cw + c * sw;
            c = nc;
        }
        power[static_cast<size_t>(k)] = re * re + im * im;
    }
    std::vector<double> bands(40, 0.0);
    for (int k = 1; k < size / 2; ++k)
    {
        const double f = k * rate / size;
        if (f < 60.0 || f >= 12000.0) continue;
        const auto band = static_cast<size_t>(40.0 * std::log(f / 60.0) / std::log(12000.0 / 60.0));
        bands[band] += power[static_cast<size_t>(k)];
    }
    for (auto& b : bands)
        b = 10.0 * std::log10(b + 1e-3);
    return bands;
}

/**
 * RMS difference of two band spectra, in dB, over the bands that carry the sound (within
 * 40 dB of either spectrum's loudest band, floored there): near-silent bands only add noise.
 */
double distance(const std::vector<double>& a, const std::vector<double>& b)
{
    const double top = juce::jmax(*std::max_element(a.begin(), a.end()), *std::max_element(b.begin(), b.end()));
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double x = juce::jmax(a[i], top - 40.0), y = juce::jmax(b[i], top - 40.0);
        if (x <= top - 40.0 && y <= top - 40.0) continue;
        sum += (x - y) * (x - y);
        ++n;
    }
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

/** Fundamental of a stretch by the YIN difference function; 0 when none is found. */
double pitchHz(const juce::AudioBuffer<float>& audio, int from, int size, double rate)
{
    const int maxLag = static_cast<int>(rate / 50.0), minLag = static_cast<int>(rate / 2000.0);
    std::vector<double> x(static_cast<size_t>(size + maxLag));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = audio.getSample(0, from + static_cast<int>(i));
    std::vector<double> d(static_cast<size_t>(maxLag + 1), 0.0);
    for (int lag = 1; lag <= maxLag; ++lag)
        for (int i = 0; i < size; ++i)
        {
            const double diff = x[static_cast<size_t>(i)] - x[static_cast<size_t>(i + lag)];
            d[static_cast<size_t>(lag)] += diff * diff;
        }
    double running = 0.0;
    for (int lag = 1; lag <= maxLag; ++lag)
    {
        running += d[static_cast<size_t>(lag)];
        const double normalised = d[static_cast<size_t>(lag)] * lag / (running + 1e-30);
        if (lag >= minLag && normalised < 0.2)
        {
            while (lag + 1 <= maxLag && d[static_cast<size_t>(lag + 1)] < d[static_cast<size_t>(lag)])
                ++lag;
            // Parabolic refinement around the dip.
            const double a = d[static_cast<size_t>(lag - 1)], b = d[static_cast<size_t>(lag)],
                         c = lag + 1 <= maxLag ? d[static_cast<size_t>(lag + 1)] : b;
            const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}

class HostHeader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!TestHost::canOpenWindows()) GTEST_SKIP() << "no X display";
        host = loadTestPlugin();
        ASSERT_NE(host, nullptr);
        host->prepare(48000.0, 512);
        host->settle();
        bank = firstFactoryBank();
        ASSERT_GE(bank.size(), 3u);
        ASSERT_NE(host->openEditor(), nullptr);
        host->pumpMessages(300);
    }

    void TearDown() override
    {
        if (host != nullptr) host->closeEditor();
        host.reset();
    }

    /** Plays silence so that a preset load's panel presses are worked through. */
    void play(double seconds = 0.8)
    {
        host->render({}, seconds);
        host->pumpMessages(100);
    }

    float scale() const { return static_cast<float>(xtools::geometry(host->windowId()).width) / 1500.0f; }

    void pointAt(float x, float y)
    {
        const auto g = xtools::geometry(host->windowId());
        xtools::moveTo(g.x + static_cast<int>(x * scale()), g.y + static_cast<int>(y * scale()));
        host->pumpMessages(40);
    }

    void clickScreen(int x, int y)
    {
        xtools::moveTo(x, y);
        host->pumpMessages(60);
        xtools::press();
        host->pumpMessages(60);
        xtools::release();
        host->pumpMessages(120);
    }

    /** A click at a point of the panel (panel units); the pointer leaves afterwards. */
    void click(float x, float y)
    {
        pointAt(x, y);
        xtools::press();
        host->pumpMessages(60);
        xtools::release();
        host->pumpMessages(120);
        pointAt(1495.0f, 895.0f);
    }

    /** A click that must make `done` true: waits for it, and clicks once more when an
        instrumented build's busy message thread lost the first (nothing at all happened). */
    template <typename Done>
    void clickUntil(float x, float y, Done done)
    {
        for (int attempt = 0; attempt < 2 && !done(); ++attempt)
        {
            click(x, y);
            for (int waited = 0; waited < 2000 && !done(); waited += 100) host->pumpMessages(100);
        }
    }

    void doubleClick(float x, float y)
    {
        pointAt(x, y);
        // Both clicks go out at once: the X server stamps their times, so a slow first click
        // (a preset load in an instrumented build) cannot push the second out of the double-click time.
        for (int i = 0; i < 2; ++i)
        {
            xtools::press();
            xtools::release();
        }
        host->pumpMessages(260);
        pointAt(1495.0f, 895.0f);
    }

    /** Opens the combo box at a panel point and picks item `index` of `count` in its popup. */
    bool pickFromCombo(float x, float y, int index, int count)
    {
        const auto before = mappedTopLevels();
        click(x, y);
        host->pumpMessages(300);
        const auto after = mappedTopLevels();
        for (auto it = after.rbegin(); it != after.rend(); ++it)
        {
            if (std::find(before.begin(), before.end(), *it) != before.end()) continue;
            const auto g = xtools::geometry(*it);
            if (!g.ok || g.height < count * 8) continue;
            clickScreen(g.x + g.width / 2, g.y + static_cast<int>(g.height * (index + 0.5) / count));
            host->pumpMessages(300);
            return true;
        }
        return false;
    }

    /** The window's pixels now, also kept as shots/<name>.png. */
    juce::Image shot(const juce::String& name)
    {
        const auto file = juce::File(WQ10_SHOT_DIR).getChildFile(name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        if (!xtools::screenshot(host->windowId(), file.getFullPathName().toStdString())) return {};
        return juce::ImageFileFormat::loadFrom(file);
    }

    /** Shots until `done` holds for one (at most about 3 s): an instrumented build paints slowly. */
    juce::Image shotOnce(const juce::String& name, const std::function<bool(const juce::Image&)>& done)
    {
        auto image = shot(name);
        for (int waited = 0; waited < 3000 && !done(image); waited += 100)
        {
            host->pumpMessages(100);
            image = shot(name);
        }
        return image;
    }

    juce::Colour pixel(const juce::Image& image, float x, float y) const
    {
        return image.getPixelAt(static_cast<int>(x * scale()), static_cast<int>(y * scale()));
    }

    /** A held note's band spectrum, after the effect tails of anything before have died. */
    std::vector<double> soundOf(int note = 48)
    {
        play(1.0);
        wq10host::MidiSequence events;
        events.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0.0);
        events.addEvent(juce::MidiMessage::noteOff(1, note), 1.6);
        const auto audio = host->render(events, 1.7);
        // Sixteen stretches of the held part, their energies averaged: the beating of the
        // detuned oscillators and the LFO move a single stretch about by several dB.
        std::vector<double> sum(40, 0.0);
        for (int k = 0; k < 16; ++k)
        {
            const auto bands = bandsDb(audio, static_cast<int>((0.15 + 0.085 * k) * host->sampleRate()), 4096,
                                       host->sampleRate());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += std::pow(10.0, bands[i] / 10.0) / 16.0;
        }
        for (auto& v : sum)
            v = 10.0 * std::log10(v);
        return sum;
    }

    /** The fundamental of a held note played with the wheel fully up, over that without. */
    double bendRatio(int note = 60)
    {
        auto pitchWith = [&](int wheel) {
            play(1.0);
            wq10host::MidiSequence events;
            events.addEvent(juce::MidiMessage::pitchWheel(1, wheel), 0.0);
            events.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0.02);
            events.addEvent(juce::MidiMessage::noteOff(1, note), 0.7);
            events.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 0.75);
            const auto audio = host->render(events, 0.8);
            return pitchHz(audio, static_cast<int>(0.35 * host->sampleRate()), 4096, host->sampleRate());
        };
        const double plain = pitchWith(8192), bent = pitchWith(16383);
        return plain > 0.0 ? bent / plain : 0.0;
    }

    juce::String stateAttribute(const char* name)
    {
        const auto component = host->getComponentState();
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
        return xml != nullptr ? xml->getStringAttribute(name) : juce::String("(no state)");
    }

    /** The machine snapshot in the host state (layout of the machine's snapshot format). */
    juce::MemoryBlock snapshot()
    {
        juce::MemoryBlock machine;
        const auto component = host->getComponentState();
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
        if (xml != nullptr)
            if (auto* element = xml->getChildByName("Machine"))
            {
                juce::MemoryOutputStream out(machine, false);
                juce::Base64::convertFromBase64(out, element->getAllSubText().trim());
            }
        return machine;
    }

    /** The firmware's working program (work RAM 0x4600, one WQ-5 record): what it plays. */
    juce::MemoryBlock workingProgram()
    {
        const auto machine = snapshot();
        constexpr size_t workRamOffset = 5, workingProgramAddress = 0x600, recordSize = 24;
        if (machine.getSize() < workRamOffset + workingProgramAddress + recordSize) return {};
        return {static_cast<const char*>(machine.getData()) + workRamOffset + workingProgramAddress, recordSize};
    }

    std::unique_ptr<TestHost> host;
    std::vector<BankPreset> bank;
};

// Header and browser places, in panel units.
constexpr float headerY = 28.0f;
constexpr float prevX = 603.0f, starX = 637.0f, presetX = 801.0f, nextX = 965.0f, browseX = 1025.0f,
                optionsX = 1360.0f, aboutX = 1449.0f;
constexpr float browserBankX = 456.0f, browserBankY = 137.0f;
constexpr float categoryX = 436.0f, presetRowX = 744.0f;
float browserRowY(int row)
{
    return 173.0f + 24.0f * static_cast<float>(row);
}
const juce::Colour accent{0xfff2a541u};
} // namespace

TEST_F(HostHeader, PreviousAndNextStepThroughTheBankAndTheSoundFollows)
{
    ASSERT_EQ(host->programName(), bank[0].name);
    const auto firstProgram = workingProgram();
    ASSERT_EQ(firstProgram.getSize(), 24u);
    const auto first = soundOf();

    clickUntil(nextX, headerY, [&] { return host->programName() == bank[1].name; });
    play();
    EXPECT_EQ(host->programName(), bank[1].name);
    EXPECT_EQ(stateAttribute("preset"), "1");
    // The firmware now plays another program.
    EXPECT_NE(workingProgram(), firstProgram);
    const auto second = soundOf();

    clickUntil(prevX, headerY, [&] { return host->programName() == bank[0].name; });
    play();
    EXPECT_EQ(host->programName(), bank[0].name);
    EXPECT_EQ(workingProgram(), firstProgram);
    // Neighbouring factory programs may sound alike, and the detuned oscillators beat, so
    // the spectra are printed rather than judged here; the firmware's program is the judge.
    std::printf("band spectrum distance: first to next %.2f dB, first to first again %.2f dB\n",
                distance(first, second), distance(first, soundOf()));

    // "<" on the first preset wraps to the bank's last.
    clickUntil(prevX, headerY, [&] { return host->programName() == bank.back().name; });
    play();
    EXPECT_EQ(host->programName(), bank.back().name);
    EXPECT_EQ(stateAttribute("preset"), juce::String(static_cast<int>(bank.size()) - 1));
    EXPECT_NE(workingProgram(), firstProgram);
}

TEST_F(HostHeader, StarredPresetIsFoundInFavouritesThroughTheBrowser)
{
    const auto name = host->programName();
    const auto favourites = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                                .getChildFile("Documents/VORLEK WQ-10/favourites.json");
    EXPECT_FALSE(favourites.loadFileAsString().contains(name));

    auto before = shot("header-unstarred");
    click(starX, headerY);
    host->pumpMessages(200);
    auto after = shot("header-starred");
    EXPECT_TRUE(favourites.loadFileAsString().contains(name)) << favourites.getFullPathName();
    // The lit star is drawn on an accent body.
    auto accentPixels = [this](const juce::Image& image) {
        int n = 0;
        for (float y = 14.0f; y < 42.0f; y += 1.0f)
            for (float x = 624.0f; x < 650.0f; x += 1.0f)
                if (pixel(image, x, y).getRed() > 0xc0 && pixel(image, x, y).getBlue() < 0x70) ++n;
        return n;
    };
    EXPECT_EQ(accentPixels(before), 0);
    EXPECT_GT(accentPixels(after), 100);

    // Another preset, then FAVOURITES in the browser: one row, the starred one.
    click(nextX, headerY);
    play();
    ASSERT_NE(host->programName(), name);
    click(browseX, headerY);
    ASSERT_TRUE(pickFromCombo(browserBankX, browserBankY, 0, 5));
    shot("browser-favourites");
    doubleClick(presetRowX, browserRowY(0));
    play();
    EXPECT_EQ(host->programName(), name);
    EXPECT_EQ(stateAttribute("bank"), "0");
    EXPECT_EQ(stateAttribute("preset"), "0");
}

TEST_F(HostHeader, BrowserCategoryAndDoubleClickLoadAndClose)
{
    // The categories of the bank in the browser's order, and the presets of the second one.
    juce::StringArray present;
    for (const auto& c : categoryOrder)
        for (const auto& p : bank)
            if (p.category.equalsIgnoreCase(c))
            {
                present.add(c);
                break;
            }
    ASSERT_GE(present.size(), 2);
    std::vector<int> inCategory;
    for (size_t i = 0; i < bank.size(); ++i)
        if (bank[i].category.equalsIgnoreCase(present[1])) inCategory.push_back(static_cast<int>(i));
    ASSERT_GE(inCategory.size(), 2u);

    const auto closed = shot("closed");
    click(presetX, headerY); // the preset name opens the browser too
    const auto open = shotOnce("browser", [&](const juce::Image& i) { return pixel(i, 300.0f, 860.0f).getRed() < 0x80; });
    // Everything outside the panel is dimmed, the keyboard included.
    EXPECT_GT(pixel(closed, 300.0f, 860.0f).getRed(), 0xd0);
    EXPECT_LT(pixel(open, 300.0f, 860.0f).getRed(), 0x80);

    click(categoryX, browserRowY(2)); // row 0 is ALL TYPES
    shot("browser-category");
    EXPECT_EQ(host->programName(), bank[0].name); // choosing a category loads nothing
    doubleClick(presetRowX, browserRowY(1));
    play();
    EXPECT_EQ(host->programName(), bank[static_cast<size_t>(inCategory[1])].name) << present[1];
    EXPECT_EQ(stateAttribute("preset"), juce::String(inCategory[1]));
    const auto after = shotOnce("browser-closed", [&](const juce::Image& i) { return pixel(i, 300.0f, 860.0f).getRed() > 0xd0; });
    EXPECT_GT(pixel(after, 300.0f, 860.0f).getRed(), 0xd0);
}

TEST_F(HostHeader, OptionsChangeTheBendRangeAndTheFirmwareAsHeard)
{
    const double ratioAt2 = bendRatio();
    std::printf("bend up at +/- 2: x%.4f\n", ratioAt2);
    EXPECT_NEAR(ratioAt2, std::pow(2.0, 2.0 / 12.0), 0.02);

    click(optionsX, headerY);
    shot("options");
    ASSERT_TRUE(pickFromCombo(865.0f, 462.0f, 6, 8)); // "+/- 12 semitones"
    EXPECT_EQ(stateAttribute("bendRange").getDoubleValue(), 12.0);
    const double ratioAt12 = bendRatio();
    std::printf("bend up at +/- 12: x%.4f\n", ratioAt12);
    EXPECT_NEAR(ratioAt12, 2.0, 0.04);

    const auto wq5 = soundOf();
    const auto wq5Again = soundOf();
    ASSERT_EQ(stateAttribute("model"), "5");
    ASSERT_TRUE(pickFromCombo(865.0f, 186.0f, 1, 2)); // WQ-3
    play();
    EXPECT_EQ(stateAttribute("model"), "3");
    const auto machine = snapshot();
    ASSERT_GT(machine.getSize(), 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(machine.getData())[4], 0); // the board runs WQ-3
    const auto wq3 = soundOf();
    std::printf("band spectrum distance: WQ-5 again %.2f dB, WQ-3 %.2f dB\n", distance(wq5, wq5Again),
                distance(wq5, wq3));
    EXPECT_GT(distance(wq5, wq3), distance(wq5, wq5Again));
    shot("options-wq3");
}

TEST_F(HostHeader, AboutShowsItsTextAndLinksAndClosesOnAPressOutside)
{
    const auto closed = shot("closed");
    // The vendor link in accent, the panel's frame in accent, the page around dimmed.
    const auto accentInLink = [&](const juce::Image& image) {
        int n = 0;
        for (float y = 584.0f; y < 610.0f; y += 1.0f)
            for (float x = 632.0f; x < 868.0f; x += 1.0f)
                if (std::abs(pixel(image, x, y).getRed() - accent.getRed()) < 40 &&
                    std::abs(pixel(image, x, y).getGreen() - accent.getGreen()) < 40 &&
                    pixel(image, x, y).getBlue() < 0x80)
                    ++n;
        return n;
    };
    const auto opened = [&](const juce::Image& image) {
        return !image.isNull() && pixel(image, 300.0f, 860.0f).getRed() < 0x80 && accentInLink(image) > 40;
    };
    juce::Image about;
    clickUntil(aboutX, headerY, [&] { return opened(about = shot("about")); });
    ASSERT_FALSE(about.isNull());
    EXPECT_GT(accentInLink(about), 40);
    EXPECT_LT(pixel(about, 300.0f, 860.0f).getRed(), 0x80);

    // A press on the dimmed header (over ">" here) closes it and reaches nothing under it.
    const auto name = host->programName();
    click(nextX, headerY);
    play(0.3);
    EXPECT_EQ(host->programName(), name);
    const auto gone = shotOnce("about-closed", [&](const juce::Image& image) {
        return !image.isNull() && pixel(image, 300.0f, 860.0f).getRed() > 0xd0;
    });
    EXPECT_GT(pixel(gone, 300.0f, 860.0f).getRed(), 0xd0);
}
