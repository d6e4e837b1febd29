// The wave-shape editors against the processor: what a click or a drag asks of the engine,
// what the firmware then stores and plays, the resync from the program cache after preset
// loads and firmware changes, and the preview drawing.
#include "tests/editor-wave/WaveTestSupport.h"

#include <cmath>
#include <functional>

namespace
{
using namespace wavetest;

// Adds nothing to EditorFixture. TEST_F needs a fixture class, and this one gives these tests
// their own suite name while they use the fixture's block, drag, finishEdits, hold and paint
// helpers.
class WaveEditor : public EditorFixture
{
};

// Per-oscillator offsets into the WQ5 program cache. The tests read the type from the top two bits
// of byte wq5Type[osc] (hence >> 6, giving 0 to 3) and the amount from all of byte wq5Amount[osc].
// Oscillator 1 therefore uses bytes 7 and 10.
constexpr int wq5Type[2] = {5, 7}, wq5Amount[2] = {9, 10};

// The table holds three entries per oscillator, one per parameter, so oscillator 1's parameter 2
// is entry 5.
int wq3Byte(int osc, int param)
{
    return WQEngine::shapeByteTable[3 * osc + param];
}

// The knob is set without notification, so nothing is posted until the button is clicked; the
// click alone posts the edit, carrying whatever amount the knob holds.
TEST_F(WaveEditor, Wq5ButtonPostsItsTypeWithTheKnobsAmountAndTheFirmwareStoresIt)
{
    ASSERT_EQ(processor.engine.machines[0]->model, modelWQ5);
    struct Case
    {
        int osc, param, amount;
    };
    for (const auto c : {Case{0, 2, 40}, Case{1, 1, 200}, Case{0, 0, 255}, Case{1, 2, 0}})
    {
        SCOPED_TRACE("osc " + std::to_string(c.osc) + " param " + std::to_string(c.param));
        auto& b = block(c.osc);
        b.shapeSlider.setValue(c.amount, juce::dontSendNotification);
        // Read before the click: one finished write must advance the serial by exactly one.
        const int serial = processor.engine.programSerial.load();
        b.paramButtons[static_cast<size_t>(c.param)].onClick();

        EXPECT_TRUE(processor.engine.waveEditPending.load());
        EXPECT_EQ(processor.engine.waveEditOsc.load(), c.osc);
        EXPECT_EQ(processor.engine.waveEditParam.load(), c.param);
        EXPECT_EQ(processor.engine.waveEditValue.load(), c.amount);
        EXPECT_TRUE(b.paramButtons[static_cast<size_t>(c.param)].getToggleState());
        EXPECT_TRUE(b.isWriting());

        // Asserted rather than expected: if the engine never stores the edit, every check below
        // would only read the old cache.
        ASSERT_TRUE(finishEdits());
        EXPECT_EQ(processor.engine.programSerial.load(), serial + 1);
        // Only the top two bits are compared, so the case with param 2 expects byte 5 to read 2
        // after >> 6, whatever its low six bits hold.
        EXPECT_EQ(processor.engine.currentProgram[wq5Type[c.osc]] >> 6, c.param);
        EXPECT_EQ(processor.engine.currentProgram[wq5Amount[c.osc]], c.amount);
        // The firmware plays what was written: its working program carries the edit.
        const auto& ram = processor.engine.machines[0]->ram;
        // The working program in machine memory uses the cache's offsets from 0x4600. For the case
        // with osc 1 and amount 200, this reads ram[0x4600 + 10] and expects 200.
        EXPECT_EQ(ram[0x4600 + wq5Amount[c.osc]], c.amount);
        // The resync after the write keeps what the user chose.
        EXPECT_EQ(b.selectedParam, c.param);
        EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), c.amount);
        EXPECT_FALSE(b.isWriting());
    }
}

