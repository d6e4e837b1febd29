// A preset load that overtakes a running capture, on the processor itself: no host can start a
// capture (only the editor's save dialog does). The load drops the capture, its callback is
// never called with the other program's bytes, and the next request is taken at once and
// captures the loaded sound.
#include "tests/plugin-presets/PresetTestSupport.h"

using namespace presettest;

namespace
{
/** Runs blocks until the capture has reached `step` (1 stays before the first block). */
bool runCaptureTo(Rig& rig, int step)
{
    for (int i = 0; i < 2000 && rig.p().captureState != step; ++i)
        rig.block();
    return rig.p().captureState == step;
}
} // namespace

TEST(CaptureOvertaken, APresetLoadDropsARunningCaptureAndTheNextOneCapturesTheLoadedSound)
{
    Rig probe;
    // Records come from the built firmware, whatever programs it carries.
    const auto patch = romRecord(probe.board(), 3, 17);

    struct Case
    {
        const char* name;
        Preset preset;
        int model;
        std::vector<uint8_t> record; // empty: a ROM record, read once the board runs its firmware
    };
    const Case cases[] = {
        {"a factory preset", romPreset("rom", modelWQ5, 2, 41), modelWQ5, {}},
        {"a patch preset", patchPreset("patch", modelWQ5, patch), modelWQ5, patch},
        {"a preset of the other firmware", romPreset("wq3", modelWQ3, 1, 9), modelWQ3, {}},
    };

    for (const auto& c : cases)
        for (int step = 1; step <= 4; ++step)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", loaded with the capture at step " << step);
            Rig rig;
            auto& p = rig.p();
            ASSERT_TRUE(rig.settle());
            const int bank = rig.addBank({c.preset});

            auto dropped = std::make_shared<Captured>();
            ASSERT_TRUE(p.requestCapture(into(dropped)));
            ASSERT_TRUE(runCaptureTo(rig, step));
            p.loadPreset(bank, 0);
            EXPECT_EQ(p.captureState, 0);
            ASSERT_TRUE(finishCapture(rig));
            rig.run(1.0);
            pumpMessages();
            EXPECT_EQ(dropped->calls, 0) << "the dropped capture was delivered";
            EXPECT_EQ(dropped.use_count(), 1) << "the dropped callback is still kept";

            ASSERT_EQ(rig.board().model, c.model);
            const auto record = c.record.empty() ? romRecord(rig.board(), c.preset.romBank, c.preset.romIndex)
                                                 : c.record;
            EXPECT_EQ(workingCopy(rig.board()), withFollowUpRoutings(record, c.model)) << "the loaded preset plays";

            auto next = std::make_shared<Captured>();
            ASSERT_TRUE(p.requestCapture(into(next))) << "a new capture is refused after the load";
            ASSERT_TRUE(finishCapture(rig));
            EXPECT_EQ(next->calls, 1);
            EXPECT_EQ(next->bytes, workingCopy(rig.board())) << "the new capture holds the loaded sound";
            if (::testing::Test::HasFailure()) return;
        }
}

// A preset with neither ROM program nor patch leaves the boards playing what they play, so a
// capture running meanwhile goes on and delivers that program once.
TEST(CaptureOvertaken, APresetWithoutProgramLeavesTheCaptureRunning)
{
    Rig rig;
    auto& p = rig.p();
    ASSERT_TRUE(rig.settle());
    Preset valuesOnly;
    valuesOnly.name = "values only";
    valuesOnly.model = modelWQ5;
    const int bank = rig.addBank({valuesOnly});
    const auto playing = workingCopy(rig.board());

    auto captured = std::make_shared<Captured>();
    ASSERT_TRUE(p.requestCapture(into(captured)));
    ASSERT_TRUE(runCaptureTo(rig, 3));
    p.loadPreset(bank, 0);
    EXPECT_EQ(p.captureState, 3);
    ASSERT_TRUE(finishCapture(rig));
    EXPECT_EQ(captured->calls, 1);
    EXPECT_EQ(captured->bytes, playing);
}
