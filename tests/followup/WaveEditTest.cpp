// The wave-shape edit: the store, the one changed record byte, the write into bank A slot 48
// or 56 per board, the recall, and what cancels or refuses an edit.
#include "FollowUpTestSupport.h"

#include <array>
#include <climits>

using namespace followuptest;

namespace
{
// Tests the wave-shape edit by seeding each board's slot 56 with a distinct record, posting an
// edit, and driving the engine's edit states 0, 1 (storing) and 2 (recalling) by direct steps or
// whole blocks. Each test then checks board RAM, each board's programSlot flag, its queued
// presses, currentProgram, programSerial and the pending flags. Slot addresses are indexed by the
// model value, so modelWQ3 and modelWQ5 must be 0 and 1.
constexpr uint16_t slot48[2] = {0x9600, 0x9480}; // by model: WQ-3, WQ-5
constexpr uint16_t slot56[2] = {0x9700, 0x9540};

// Record length per model: 24 bytes on WQ-5, 32 on WQ-3, and only that many bytes are seeded,
// written and compared.
int size(int model) { return model == modelWQ5 ? 24 : 32; }

std::vector<uint8_t> bytesAt(const MachineBoard& m, uint16_t address, int n)
{
    return std::vector<uint8_t>(m.ram + address, m.ram + address + n);
}

// What the firmware left in A81, distinct per board. Bytes 5 and 7 carry both wave-type and
// low bits, so the edit must keep the low ones.
std::vector<uint8_t> storedRecord(int board)
{
    // Byte j of board b is 0x11 + 7j + 0x40b, wrapped to a byte: board 0 starts 0x11, 0x18, and
    // board 1 starts 0x51. This keeps a record copied from the wrong board detectable.
    std::vector<uint8_t> r(32);
    for (int j = 0; j < 32; ++j)
        r[size_t(j)] = uint8_t(0x11 + 7 * j + 0x40 * board);
    // 0xE9 has low six bits 0x29, so a WQ-5 edit that only replaces the top two bits gives 0x29,
    // 0x69 or 0xA9 for wave types 0, 1 and 2.
    r[5] = r[7] = 0xE9;
    return r;
}

void putStoredRecord(WQEngine& e, int boards)
{
    for (int b = 0; b < boards; ++b)
    {
        MachineBoard& m = *e.machines[b];
        const auto r = storedRecord(b);
        std::memcpy(m.ram + slot56[m.model], r.data(), size_t(size(m.model)));
    }
}

// Empties every active board's press and nudge queues, so the next edit step sees the previous
// step's presses as worked through.
void finishPresses(WQEngine& e)
{
    for (int b = 0; b < e.activeMachines; ++b)
    {
        e.machines[b]->panelPresses.clear();
        e.machines[b]->knobNudges.clear();
    }
}

// The store and recall sequences share their first press. The second press ends in 2 for store and
// 1 for recall. The store sequence has one extra press, and the recall's fourth press depends on
// the slot.
const std::vector<Press> storePresses = {{7, 4, 2}, {7, 5, 2}, {4, 4, 0}, {6, 7, 0}, {1, 4, 0}, {7, 6, 0}};
std::vector<Press> recallPresses(int slot) { return {{7, 4, 2}, {7, 5, 1}, {4, 4, 0}, {6, slot == 48 ? 6 : 7, 0}, {1, 4, 0}}; }

/** Blocks until the edit reaches `state` (at most `limit`); the queues that state's step left are intact. */
bool blockUntilState(WQEngine& e, int state, int limit = 5000)
{
    // Uses whole blocks rather than waveEditStep, so the engine's own ordering of edit, loads and
    // presses is exercised. It returns false if `limit` blocks pass first.
    for (int i = 0; i < limit && e.waveEditState != state; ++i)
        block(e);
    return e.waveEditState == state;
}
} // namespace

