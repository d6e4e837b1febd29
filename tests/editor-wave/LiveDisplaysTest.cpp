// The scope, the filter-response curve and the arpeggiator strip: what they make of the
// engine's published values, that they follow what is played, and how they look.
#include "tests/editor-wave/WaveTestSupport.h"

#include <cmath>
#include <set>

namespace
{
using namespace wavetest;

class LiveDisplay : public EditorFixture
{
  protected:
    /** The root's display areas painted alone onto a panel-sized image. */
    juce::Image paintDisplays()
    {
        juce::Image image(juce::Image::RGB, WQ10Root::panelWidth, WQ10Root::panelHeight, true);
        juce::Graphics g(image);
        root().drawScope(g, root().scopeArea.toFloat());
        root().drawFilterResponse(g, root().filterArea.toFloat());
        root().drawArpSteps(g, root().arpArea.toFloat());
        return image;
    }

    void fillScope(const std::function<float(int)>& sample)
    {
        auto& e = processor.engine;
        for (int i = 0; i < LiveDisplays::scopeSize; ++i)
            e.scopeBuffer[(e.scopeWritePos.load() + i) & 4095] = sample(i);
    }

    /** The x positions (panel units) where the trace crosses its middle line going up. */
    std::vector<float> risingCrossings()
    {
        const float mid = root().scopeArea.toFloat().getCentreY();
        std::vector<float> xs;
        float px = 0.0f, py = 0.0f;
        bool first = true;
        for (juce::Path::Iterator it(root().liveDisplays.scopeTrace); it.next();)
        {
            if (!first && py >= mid && it.y1 < mid) // screen y grows downwards
                xs.push_back(px + (it.x1 - px) * (py - mid) / (py - it.y1));
            px = it.x1, py = it.y1, first = false;
        }
        return xs;
    }

    std::vector<float> traceY()
    {
        std::vector<float> y;
        for (juce::Path::Iterator it(root().liveDisplays.scopeTrace); it.next();)
            y.push_back(it.y1);
        return y;
    }

    /** The lag, in trace points between `from` and `to`, at which the trace best matches itself. */
    double repeatLag(double from, double to)
    {
        const auto y = traceY();
        double mean = 0.0;
        for (float v : y)
            mean += v;
        mean /= static_cast<double>(y.size());
        int best = 0;
        double bestScore = -1e30;
        for (int lag = static_cast<int>(from); lag <= static_cast<int>(to) && lag < static_cast<int>(y.size()) / 2; ++lag)
        {
            double score = 0.0;
            for (size_t i = 0; i + static_cast<size_t>(lag) < y.size(); ++i)
                score += (y[i] - mean) * (y[i + static_cast<size_t>(lag)] - mean);
            score /= static_cast<double>(y.size() - static_cast<size_t>(lag));
            if (score > bestScore) bestScore = score, best = lag;
        }
        // Between points: the parabola through the best lag and its neighbours would do, but a
        // period is many points long, so the whole lag is within the tolerance.
        return best;
    }

