// Front-panel sequences through MachineBoard's press queue, back to back, and
// a snapshot restored mid-note.
#include "machine/MachineSnapshot.h"
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Record bytes as a program call leaves them in the working copy.
std::vector<uint8_t> called(const FirmwareRig& rig, int bank, int index)
{
    std::vector<uint8_t> r(size_t(rig.recordSize()));
    for (int i = 0; i < rig.recordSize(); ++i) r[i] = rig.memory(uint16_t(rig.recordAddress(bank, index) + i));
    if (rig.model == 1)
    {
        r[4] &= 0x3F;
        r[5] &= 0xC0;
        r[7] &= 0xC0;
        r[8] = 0;
    }
    else
    {
        for (int z : {1, 8, 23, 24, 25, 26}) r[z] = 0;
        r[21] &= 0x3F;
    }
    return r;
}
std::vector<uint8_t> workingCopy(const FirmwareRig& rig)
{
    return std::vector<uint8_t>(rig.board->ram + rig.workingCopy(), rig.board->ram + rig.workingCopy() + rig.recordSize());
}
int swByte(const FirmwareRig& rig) { return rig.model == 1 ? 4 : 21; }
int destByte(const FirmwareRig& rig) { return rig.model == 1 ? 6 : 22; }

void pressDigit(std::vector<PanelPress>& q, bool first, int digit)
{
    // Digits 1-4: columns 4-7 of the first row; 5-8: columns 4-7 of the second.
    if (first) q.push_back({digit <= 4 ? 5 : 6, digit <= 4 ? 3 + digit : digit - 1, 0.045, 0});
    else q.push_back({digit <= 4 ? 1 : 2, digit <= 4 ? 3 + digit : digit - 1, 0.045, 0});
}
/** The plug-in's recall: PANEL off if lit, mode on if dark, bank, digit, digit. */
void recall(FirmwareRig& rig, int bank, int first, int second)
{
    std::vector<PanelPress> q{{7, 4, 0.045, 2}, {7, 5, 0.045, 1}, {4, 4 + bank, 0.045, 0}};
    pressDigit(q, true, first);
    pressDigit(q, false, second);
    for (auto& p : q) rig.board->panelPresses.push_back(p);
    rig.settle();
}

void expectCallLeds(const FirmwareRig& rig, int bank, int first, int second)
{
    for (int b = 0; b < 4; ++b) EXPECT_EQ(rig.led(4, 4 + b), b == bank) << "bank " << b;
    for (int d = 1; d <= 8; ++d)
    {
        EXPECT_EQ(d <= 4 ? rig.led(5, 3 + d) : rig.led(6, d - 1), d == first) << "first " << d;
        EXPECT_EQ(d <= 4 ? rig.led(1, 3 + d) : rig.led(2, d - 1), d == second) << "second " << d;
    }
}

// The switches a program stores, against their LEDs.
void expectStoredLeds(const FirmwareRig& rig)
{
    const uint8_t sw = rig.board->ram[rig.workingCopy() + swByte(rig)];
    const uint8_t dest = rig.board->ram[rig.workingCopy() + destByte(rig)];
    for (int f = 0; f < 4; ++f) EXPECT_EQ(rig.led(0, 4 + f), (sw & 3) == f) << "footage";
    for (int w = 0; w < 4; ++w) EXPECT_EQ(rig.led(2, w), ((sw >> 4) & 3) == w) << "LFO wave";
    EXPECT_EQ(rig.led(3, 4), (sw & 4) != 0);
    EXPECT_EQ(rig.led(3, 5), (sw & 8) != 0);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(rig.led(6, b), ((dest >> b) & 1) != 0) << "destination " << b;
        EXPECT_EQ(rig.led(4, b), ((dest >> (4 + b)) & 1) != 0) << "routing " << b;
    }
}
} // namespace

class FirmwarePanel : public ::testing::TestWithParam<int>
{
};

