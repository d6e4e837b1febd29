// Counts between semitones: the second-octave table shifted to every octave,
// for both DCOs, against the pitch law (within 2.6 cents, or a count at the top).
#include "tests/firmware/FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// The count of pitch index n (MIDI 20 + n) plus an offset in 1/256 semitone, clamped like the firmware.
double lawCount(int n, int offset)
{
    const double f = 440.0 * std::pow(2.0, (20 + n + offset / 256.0 - 69) / 12.0);
    return std::min(2e6 / f, 65535.0);
}
} // namespace

TEST(FirmwarePitch, CountsBetweenSemitonesFollowTheLawInEveryOctave)
{
    // Tune pot, DCO 1 and DCO 2 detune bytes (WQ-5 has only DCO 2's): fractions across a
    // semitone, both directions, and the octave boundaries the shift table handles.
    struct Case
    {
        int tune, det1, det2;
    } cases[] = {{129, 128, 129}, {160, 128, 100}, {255, 128, 255}, {0, 128, 0}, {97, 140, 230}, {200, 60, 128}};
    const int keys[] = {1, 9, 21, 33, 45, 60};
    for (int model : {1, 0})
        for (int footage = 0; footage < 4; ++footage)
        {
            FirmwareRig rig(model);
            rig.press({{0, 4 + footage}});
            for (const Case& c : cases)
            {
                const int det1 = model == 1 ? 128 : c.det1;
                rig.pot(4, uint8_t(c.tune));
                rig.board->ram[rig.workingCopy() + (model == 1 ? 1 : 5)] = uint8_t(c.det2);
                if (model == 0) rig.board->ram[rig.workingCopy() + 4] = uint8_t(det1);
                rig.edited();
                // The derived values follow within a round of the groups; with the last case's
                // voices still releasing a group may wait for room (16 passes at most).
                for (int t = 0; t < 250 && rig.board->ram[FirmwareRig::groupsDue] != 0; ++t) rig.runMs(4);
                ASSERT_EQ(rig.board->ram[FirmwareRig::groupsDue], 0) << "the derived values made again";
                rig.runMs(10);
                for (int k : keys) // one at a time: a chord's own cost is not under test here
                {
                    rig.key(k, true);
                    rig.runMs(12);
                }
                rig.runMs(30);
                const int tuneOff = (c.tune - 128) * 2;
                for (int k : keys)
                {
                    const int v = rig.voiceOf(k);
                    ASSERT_GE(v, 0);
                    const int n = k + 3 + 12 * footage;
                    const double want1 = lawCount(n, tuneOff + det1 - 128), want2 = lawCount(n, tuneOff + c.det2 - 128);
                    SCOPED_TRACE(testing::Message() << (model == 1 ? "WQ-5" : "WQ-3") << " footage " << footage << " key " << k
                                                    << " tune " << c.tune << " detune " << det1 << "/" << c.det2);
                    EXPECT_NEAR(rig.count(v, 0), want1, want1 * 0.0015 + 1.0);
                    EXPECT_NEAR(rig.count(v, 2), want2, want2 * 0.0015 + 1.0);
                }
                for (int k : keys) rig.key(k, false);
                rig.runMs(20);
            }
        }
}
