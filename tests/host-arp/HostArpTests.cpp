// The arpeggiator as a host drives it, from the built bundle: while the transport plays, its
// steps are the notes the host would have played itself on its sixteenths. Each case renders
// twice on fresh instances: once with the arpeggiator on and a chord held, once with it off and
// the expected steps sent as plain MIDI notes. The steps reach the boards through the same key
// closures as played notes, so when every step and every release lands in the sub-block it
// should, the two renders are the same audio; a step one sub-block off, a missing or extra
// step, a note left hanging or cut early shows as the first frame where they differ.
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using wq10host::MidiSequence;
using wq10host::TestHost;

constexpr double stepLengths[9] = {1.0, 0.75, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125};
constexpr int sixteenth = 6; // arpRate item "1/16"

/** Arpeggiator settings as the host sets them. */
struct ArpSettings
{
    int rate = sixteenth;
    float gate = 0.45f;
    float swing = 0.0f;
    bool latch = false;
};

void setArp(TestHost& host, bool on, const ArpSettings& s)
{
    EXPECT_TRUE(host.setParameter("arpOn", on ? 1.0f : 0.0f));
    EXPECT_TRUE(host.setParameter("arpLatch", s.latch ? 1.0f : 0.0f));
    EXPECT_TRUE(host.setParameter("arpOrder", 0.0f)); // UP
    EXPECT_TRUE(host.setParameter("arpRhythm", 0.0f)); // STRAIGHT
    EXPECT_TRUE(host.setParameter("arpRate", float(s.rate) / 8.0f));
    EXPECT_TRUE(host.setParameter("arpOct", 0.0f));
    EXPECT_TRUE(host.setParameter("arpGate", (s.gate - 0.05f) / 0.95f));
    EXPECT_TRUE(host.setParameter("arpSwing", s.swing / 0.75f));
}

/** A fresh instance, prepared and past its first preset load, the transport not yet valid. */
std::unique_ptr<TestHost> freshHost(double rate, int block, bool arpOn, const ArpSettings& s)
{
    auto host = loadTestPlugin();
    if (host == nullptr) return nullptr;
    host->prepare(rate, block);
    setArp(*host, arpOn, s);
    host->settle();
    return host;
}

/** One stretch of a session: what the transport reports when it starts, and the MIDI in it. */
struct Segment
{
    int frames = 0;
    bool valid = true;
    bool playing = true;
    double bpm = 120.0;
    double startBeat = 0.0; // where the transport stands when the segment starts (if playing)
    MidiSequence midi;      // time stamps in seconds from the segment's start
    std::function<void(TestHost&)> before; // e.g. a parameter change at the segment's start
};

juce::AudioBuffer<float> play(TestHost& host, std::vector<Segment>& segments)
{
    int total = 0;
    for (const auto& s : segments) total += s.frames;
    juce::AudioBuffer<float> out(host.numOutputChannels(), total);
    int at = 0;
    for (auto& s : segments)
    {
        if (s.before) s.before(host);
        host.transport.valid = s.valid;
        host.transport.playing = s.playing;
        host.transport.bpm = s.bpm;
        if (s.playing) host.transport.ppqPosition = s.startBeat;
        const auto audio = host.render(s.midi, double(s.frames) / host.sampleRate());
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.copyFrom(c, at, audio, c, 0, s.frames);
        at += s.frames;
    }
    return out;
}

/** The time stamp that puts an event at exactly this frame of its segment. */
double stamp(juce::int64 frame, double rate)
{
    return (double(frame) + 0.5) / rate;
}

/**
 * The notes an UP arpeggio over `chord` plays in one segment, as plain MIDI into `midi`: steps
 * on the grid of step length `len` (anchored on the host's grid line at or before the segment's
 * start beat when `hostGrid`, at the start itself when running free), each step's note off
 * `gate` steps later or, at the latest, at `cutFrame` (where the next segment re-anchors).
 * `counter` is the pattern position; it moves on with every step played.
 */