TEST_P(FirmwarePanel, RecallsBackToBack)
{
    FirmwareRig rig(GetParam());
    struct Call
    {
        int bank, first, second;
    } calls[] = {{1, 2, 3}, {2, 8, 8}, {3, 1, 1}, {0, 1, 2}, {1, 2, 3}, {3, 5, 7}};
    for (const Call& c : calls)
    {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " " << c.first << c.second);
        rig.press({{7, 4}}); // PANEL on, so that the recall's first step has work to do
        recall(rig, c.bank, c.first, c.second);
        EXPECT_EQ(workingCopy(rig), called(rig, c.bank, 8 * (c.first - 1) + c.second - 1));
        expectCallLeds(rig, c.bank, c.first, c.second);
        expectStoredLeds(rig);
        EXPECT_TRUE(rig.led(7, 5));
        EXPECT_FALSE(rig.led(7, 4));
        if (rig.model == 0)
        {
            EXPECT_TRUE(rig.led(3, 2));
            EXPECT_FALSE(rig.led(3, 3));
            EXPECT_TRUE(rig.led(7, 2));
            EXPECT_FALSE(rig.led(7, 0) || rig.led(7, 1));
        }
    }
}

TEST_P(FirmwarePanel, CaptureStoresTheEditedWorkingCopy)
{
    FirmwareRig rig(GetParam());
    recall(rig, 2, 3, 4);
    rig.press({{3, 4}, {0, 7}, {6, 2}, {2, 3}}); // edits: GLIDE, 2', LFO to filter, square
    const auto edited = workingCopy(rig);
    EXPECT_NE(edited, called(rig, 2, 8 * 2 + 3));
    expectStoredLeds(rig);
    // Capture: PANEL off if lit; mode off if lit; bank A, 8, 1; STORE; mode on if dark.
    std::vector<PanelPress> q{{7, 4, 0.045, 2}, {7, 5, 0.045, 2}, {4, 4, 0.045, 0}, {6, 7, 0.045, 0},
                              {1, 4, 0.045, 0}, {7, 6, 0.045, 0}};
    for (auto& p : q) rig.board->panelPresses.push_back(p);
    rig.settle();
    EXPECT_EQ(workingCopy(rig), edited) << "select mode changes nothing";
    for (int i = 0; i < rig.recordSize(); ++i)
        EXPECT_EQ(rig.board->ram[0x9000 + 56 * rig.recordSize() + i], edited[i]) << "A81 byte " << i;
    expectCallLeds(rig, 0, 8, 1);
    EXPECT_FALSE(rig.led(7, 5));
    rig.press({{7, 5}});
    EXPECT_TRUE(rig.led(7, 5));
    EXPECT_EQ(workingCopy(rig), edited) << "mode on changes nothing";
    // STORE on a ROM bank writes nothing.
    std::vector<uint8_t> before(rig.board->ram + 0x9000, rig.board->ram + 0x9800);
    rig.press({{7, 5}, {4, 6}, {5, 4}, {1, 4}, {7, 6}});
    EXPECT_EQ(std::vector<uint8_t>(rig.board->ram + 0x9000, rig.board->ram + 0x9800), before);
}

TEST_P(FirmwarePanel, TogglesAndRadioGroups)
{
    FirmwareRig rig(GetParam());
    const int sw = swByte(rig), dest = destByte(rig);
    auto wc = [&](int i) { return rig.board->ram[rig.workingCopy() + i]; };
    const uint8_t sw0 = wc(sw), dest0 = wc(dest);
    rig.press({{3, 4}, {3, 5}});
    EXPECT_EQ(wc(sw), sw0 ^ 0x0C);
    rig.press({{0, 4}});
    EXPECT_EQ(wc(sw) & 3, 0);
    rig.press({{2, 1}});
    EXPECT_EQ((wc(sw) >> 4) & 3, 1);
    rig.press({{6, 0}, {6, 3}, {4, 1}, {4, 2}});
    EXPECT_EQ(wc(dest), dest0 ^ 0x09 ^ 0x60);
    expectStoredLeds(rig);
    // The digit and bank LEDs follow presses in select mode without changing the sound.
    const auto before = workingCopy(rig);
    rig.press({{7, 5}, {4, 7}, {6, 6}, {2, 5}});
    expectCallLeds(rig, 3, 7, 6);
    EXPECT_EQ(workingCopy(rig), before);
}