TEST_F(WaveEditor, Wq5ShapesAreHeardAsTheyAreNamed)
{
    // Both oscillators get the shape: the preset detunes them, and one left alone would
    // beat against the other.
    auto edit = [&](int param, int amount)
    {
        // The engine's request is a single set of atomics (pending, osc, param, value), so each
        // oscillator's edit is finished before the next click posts over it.
        for (int osc = 0; osc < 2; ++osc)
        {
            auto& b = block(osc);
            b.shapeSlider.setValue(amount, juce::dontSendNotification);
            b.paramButtons[static_cast<size_t>(param)].onClick();
            EXPECT_TRUE(finishEdits());
        }
        return hold(57);
    };
    const auto saw = edit(0, 0);
    const auto triangle = edit(0, 255);
    const auto pulse = edit(1, 128);
    // midiHz(57) is 220 Hz, so the saw must land within 2.2 Hz, and the other shapes within 0.5%
    // of it, about 1.1 Hz.
    EXPECT_NEAR(saw.f0, midiHz(57), midiHz(57) * 0.01);
    EXPECT_NEAR(triangle.f0, saw.f0, saw.f0 * 0.005);
    EXPECT_NEAR(pulse.f0, saw.f0, saw.f0 * 0.005);
    // Saw up to triangle: the upper harmonics fall away.
    EXPECT_GT(saw.brightness() - triangle.brightness(), 6.0);
    // The pulse is a spectrum of its own, neither of the ramps.
    EXPECT_GT(pulse.distance(saw), 15.0);
    // distance() adds the level gaps of harmonics 2 to 8, so 15 dB is about 2 dB a harmonic on
    // average.
    EXPECT_GT(pulse.distance(triangle), 15.0);
}

// On WQ3 a click only loads the selected amount into the knob. Nothing is posted, and the knob
// shows 255 minus the stored byte.
TEST_F(WaveEditor, Wq3ButtonsOnlyChooseTheAmountTheKnobEdits)
{
    loadFactory(modelWQ3);
    ASSERT_EQ(processor.engine.machines[0]->model, modelWQ3);
    const auto* program = processor.engine.currentProgram;
    for (int osc = 0; osc < 2; ++osc)
        for (int param : {1, 2, 0})
        {
            auto& b = block(osc);
            b.paramButtons[static_cast<size_t>(param)].onClick();
            EXPECT_FALSE(processor.engine.waveEditPending.load());
            EXPECT_FALSE(b.isWriting());
            // Inverted display: a stored byte of 10 shows as 245.
            EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), 255 - program[wq3Byte(osc, param)])
                << osc << " " << param;
        }

    // WIDTH of oscillator 1 edited by the knob: stored inverted in its own byte only.
    auto& b = block(1);
    b.paramButtons[1].onClick();
    // Snapshot of the first 32 cache bytes, so that a write touching any byte other than 27 is
    // caught.
    uint8_t before[32];
    std::copy_n(program, 32, before);
    drag(b, 70);
    EXPECT_TRUE(processor.engine.waveEditPending.load());
    EXPECT_EQ(processor.engine.waveEditParam.load(), 1);
    ASSERT_TRUE(finishEdits());
    EXPECT_EQ(program[27], 255 - 70);
    // Braces keep the gtest macro, which expands to an if/else, from pairing its else with this
    // if.
    for (int i = 0; i < 32; ++i)
        if (i != 27) { EXPECT_EQ(program[i], before[i]) << "byte " << i; }
    EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), 70);
    EXPECT_EQ(b.selectedParam, 1);
}

TEST_F(WaveEditor, Wq3AmountsAreHeard)
{
    loadFactory(modelWQ3);
    // On WQ3 the amount reaches the engine only through the knob, so each edit is a click followed
    // by a drag.
    auto edit = [&](int param, int amount)
    {
        for (int osc = 0; osc < 2; ++osc)
        {
            block(osc).paramButtons[static_cast<size_t>(param)].onClick();
            drag(block(osc), amount);
            EXPECT_TRUE(finishEdits());
        }
        return hold(57);
    };
    const auto a = edit(0, 0);
    const auto b = edit(0, 255);
    // The amount reshapes the wave: the harmonics move well apart.
    EXPECT_GT(a.distance(b), 15.0);
    EXPECT_NEAR(a.f0, b.f0, a.f0 * 0.005);
}