void expectedSteps(MidiSequence& midi, const std::vector<int>& chord, int& counter, double startBeat, bool hostGrid,
                   int fromFrame, int toFrame, int cutFrame, double bpm, double rate, double len, double gate,
                   double swing)
{
    const double framesPerBeat = rate * 60.0 / bpm;
    const double anchor = hostGrid ? std::floor(startBeat / len + 1e-9) * len : startBeat;
    auto frameOf = [&](double beat) { return double(fromFrame) + (beat - startBeat) * framesPerBeat; };
    for (auto k = juce::int64(std::ceil((startBeat - anchor) / len - 1e-9));; ++k)
    {
        const double t = anchor + double(k) * len + (k % 2 != 0 ? swing * 0.5 * len : 0.0);
        // A step sounds in the sub-block that holds its time; its note goes off in the first
        // sub-block that reaches the off time.
        const auto on = juce::int64(std::floor(frameOf(t) + 1e-4));
        if (on >= toFrame) break;
        const auto off = std::min<juce::int64>(juce::int64(std::ceil(frameOf(t + gate * len))) - 1, cutFrame);
        const int note = chord[size_t(counter++ % int(chord.size()))];
        midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), stamp(on, rate));
        midi.addEvent(juce::MidiMessage::noteOff(1, note), stamp(off, rate));
    }
}

/** Splits an absolute-frame sequence over the segments (each gets its own events, re-timed). */
void distribute(const MidiSequence& all, std::vector<Segment>& segments, double rate)
{
    MidiSequence sorted = all;
    sorted.sort();
    int from = 0;
    for (auto& s : segments)
    {
        for (int i = 0; i < sorted.getNumEvents(); ++i)
        {
            const auto& m = sorted.getEventPointer(i)->message;
            const double frame = std::floor(m.getTimeStamp() * rate);
            if (frame >= from && frame < from + s.frames)
            {
                auto copy = m;
                copy.setTimeStamp(stamp(juce::int64(frame) - from, rate));
                s.midi.addEvent(copy);
            }
        }
        s.midi.sort();
        from += s.frames;
    }
}

/** Mono sum of the render, for comparisons and levels. */
std::vector<float> mono(const juce::AudioBuffer<float>& audio)
{
    std::vector<float> x(size_t(audio.getNumSamples()), 0.0f);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            x[size_t(i)] += audio.getSample(c, i);
    return x;
}

double rmsDb(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(std::max<size_t>(1, to - from)) + 1e-30);
}

/** The renders agree frame for frame; on failure names the first frame that differs. */
void expectSameAudio(const juce::AudioBuffer<float>& arp, const juce::AudioBuffer<float>& played, double rate)
{
    const auto a = mono(arp), b = mono(played);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(rmsDb(b, 0, b.size()), -60.0) << "the expected notes do not sound at all";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-5f)
        {
            FAIL() << "first differing frame " << i << " (" << double(i) / rate << " s): arpeggiator " << a[i]
                   << ", played " << b[i];
        }
}

const std::vector<int> chord {60, 64, 67};

MidiSequence chordOn(double at = 0.0)
{
    MidiSequence seq;
    for (int k : chord) seq.addEvent(juce::MidiMessage::noteOn(1, k, juce::uint8(100)), at);
    return seq;
}
} // namespace