TEST_P(FirmwarePanel, PanelLivePotsAndTakeover)
{
    FirmwareRig rig(GetParam());
    const bool wq5 = rig.model == 1;
    const int cutoff = wq5 ? 21 : 14, shape = wq5 ? 9 : 31 /* DCO 1 RISE */, detune = wq5 ? 1 : 4;
    auto wc = [&](int i) { return rig.board->ram[rig.workingCopy() + i]; };
    // The plug-in sets the pots to the program before it lights PANEL.
    rig.pot(14, wc(cutoff));
    rig.pot(8, wc(shape));
    rig.pot(5, wc(detune));
    rig.runMs(40);
    rig.pot(14, 33); // dark: the pots do nothing
    rig.runMs(40);
    EXPECT_NE(wc(cutoff), 33);
    rig.pot(14, wc(cutoff));
    rig.runMs(40);
    rig.press({{7, 4}});
    ASSERT_TRUE(rig.led(7, 4));
    rig.pot(14, 77);
    rig.runMs(40);
    EXPECT_EQ(wc(cutoff), 77) << "live";
    const uint8_t s0 = wc(shape), d0 = wc(detune);
    const int ds = s0 < 128 ? 1 : -1, dd = d0 < 128 ? 1 : -1; // move away from the ends
    rig.pot(8, uint8_t(s0 + ds));
    rig.pot(5, uint8_t(d0 + dd));
    rig.runMs(40);
    EXPECT_EQ(wc(shape), s0) << "one step is no takeover";
    EXPECT_EQ(wc(detune), d0);
    rig.pot(8, uint8_t(s0 + 2 * ds));
    rig.pot(5, uint8_t(d0 + 3 * dd));
    rig.runMs(40);
    EXPECT_EQ(wc(shape), uint8_t(s0 + 2 * ds));
    if (wq5)
    {
        EXPECT_EQ(wc(10), uint8_t(s0 + 2 * ds)) << "SHAPE sets both DCOs";
    }
    EXPECT_EQ(wc(detune), uint8_t(d0 + 3 * dd));
    rig.pot(8, uint8_t(s0 + 3 * ds)); // taken: follows every step now
    rig.runMs(40);
    EXPECT_EQ(wc(shape), uint8_t(s0 + 3 * ds));
    rig.press({{7, 4}}); // off: edits kept
    rig.pot(14, 200);
    rig.runMs(40);
    EXPECT_EQ(wc(cutoff), 77);
    EXPECT_EQ(wc(shape), uint8_t(s0 + 3 * ds));
}

// The derived values look at the working copy every pass after an edit of the firmware's own
// and in the background otherwise: a byte that came from outside (a restored state) is heard
// within four rounds.
TEST_P(FirmwarePanel, EditsAreHeardWithinARoundAndOutsideBytesInTheBackground)
{
    FirmwareRig rig(GetParam());
    const int res = rig.model == 1 ? 23 : 16;
    auto wc = [&](int i) { return rig.board->ram[rig.workingCopy() + i]; };
    auto resonanceOfEveryVoice = [&](uint8_t value) {
        for (int v = 0; v < 8; ++v)
            if (rig.cv(v, 5) != uint16_t(value * 257)) return false;
        return true;
    };
    rig.pot(16, wc(res));
    rig.key(30, true);
    rig.runMs(100);
    rig.press({{7, 4}}); // PANEL on
    rig.pot(16, 200);
    rig.runMs(40); // two conversions agree within 40 ms
    ASSERT_EQ(wc(res), 200);
    rig.runMs(50);
    EXPECT_TRUE(resonanceOfEveryVoice(200)) << "an edit: within a round (48 ms)";
    rig.press({{7, 4}}); // PANEL off
    rig.board->ram[rig.workingCopy() + res] = 60;
    rig.runMs(250);
    EXPECT_TRUE(resonanceOfEveryVoice(60)) << "from outside: within four rounds";
    EXPECT_EQ(wc(res), 60);
}

