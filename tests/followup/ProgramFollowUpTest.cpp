// The program-load follow-up and the press queue: pots from each board's working copy once
// every board has worked through its presses, the routing presses, the WQ-3 extras.
#include "FollowUpTestSupport.h"

using namespace followuptest;

namespace
{
// Base address in each board's RAM from which the WQ-5 follow-up reads the working copy; wq3Work
// is the same for WQ-3.
constexpr uint16_t wq5Work = 0x4600;
constexpr uint16_t wq3Work = 0x47CE;

// Distinct working-copy bytes per board, so a pot shows whose RAM it came from.
uint8_t workByte(int board, int j) { return uint8_t(0x20 + 0x60 * board + j); }

// Writes `size` distinct bytes at `base` into the RAM of each of the first `boards` machines only.
// Board 0 gets 0x20 upwards and board 1 gets 0x80 upwards, so no byte equals the 0x77 pot fill
// from makeBoards.
void fillWorkingCopy(WQEngine& e, int boards, uint16_t base, int size)
{
    for (int b = 0; b < boards; ++b)
        for (int j = 0; j < size; ++j)
            e.machines[b]->ram[base + j] = workByte(b, j);
}

// Checks all 32 ADC inputs after a follow-up. Input 24 is fixed at 0x80, input 25 carries the
// model's strap byte, and every other input is the inverted pot.
void expectAdcFromPots(const MachineBoard& m, uint8_t strap, const char* where)
{
    for (int i = 0; i < 32; ++i)
    {
        // For example, a pot left at 0x77 must read 0x88, and a pot set to 0x21 must read 0xDE.
        const uint8_t want = i == 24 ? 0x80 : (i == 25 ? strap : uint8_t(255 - m.pots[i]));
        EXPECT_EQ(m.adcInputs[i], want) << where << ": ADC input " << i;
    }
}
} // namespace

