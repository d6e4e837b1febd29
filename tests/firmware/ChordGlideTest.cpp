// Chords struck in one scan (the note-on queue, the age order of the voices) and
// glide, measured over machine time from the voice outputs.
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{
struct KeyRig : FirmwareRig
{
    explicit KeyRig(int model) : FirmwareRig(model)
    {
        set(swByte(), uint8_t(byte(swByte()) & ~0x0C)); // no glide, no key tracking
        set(2, 0);                                    // no LFO depth
        for (int i : model == 1 ? std::vector<int>{11, 12, 17, 18} : std::vector<int>{6, 7, 17, 18})
            set(i, 60); // short attacks and decays: held voices settle, spare time writes the counts
        runMs(60);
    }
    int swByte() const { return model == 1 ? 4 : 21; }
    uint8_t byte(int i) const { return board->ram[workingCopy() + i]; }
    void set(int i, uint8_t v) { setWc(i, v); }
    int footage() const { return byte(swByte()) & 3; }
    void glide(bool on, int pot)
    {
        set(swByte(), uint8_t((byte(swByte()) & ~0x04) | (on ? 0x04 : 0)));
        set(0, uint8_t(pot));
        runMs(60); // the glide step follows its byte
    }
};

} // namespace

// Eight keys closing in one scan all sound, each on its own voice, at its own count,
// every one started within 20 ms of the closing; it holds for a chord across the rows
// and for one within a single row (the lowest key first).
TEST(FirmwareChords, EightKeysInOneScanEachStartTheirOwnVoiceWithin20Ms)
{
    const std::vector<std::vector<int>> chords = {
        {10, 15, 20, 25, 30, 35, 40, 45}, // one key in every row
        {1, 9, 17, 25, 33, 41, 49, 57},   // all in row 0
    };
    for (int model : {1, 0})
        for (const auto& chord : chords)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5 " : "WQ-3 ") << "chord from key " << chord[1]);
            KeyRig rig(model);
            for (int k : chord) rig.key(k, true);
            std::vector<int> startedAt(chord.size(), -1);
            for (int t = 0; t < 40; ++t)
            {
                rig.runMs(0.5);
                for (size_t i = 0; i < chord.size(); ++i)
                    if (startedAt[i] < 0 && rig.voiceOf(chord[i]) >= 0) startedAt[i] = t;
            }
            std::set<int> voices;
            for (size_t i = 0; i < chord.size(); ++i)
            {
                EXPECT_GE(startedAt[i], 0) << "key " << chord[i] << " started within 20 ms";
                const int v = rig.voiceOf(chord[i]);
                ASSERT_GE(v, 0) << "key " << chord[i];
                voices.insert(v);
            }
            EXPECT_EQ(voices.size(), chord.size());
            rig.runMs(200);
            for (int k : chord)
                EXPECT_EQ(rig.count(rig.voiceOf(k), 0), FirmwareRig::nearestCount(k, rig.footage())) << "key " << k;
        }
}

// The counts of a new note go out while its CV6 is held at 0: in a chord struck from
// silence and in one that re-strikes eight sounding voices, every voice's CV6 first
// rises with its new note's counts and shaper CVs already where they stay.
TEST(FirmwareChords, EveryChordVoiceRisesAtItsNewCountsAndShape)
{
    const std::vector<int> chord = {11, 16, 21, 26, 31, 36, 41, 46};
    for (int model : {1, 0})
        for (bool restrike : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << (restrike ? ", re-struck" : ", from silence"));
            KeyRig rig(model);
            if (restrike) // eight other keys in long attacks, opened in the scan the chord closes in
            {
                for (int i : model == 1 ? std::vector<int>{11, 17} : std::vector<int>{6, 17}) rig.set(i, 215);
                for (int k : chord) rig.key(k + 2, true);
                rig.runMs(300);
            }
            for (int k : chord)
            {
                if (restrike) rig.key(k + 2, false);
                rig.key(k, true);
            }
            std::vector<int> rose(8, -1), count(8), shape(8);
            bool low[8] = {};
            for (int t = 0; t < 160; ++t)
            {
                rig.runMs(0.5);
                for (int v = 0; v < 8; ++v)
                {
                    const uint16_t cv6 = rig.cv(v, 6);
                    if (cv6 <= 655) low[v] = true;
                    else if (low[v] && rose[v] < 0)
                    {
                        rose[v] = t;
                        count[v] = rig.count(v, 0);
                        shape[v] = rig.cv(v, 0);
                    }
                }
            }
            rig.runMs(200);
            for (int k : chord)
            {
                const int v = rig.voiceOf(k);
                ASSERT_GE(v, 0) << "key " << k;
                ASSERT_GE(rose[v], 0) << "key " << k << " rose";
                EXPECT_EQ(count[v], FirmwareRig::nearestCount(k, rig.footage())) << "key " << k;
                EXPECT_EQ(shape[v], rig.cv(v, 0)) << "key " << k << ": shaper CV out before the rise";
            }
        }
}