// KEY TRACK pressed over notes held at rest (settled, their filters at their targets) moves
// each one's cutoff to its key's at once, and back to one cutoff when pressed again: the
// pass of the press steps no voice and at rest none moves, so their CV4 goes out as they
// settle again. (It stayed where it was, then every voice took the first one's.)
TEST_P(FirmwarePanel, KeyTrackPressedOverSettledNotesMovesEveryCutoff)
{
    FirmwareRig rig(GetParam());
    const RecordLayout& b = rig.layout();
    rig.setWc(b.sw, uint8_t(rig.board->ram[rig.workingCopy() + b.sw] & ~0x0C)); // no glide, no KEY TRACK
    for (int i : {b.att, b.dec, b.rel, b.fatt, b.fdec, b.frel}) rig.setWc(i, 60);
    rig.setWc(b.depth, 0);
    rig.runMs(100);
    const int keys[] = {20, 24, 27, 31, 36, 41};
    for (int k : keys)
    {
        rig.key(k, true);
        rig.runMs(15); // one by one: each voice its own envelope
    }
    rig.runMs(500);
    auto cutoffs = [&] {
        std::vector<uint16_t> c;
        for (int k : keys) c.push_back(rig.cv(rig.voiceOf(k), 4));
        return c;
    };
    const auto plain = cutoffs();
    for (uint16_t c : plain) ASSERT_EQ(c, plain[0]);
    rig.press({{3, 5}});
    rig.runMs(100);
    const auto tracked = cutoffs();
    for (size_t i = 1; i < tracked.size(); ++i) EXPECT_GT(tracked[i], tracked[i - 1]) << "key " << keys[i];
    rig.press({{3, 5}});
    rig.runMs(100);
    EXPECT_EQ(cutoffs(), plain);
}

INSTANTIATE_TEST_SUITE_P(Sets, FirmwarePanel, ::testing::Values(1, 0), [](const auto& info) {
    return std::string(info.param == 1 ? "WQ5" : "WQ3");
});

// WQ-5: a SHAPE move that arrives with the PANEL press takes over at once.
TEST(FirmwarePanelWq5, MoveWithThePanelPressTakesOver)
{
    FirmwareRig rig(1);
    rig.pot(8, rig.board->ram[0x4600 + 9]);
    rig.runMs(40);
    rig.board->panelPresses.push_back({7, 4, 0.045, 0});
    rig.pot(8, 140);
    rig.settle();
    rig.runMs(40);
    EXPECT_EQ(rig.board->ram[0x4600 + 9], 140);
    EXPECT_EQ(rig.board->ram[0x4600 + 10], 140);
}

// A move that came long before the PANEL press is no reason to take over, however long
// ago: the pressed PANEL keeps the working copy's SHAPE and DETUNE. The firmware stamps a
// move with the low byte of its tick count; the press is aimed at 256, 512 and 768 ticks
// after it, where that stamp had wrapped back into the last two scans and the pot jumped.
TEST(FirmwarePanelWq5, MoveLongBeforeThePanelPressTakesNoOver)
{
    constexpr uint16_t ticks = 0x4008, potValues = 0x4030;
    struct Pot
    {
        int pot, byte;
        uint16_t stamp; // where the firmware keeps the tick of the pot's last move
    } pots[] = {{8, 9, 0x40B5}, {5, 1, 0x40B4}};
    for (const Pot& p : pots)
        for (int ticksLater : {100, 256, 512, 768})
        {
            SCOPED_TRACE(testing::Message() << "pot " << p.pot << ", PANEL " << ticksLater << " ticks after the move");
            FirmwareRig rig(1);
            const uint8_t was = rig.board->ram[0x4600 + p.byte];
            rig.pot(p.pot, was);
            rig.runMs(60);
            rig.pot(p.pot, uint8_t(was + 40)); // PANEL dark: changes nothing
            rig.runMs(40);
            ASSERT_EQ(rig.board->ram[potValues + p.pot], uint8_t(was + 40));
            const uint8_t stamp = rig.board->ram[p.stamp];
            rig.runMs(4.0 * (ticksLater - 20));
            for (int i = 0; i < 200000 && rig.board->ram[ticks] != uint8_t(stamp + ticksLater); ++i) rig.board->run(200);
            rig.press({{7, 4}});
            rig.runMs(60);
            ASSERT_TRUE(rig.led(7, 4));
            EXPECT_EQ(rig.board->ram[0x4600 + p.byte], was);
        }
}

