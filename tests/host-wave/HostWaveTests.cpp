// The wave-shape editors and the live displays in the bundle's real window: clicks and drags
// on the SHAPE controls are heard and kept in the host state, and the scope, the filter curve
// and the arpeggiator strip follow what is played. Audio is rendered on the test's thread
// between turns of the message loop, so the editor's timer and the engine both run.
#include "tests/editor-wave/Harmonics.h"
#include "tests/host-editor/XTools.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using wq10host::TestHost;
using wavetest::Spectrum;

constexpr double rate = 48000.0;

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Colour accent{0xfff2a541u}, teal{0xff4fd1c5u};

// Panel units of the blocks' controls: block 0 at (32, 262), block 1 210 units to its right.
juce::Point<float> buttonCentre(int osc, int param)
{
    return {32.0f + 210.0f * static_cast<float>(osc) + 22.0f + 46.0f * static_cast<float>(param), 262.0f + 74.0f};
}
juce::Point<float> knobCentre(int osc)
{
    return {32.0f + 210.0f * static_cast<float>(osc) + 168.0f, 262.0f + 48.0f};
}

const juce::Rectangle<int> scopeArea{1040, 398, 208, 204}, filterArea{1262, 398, 208, 204},
    arpArea{602, 542, 398, 22};

class HostWave : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!TestHost::canOpenWindows()) GTEST_SKIP() << "no X display";
        host = load();
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->openEditor(), nullptr) << "the bundle has no editor";
        host->pumpMessages(300);
    }

    void TearDown() override
    {
        if (host != nullptr) host->closeEditor();
        host.reset();
    }

    static std::unique_ptr<TestHost> load()
    {
        auto h = loadTestPlugin();
        if (h == nullptr) return h;
        h->prepare(rate, 512);
        h->settle(1.0);
        return h;
    }

    /** Plays `seconds` in short stretches with the message loop turning in between; returns channel 0. */
    static std::vector<float> run(TestHost& h, double seconds, const wq10host::MidiSequence& atStart = {})
    {
        std::vector<float> out;
        constexpr double stretch = 0.04;
        for (double t = 0.0; t < seconds; t += stretch)
        {
            const auto audio = h.render(t == 0.0 ? atStart : wq10host::MidiSequence{}, stretch);
            out.insert(out.end(), audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
            if (h.isWindowOpen()) h.pumpMessages(12);
        }
        return out;
    }

    /** Holds `note` for 0.6 s and measures the second half; then lets it ring out. */
    static Spectrum hold(TestHost& h, int note = 57)
    {
        wq10host::MidiSequence on, off;
        on.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0.0);
        const auto audio = run(h, 0.6, on);
        off.addEvent(juce::MidiMessage::noteOff(1, note), 0.0);
        run(h, 1.0, off);
        const int n = static_cast<int>(audio.size()) / 2;
        return wavetest::analyse(audio.data() + n, n, wavetest::midiHz(note), rate);
    }

    float scale() const { return static_cast<float>(xtools::geometry(host->windowId()).width) / 1500.0f; }

    juce::Point<int> screen(juce::Point<float> panel) const
    {
        const auto g = xtools::geometry(host->windowId());
        return {g.x + static_cast<int>(panel.x * scale()), g.y + static_cast<int>(panel.y * scale())};
    }

    void click(juce::Point<float> panel)
    {
        const auto p = screen(panel);
        xtools::moveTo(p.x, p.y);
        host->pumpMessages(40);
        xtools::press();
        host->pumpMessages(60);
        xtools::release();
        host->pumpMessages(60);
        xtools::moveTo(screen({1495.0f, 60.0f}).x, screen({1495.0f, 60.0f}).y);
        host->pumpMessages(20);
    }

    /** Drags from a panel point by (dx, dy) window pixels in small steps, audio running. */
    void drag(juce::Point<float> panel, int dx, int dy)
    {
        const auto p = screen(panel);
        xtools::moveTo(p.x, p.y);
        host->pumpMessages(40);
        xtools::press();
        host->pumpMessages(40);
        for (int i = 1; i <= 12; ++i)
        {
            xtools::moveTo(p.x + dx * i / 12, p.y + dy * i / 12);
            run(*host, 0.04);
        }
        xtools::release();
        host->pumpMessages(60);
        xtools::moveTo(screen({1495.0f, 60.0f}).x, screen({1495.0f, 60.0f}).y);
    }

    /** Sets a shape on both oscillators with the window's controls, then lets the firmware store it. */
    void shape(int param, bool fullAmount)
    {
        for (int osc = 0; osc < 2; ++osc)
        {
            click(buttonCentre(osc, param));
            run(*host, 1.2);
            const int d = fullAmount ? 220 : -220;
            drag(knobCentre(osc), d, -d);
            run(*host, 1.5);
        }
    }

    juce::Image shot(const juce::String& name)
    {
        const auto file = juce::File(WQ10_SHOT_DIR).getChildFile(name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        if (!xtools::screenshot(host->windowId(), file.getFullPathName().toStdString())) return {};
        return juce::ImageFileFormat::loadFrom(file);
    }

    juce::Rectangle<int> pixels(juce::Rectangle<int> panel) const
    {
        return (panel.toFloat() * scale()).getSmallestIntegerContainer();
    }

    int count(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance) const
    {
        int n = 0;
        area = pixels(area).getIntersection(image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near(image.getPixelAt(x, y), colour, tolerance);
        return n;
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(HostWave, ShapeEditsInTheWindowAreHeardAndKeptInTheHostState)
{
    // Successive notes land on other voices with their own phases: each sound is the mean of five.
    auto notes = [](TestHost& h)
    {
        std::vector<Spectrum> list;
        for (int k = 0; k < 5; ++k)
            list.push_back(hold(h));
        return wavetest::average(list);
    };
    shape(0, false);
    const auto saw = notes(*host);

    // WIDTH: a pulse, with "WRITING..." over the preview while the firmware stores it.
    click(buttonCentre(0, 1));
    const auto writing = shot("wave-writing");
    ASSERT_TRUE(writing.isValid());
    EXPECT_GT(count(writing, {32 + 60, 262 + 18, 72, 12}, accent, 50), 10) << "no WRITING... on the preview";
    run(*host, 1.5);
    click(buttonCentre(1, 1));
    run(*host, 1.5);
    const auto idle = shot("wave-pulse");
    EXPECT_EQ(count(idle, {32 + 60, 262 + 18, 72, 12}, accent, 50), 0);
    // The pressed button is lit on both blocks.
    for (int osc = 0; osc < 2; ++osc)
    {
        const auto centre = buttonCentre(osc, 1).toInt();
        EXPECT_GT(count(idle, {centre.x - 18, centre.y - 9, 8, 18}, accent, 40), 20) << osc;
    }
    const auto pulse = notes(*host);
    EXPECT_GT(pulse.distance(saw), 15.0);

    // RISE with the knob turned up: saw to triangle, the upper harmonics fall away.
    shape(0, true);
    const auto triangle = notes(*host);
    EXPECT_GT(saw.brightness() - triangle.brightness(), 6.0) << saw.brightness() << " " << triangle.brightness();
    EXPECT_GT(pulse.distance(triangle), 15.0);

    // A project saved now and opened in a new instance plays the triangle, not the preset's saw.
    const auto state = host->getState();
    host->closeEditor();
    host.reset();
    auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setState(state);
    run(*restored, 0.5);
    const auto again = notes(*restored);
    EXPECT_NEAR(again.f0, triangle.f0, triangle.f0 * 0.006);
    EXPECT_NEAR(again.brightness(), triangle.brightness(), 4.0);
    EXPECT_LT(again.distance(triangle), 0.4 * again.distance(saw))
        << again.distance(triangle) << " " << again.distance(saw);
}

TEST_F(HostWave, DisplaysFollowTheSoundOnScreen)
{
    // Silence: a flat trace across the middle and the meter empty.
    run(*host, 0.3);
    const auto silent = shot("displays-silent");
    ASSERT_TRUE(silent.isValid());
    const int flat = count(silent, scopeArea, teal, 40);

    // The filter curve for a held note at two cutoffs and with resonance.
    struct Curve
    {
        int edge = 0; // the last column whose curve lies above -24 dB
        int peak = 1 << 20;
    };
    auto curve = [&](const juce::String& name, float cutoff, float reso)
    {
        host->setParameter("p_fL2", cutoff);
        host->setParameter("p_reso", reso);
        run(*host, 0.2);
        wq10host::MidiSequence on, off;
        on.addEvent(juce::MidiMessage::noteOn(1, 48, 0.8f), 0.0);
        run(*host, 0.6, on);
        const auto image = shot(name);
        off.addEvent(juce::MidiMessage::noteOff(1, 48), 0.0);
        run(*host, 0.8, off);
        Curve c;
        const auto a = pixels(filterArea);
        const float y24 = (398.0f + 22.0f + 42.0f / 66.0f * (204.0f - 28.0f)) * scale();
        for (int x = a.getX() + 4; x < a.getRight() - 4; ++x)
            for (int y = a.getY() + 16; y < a.getBottom() - 4; ++y)
                if (near(image.getPixelAt(x, y), accent, 45))
                {
                    if (static_cast<float>(y) < y24) c.edge = x;
                    c.peak = std::min(c.peak, y);
                    break;
                }
        return c;
    };
    const auto dark = curve("filter-dark", 0.3f, 0.0f);
    const auto bright = curve("filter-bright", 0.85f, 0.0f);
    const auto resonant = curve("filter-resonant", 0.3f, 0.9f);
    EXPECT_GT(bright.edge, dark.edge + 8) << dark.edge << " " << bright.edge;
    EXPECT_LT(resonant.peak, dark.peak - 4) << dark.peak << " " << resonant.peak;

    // A held chord through the arpeggiator: the scope shows a wave, and one lit cell walks the strip.
    host->setParameter("arpOn", 1.0f);
    host->setParameter("arpRhythm", 0.0f); // STRAIGHT: every cell is a step
    wq10host::MidiSequence chord;
    for (int note : {48, 52, 55})
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0.0);
    run(*host, 0.5, chord);
    std::set<int> lit;
    const auto a = pixels(arpArea);
    for (int frame = 0; frame < 6; ++frame)
    {
        const auto image = shot("displays-arp-" + juce::String(frame));
        ASSERT_TRUE(image.isValid());
        EXPECT_GT(count(image, scopeArea, teal, 40), flat + 150) << "the scope shows the played wave";
        int cells = 0;
        for (int i = 0; i < 16; ++i)
        {
            const int x = a.getX() + static_cast<int>((static_cast<float>(i) + 0.5f) * static_cast<float>(a.getWidth()) / 16.0f);
            if (near(image.getPixelAt(x, a.getCentreY()), accent, 30)) ++cells, lit.insert(i);
        }
        EXPECT_LE(cells, 1) << "frame " << frame;
        run(*host, 0.13);
    }
    EXPECT_GE(lit.size(), 2u) << "the arpeggiator display steps";
}
} // namespace