TEST_F(WaveEditor, DraggedKnobKeepsItsValueUntilTheFirmwareHasStoredIt)
{
    auto& b = block(0);
    b.paramButtons[0].onClick();
    ASSERT_TRUE(finishEdits());
    // Byte 9 is oscillator 0's amount (wq5Amount[0]).
    const int old = processor.engine.currentProgram[9];
    // The target lies far from the old value, so the drag loop takes several steps. With old = 100
    // and wanted = 230, it visits 100, 115, … 205 and stops at 220, which is within 15 of the
    // target: eight posts.
    const int wanted = old > 128 ? 20 : 230;

    auto& s = b.shapeSlider;
    s.onDragStart();
    int posted = 0;
    const int stride = wanted > old ? 15 : -15;
    for (int v = old; std::abs(wanted - v) > 15; v += stride)
    {
        s.setValue(v, juce::sendNotificationSync);
        if (processor.engine.waveEditValue.load() == v) ++posted;
        // Clearing the flag makes each setValue a fresh post, as if the engine had consumed the
        // one before.
        processor.engine.waveEditPending.store(false); // taken, as the engine would
    }
    EXPECT_GT(posted, 3) << "every value change while dragging posts";
    s.setValue(wanted, juce::sendNotificationSync);
    s.onDragEnd();
    EXPECT_EQ(processor.engine.waveEditValue.load(), wanted);
    EXPECT_TRUE(processor.engine.waveEditPending.load());

    // The cache still holds the old amount, and a resync would load it: the knob stays.
    EXPECT_EQ(processor.engine.currentProgram[9], old);
    // Forces the resync path while the cache still holds the old amount; the pending edit must
    // keep the knob at wanted on every tick.
    processor.engine.programSerial.fetch_add(1);
    for (int tick = 0; tick < 5; ++tick)
    {
        b.syncFromProgram();
        EXPECT_EQ(static_cast<int>(s.getValue()), wanted);
    }

    // "WRITING..." in the accent colour over the preview while the engine works.
    auto accentPixels = [&]
    {
        const auto image = paint(b);
        int n = 0;
        for (int y = 18; y < 30; ++y)
            for (int x = 60; x < 132; ++x)
                if (image.getPixelAt(x, y).getRed() > 180 && image.getPixelAt(x, y).getBlue() < 120) ++n;
        return n;
    };
    EXPECT_GT(accentPixels(), 20);
    ASSERT_TRUE(finishEdits());
    EXPECT_EQ(accentPixels(), 0);
    EXPECT_EQ(processor.engine.currentProgram[9], wanted);
    EXPECT_EQ(static_cast<int>(s.getValue()), wanted);
}

TEST_F(WaveEditor, PresetLoadsResyncBothBlocksWithinOneTick)
{
    // Takes the first bank whose name starts with "Factory" and whose first preset is model 1.
    int bank = -1;
    for (size_t i = 0; i < processor.banks.size() && bank < 0; ++i)
        if (processor.banks[i].name.startsWith("Factory") && processor.banks[i].presets.front().model == 1)
            bank = static_cast<int>(i);
    ASSERT_GE(bank, 0);

    int typeChanges = 0, amountChanges = 0, lastAmount = -1;
    for (int preset = 1; preset < 12; ++preset)
    {
        SCOPED_TRACE(processor.banks[static_cast<size_t>(bank)].presets[static_cast<size_t>(preset)].name);
        const int serial = processor.engine.programSerial.load();
        processor.loadPreset(bank, preset);
        // The cache changes when the load is taken, before the firmware is through with it.
        ASSERT_GT(processor.engine.programSerial.load(), serial);
        // A single timer tick must be enough for both blocks to follow the load.
        root().timerCallback();
        const auto* program = processor.engine.currentProgram;
        for (int osc = 0; osc < 2; ++osc)
        {
            auto& b = block(osc);
            const int type = program[wq5Type[osc]] >> 6;
            // Type 3 selects no button, so only types 0 to 2 are checked against selectedParam.
            if (type != 3) { EXPECT_EQ(b.selectedParam, type); }
            EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), program[wq5Amount[osc]]);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(b.paramButtons[static_cast<size_t>(i)].getToggleState(), i == b.selectedParam);
        }
        typeChanges += (program[5] >> 6) != 0;
        // lastAmount starts at -1, so the first preset always counts as a change.
        amountChanges += program[9] != lastAmount;
        lastAmount = program[9];
        // Lets the engine finish with this load before the next one arrives.
        play(0.3);
    }
    // The table saw real differences between the programs.
    EXPECT_GT(amountChanges, 3);
    EXPECT_GT(typeChanges, 0);

    // A drag in progress keeps its value over a load; the next tick after it resyncs.
    auto& b = block(0);
    b.dragging = true;
    // Toggles between 77 and 78, so the dragged value always differs from what the slider held
    // before.
    b.shapeSlider.setValue(b.shapeSlider.getValue() == 77 ? 78 : 77, juce::dontSendNotification);
    const int dragged = static_cast<int>(b.shapeSlider.getValue());
    processor.loadPreset(bank, 0);
    root().timerCallback();
    EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), dragged);
    b.dragging = false;
    root().timerCallback();
    EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), processor.engine.currentProgram[9]);
}