// WQ-3: DCO and wave-parameter selection; SHAPE and DETUNE edit the selection;
// one of each group always lit.
TEST(FirmwarePanelWq3, SelectionsPickTheEditedByte)
{
    FirmwareRig rig(0);
    auto wc = [&](int i) { return rig.board->ram[0x47CE + i]; };
    rig.press({{7, 4}});
    struct Case
    {
        int dco, par, byte;
    } cases[] = {{1, 0, 29}, {1, 1, 27}, {1, 2, 28}, {0, 0, 30}, {0, 1, 20}, {0, 2, 31}};
    int value = 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.byte);
        rig.press({{3, 2 + c.dco}, {7, c.par}});
        EXPECT_TRUE(rig.led(3, 2 + c.dco));
        EXPECT_FALSE(rig.led(3, 3 - c.dco));
        for (int p = 0; p < 3; ++p) EXPECT_EQ(rig.led(7, p), p == c.par);
        rig.pot(8, wc(c.byte)); // the plug-in's reference
        rig.runMs(40);
        value += 30;
        rig.pot(8, uint8_t(value));
        rig.runMs(40);
        EXPECT_EQ(wc(c.byte), value);
        rig.pot(5, uint8_t(wc(4 + c.dco) + 9));
        const uint8_t want = uint8_t(wc(4 + c.dco) + 9);
        rig.runMs(40);
        EXPECT_EQ(wc(4 + c.dco), want) << "detune of the selected DCO";
    }
    recall(rig, 1, 1, 1);
    EXPECT_TRUE(rig.led(3, 2));
    EXPECT_TRUE(rig.led(7, 2));
}

// The firmware-tempo nudge after a WQ-3 load changes nothing.
TEST(FirmwarePanelWq3, TempoNudgeChangesNothing)
{
    FirmwareRig rig(0);
    rig.press({{7, 4}});
    const auto wc = workingCopy(rig);
    uint8_t leds[8];
    for (int r = 0; r < 8; ++r) leds[r] = rig.board->outputLatch[r];
    rig.board->knobNudges.push_back({1, -1.0});
    rig.settle();
    EXPECT_EQ(workingCopy(rig), wc);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(rig.board->outputLatch[r], leds[r]);
}

// A snapshot taken mid-note and restored: the keys are gone, so the voices
// release (a chord struck in one scan too, whose voices on WQ-5 share one
// envelope in the attack); the firmware plays on.
TEST(FirmwareSnapshot, RestoredMidNoteReleasesAndPlaysOn)
{
    const std::vector<std::vector<int>> keySets = {{30, 34}, {30, 34, 37, 41, 44}};
    for (int model : {1, 0})
        for (const auto& keys : keySets)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << ", " << keys.size() << " keys");
            FirmwareRig rig(model);
            for (int k : keys) rig.key(k, true);
            rig.runMs(keys.size() > 2 ? 60 : 300); // the chord in its attack (on WQ-5 sharing one envelope)
            const auto blob = MachineSnapshot::of(*rig.board);
            FirmwareRig restored(model);
            ASSERT_TRUE(restored.board->loadSnapshot(blob.data(), blob.size()));
            const int v = restored.voiceOf(30);
            ASSERT_GE(v, 0);
            EXPECT_GT(restored.cv(v, 6), 0);
            restored.runMs(3000); // a release from near the peak
            for (int k : keys) EXPECT_EQ(restored.voiceOf(k), -1) << "key " << k;
            for (int u = 0; u < 8; ++u) EXPECT_EQ(restored.cv(u, 6), 0) << "voice " << u;
            restored.key(40, true);
            restored.runMs(100);
            const int w = restored.voiceOf(40);
            ASSERT_GE(w, 0);
            EXPECT_GT(restored.cv(w, 6), 0);
            EXPECT_EQ(restored.count(w, 0), FirmwareRig::nearestCount(40, restored.board->ram[restored.workingCopy() + (model == 1 ? 4 : 21)] & 3));
        }
}