// The host plays; a chord is held from the first frame. The first step is the first sixteenth
// at or after the host's position (not the note-on), the following ones are the host's
// sixteenths (swung ones late by their share), at the host's tempo, not the arpeggiator's own.
TEST(HostArp, StepsLandOnTheHostsGridWhileItPlays)
{
    struct Case
    {
        const char* name;
        double rate;
        int block;
        double bpm;
        double startBeat;
        ArpSettings arp;
    };
    const Case cases[] = {
        {"120 BPM from beat 10.1: the first step is the one of 10.25", 48000.0, 512, 120.0, 10.1, {}},
        {"120 BPM from beat 12: step 0 at once", 48000.0, 512, 120.0, 12.0, {}},
        {"97 BPM at 44.1 kHz in blocks of 441", 44100.0, 441, 97.0, 3.37, {}},
        {"174 BPM in blocks of 128, swung", 48000.0, 128, 174.0, 0.0, {sixteenth, 0.4f, 0.5f, false}},
        {"eighth triplets at 140 BPM in blocks of 1000", 48000.0, 1000, 140.0, 7.99, {4, 0.3f, 0.0f, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int frames = int(2.5 * c.rate);
        auto arp = freshHost(c.rate, c.block, true, c.arp);
        auto ref = freshHost(c.rate, c.block, false, c.arp);
        ASSERT_TRUE(arp && ref);

        std::vector<Segment> withArp {{frames, true, true, c.bpm, c.startBeat, chordOn(), {}}};
        std::vector<Segment> played {{frames, true, true, c.bpm, c.startBeat, {}, {}}};
        MidiSequence steps;
        int counter = 0;
        expectedSteps(steps, chord, counter, c.startBeat, true, 0, frames, frames, c.bpm, c.rate,
                      stepLengths[c.arp.rate], c.arp.gate, c.arp.swing);
        ASSERT_GT(counter, 8);
        distribute(steps, played, c.rate);

        expectSameAudio(play(*arp, withArp), play(*ref, played), c.rate);
    }
}

// The transport moves under a running arpeggio: the steps go on from the new place, on the
// host's grid there, without a burst of the steps passed over, without a gap and without the
// note that sounded at the jump hanging on.
TEST(HostArp, AJumpOrLoopReanchorsOnTheHostsGrid)
{
    constexpr double rate = 48000.0, bpm = 120.0;
    const ArpSettings s;
    const double len = stepLengths[s.rate];
    constexpr int frames1 = 48128, frames2 = 72192; // about 1 s and 1.5 s, whole blocks

    struct Case
    {
        const char* name;
        bool playingBefore;  // false: the clock runs free while the transport is stopped
        double startBeat;    // where the first stretch starts
        double jumpTo;       // where the host stands when the second stretch starts
    };
    const Case cases[] = {
        {"forward jump by 30 beats, mid-step", true, 0.0, 32.13},
        {"backward jump (a loop back to the bar's start)", true, 4.0, 4.0},
        {"backward jump to just before a sixteenth", true, 20.3, 9.98},
        {"the host starts far from where the free clock stood", false, 0.0, 61.4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto arp = freshHost(rate, 512, true, s);
        auto ref = freshHost(rate, 512, false, s);
        ASSERT_TRUE(arp && ref);

        // Stopped: valid position, not playing; the clock runs free at the host's tempo.
        std::vector<Segment> withArp {{frames1, true, c.playingBefore, bpm, c.startBeat, chordOn(), {}},
                                      {frames2, true, true, bpm, c.jumpTo, {}, {}}};
        std::vector<Segment> played {{frames1, true, c.playingBefore, bpm, c.startBeat, {}, {}},
                                     {frames2, true, true, bpm, c.jumpTo, {}, {}}};
        MidiSequence steps;
        int counter = 0;
        expectedSteps(steps, chord, counter, c.playingBefore ? c.startBeat : 0.0, c.playingBefore, 0, frames1,
                      frames1, bpm, rate, len, s.gate, s.swing);
        expectedSteps(steps, chord, counter, c.jumpTo, true, frames1, frames1 + frames2, frames1 + frames2, bpm,
                      rate, len, s.gate, s.swing);
        distribute(steps, played, rate);

        expectSameAudio(play(*arp, withArp), play(*ref, played), rate);
    }
}

// A host cycling over one bar, wrapping between blocks: every pass plays the bar's sixteen
// steps from its first, and the arpeggio never falls silent or hangs at the wrap.
TEST(HostArp, AHostLoopPlaysEveryPassOnTheGrid)
{
    constexpr double rate = 48000.0, bpm = 120.0;
    const ArpSettings s;
    constexpr int bar = 96000; // four beats at 120 BPM: the wrap falls between two blocks
    auto arp = freshHost(rate, 500, true, s);
    auto ref = freshHost(rate, 500, false, s);
    ASSERT_TRUE(arp && ref);
    for (auto* host : {arp.get(), ref.get()})
    {
        host->transport.loopStart = 8.0;
        host->transport.loopEnd = 12.0;
    }

    std::vector<Segment> withArp {{3 * bar, true, true, bpm, 8.0, chordOn(), {}}};
    std::vector<Segment> played {{3 * bar, true, true, bpm, 8.0, {}, {}}};
    MidiSequence steps;
    int counter = 0;
    for (int pass = 0; pass < 3; ++pass)
        expectedSteps(steps, chord, counter, 8.0, true, pass * bar, (pass + 1) * bar, (pass + 1) * bar, bpm, rate,
                      stepLengths[s.rate], s.gate, s.swing);
    EXPECT_EQ(counter, 48);
    distribute(steps, played, rate);

    expectSameAudio(play(*arp, withArp), play(*ref, played), rate);
}

// Latch on: the arpeggio goes on after every key is up, and a chord struck after that replaces
// the latched one. Latch off: the last release ends it.
TEST(HostArp, LatchKeepsPlayingAfterTheKeysAreReleased)
{
    constexpr double rate = 48000.0, bpm = 120.0;
    constexpr int frames = 144000; // 3 s, 24 sixteenths
    const double len = stepLengths[sixteenth];
    const auto framesOf = [&](double beats) { return int(std::lround(beats * rate * 60.0 / bpm)); };

    for (const bool latch : {true, false})
    {
        SCOPED_TRACE(latch ? "latch on" : "latch off");
        ArpSettings s;
        s.latch = latch;
        auto arp = freshHost(rate, 512, true, s);
        auto ref = freshHost(rate, 512, false, s);
        ASSERT_TRUE(arp && ref);

        // The chord is struck at beat 0 and let go at beat 1.1; D alone is struck at beat 3.6.
        MidiSequence keys = chordOn();
        for (int k : chord) keys.addEvent(juce::MidiMessage::noteOff(1, k), stamp(framesOf(1.1), rate));
        keys.addEvent(juce::MidiMessage::noteOn(1, 62, juce::uint8(100)), stamp(framesOf(3.6), rate));
        keys.sort();

        MidiSequence steps;
        int counter = 0;
        if (latch)
        {
            // The chord plays to beat 3.5; D joins the grid at 3.75 (its note-on does not restart
            // the running clock).
            expectedSteps(steps, chord, counter, 0.0, true, 0, framesOf(3.6), framesOf(3.75), bpm, rate, len,
                          s.gate, s.swing);
            expectedSteps(steps, {62}, counter, 3.75, true, framesOf(3.75), frames, frames, bpm, rate, len, s.gate,
                          s.swing);
        }
        else
        {
            // The release at 1.1 ends the step of 1.0 at once; D starts the clock again at 3.6,
            // on the host's grid: its first step is the one of 3.75.
            expectedSteps(steps, chord, counter, 0.0, true, 0, framesOf(1.1), framesOf(1.1), bpm, rate, len, s.gate,
                          s.swing);
            expectedSteps(steps, {62}, counter, 3.6, true, framesOf(3.6), frames, frames, bpm, rate, len, s.gate,
                          s.swing);
        }
        std::vector<Segment> withArp {{frames, true, true, bpm, 0.0, keys, {}}};
        std::vector<Segment> played {{frames, true, true, bpm, 0.0, {}, {}}};
        distribute(steps, played, rate);
        const auto audio = play(*arp, withArp);
        expectSameAudio(audio, play(*ref, played), rate);

        // Latched, the arpeggio between the release and D is as loud as while the keys were down.
        const auto x = mono(audio);
        const double held = rmsDb(x, 0, size_t(framesOf(1.0)));
        const double after = rmsDb(x, size_t(framesOf(1.5)), size_t(framesOf(3.5)));
        if (latch)
            EXPECT_NEAR(after, held, 3.0);
        else
            EXPECT_LT(after, held - 40.0);
    }
}

// Keys held across a switch of arpOn: what the keys started is ended by their release or by
// the switch, never left sounding. A key held from before the switch-on goes on sounding as
// played until it is let go; an arpeggio whose switch goes off stops at once, and the keys
// still down start nothing when they are let go.
TEST(HostArp, NotesHeldAcrossAnOnOffSwitchAreReleased)
{
    constexpr double rate = 48000.0, bpm = 120.0;
    const ArpSettings s;
    const double len = stepLengths[s.rate];
    constexpr int part = 48128; // whole blocks, about 1 s
    const auto on = [](bool arpOn) {
        return [arpOn](TestHost& h) { EXPECT_TRUE(h.setParameter("arpOn", arpOn ? 1.0f : 0.0f)); };
    };
    const auto release = [](const std::vector<int>& keys, double at) {
        MidiSequence seq;
        for (int k : keys) seq.addEvent(juce::MidiMessage::noteOff(1, k), at);
        return seq;
    };

    {
        SCOPED_TRACE("held before the switch-on, let go after it");
        auto arp = freshHost(rate, 512, false, s);
        auto ref = freshHost(rate, 512, false, s);
        ASSERT_TRUE(arp && ref);
        MidiSequence strike;
        strike.addEvent(juce::MidiMessage::noteOn(1, 57, juce::uint8(100)), 0.0);
        std::vector<Segment> switched {{part, true, true, bpm, 0.0, strike, {}},
                                       {part, true, true, bpm, 0.0, release({57}, 0.3), on(true)},
                                       {part, true, true, bpm, 0.0, {}, {}}};
        std::vector<Segment> played {{part, true, true, bpm, 0.0, strike, {}},
                                     {part, true, true, bpm, 0.0, release({57}, 0.3), {}},
                                     {part, true, true, bpm, 0.0, {}, {}}};
        // No transport: nothing but the switch may end the note.
        for (auto* list : {&switched, &played})
            for (auto& segment : *list) segment.valid = false;
        const auto audio = play(*arp, switched);
        expectSameAudio(audio, play(*ref, played), rate);
        const auto x = mono(audio);
        EXPECT_LT(rmsDb(x, x.size() - 9600, x.size()), rmsDb(x, 4800, 24000) - 40.0) << "the played note hangs";
    }
    {
        SCOPED_TRACE("switched off while the arpeggio plays, keys let go later");
        auto arp = freshHost(rate, 512, true, s);
        auto ref = freshHost(rate, 512, false, s);
        ASSERT_TRUE(arp && ref);
        std::vector<Segment> switched {{part, true, true, bpm, 0.0, chordOn(), {}},
                                       {part, true, true, bpm, 0.0, release(chord, 0.4), on(false)},
                                       {part, true, true, bpm, 0.0, {}, on(true)}};
        std::vector<Segment> played {{part, true, true, bpm, 0.0, {}, {}},
                                     {part, true, true, bpm, 0.0, {}, {}},
                                     {part, true, true, bpm, 0.0, {}, {}}};
        for (auto* list : {&switched, &played})
        {
            (*list)[1].startBeat = part * bpm / 60.0 / rate;
            (*list)[2].startBeat = 2 * part * bpm / 60.0 / rate;
        }
        MidiSequence steps;
        int counter = 0;
        // The switch-off ends the sounding step at the first frame of the second part.
        expectedSteps(steps, chord, counter, 0.0, true, 0, part, part, bpm, rate, len, s.gate, s.swing);
        distribute(steps, played, rate);
        const auto audio = play(*arp, switched);
        expectSameAudio(audio, play(*ref, played), rate);
        const auto x = mono(audio);
        EXPECT_LT(rmsDb(x, x.size() - 9600, x.size()), rmsDb(x, 0, size_t(part)) - 40.0) << "something hangs";
    }
}

// The host stopping performs all sound off: the arpeggio stops with the transport even with the
// chord still held, and starts again only with a new note.
TEST(HostArp, TheHostStoppingStopsTheArpeggio)
{
    constexpr double rate = 48000.0, bpm = 120.0;
    const ArpSettings s;
    constexpr int part = 48128;
    auto arp = freshHost(rate, 512, true, s);
    ASSERT_NE(arp, nullptr);
    std::vector<Segment> session {{part, true, true, bpm, 0.0, chordOn(), {}}, {2 * part, true, false, bpm, 0.0, {}, {}}};
    const auto x = mono(play(*arp, session));
    const double playing = rmsDb(x, 0, size_t(part));
    ASSERT_GT(playing, -50.0);
    EXPECT_LT(rmsDb(x, size_t(part) + 24000, x.size()), playing - 40.0) << "the arpeggio goes on after the stop";
}