TEST_F(WaveEditor, Wq5TypeThreeKeepsTheButtonButLoadsTheAmount)
{
    auto& b = block(0);
    b.selectShapeParam(1, false);
    auto* program = processor.engine.currentProgram;
    // Setting the top two bits makes program[5] >> 6 read 3.
    program[5] = static_cast<uint8_t>(program[5] | 0xC0);
    program[9] = 123;
    processor.engine.programSerial.fetch_add(1);
    b.syncFromProgram();
    EXPECT_EQ(b.selectedParam, 1);
    EXPECT_TRUE(b.paramButtons[1].getToggleState());
    EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), 123);
    EXPECT_FALSE(processor.engine.waveEditPending.load()) << "a resync posts nothing";
}

TEST_F(WaveEditor, FirmwareChangeResyncsWithoutANewSerial)
{
    loadFactory(modelWQ3);
    auto& b = block(0);
    b.selectShapeParam(2, false);
    // Same serial, other firmware: the blocks must read the cache the other way.
    processor.engine.currentProgram[wq3Byte(0, 2)] = 10;
    // The serial is unchanged, but syncedModel no longer matches the loaded model, so
    // syncFromProgram reads the cache again. The stored 10 is then shown inverted as 245.
    b.syncedModel = modelWQ5;
    b.syncFromProgram();
    EXPECT_EQ(static_cast<int>(b.shapeSlider.getValue()), 245);
}

TEST_F(WaveEditor, PreviewDrawsTheLoudestVoicesShape)
{
    // Collects the y of every point the preview path visits.
    auto ys = [](float d, float a, float f)
    {
        juce::Path path;
        WaveEditBlock::buildPreview(path, d, a, f);
        std::vector<float> y;
        for (juce::Path::Iterator it(path); it.next();)
            y.push_back(it.y1);
        return y;
    };
    struct Case
    {
        float d, a, f, lowest, highest;
    };
    // Screen y grows downwards, so the maximum y is the wave's lowest point and the minimum its
    // highest. The first two cases stay flat at 53 and at 21; the others span both levels.
    for (const auto& c : {Case{0.0f, 0.5f, 0.5f, 53.0f, 53.0f}, Case{1.0f, 0.01f, 0.5f, 21.0f, 21.0f},
                          Case{0.5f, 0.5f, 0.5f, 53.0f, 21.0f}, Case{0.95f, 0.95f, 0.05f, 53.0f, 21.0f}})
    {
        const auto y = ys(c.d, c.a, c.f);
        ASSERT_EQ(y.size(), 801u);
        EXPECT_NEAR(*std::max_element(y.begin(), y.end()), c.lowest, 0.6f) << c.d << " " << c.a;
        EXPECT_NEAR(*std::min_element(y.begin(), y.end()), c.highest, 0.6f) << c.d << " " << c.a;
    }
    // Zero rise and fall times draw as 0.002, not as a division by zero.
    EXPECT_EQ(ys(0.5f, 0.0f, 0.0f), ys(0.5f, 0.002f, 0.002f));
    // Saw up: a slow rise, a fast fall, so most points climb.
    const auto saw = ys(0.98f, 0.98f, 0.01f);
    int rising = 0;
    // A point climbs when its y is smaller than the one before it; more than 600 of the 800 steps
    // must climb.
    for (size_t i = 1; i < saw.size(); ++i)
        rising += saw[i] < saw[i - 1];
    EXPECT_GT(rising, 600);
}