// A chord moved in one scan (its keys released as others close, every voice held) takes
// its sounding voices over: each one's CV6 drops to 0 as its note-on comes, which in a
// scan of several note-offs and note-ons falls milliseconds after the key read, and the
// attacks start within the long passes that write the counts. Moved at 64 phases of the
// tick: every voice still holds CV6 at 0 for 4 ms or more from its drop, then rises by
// 64 LSB or more in one step. And a chord struck from silence starts in one pass, each
// attack as soon as its counts are out: at 16 phases of the tick every voice of a chord of
// four rises within 20 ms of the keys.
TEST(FirmwareChords, ChordsStartInOnePassAndHoldEveryDropFourMilliseconds)
{
    for (int model : {1, 0})
        for (int notes : {4, 6, 8})
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5, " : "WQ-3, ") << notes << " notes");
            double shortest = 1e9;
            for (int phase = 0; phase < 64; ++phase)
            {
                KeyRig rig(model);
                rig.set(rig.layout().att, 0); // attack 0: the rise is the onset step
                rig.set(rig.layout().sus, 200);
                rig.runMs(60);
                for (int i = 0; i < 8; ++i) rig.key(10 + 5 * i, true); // every voice held: the moved notes steal
                rig.runMs(300);
                rig.board->run(phase * 125); // a 64th of a tick further each time
                bool moved[8] = {};
                for (int i = 0; i < notes; ++i) moved[rig.voiceOf(10 + 5 * i)] = true;
                for (int i = 0; i < notes; ++i)
                {
                    rig.key(10 + 5 * i, false);
                    rig.key(12 + 5 * i, true);
                }
                double low[8], rise[8];
                uint16_t prev[8];
                for (int v = 0; v < 8; ++v)
                {
                    low[v] = rise[v] = -1;
                    prev[v] = rig.cv(v, 6);
                }
                for (int i = 1; i <= 1200; ++i) // 0.05 ms steps, 60 ms
                {
                    rig.board->run(100);
                    for (int v = 0; v < 8; ++v)
                    {
                        if (!moved[v]) continue;
                        const uint16_t c = rig.cv(v, 6);
                        if (low[v] < 0 && c <= 655) low[v] = i * 0.05;
                        else if (low[v] >= 0 && rise[v] < 0 && c > prev[v])
                        {
                            rise[v] = i * 0.05;
                            EXPECT_GE(c - prev[v], 64) << "phase " << phase << " voice " << v;
                        }
                        prev[v] = c;
                    }
                }
                for (int v = 0; v < 8; ++v)
                    if (moved[v])
                    {
                        ASSERT_GT(low[v], 0) << "phase " << phase << " voice " << v;
                        ASSERT_GT(rise[v], 0) << "phase " << phase << " voice " << v;
                        shortest = std::min(shortest, rise[v] - low[v]);
                    }
                for (int i = 0; i < notes; ++i) EXPECT_GE(rig.voiceOf(12 + 5 * i), 0) << "phase " << phase;
            }
            EXPECT_GE(shortest, 4.0);
        }
    for (int model : {1, 0})
        for (int notes : {4, 6})
        {
            double latest = 0;
            for (int phase = 0; phase < 16; ++phase)
            {
                KeyRig rig(model);
                rig.board->run(phase * 500);
                for (int i = 0; i < notes; ++i) rig.key(10 + 5 * i, true);
                double rose[8] = {};
                for (int t = 1; t <= 80; ++t)
                {
                    rig.runMs(0.5);
                    for (int v = 0; v < 8; ++v)
                        if (rig.cv(v, 6) > 655 && rose[v] == 0) rose[v] = t * 0.5;
                }
                int risen = 0;
                for (double r : rose)
                    if (r > 0)
                    {
                        ++risen;
                        latest = std::max(latest, r);
                    }
                EXPECT_EQ(risen, notes) << "phase " << phase;
            }
            // Four notes keep the 20 ms of every onset; six come within a few ms of it (they
            // rose 30 ms after the keys when passes took four note-ons each).
            EXPECT_LE(latest, notes == 4 ? 20.0 : 24.0) << (model == 1 ? "WQ-5, " : "WQ-3, ") << notes << " notes";
        }
}

// A key opening and another closing in the same scan: the new key takes the voice
// just released, whatever rows they are in; no held key loses its voice.
TEST(FirmwareChords, OpeningsInAScanComeBeforeItsClosings)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model == 1 ? "WQ-5" : "WQ-3");
        KeyRig rig(model);
        const int held[8] = {10, 15, 20, 25, 30, 35, 40, 45};
        int voiceOf[8];
        for (int i = 0; i < 8; ++i)
        {
            rig.key(held[i], true);
            rig.runMs(30);
            voiceOf[i] = rig.voiceOf(held[i]);
        }
        rig.runMs(300);
        const int released = 7, struck = 17; // key 45 in row 4, key 17 in row 0 (scanned first)
        rig.key(held[released], false);
        rig.key(struck, true);
        rig.runMs(30);
        EXPECT_EQ(rig.voiceOf(struck), voiceOf[released]);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(rig.voiceOf(held[i]), voiceOf[i]) << "key " << held[i];
    }
}