// Pot 1 (firmware tempo) is read and accepted like every pot, in every mode, yet
// changes nothing: no working-copy byte, no LED, no count or shaper/resonance CV.
TEST(FirmwarePots, TempoPotIsReadAndChangesNothing)
{
    for (int model : {1, 0})
        for (bool panel : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " PANEL " << panel);
            FirmwareRig rig(model);
            if (panel) rig.press({{7, 4}});
            rig.key(30, true);
            rig.runMs(300);
            const int v = rig.voiceOf(30);
            ASSERT_GE(v, 0);
            uint8_t wc[32], leds[8];
            uint16_t out[8], counts[3];
            for (int i = 0; i < rig.recordSize(); ++i) wc[i] = rig.board->ram[rig.workingCopy() + i];
            for (int r = 0; r < 8; ++r) leds[r] = rig.board->outputLatch[r];
            for (int c = 0; c < 8; ++c) out[c] = rig.cv(v, c);
            for (int n = 0; n < 3; ++n) counts[n] = rig.count(v, n);
            for (uint8_t value : {uint8_t(37), uint8_t(200)})
            {
                rig.pot(1, value);
                rig.runMs(40); // two full rounds of the pot scan
                EXPECT_EQ(rig.board->ram[0x4030 + 1], value) << "accepted";
            }
            for (int i = 0; i < rig.recordSize(); ++i) EXPECT_EQ(rig.board->ram[rig.workingCopy() + i], wc[i]) << "byte " << i;
            for (int r = 0; r < 8; ++r) EXPECT_EQ(rig.board->outputLatch[r], leds[r]) << "row " << r;
            for (int c : {0, 1, 2, 3, 5}) EXPECT_EQ(rig.cv(v, c), out[c]) << "CV " << c; // CV4/CV6 follow the envelopes
            for (int n = 0; n < 3; ++n) EXPECT_EQ(rig.count(v, n), counts[n]) << "counter " << n;
        }
}

// A pot at either end of its travel when the board boots acts from the first scan: tune at
// its lowest plays a semitone flat, expression at 0 silences (the cold start had taken both
// for the 0 its cleared memory held, so they acted only once moved).
TEST(FirmwarePots, PotsAtEitherEndActFromTheFirstScan)
{
    struct Case
    {
        int pot;
        uint8_t value;
    } cases[] = {{4, 0}, {4, 1}, {4, 255}, {26, 0}, {26, 1}};
    for (int model : {1, 0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " pot " << c.pot << " at " << int(c.value));
            FirmwareRig rig(model);
            rig.pot(c.pot, c.value);
            rig.board->reboot(model, nullptr); // the pots stay where they are across a reboot
            rig.key(30, true);
            rig.runMs(400);
            const int v = rig.voiceOf(30);
            ASSERT_GE(v, 0);
            if (c.pot == 4)
            {
                const int footage = rig.board->ram[rig.workingCopy() + rig.layout().sw] & 3;
                const double want = FirmwareRig::nearestCount(30, footage) * std::pow(2.0, (128 - c.value) / 128.0 / 12.0);
                EXPECT_NEAR(rig.count(v, 0), want, want * 0.002);
            }
            else
            {
                EXPECT_LE(rig.cv(v, 6), 2 * 257);
            }
        }
}