TEST_F(WaveEditor, BlocksMatchTheirReferenceImages)
{
    // Six fixed shape values, so the preview is drawn the same on every run.
    auto& shape = processor.engine.displayShape;
    const float values[6] = {0.95f, 0.3f, 0.9f, 0.05f, 0.05f, 0.2f};
    for (int i = 0; i < 6; ++i)
        shape[i].store(values[i]);
    block(0).selectShapeParam(0, false);
    block(0).shapeSlider.setValue(40, juce::dontSendNotification);
    block(1).selectShapeParam(1, false);
    block(1).shapeSlider.setValue(200, juce::dontSendNotification);
    compareWithReference(paint(block(0)), "wave-osc1");
    compareWithReference(paint(block(1)), "wave-osc2");
}
} // namespace

namespace
{
using namespace wavetest;

// A fixture of its own for the state round trip, built on the same editor helpers.
class WaveEditState : public EditorFixture
{
};

TEST_F(WaveEditState, EditedShapeSurvivesTheHostState)
{
    // Averages four held notes by power mean, which evens out the per-voice spread of single
    // notes.
    auto notes = [](const std::function<Spectrum()>& one)
    {
        std::vector<Spectrum> list;
        for (int k = 0; k < 4; ++k)
            list.push_back(one());
        return average(list);
    };
    const auto original = notes([&] { return hold(57); });
    for (int osc = 0; osc < 2; ++osc)
    {
        block(osc).shapeSlider.setValue(255, juce::dontSendNotification);
        block(osc).paramButtons[0].onClick();
        ASSERT_TRUE(finishEdits());
    }
    const auto edited = notes([&] { return hold(57); });
    // Asserted first: unless the edit audibly darkens the tone, a restored match would prove
    // nothing.
    ASSERT_GT(original.brightness() - edited.brightness(), 6.0);
    juce::MemoryBlock state;
    processor.getStateInformation(state);

    // A second processor, prepared before it takes the saved state.
    WQ10Processor copy;
    copy.prepareToPlay(rate, blockSize);
    copy.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Copies channel 0 only, and sends the MIDI in the first block only, at its first sample. A
    // trailing part-block shorter than blockSize is not rendered.
    auto render = [&](double seconds, const juce::MidiBuffer& first)
    {
        juce::AudioBuffer<float> out(2, static_cast<int>(seconds * rate)), buffer(2, blockSize);
        for (int done = 0; done + blockSize <= out.getNumSamples(); done += blockSize)
        {
            juce::MidiBuffer events;
            if (done == 0) events = first;
            buffer.clear();
            copy.processBlock(buffer, events);
            out.copyFrom(0, done, buffer, 0, 0, blockSize);
        }
        return out;
    };
    // Half a second of silence lets the copy bring its working program up before the 24 bytes are
    // compared.
    render(0.5, {});
    const auto& ramA = processor.engine.machines[0]->ram;
    const auto& ramB = copy.engine.machines[0]->ram;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(ramB[0x4600 + i], ramA[0x4600 + i]) << "working program byte " << i;

    const auto restored = notes(
        [&]
        {
            juce::MidiBuffer on, off;
            on.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 0);
            off.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
            // The note is held for 0.6 s, then released and left for 1.0 s before the next one;
            // only the second half of the held audio is analysed.
            const auto audio = render(0.6, on);
            render(1.0, off);
            const int n = audio.getNumSamples() / 2;
            return analyse(audio.getReadPointer(0, n), n, midiHz(57));
        });
    EXPECT_NEAR(restored.brightness(), edited.brightness(), 3.0);
    // The restored tone must sit closer to the edited spectrum than 30% of its distance from the
    // original one.
    EXPECT_LT(restored.distance(edited), 0.3 * restored.distance(original))
        << restored.distance(edited) << " " << restored.distance(original);
}
} // namespace