    static juce::Image crop(const juce::Image& image, juce::Rectangle<int> area)
    {
        return image.getClippedImage(area).createCopy();
    }
};

bool near(juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F(LiveDisplay, SilentScopeFallsBackToItsDefaults)
{
    const std::vector<float> silence(LiveDisplays::scopeSize, 0.0f);
    const auto view = LiveDisplays::analyseScope(silence.data());
    EXPECT_EQ(view.trigger, 3195);
    EXPECT_FLOAT_EQ(view.gain, 45.0f);
    EXPECT_FLOAT_EQ(view.levelDb, -60.0f);
    EXPECT_EQ(LiveDisplays::scopeCaption(view.levelDb), "WAVEFORM   -60.0 dB");

    // A crossing late in the ring is too late to show 900 samples after it; the one before counts.
    std::vector<float> s(LiveDisplays::scopeSize, -0.5f);
    s[2000] = 0.5f;
    s[3500] = 0.5f;
    EXPECT_EQ(LiveDisplays::analyseScope(s.data()).trigger, 2000);
    s[3194] = 0.5f;
    EXPECT_EQ(LiveDisplays::analyseScope(s.data()).trigger, 3194);

    fillScope([](int) { return 0.0f; });
    const auto image = paintDisplays();
    // The meter is empty: its track colour to the bottom.
    const auto a = root().scopeArea;
    EXPECT_TRUE(near(image.getPixelAt(a.getRight() - 7, a.getBottom() - 10), juce::Colour(0xff1a2624u), 6));
}

TEST_F(LiveDisplay, ScopeShowsThePlayedPeriod)
{
    for (const int note : {45, 57, 64})
    {
        SCOPED_TRACE(note);
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        const auto audio = play(0.5, on);
        const int n = audio.getNumSamples() / 2;
        const auto spectrum = analyse(audio.getReadPointer(0, n), n, midiHz(note));

        const auto image = paintDisplays();
        const auto xs = risingCrossings();
        const float firstY = traceY().front();
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        play(1.0, off);

        // The trace starts where the wave rises through zero.
        const auto& view = root().liveDisplays.lastScope;
        EXPECT_LT(view.trigger, 3195);
        ASSERT_FALSE(xs.empty());
        EXPECT_GT(firstY, root().scopeArea.toFloat().getCentreY() - 0.2f * root().scopeArea.getHeight());
        // The drawn curve repeats itself after the played period (two samples a point).
        const double period = rate / spectrum.f0;
        EXPECT_NEAR(2.0 * repeatLag(0.6 * period / 2.0, 1.6 * period / 2.0), period, period * 0.03);
        EXPECT_GT(root().liveDisplays.lastScope.levelDb, -40.0f);
        // The trace is drawn in teal inside the scope.
        int teal = 0;
        for (int y = root().scopeArea.getY(); y < root().scopeArea.getBottom(); ++y)
            for (int x = root().scopeArea.getX(); x < root().scopeArea.getRight() - 12; ++x)
                teal += near(image.getPixelAt(x, y), Palette::teal, 30);
        EXPECT_GT(teal, 200);
    }
}

TEST_F(LiveDisplay, MeterTurnsToWarningAboveMinus3dB)
{
    const auto a = root().scopeArea;
    struct Case
    {
        float amplitude;
        juce::Colour colour;
    };
    // Square waves: the level is the amplitude.
    for (const auto& c : {Case{0.8f, Palette::warning}, Case{0.6f, Palette::teal}})
    {
        fillScope([&](int i) { return (i / 50) % 2 != 0 ? c.amplitude : -c.amplitude; });
        const auto image = paintDisplays();
        EXPECT_TRUE(near(image.getPixelAt(a.getRight() - 7, a.getBottom() - 10), c.colour, 12))
            << c.amplitude << " " << image.getPixelAt(a.getRight() - 7, a.getBottom() - 10).toDisplayString(false);
    }
}

TEST_F(LiveDisplay, FilterResponseIsTheResonantLadder)
{
    struct Case
    {
        float hz, cutoff, resonance, db;
    };
    for (const auto& c : {Case{20.0f, 2000.0f, 0.0f, 0.0f},        // flat below the cutoff
                          Case{2000.0f, 2000.0f, 0.0f, -12.04f},   // four poles, -3 dB each
                          Case{20000.0f, 2000.0f, 0.0f, -48.0f},   // floor
                          Case{1000.0f, 1000.0f, 1.0f, 18.0f},     // self-oscillation, capped
                          Case{1000.0f, 1000.0f, 1.2f, 12.57f},    // k = 4.8: past the pole again
                          Case{1000.0f, 1000.0f, 5.0f, 12.57f},    // resonance held at 1.2
                          Case{20.0f, 1000.0f, 0.5f, -3.52f},      // k = 2: 1 + k / 2 over 1 + k
                          Case{1000.0f, 10.0f, 0.0f, -48.0f},      // cutoff held at 20 Hz
                          Case{20000.0f, 1e6f, 0.0f, -12.04f}})    // cutoff held at 20 kHz
        EXPECT_NEAR(LiveDisplays::responseDb(c.hz, c.cutoff, c.resonance), c.db, 0.05f)
            << c.hz << " " << c.cutoff << " " << c.resonance;

    struct Text
    {
        float cutoff, resonance;
        const char* caption;
    };
    for (const auto& t : {Text{1250.0f, 0.3f, "CUTOFF 1.25 kHz   RES 0.30"}, Text{440.7f, 0.0f, "CUTOFF 440 Hz   RES 0.00"},
                          Text{5.0f, -1.0f, "CUTOFF 20 Hz   RES 0.00"}, Text{3e4f, 2.0f, "CUTOFF 20.00 kHz   RES 1.20"}})
        EXPECT_EQ(LiveDisplays::filterCaption(t.cutoff, t.resonance), t.caption);
}

TEST_F(LiveDisplay, FilterCurveMovesWithCutoffAndResonance)
{
    // The drawn curve's -24 dB point and its highest point, for the note held at each setting.
    struct Shown
    {
        float cutoff, resonance, edgeX, peakY;
    };
    auto show = [&](float cutoffKnob, float resoKnob)
    {
        setRaw("p_fL2", cutoffKnob);
        setRaw("p_reso", resoKnob);
        play(0.1);
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, 48, 0.8f), 0);
        play(0.6, on);
        paintDisplays();
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 48), 0);
        const auto a = root().filterArea.toFloat();
        const float y24 = a.getY() + 22.0f + (18.0f + 24.0f) / 66.0f * (a.getHeight() - 28.0f);
        Shown s{processor.engine.displayCutoff.load(), processor.engine.displayResonance.load(), 0.0f, 1e9f};
        for (juce::Path::Iterator it(root().liveDisplays.filterLine); it.next();)
        {
            if (it.y1 <= y24) s.edgeX = it.x1;
            s.peakY = std::min(s.peakY, it.y1);
        }
        play(1.0, off);
        return s;
    };
    const auto* range = processor.parameters.getParameter("p_fL2");
    ASSERT_NE(range, nullptr);
    const float top = processor.parameters.getParameterRange("p_fL2").end;
    const float resoTop = processor.parameters.getParameterRange("p_reso").end;
    const auto dark = show(top * 0.3f, 0.0f);
    const auto bright = show(top * 0.8f, 0.0f);
    const auto resonant = show(top * 0.3f, resoTop * 0.9f);
    EXPECT_GT(bright.cutoff, dark.cutoff * 1.5f);
    EXPECT_GT(bright.edgeX, dark.edgeX + 10.0f);
    EXPECT_GT(resonant.resonance, dark.resonance + 0.3f);
    EXPECT_LT(resonant.peakY, dark.peakY - 5.0f) << "a resonant filter peaks higher";
}