// The first three calls find a board still busy, either with a queued press or with a held switch
// (nonzero heldReleaseTime), and must leave the flag set and the pots untouched. Only the fourth
// call runs the follow-up.
TEST(ProgramFollowUp, WaitsForEveryActiveBoardThenCopiesEachWorkingCopyIntoItsPots)
{
    auto engine = makeBoards(2, modelWQ5);
    WQEngine& e = *engine;
    fillWorkingCopy(e, 2, wq5Work, 24);
    setLed(*e.machines[0], 4, 0, true);
    e.programLoadPending.exchange(true);

    // Board 0 still pressing, then only board 1, then board 1 holding a switch: no follow-up.
    e.machines[0]->panelPresses.push_back(PanelPress {1, 4, 0.045, 0});
    e.programLoadFollowUp();
    e.machines[0]->panelPresses.clear();
    e.machines[1]->panelPresses.push_back(PanelPress {1, 4, 0.045, 0});
    e.programLoadFollowUp();
    e.machines[1]->panelPresses.clear();
    // A pending release counts as busy even with an empty press queue.
    e.machines[1]->heldReleaseTime = 1.0;
    e.programLoadFollowUp();
    e.machines[1]->heldReleaseTime = 0.0;
    EXPECT_TRUE(e.programLoadPending.load());
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(e.machines[b]->pots[i], 0x77) << "board " << b << " pot " << i << " changed early";

    // Both queues are empty and nothing is held, so this call copies and clears the flag.
    e.programLoadFollowUp();
    EXPECT_FALSE(e.programLoadPending.load());

    // pot -> record byte; the rest keep their values.
    const int map[32] = {0, -1, 2, 3, -1, -1, 11, 12, -1, 14, 15, 13, 16, 20, 21, 22, 23, 17, 18, 19,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Pots whose map entry is -1 keep 0x77. For example, pot 16 takes record byte 23, and pot 11
    // takes byte 13.
    for (int b = 0; b < 2; ++b)
    {
        const MachineBoard& m = *e.machines[b];
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(m.pots[i], map[i] >= 0 ? workByte(b, map[i]) : 0x77) << "board " << b << " pot " << i;
        expectAdcFromPots(m, 0x80, "WQ-5");
        // Conditional on the LED, which the board tests when the press comes up.
        EXPECT_EQ(queued(m), (std::vector<Press> {{4, 0, 1}, {4, 2, 1}})) << "board " << b;
        EXPECT_TRUE(m.knobNudges.empty()) << "WQ-5 gets no nudge";
        EXPECT_FALSE(m.nudgeQueued);
    }

    // Cleared: a second call changes nothing.
    e.machines[0]->ram[wq5Work] = 0x01;
    // The flag is already clear, so the changed RAM byte must not reach pot 0, and no further
    // presses may be queued.
    e.programLoadFollowUp();
    EXPECT_EQ(e.machines[0]->pots[0], workByte(0, 0));
    EXPECT_EQ(e.machines[0]->panelPresses.size(), 2u);
}

// The same waiting rule driven by block(): board 1 has one extra press, so board 0 sits idle for
// many blocks while the follow-up still waits.
TEST(ProgramFollowUp, ThroughTheBlockLoopItRunsOnlyOnceTheLastBoardHasFinishedItsPresses)
{
    auto engine = makeBoards(2, modelWQ5);
    WQEngine& e = *engine;
    fillWorkingCopy(e, 2, wq5Work, 24);
    // queuePanelPress puts these three presses on every active board.
    for (auto [row, column] : {std::pair {4, 5}, {5, 4}, {1, 4}})
        e.queuePanelPress(row, column);
    e.machines[1]->panelPresses.push_back(PanelPress {2, 4, 0.045, 0}); // board 1 finishes later
    e.programLoadPending.exchange(true);

    int blocksBoard0IdleWhilePending = 0;
    int blocks = 0;
    // The 5000-block cap keeps the loop finite if the flag never clears, which the ASSERT below
    // then reports.
    while (e.programLoadPending.load() && blocks < 5000)
    {
        block(e);
        ++blocks;
        if (e.programLoadPending.load())
        {
            // Pots stay at the makeBoards fill of 0x77 for as long as the follow-up is pending.
            EXPECT_EQ(e.machines[0]->pots[0], 0x77) << "block " << blocks;
            EXPECT_EQ(e.machines[1]->pots[0], 0x77) << "block " << blocks;
            blocksBoard0IdleWhilePending += e.machines[0]->isIdle();
        }
    }
    ASSERT_FALSE(e.programLoadPending.load()) << "the follow-up never ran";
    EXPECT_GT(blocksBoard0IdleWhilePending, 10) << "it should have waited for board 1";
    for (int b = 0; b < 2; ++b)
    {
        EXPECT_EQ(e.machines[b]->pots[0], workByte(b, 0));
        EXPECT_EQ(e.machines[b]->pots[16], workByte(b, 23));
        EXPECT_EQ(queued(*e.machines[b]), (std::vector<Press> {{4, 0, 1}, {4, 2, 1}}));
    }
}

// On WQ-3, pot 5 takes the detune byte and pot 8 takes the shape byte, chosen by board 0's LEDs
// and read from board 0's working copy for every board. DCO 1 selects byte 4 and DCO 2 byte 5;
// both or neither lit reads as DCO 1. FALL beats RISE, which beats WIDTH.
TEST(ProgramFollowUp, WQ3TakesDetuneAndShapeFromTheBytesBoardZerosLedsSelect)
{
    struct Case
    {
        const char* name;
        bool dco1, dco2;        // LEDs (3,2), (3,3)
        bool fall, width, rise; // LEDs (7,0), (7,1), (7,2)
        int detuneByte, shapeByte; // -1: pot 8 keeps its value
    } cases[] = {
        {"DCO 2 and RISE", false, true, false, false, true, 5, 28},
        {"DCO 2 and WIDTH", false, true, false, true, false, 5, 27},
        {"DCO 2 and FALL", false, true, true, false, false, 5, 29},
        {"DCO 1 and RISE", true, false, false, false, true, 4, 31},
        {"DCO 1 and WIDTH", true, false, false, true, false, 4, 20},
        {"DCO 1 and FALL", true, false, true, false, false, 4, 30},
        {"both DCO LEDs lit read as DCO 1", true, true, false, false, true, 4, 31},
        {"no DCO LED lit reads as DCO 1", false, false, false, true, false, 4, 20},
        {"FALL wins over RISE and WIDTH", false, true, true, true, true, 5, 29},
        {"RISE wins over WIDTH", false, true, false, true, true, 5, 28},
        {"no wave LED leaves SHAPE alone", false, true, false, false, false, 5, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = makeBoards(2, modelWQ3);
        WQEngine& e = *engine;
        fillWorkingCopy(e, 2, wq3Work, 32);
        MachineBoard& m0 = *e.machines[0];
        setLed(m0, 3, 2, c.dco1);
        setLed(m0, 3, 3, c.dco2);
        setLed(m0, 7, 0, c.fall);
        setLed(m0, 7, 1, c.width);
        setLed(m0, 7, 2, c.rise);
        // Board 1's own LEDs say otherwise: only board 0's count.
        setLed(*e.machines[1], 3, 3, !c.dco2);
        setLed(*e.machines[1], 7, 1, true);
        e.programLoadPending.exchange(true);
        e.programLoadFollowUp();

        for (int b = 0; b < 2; ++b)
        {
            const MachineBoard& m = *e.machines[b];
            for (int j = 0; j < 32; ++j)
            {
                uint8_t want = 0x77;
                // Pots below 20 copy their own board's byte, except 1, 4, 5 and 8. Pots 1, 4 and
                // 20 and above keep 0x77.
                if (j < 20 && j != 1 && j != 4 && j != 5 && j != 8)
                    want = workByte(b, j);
                if (j == 5)
                    want = workByte(0, c.detuneByte);
                // A shapeByte of -1 means no wave LED is lit, so pot 8 keeps 0x77.
                if (j == 8 && c.shapeByte >= 0)
                    want = workByte(0, c.shapeByte);
                EXPECT_EQ(m.pots[j], want) << "board " << b << " pot " << j;
            }
            expectAdcFromPots(m, 0xFF, "WQ-3");
            // WQ-3 queues a third press, (7,4), after the two that WQ-5 also gets.
            EXPECT_EQ(queued(m), (std::vector<Press> {{4, 0, 1}, {4, 2, 1}, {7, 4, 1}})) << "board " << b;
        }
    }
}

TEST(ProgramFollowUp, WQ3NudgesTheTempoInputOncePerBootOnEachBoard)
{
    auto engine = makeBoards(2, modelWQ3);
    WQEngine& e = *engine;
    // With its nudge already marked, board 1 must get none at any follow-up in this test.
    e.machines[1]->nudgeQueued = true; // board 1 was nudged earlier in its boot
    // The flag is set before each call because a completed follow-up clears it.
    auto followUp = [&] {
        e.programLoadPending.exchange(true);
        e.programLoadFollowUp();
    };
    // Clearing the queues keeps leftover presses from holding back the next follow-up and makes
    // each nudge count start from zero.
    auto clearQueues = [&] {
        for (int b = 0; b < 2; ++b)
        {
            e.machines[b]->panelPresses.clear();
            e.machines[b]->knobNudges.clear();
        }
    };

    followUp();
    ASSERT_EQ(e.machines[0]->knobNudges.size(), 1u);
    EXPECT_EQ(e.machines[0]->knobNudges.front().adcInput, 1);
    // A negative start time marks a nudge that is queued but not yet begun.
    EXPECT_LT(e.machines[0]->knobNudges.front().startTime, 0.0) << "not started yet";
    EXPECT_TRUE(e.machines[0]->nudgeQueued);
    EXPECT_TRUE(e.machines[1]->knobNudges.empty());

    clearQueues();
    followUp();
    EXPECT_FALSE(e.programLoadPending.load());
    EXPECT_TRUE(e.machines[0]->knobNudges.empty()) << "second load of the boot";

    clearQueues();
    // The reboot must reset board 0's nudge mark, because the next follow-up nudges it again.
    e.machines[0]->reboot(idleFirmware().set, modelWQ3, nullptr);
    followUp();
    EXPECT_EQ(e.machines[0]->knobNudges.size(), 1u) << "first load after a reboot";
    EXPECT_TRUE(e.machines[1]->knobNudges.empty());
}

// Only the first activeMachines boards count. Board 1's leftover press neither delays the
// follow-up nor gets cleared, and its pots and nudge mark stay untouched.
TEST(ProgramFollowUp, InactiveBoardsAreLeftAlone)
{
    auto engine = makeBoards(1, modelWQ3);
    WQEngine& e = *engine;
    e.machines[1]->panelPresses.push_back(PanelPress {}); // a left-over queue on a stopped board
    fillWorkingCopy(e, 2, wq3Work, 32);
    e.programLoadPending.exchange(true);
    e.programLoadFollowUp();
    EXPECT_FALSE(e.programLoadPending.load());
    EXPECT_EQ(e.machines[0]->pots[0], workByte(0, 0));
    EXPECT_EQ(e.machines[1]->pots[0], 0x77);
    EXPECT_EQ(e.machines[1]->panelPresses.size(), 1u);
    EXPECT_FALSE(e.machines[1]->nudgeQueued);
}

// Rows and columns outside 0..7 are dropped, including 1000. Valid presses reach each active board
// in call order, with a 0.045 hold and a third field of 0. Boards 2 and 3 get nothing.
TEST(PanelPressQueue, QueuesOnEveryActiveBoardAndDropsSwitchesOutsideTheMatrix)
{
    auto engine = makeBoards(2, modelWQ5);
    WQEngine& e = *engine;
    for (auto [row, column] : {std::pair {-1, 0}, {8, 0}, {0, -1}, {0, 8}, {1000, 3}})
        e.queuePanelPress(row, column);
    e.queuePanelPress(7, 4);
    e.queuePanelPress(0, 0);
    e.queuePanelPress(7, 7);
    for (int b = 0; b < 4; ++b)
    {
        const MachineBoard& m = *e.machines[b];
        if (b < 2)
        {
            EXPECT_EQ(queued(m), (std::vector<Press> {{7, 4, 0}, {0, 0, 0}, {7, 7, 0}})) << "board " << b;
            for (const PanelPress& p : m.panelPresses)
                EXPECT_EQ(p.hold, 0.045);
        }
        else
            EXPECT_TRUE(m.panelPresses.empty()) << "inactive board " << b;
    }
}

// After 1000 presses the queue stops at maxQueuedPresses and keeps the earliest ones. Rows cycle i
// % 8, so the last one kept has row (maxQueuedPresses - 1) % 8.
TEST(PanelPressQueue, ABoardHoldsABoundedNumberOfPresses)
{
    auto engine = makeBoards(1, modelWQ5);
    WQEngine& e = *engine;
    for (int i = 0; i < 1000; ++i)
        e.queuePanelPress(i % 8, 3);
    const MachineBoard& m = *e.machines[0];
    ASSERT_EQ(m.panelPresses.size(), WQEngine::maxQueuedPresses);
    EXPECT_EQ(m.panelPresses.front().row, 0) << "the earliest presses are kept";
    EXPECT_EQ(m.panelPresses.back().row, int((WQEngine::maxQueuedPresses - 1) % 8));
}
