/*
 * Turns the engine's live values into three displays: a triggered oscilloscope with an RMS meter,
 * a plotted filter magnitude curve and a 16-step arpeggiator strip. drawScope copies the engine's
 * ring buffer into the member snapshot, lets analyseScope pick the trigger, gain and level, then
 * draws the trace and meter from that view. All the arithmetic lives in static helpers that take
 * plain values, apart from the drawing. The WQ10Root wrappers at the end fetch the engine and
 * parameter values each display needs.
 */
#include "editor/LiveDisplays.h"

#include "editor/WQ10Root.h"
#include "editor/WQLookAndFeel.h"
#include "engine/WQEngine.h"
#include "plugin/WQ10Processor.h"

#include <cmath>
#include <complex>

namespace
{
const juce::Colour scopeField{0xff0b1110u};
const juce::Colour meterTrack{0xff1a2624u};
const juce::Colour filterField{0xff0d0f12u};
const juce::Colour cellOn{0xff3a3f48u};
const juce::Colour cellOff{0xff1a1d22u};

// The newest samples the trigger may start from leave 900 samples to show after it.
constexpr int triggerLatest = 3194, triggerEarliest = 1597, triggerNone = 3195;
// Both the trace and the gain cover 900 samples from the trigger. With the fallback trigger 3195,
// the last sample read is index 4094, inside the 4096-sample snapshot.
constexpr int shownSamples = 900;

juce::Rectangle<float> captionArea(juce::Rectangle<float> area)
{
    // Insets by 8 units left and right and 5 top and bottom, clamped at zero so a tiny area gives
    // an empty box.
    return {area.getX() + 8.0f, area.getY() + 5.0f, juce::jmax(0.0f, area.getWidth() - 16.0f),
            juce::jmax(0.0f, area.getHeight() - 10.0f)};
}
} // namespace

LiveDisplays::ScopeView LiveDisplays::analyseScope(const float* s)
{
    ScopeView view;
    view.trigger = triggerNone;
    // Searching from newest to oldest finds the latest rising zero crossing: a sample at or below
    // zero followed by one above it. With none in range, the trigger stays at triggerNone.
    for (int t = triggerLatest; t >= triggerEarliest; --t)
        if (s[t - 1] <= 0.0f && s[t] > 0.0f)
        {
            view.trigger = t;
            break;
        }

    // The peak starts at 0.02, which caps the gain at 45 for near-silence. A full-scale peak of
    // 1.0 gives a gain of 0.9.
    float peak = 0.02f;
    for (int n = 0; n < shownSamples; ++n)
        peak = juce::jmax(peak, std::abs(s[view.trigger + n]));
    view.gain = 0.9f / peak;

    double sum = 0.0;
    // The level uses only the newest half, samples 2048 to 4095, summed in double. An RMS of 0.1
    // gives -20 dB, and silence lands on the -60 floor.
    for (int k = scopeSize / 2; k < scopeSize; ++k)
        sum += double(s[k]) * double(s[k]);
    const double rms = std::sqrt(sum / (scopeSize / 2));
    const double db = rms > 0.0 ? 20.0 * std::log10(rms) : -60.0;
    view.levelDb = static_cast<float>(db > -60.0 ? db : -60.0);
    return view;
}

juce::String LiveDisplays::scopeCaption(float levelDb)
{
    return "WAVEFORM   " + juce::String(levelDb, 1) + " dB";
}