TEST_F(LiveDisplay, ArpStripShowsTheRhythmAndThePlayingStep)
{
    const auto a = root().arpArea;
    const float cw = a.getWidth() / 16.0f;
    auto cellColour = [&](const juce::Image& image, int i)
    { return image.getPixelAt(a.getX() + static_cast<int>((i + 0.5f) * cw), a.getCentreY()); };

    struct Case
    {
        float rhythm;
        int mask;
    };
    for (const auto& c : {Case{0.0f, 0xFFFF}, Case{1.0f, 0xAAAA}, Case{15.0f, 0x5555}, Case{40.0f, 0x5555},
                          Case{-3.0f, 0x5555}})
    {
        EXPECT_EQ(LiveDisplays::arpMask(c.rhythm), c.mask) << c.rhythm;
        juce::Image image(juce::Image::RGB, WQ10Root::panelWidth, WQ10Root::panelHeight, true);
        juce::Graphics g(image);
        // Off: no step is highlighted, whatever the engine reports.
        LiveDisplays::drawArpSteps(g, a.toFloat(), c.rhythm, false, 3);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(near(cellColour(image, i), juce::Colour((c.mask >> i) & 1 ? 0xff3a3f48u : 0xff1a1d22u), 4))
                << c.rhythm << " cell " << i;
    }

    // Played: the highlighted cell is the engine's step, and the step moves.
    setRaw("arpOn", 1.0f);
    setRaw("arpRhythm", 0.0f);
    juce::MidiBuffer chord;
    for (int note : {48, 52, 55})
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    play(0.05, chord);
    std::set<int> seen;
    for (int frame = 0; frame < 60; ++frame)
    {
        play(1.0 / 30.0);
        const int step = processor.engine.arpStep.load();
        const auto image = paintDisplays();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(near(cellColour(image, i), Palette::accent, 6), i == step) << "frame " << frame << " cell " << i;
        if (step >= 0) seen.insert(step);
    }
    EXPECT_GE(seen.size(), 4u) << "the arpeggiator display steps";
    EXPECT_EQ(root().lastArpStep, processor.engine.arpStep.load());
}

TEST_F(LiveDisplay, DisplaysMatchTheirReferenceImages)
{
    // Fixed inputs, so that each picture is the same on every run.
    fillScope([](int i) { return 0.6f * (2.0f * std::fmod(static_cast<float>(i) / 109.0f, 1.0f) - 1.0f); });
    processor.engine.displayCutoff.store(1250.0f);
    processor.engine.displayResonance.store(0.8f);
    juce::Image image(juce::Image::RGB, WQ10Root::panelWidth, WQ10Root::panelHeight, true);
    {
        juce::Graphics g(image);
        root().drawScope(g, root().scopeArea.toFloat());
        root().drawFilterResponse(g, root().filterArea.toFloat());
        LiveDisplays::drawArpSteps(g, root().arpArea.toFloat(), 2.0f, true, 4);
    }
    compareWithReference(crop(image, root().scopeArea), "scope");
    compareWithReference(crop(image, root().filterArea), "filter-response");
    compareWithReference(crop(image, root().arpArea.expanded(0, 20)), "arp-steps");
}
} // namespace