TEST(WaveEdit, AnEditChangesExactlyTheNamedRecordBytesAndWritesItIntoEachBoardsNextSlot)
{
    struct Change
    {
        int byte, value;
    };
    // Expected bytes are worked from storedRecord(0). On WQ-3 the value is stored as 255 minus it:
    // 200 gives 55, 0 gives 255 and 255 gives 0.
    struct Case
    {
        int model, osc, param, value;
        std::vector<Change> changes;
    } cases[] = {
        // WQ-3: the shaper amount of the oscillator and parameter, stored inverted.
        {modelWQ3, 0, 0, 200, {{31, 55}}},
        {modelWQ3, 0, 1, 200, {{20, 55}}},
        {modelWQ3, 0, 2, 200, {{30, 55}}},
        {modelWQ3, 1, 0, 200, {{28, 55}}},
        {modelWQ3, 1, 1, 200, {{27, 55}}},
        {modelWQ3, 1, 2, 200, {{29, 55}}},
        {modelWQ3, 1, 2, 0, {{29, 255}}},
        {modelWQ3, 0, 0, 255, {{31, 0}}},
        // WQ-5: the wave type in the top bits of byte 5 or 7, the amount as it is in 9 or 10.
        {modelWQ5, 0, 0, 200, {{5, 0x29}, {9, 200}}},
        {modelWQ5, 0, 1, 200, {{5, 0x69}, {9, 200}}},
        {modelWQ5, 0, 2, 200, {{5, 0xA9}, {9, 200}}},
        {modelWQ5, 1, 0, 200, {{7, 0x29}, {10, 200}}},
        {modelWQ5, 1, 1, 200, {{7, 0x69}, {10, 200}}},
        {modelWQ5, 1, 2, 200, {{7, 0xA9}, {10, 200}}},
        {modelWQ5, 0, 1, 0, {{5, 0x69}, {9, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.model == modelWQ5 ? "WQ-5" : "WQ-3") << " osc " << c.osc << " param "
                                        << c.param << " value " << c.value);
        auto engine = makeBoards(2, c.model);
        WQEngine& e = *engine;
        const int n = size(c.model);
        putStoredRecord(e, 2);
        // Board 0 keeps programSlot false and so writes slot 48, while board 1 alternates into 56.
        // Both receive board 0's record.
        e.machines[1]->programSlot = true; // board 1 wrote slot 48 last: it goes to 56 now
        const auto board1Slot48 = bytesAt(*e.machines[1], slot48[c.model], n);
        // Filling with 0xAB shows that a WQ-5 edit touches only the first 24 bytes of
        // currentProgram.
        std::fill(std::begin(e.currentProgram), std::end(e.currentProgram), uint8_t {0xAB});
        const int serial = e.programSerial.load();

        postEdit(e, c.osc, c.param, c.value);
        // The first step takes state 0 to 1 and queues the store presses. The state cannot advance
        // until finishPresses empties them, which the loop below relies on.
        e.waveEditStep(32);
        ASSERT_EQ(e.waveEditState, 1);
        finishPresses(e);
        for (int i = 0; i < 1000 && e.waveEditState == 1; ++i)
            e.waveEditStep(32);
        ASSERT_EQ(e.waveEditState, 2);

        std::vector<uint8_t> edited = storedRecord(0);
        edited.resize(size_t(n));
        for (const Change& ch : c.changes)
            edited[size_t(ch.byte)] = uint8_t(ch.value);

        const MachineBoard& m0 = *e.machines[0];
        const MachineBoard& m1 = *e.machines[1];
        EXPECT_EQ(bytesAt(m0, slot48[c.model], n), edited) << "board 0 writes slot 48";
        EXPECT_EQ(bytesAt(m1, slot56[c.model], n), edited) << "board 1 writes slot 56, board 0's record";
        // The slot that is not written next must keep its old bytes.
        EXPECT_EQ(bytesAt(m1, slot48[c.model], n), board1Slot48);
        EXPECT_TRUE(m0.programSlot);
        EXPECT_FALSE(m1.programSlot);
        EXPECT_EQ(queued(m0), recallPresses(48));
        EXPECT_EQ(queued(m1), recallPresses(56));

        EXPECT_EQ(std::vector<uint8_t>(e.currentProgram, e.currentProgram + n), edited);
        for (int j = n; j < 32; ++j)
            EXPECT_EQ(e.currentProgram[j], 0xAB) << "byte " << j << " lies beyond a WQ-5 record";
        EXPECT_EQ(e.programSerial.load(), serial + 1);
        EXPECT_TRUE(e.programLoadPending.load());
        EXPECT_FALSE(e.waveEditPending.load());
        for (const MachineBoard* m : {&m0, &m1})
        {
            EXPECT_EQ(m->pots[0], edited[0]);
            // Pot 16 reads record byte 23 on WQ-5 and byte 16 on WQ-3, and ADC input 16 holds its
            // inverse.
            EXPECT_EQ(m->pots[16], edited[c.model == modelWQ5 ? 23 : 16]);
            EXPECT_EQ(m->adcInputs[16], uint8_t(255 - m->pots[16]));
        }

        // The boards recall it, the follow-up runs, and the edit is done.
        finishPresses(e);
        // The load follow-up alone does not end the edit; one more step after the recall presses
        // clear returns it to state 0.
        e.programLoadFollowUp();
        EXPECT_EQ(e.waveEditState, 2);
        finishPresses(e);
        e.waveEditStep(32);
        EXPECT_EQ(e.waveEditState, 0);
    }
}

TEST(WaveEdit, TwoEditsThroughTheBlockLoopStoreThenRecallAlternatingSlots)
{
    auto engine = makeBoards(2, modelWQ3);
    WQEngine& e = *engine;
    putStoredRecord(e, 2);
    // Two panel LEDs are lit on board 0 before the first edit, as the boards could show them.
    setLed(*e.machines[0], 7, 4, true);
    setLed(*e.machines[0], 7, 5, true);
    const int serial = e.programSerial.load();

    postEdit(e, 1, 2, 200);
    ASSERT_TRUE(blockUntilState(e, 1));
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(queued(*e.machines[b]), storePresses) << "board " << b;
    ASSERT_TRUE(blockUntilState(e, 2));
    EXPECT_EQ(queued(*e.machines[0]), recallPresses(48));
    // Osc 1, param 2, value 200 sets byte 29 to 255 - 200 = 55 in slot 48.
    EXPECT_EQ(e.machines[0]->ram[0x9600 + 29], 55);
    ASSERT_TRUE(settle(e));

    postEdit(e, 0, 0, 100);
    ASSERT_TRUE(blockUntilState(e, 1));
    ASSERT_TRUE(blockUntilState(e, 2));
    EXPECT_EQ(queued(*e.machines[0]), recallPresses(56));
    EXPECT_EQ(queued(*e.machines[1]), recallPresses(56));
    // The second edit alternates board 0 into slot 56 (0x9700), and 255 - 100 gives 155 at byte
    // 31.
    EXPECT_EQ(e.machines[0]->ram[0x9700 + 31], 155);
    ASSERT_TRUE(settle(e));

    // One serial increment per completed edit.
    EXPECT_EQ(e.programSerial.load(), serial + 2);
    EXPECT_EQ(e.machines[0]->ram[0x9600 + 29], 55) << "the first edit's slot is kept";
    EXPECT_FALSE(e.programLoadPending.load());
}

TEST(WaveEdit, RequestsPostedBeforeTheStoreEndsCollapseIntoTheNewest)
{
    auto engine = makeBoards(1, modelWQ3);
    WQEngine& e = *engine;
    putStoredRecord(e, 1);
    postEdit(e, 0, 0, 10);
    ASSERT_TRUE(blockUntilState(e, 1));
    // This request arrives while the first is still storing and replaces it, so only its byte 29
    // changes.
    postEdit(e, 1, 2, 200);
    ASSERT_TRUE(settle(e));
    const MachineBoard& m = *e.machines[0];
    EXPECT_EQ(m.ram[0x9600 + 29], 55);
    EXPECT_EQ(m.ram[0x9600 + 31], storedRecord(0)[31]);
    // A second write would have flipped programSlot back to false.
    EXPECT_TRUE(m.programSlot) << "one write only";
}

TEST(WaveEdit, AnEditPostedWhileALoadIsPendingWaitsForItsFollowUp)
{
    auto engine = makeBoards(1, modelWQ5);
    WQEngine& e = *engine;
    putStoredRecord(e, 1);
    e.queuePanelPress(4, 5);
    e.queuePanelPress(5, 4);
    // A load is pending with presses queued, and the edit must stay in state 0 until
    // programLoadPending clears.
    e.programLoadPending.exchange(true);
    postEdit(e, 0, 1, 50);

    bool followUpSeen = false;
    for (int i = 0; i < 5000 && e.waveEditState == 0; ++i)
    {
        block(e);
        // Latches once the follow-up has cleared the pending flag on any block before the edit
        // left state 0.
        followUpSeen = followUpSeen || !e.programLoadPending.load();
        if (e.waveEditState != 0)
        {
            EXPECT_TRUE(followUpSeen) << "the edit started before the load's follow-up";
        }
    }
    EXPECT_EQ(e.waveEditState, 1);
}

TEST(WaveEdit, AnEditOvertakenByAProgramLoadLeavesTheLoadedProgram)
{
    struct Case
    {
        const char* name;
        int overtakenIn; // edit state when the load comes
        bool loaderCancels;
    } cases[] = {
        {"request still waiting", 0, true},
        {"while storing", 1, true},
        {"while storing, loader forgets to cancel", 1, false},
        {"while recalling the edit", 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto engine = makeBoards(2, modelWQ3);
        WQEngine& e = *engine;
        putStoredRecord(e, 2);
        if (c.overtakenIn == 0)
            e.machines[0]->panelPresses.push_back(PanelPress {3, 4, 0.045, 0}); // keeps it waiting
        postEdit(e, 1, 0, 222);
        if (c.overtakenIn > 0)
            ASSERT_TRUE(blockUntilState(e, c.overtakenIn));
        else
            block(e);

        // What a patch load does under the lock.
        uint8_t loaded[32];
        for (int j = 0; j < 32; ++j)
            loaded[j] = uint8_t(0xC0 + j);
        if (c.loaderCancels)
            e.cancelWaveEdit();
        std::memcpy(e.currentProgram, loaded, 32);
        // The loader's own increment; the edit must add none after being overtaken.
        const int serial = e.programSerial.fetch_add(1) + 1;
        for (int b = 0; b < 2; ++b)
        {
            MachineBoard& m = *e.machines[b];
            WQEngine::setPotsFromRecord(m, loaded);
            WQEngine::queuePatchRecall(m, WQEngine::writeToNextSlot(m, loaded, 1));
        }
        e.programLoadPending.exchange(true);

        // Covers the case without cancelWaveEdit too: the edit must still end without overwriting
        // the loaded program.
        ASSERT_TRUE(settle(e));
        EXPECT_EQ(e.waveEditState, 0);
        EXPECT_FALSE(e.waveEditPending.load());
        EXPECT_EQ(std::vector<uint8_t>(e.currentProgram, e.currentProgram + 32), std::vector<uint8_t>(loaded, loaded + 32));
        EXPECT_EQ(e.programSerial.load(), serial);
        for (int b = 0; b < 2; ++b)
        {
            const MachineBoard& m = *e.machines[b];
            const uint16_t last = m.programSlot ? 0x9600 : 0x9700;
            EXPECT_EQ(bytesAt(m, last, 32), std::vector<uint8_t>(loaded, loaded + 32))
                << "board " << b << ": the slot written last holds the loaded program";
        }
    }
}

TEST(WaveEdit, OutOfRangeRequestsDoNothing)
{
    // Triples are osc, param and value. Osc must be 0..1, param 0..2 and value 0..255, and every
    // triple breaks at least one of these.
    const std::array<int, 3> requests[] = {
        {-1, 0, 100}, {2, 0, 100}, {INT_MAX, 0, 100}, {INT_MIN, 1, 100}, {0, -1, 100},
        {0, 3, 100},  {1, 7, 100}, {0, 0, 256},       {1, 2, -1},        {0, 1, INT_MAX},
    };
    for (int model : {modelWQ3, modelWQ5})
        for (const auto& r : requests)
        {
            SCOPED_TRACE(testing::Message() << "model " << model << " request " << r[0] << "," << r[1] << "," << r[2]);
            auto engine = makeBoards(2, model);
            WQEngine& e = *engine;
            putStoredRecord(e, 2);
            const auto before48 = bytesAt(*e.machines[0], slot48[model], 32);
            const auto before56 = bytesAt(*e.machines[0], slot56[model], 32);
            const int serial = e.programSerial.load();

            postEdit(e, r[0], r[1], r[2]);
            // One block is enough for the engine to drop the request without queuing any press.
            block(e);
            EXPECT_FALSE(e.waveEditPending.load());
            EXPECT_EQ(e.waveEditState, 0);
            for (int b = 0; b < 2; ++b)
                EXPECT_TRUE(e.machines[b]->panelPresses.empty()) << "board " << b;
            ASSERT_TRUE(settle(e));
            EXPECT_EQ(bytesAt(*e.machines[0], slot48[model], 32), before48);
            EXPECT_EQ(bytesAt(*e.machines[0], slot56[model], 32), before56);
            EXPECT_EQ(e.programSerial.load(), serial);
            // programSlot staying false shows no slot was written.
            EXPECT_FALSE(e.machines[0]->programSlot);
            EXPECT_FALSE(e.programLoadPending.load());
        }
}

TEST(WaveEdit, ARequestTurnedOutOfRangeDuringTheStoreWritesNothingAndRestoresRecallMode)
{
    auto engine = makeBoards(2, modelWQ5);
    WQEngine& e = *engine;
    putStoredRecord(e, 2);
    const auto before48 = bytesAt(*e.machines[0], slot48[modelWQ5], 24);
    const int serial = e.programSerial.load();
    postEdit(e, 0, 1, 90);
    ASSERT_TRUE(blockUntilState(e, 1));
    // Osc 3 is out of range. Posted during the store, it replaces the valid request and must abort
    // rather than write.
    postEdit(e, 3, 1, 90);
    ASSERT_TRUE(blockUntilState(e, 0));
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(queued(*e.machines[b]), (std::vector<Press> {{7, 5, 1}})) << "board " << b;
    ASSERT_TRUE(settle(e));
    EXPECT_EQ(bytesAt(*e.machines[0], slot48[modelWQ5], 24), before48);
    EXPECT_EQ(e.programSerial.load(), serial);
    EXPECT_FALSE(e.machines[0]->programSlot);
    EXPECT_FALSE(e.programLoadPending.load());
}