void LiveDisplays::drawScope(juce::Graphics& g, juce::Rectangle<float> area, const WQEngine& engine)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour(scopeField);
    g.fillRoundedRectangle(area, 6.0f);

    g.setColour(Palette::teal.withAlpha(0.12f));
    for (int i = 1; i <= 3; ++i)
        g.drawHorizontalLine(static_cast<int>(y + i * h / 4.0f), x + 2.0f, x + w - 2.0f);
    for (int j = 1; j <= 5; ++j)
        g.drawVerticalLine(static_cast<int>(x + j * w / 6.0f), y + 2.0f, y + h - 2.0f);

    // The audio thread keeps writing; a snapshot that mixes two blocks shows for one frame.
    const int p = engine.scopeWritePos.load();
    // Starting at the write position puts the oldest sample at index 0. Masking with scopeSize - 1
    // wraps the ring because 4096 is a power of two.
    for (int k = 0; k < scopeSize; ++k)
        snapshot[k] = engine.scopeBuffer[(p + k) & (scopeSize - 1)].load(std::memory_order_relaxed);
    lastScope = analyseScope(snapshot);
    const auto& view = lastScope;

    scopeTrace.clear();
    // Every second of the 900 shown samples makes a point, 450 in all, spread across the width
    // less 3 units at each side.
    for (int n = 0; n < shownSamples; n += 2)
    {
        const float px = x + 3.0f + static_cast<float>(n) * (w - 6.0f) / shownSamples;
        // The gain brings the stretch's peak to 0.9, and 0.42 of the height then places it 0.378 h
        // from the centre line, inside the field.
        const float py = y + h / 2.0f - view.gain * snapshot[view.trigger + n] * 0.42f * h;
        if (n == 0)
            scopeTrace.startNewSubPath(px, py);
        else
            scopeTrace.lineTo(px, py);
    }
    g.setColour(Palette::teal.withAlpha(0.22f));
    g.strokePath(scopeTrace, juce::PathStrokeType(3.5f));
    g.setColour(Palette::teal);
    g.strokePath(scopeTrace, juce::PathStrokeType(1.4f));

    const float track = h - 12.0f;
    g.setColour(meterTrack);
    g.fillRoundedRectangle(x + w - 9.0f, y + 6.0f, 4.0f, track, 2.0f);
    // -60 dB leaves the meter empty and 0 dB fills it; -30 dB fills half the track. The fill is
    // clamped to the track's length and turns to the warning colour above -3 dB.
    const float fraction = (view.levelDb + 60.0f) / 60.0f;
    const float fill = juce::jlimit(0.0f, juce::jmax(0.0f, track), fraction * track);
    g.setColour(fraction > 1.0f || view.levelDb > -3.0f ? Palette::warning : Palette::teal);
    g.fillRoundedRectangle(x + w - 9.0f, y + 6.0f + track - fill, 4.0f, fill, 2.0f);

    g.setColour(Palette::textDim);
    g.setFont(editorFont(10.0f, TextStyle::plain));
    g.drawText(scopeCaption(view.levelDb), captionArea(area), juce::Justification::topLeft, true);
}

float LiveDisplays::responseDb(float hz, float cutoff, float resonance)
{
    // The curve is (1 + k/2) / |s^4 + k| with s = 1 + j·hz/fc. The cutoff is held to 20 Hz to 20
    // kHz and k to 0 to 4.8.
    const double fc = juce::jlimit(20.0f, 20000.0f, cutoff);
    const double k = 4.0 * juce::jlimit(0.0f, 1.2f, resonance);
    const std::complex<double> s(1.0, hz / fc);
    const auto d = s * s * s * s + k;
    // With no resonance, at the cutoff s^4 is -4, so m is 1/4, about -12 dB. At resonance 1.0, k
    // is 4 and the denominator vanishes, so m is infinite and the result clamps to +18.
    const double m = (1.0 + k / 2.0) / std::abs(d);
    // The negated test also sends NaN to the -48 dB floor.
    if (!(m > 0.000001)) return -48.0f;
    return static_cast<float>(juce::jlimit(-48.0, 18.0, 20.0 * std::log10(m)));
}

juce::String LiveDisplays::filterCaption(float cutoff, float resonance)
{
    const float fc = juce::jlimit(20.0f, 20000.0f, cutoff);
    const float r = juce::jlimit(0.0f, 1.2f, resonance);
    const juce::String frequency =
        fc >= 1000.0f ? juce::String(fc / 1000.0f, 2) + " kHz" : juce::String(static_cast<int>(fc)) + " Hz";
    return "CUTOFF " + frequency + "   RES " + juce::String(r, 2);
}