// The age order lives in a window that slides through its RAM page and moves back at
// the end: after hundreds of notes a ninth key still steals the oldest held voice and
// a new key still takes the voice released longest ago.
TEST(FirmwareChords, AgeOrderHoldsAfterHundredsOfNotes)
{
    KeyRig rig(1);
    for (int n = 0; n < 400; ++n) // single notes and pairs, each one sounding at its count
    {
        const int k = 1 + (n * 7) % 60;
        rig.key(k, true);
        if (n % 3 == 0) rig.key(61 - k, true);
        rig.runMs(30); // past the onset: the counts are out
        const int v = rig.voiceOf(k);
        ASSERT_GE(v, 0) << "note " << n;
        ASSERT_EQ(rig.count(v, 0), FirmwareRig::nearestCount(k, rig.footage())) << "note " << n;
        rig.key(k, false);
        rig.key(61 - k, false);
        rig.runMs(8);
    }
    rig.runMs(500); // every voice free
    int voiceOf[9];
    for (int i = 0; i < 8; ++i)
    {
        rig.key(10 + 5 * i, true);
        rig.runMs(12);
        voiceOf[i] = rig.voiceOf(10 + 5 * i);
        ASSERT_GE(voiceOf[i], 0);
    }
    rig.runMs(100);
    rig.key(55, true); // ninth: the oldest held
    rig.runMs(12);
    EXPECT_EQ(rig.voiceOf(55), voiceOf[0]);
    EXPECT_EQ(rig.voiceOf(10), -1);
    rig.key(30, false); // released first
    rig.runMs(12);
    rig.key(20, false);
    rig.runMs(12);
    rig.key(57, true);
    rig.runMs(12);
    EXPECT_EQ(rig.voiceOf(57), voiceOf[4]) << "the voice released longest ago";
    std::set<int> voices;
    for (int k : {15, 20, 25, 35, 40, 45, 55, 57})
        if (rig.voiceOf(k) >= 0 && rig.voiceState(rig.voiceOf(k)) != 4) voices.insert(rig.voiceOf(k));
    EXPECT_EQ(voices.size(), 7u) << "seven held voices, one releasing (key 20)";
}

// GLIDE lit: a stolen voice slides from its old note to the new one, monotonically,
// an octave per T(glide pot), up or down; GLIDE turned dark mid-glide jumps to the note.
TEST(FirmwareGlide, SlidesAnOctavePerGlideTimeUpAndDownAndJumpsWhenTurnedOff)
{
    struct Case
    {
        int pot, from, to;
    };
    const Case cases[] = {{170, 20, 32}, {170, 44, 32}, {140, 30, 35}, {200, 50, 26}, {255, 30, 32}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << " pot " << c.pot << " " << c.from << " -> " << c.to);
            KeyRig rig(model);
            rig.glide(true, c.pot);
            rig.key(c.from, true); // the oldest: the one the ninth key steals
            rig.runMs(30);
            for (int k = 1; k <= 7; ++k)
            {
                rig.key(k == c.to ? 60 : k, true);
                rig.runMs(30);
            }
            rig.runMs(200);
            const int v = rig.voiceOf(c.from);
            const int c0 = rig.count(v, 0), c1 = FirmwareRig::nearestCount(c.to, rig.footage());
            ASSERT_EQ(c0, FirmwareRig::nearestCount(c.from, rig.footage()));
            rig.key(c.to, true);
            const double expect = FirmwareRig::lawSeconds(c.pot) * std::abs(c.to - c.from) / 12.0;
            int arrived = -1, last = c0;
            for (int ms = 0; ms < expect * 1500 + 100 && arrived < 0; ++ms)
            {
                rig.runMs(1);
                const int now = rig.count(v, 0);
                EXPECT_TRUE(c1 < c0 ? now <= last && now >= c1 : now >= last && now <= c1) << "at " << ms << " ms: " << now;
                last = now;
                if (now == c1) arrived = ms;
            }
            ASSERT_EQ(rig.voiceOf(c.to), v);
            ASSERT_GE(arrived, 0);
            EXPECT_NEAR(arrived * 0.001, expect, expect * 0.1 + 0.012);
        }
    for (int model : {1, 0})
    {
        KeyRig rig(model);
        rig.glide(true, 240); // an octave in about 6 s
        rig.key(20, true);
        rig.runMs(30);
        rig.key(20, false);
        rig.runMs(300);
        for (int k = 1; k <= 7; ++k) // every other voice played after it
        {
            rig.key(k, true);
            rig.runMs(30);
            rig.key(k, false);
        }
        rig.runMs(300);
        rig.key(44, true); // takes the voice of key 20, released longest ago
        rig.runMs(300);
        const int v = rig.voiceOf(44);
        ASSERT_GE(v, 0);
        EXPECT_GT(rig.count(v, 0), FirmwareRig::nearestCount(44, rig.footage()) * 3 / 2) << "still gliding";
        rig.press({{3, 4}}); // GLIDE dark
        EXPECT_EQ(rig.count(v, 0), FirmwareRig::nearestCount(44, rig.footage())) << (model == 1 ? "WQ-5" : "WQ-3");
    }
}