void LiveDisplays::drawFilterResponse(juce::Graphics& g, juce::Rectangle<float> area, float cutoff,
                                      float resonance)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour(filterField);
    g.fillRoundedRectangle(area, 6.0f);

    // X spreads three decades, 20 Hz to 20 kHz, over the width less 4 units at each side. Y puts
    // +18 dB 22 units below the top and -48 dB 6 units above the bottom, the same 66 dB span
    // responseDb is clamped to.
    auto X = [&](float f) { return x + 4.0f + std::log10(f / 20.0f) / 3.0f * (w - 8.0f); };
    auto Y = [&](float gain) { return y + 22.0f + (18.0f - gain) / 66.0f * (h - 28.0f); };

    g.setColour(Palette::accent.withAlpha(0.1f));
    for (const float f : {100.0f, 1000.0f, 10000.0f})
        g.drawVerticalLine(static_cast<int>(X(f)), y + 20.0f, y + h - 4.0f);
    for (const float gain : {0.0f, -24.0f})
        g.drawHorizontalLine(static_cast<int>(Y(gain)), x + 4.0f, x + w - 4.0f);

    filterLine.clear();
    filterFill.clear();
    // The fill starts on the bottom edge under 20 Hz, follows the curve and closes along the
    // bottom, so the gradient covers the area under the curve.
    filterFill.startNewSubPath(X(20.0f), y + h - 4.0f);
    for (int i = 0; i <= 140; ++i)
    {
        // 141 log-spaced points: i = 0 gives 20 Hz, i = 70 about 632 Hz and i = 140 20 kHz.
        const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 140.0f);
        const juce::Point<float> point(X(f), Y(responseDb(f, cutoff, resonance)));
        if (i == 0)
            filterLine.startNewSubPath(point);
        else
            filterLine.lineTo(point);
        filterFill.lineTo(point);
    }
    filterFill.lineTo(x + w - 4.0f, y + h - 4.0f);
    filterFill.closeSubPath();

    g.setGradientFill(juce::ColourGradient(Palette::accent.withAlpha(0.35f), 0.0f, y,
                                           Palette::accent.withAlpha(0.02f), 0.0f, y + h, false));
    g.fillPath(filterFill);
    g.setColour(Palette::accent);
    g.strokePath(filterLine, juce::PathStrokeType(1.8f));

    g.setColour(Palette::textDim);
    g.setFont(editorFont(10.0f, TextStyle::plain));
    g.drawText(filterCaption(cutoff, resonance), captionArea(area), juce::Justification::topLeft, true);
}

int LiveDisplays::arpMask(float rhythmRaw)
{
    // Out of range shows HALF, every other step.
    if (!(rhythmRaw >= 0.0f && rhythmRaw < 15.0f)) return 0x5555;
    // In-range values are truncated, so 3.7 asks for rhythm 3. The negated test above also sends
    // NaN to the fallback.
    return WQEngine::arpRhythmMask(static_cast<int>(rhythmRaw));
}

void LiveDisplays::drawArpSteps(juce::Graphics& g, juce::Rectangle<float> area, float rhythmRaw, bool on,
                                int step)
{
    const int mask = arpMask(rhythmRaw);
    const float cw = area.getWidth() / 16.0f;
    for (int i = 0; i < 16; ++i)
    {
        // Bit 0 of the mask is the leftmost cell.
        const bool set = ((mask >> i) & 1) != 0;
        const juce::Rectangle<float> cell(area.getX() + i * cw + 2.0f, area.getY(), cw - 4.0f, area.getHeight());
        // The playing step is highlighted only while the arpeggiator is on: accent when its bit is
        // set, dim grey when it is not.
        if (on && i == step)
            g.setColour(set ? Palette::accent : Palette::textDim.withAlpha(0.4f));
        else
            g.setColour(set ? cellOn : cellOff);
        g.fillRoundedRectangle(cell, 3.0f);
        // Cells 0, 4, 8 and 12 get an outline, marking groups of four.
        if (i % 4 == 0)
        {
            g.setColour(Palette::outline.brighter(0.2f));
            g.drawRoundedRectangle(cell, 3.0f, 1.0f);
        }
    }

    g.setColour(Palette::textDim);
    g.setFont(editorFont(10.0f, TextStyle::plain));
    const auto hint = on ? "Hold keys to play the pattern. Syncs to the host transport when it runs."
                         : "ARP is off - the keys play the WQ directly.";
    const juce::Rectangle<float> hintArea(area.getX(), area.getY() + 26.0f, area.getWidth(), 14.0f);
    g.drawText(hint, hintArea.toNearestInt(), juce::Justification::centredLeft, true);
}

// The root's drawing operations: the displays with what they read.

void WQ10Root::drawScope(juce::Graphics& g, juce::Rectangle<float> area)
{
    liveDisplays.drawScope(g, area, processor.engine);
}

void WQ10Root::drawFilterResponse(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The plot reads the engine's display atomics, not the parameter values.
    liveDisplays.drawFilterResponse(g, area, processor.engine.displayCutoff.load(),
                                    processor.engine.displayResonance.load());
}

void WQ10Root::drawArpSteps(juce::Graphics& g, juce::Rectangle<float> area)
{
    auto raw = [this](const char* id)
    {
        const auto* value = processor.parameters.getRawParameterValue(id);
        // A missing parameter reads as 0, which shows rhythm 0 with the arpeggiator off.
        return value != nullptr ? value->load() : 0.0f;
    };
    LiveDisplays::drawArpSteps(g, area, raw("arpRhythm"), raw("arpOn") > 0.5f, processor.engine.arpStep.load());
}
