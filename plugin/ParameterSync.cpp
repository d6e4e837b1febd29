// The per-block bridge between the host parameters and the boards and engine: pots both
// ways, auto panel, wheels, the parameter blocks and the number of boards.
#include "plugin/WQ10Processor.h"

#include "plugin/ParameterLayout.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int potCount = 20;
constexpr int potTempo = 1;
constexpr int potTune = 4;
constexpr int potDetune = 5;
constexpr int potShape = 8;
constexpr uint16_t workingProgram = 0x47CE;
constexpr double cloneWarmUpCycles = 1200000.0;

// Press conditions of the board's queue.
constexpr int pressAlways = 0;
constexpr int pressIfUnlit = 1;
constexpr int pressIfLit = 2;

bool led(const MachineBoard& m, int row, int bit)
{
    return (m.outputLatch[row] >> bit) & 1;
}

bool panelLit(const MachineBoard& m)
{
    return led(m, 7, 4);
}

void setPot(MachineBoard& m, int pot, uint8_t value)
{
    m.pots[pot] = value;
    m.adcInputs[pot] = uint8_t(~value);
}

/** The first lit of bits 4..7 of row, or -1. */
int firstLitHigh(const MachineBoard& m, int row)
{
    for (int bit = 4; bit < 8; ++bit)
        if (led(m, row, bit)) return bit - 4;
    return -1;
}

/** The first lit of rows a then b, bits 4..7, numbered 0..7, or -1. */
int firstLitDigit(const MachineBoard& m, int rowA, int rowB)
{
    const int a = firstLitHigh(m, rowA);
    if (a >= 0) return a;
    const int b = firstLitHigh(m, rowB);
    return b >= 0 ? 4 + b : -1;
}

// A parameter's value in its own range; a NaN (never from a well-behaved host) reads as 0.
float raw(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    const auto* value = parameters.getRawParameterValue(id);
    if (value == nullptr) return 0.0f;
    const float v = value->load(std::memory_order_relaxed);
    return std::isfinite(v) ? v : 0.0f;
}

int rawInt(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return static_cast<int>(raw(parameters, id));
}

bool rawOn(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return raw(parameters, id) > 0.5f;
}
} // namespace

void WQ10Processor::syncParametersToEngine()
{
    MachineBoard& m0 = *engine.machines[0];
    const int active = juce::jlimit(1, 4, engine.activeMachines);

    // Pots: firmware changes go to the host (through the timer), host changes to the boards.
    for (int i = 0; i < potCount; ++i)
    {
        const uint8_t b = m0.pots[i];
        if (b != lastPots[i])
        {
            lastPots[i] = b;
            pendingPots[i].store(-1.0f - b);
            continue;
        }

        const int w = juce::jlimit(0, 255, static_cast<int>(std::lround(raw(parameters, potParameterIds[i]))));
        const float g = pendingPots[i].load();
        if (g < 0.0f)
        {
            if (w == static_cast<int>(-1.0f - g)) pendingPots[i].store(static_cast<float>(w));
            continue;
        }
        if (w == b || static_cast<float>(w) == g)
        {
            pendingPots[i].store(static_cast<float>(w));
            continue;
        }

        const bool panelPressWanted = engine.autoPanel && m0.isIdle() && !panelLit(m0);

        if (panelPressWanted && m0.model == modelWQ3)
        {
            // The WQ-3 panel edits detune and shape per oscillator; before the panel takes
            // over, those pots show what the working program holds for the one on display.
            const bool second = led(m0, 3, 3) && !led(m0, 3, 2);
            int shapeByte = -1;
            if (led(m0, 7, 0)) shapeByte = second ? 29 : 30;
            else if (led(m0, 7, 2)) shapeByte = second ? 28 : 31;
            else if (led(m0, 7, 1)) shapeByte = second ? 27 : 20;
            const uint8_t detune = m0.ram[workingProgram + (second ? 5 : 4)];
            const uint8_t shape = shapeByte >= 0 ? m0.ram[workingProgram + shapeByte] : 0;
            for (int j = 0; j < active; ++j)
            {
                if (i != potDetune) setPot(*engine.machines[j], potDetune, detune);
                if (i != potShape && shapeByte >= 0) setPot(*engine.machines[j], potShape, shape);
            }
        }

        for (int j = 0; j < active; ++j)
            setPot(*engine.machines[j], i, uint8_t(w));

        // PANEL only where it is still off: an unconditional press would switch off a board
        // whose PANEL is already on while board 0's is not.
        if (i != potTempo && i != potTune && panelPressWanted)
            for (int j = 0; j < active; ++j)
                WQEngine::queuePress(*engine.machines[j], 7, 4, pressIfUnlit);

        lastPots[i] = uint8_t(w);
        pendingPots[i].store(static_cast<float>(w));
    }

    // Wheels: handed over only when the parameter moved, so MIDI keeps them otherwise.
    const float p = raw(parameters, "pitchWheel");
    const float m = raw(parameters, "modWheel");
    if (p != lastPitch)
    {
        lastPitch = p;
        engine.pitchBend.exchange(p);
    }
    if (m != lastMod)
    {
        lastMod = m;
        engine.modWheel.exchange(m);
    }

    engine.bendRange = bendRange.load();

    VoiceParams& v = engine.voiceParams;
    v.xOn = rawOn(parameters, "xOn");
    v.xOct = rawInt(parameters, "xOct") - 2;
    v.xTune = raw(parameters, "xTune");
    v.xFine = raw(parameters, "xFine");
    v.xSaw = raw(parameters, "xSaw");
    v.xPulse = raw(parameters, "xPulse");
    v.xPW = raw(parameters, "xPW") * 0.45f + 0.5f;
    v.xPwmSrc = rawInt(parameters, "xPwmSrc");
    v.xPwmDepth = raw(parameters, "xPwmDepth");
    v.xLfoRate = raw(parameters, "xLfoRate");
    v.xSub = raw(parameters, "xSub");
    v.xSubType = rawInt(parameters, "xSubType");
    v.xNoise = raw(parameters, "xNoise");
    v.hpf = rawInt(parameters, "hpf");
    v.dcoLevel = raw(parameters, "dcoLevel");
    v.unison = rawInt(parameters, "unison") + 1;
    v.uniDetune = raw(parameters, "uniDetune");
    v.analog = raw(parameters, "analog");
    v.vcfDrive = raw(parameters, "vcfDrive");
    v.couplingHz = dcHz.load();
    v.velVca = raw(parameters, "velVca");
    v.velCut = raw(parameters, "velCut");
    v.cutOffset = raw(parameters, "cutOffset");
    engine.spread = raw(parameters, "spread");

    ArpParams arp;
    arp.arpOn = rawOn(parameters, "arpOn");
    arp.arpLatch = rawOn(parameters, "arpLatch");
    arp.arpOrder = rawInt(parameters, "arpOrder");
    arp.arpRhythm = rawInt(parameters, "arpRhythm");
    arp.arpRate = rawInt(parameters, "arpRate");
    arp.arpOct = rawInt(parameters, "arpOct") + 1;
    arp.arpGate = raw(parameters, "arpGate");
    arp.arpSwing = raw(parameters, "arpSwing");
    arp.arpTempo = raw(parameters, "arpTempo");
    engine.arpParams = arp;

    // Boards: more voices clone board 0 into the new boards; fewer stop the last ones
    // with every key open.
    const int wanted = juce::jlimit(1, 4, rawInt(parameters, "voices") + 1);
    if (wanted > active)
    {
        for (int j = active; j < wanted; ++j)
        {
            MachineBoard& mj = *engine.machines[j];
            mj.cpuMultiplier = m0.cpuMultiplier;
            mj.reboot(m0.model, m0.ram + 0x9000); // reboot copies the programs before clearing
            std::memcpy(mj.pots, m0.pots, sizeof mj.pots);
            mj.rebuildAdcInputs();

            const int bank = firstLitHigh(m0, 4);
            const int first = firstLitDigit(m0, 5, 6);
            const int second = firstLitDigit(m0, 1, 2);
            if (bank >= 0 && first >= 0 && second >= 0)
            {
                mj.panelPresses.clear();
                WQEngine::queuePress(mj, 7, 4, pressIfLit);
                WQEngine::queuePress(mj, 7, 5, pressIfUnlit);
                WQEngine::queuePress(mj, 4, 4 + bank, pressAlways);
                WQEngine::queuePress(mj, first < 4 ? 5 : 6, 4 + first % 4, pressAlways);
                WQEngine::queuePress(mj, second < 4 ? 1 : 2, 4 + second % 4, pressAlways);
            }
            mj.run(cloneWarmUpCycles);
        }
    }
    else if (wanted < active)
    {
        for (int j = wanted; j < active; ++j)
        {
            MachineBoard& mj = *engine.machines[j];
            mj.deferredReleases.clear();
            std::memset(mj.keyCounts, 0, sizeof mj.keyCounts);
            std::memset(mj.keyMatrix, 0, sizeof mj.keyMatrix);
        }
    }
    engine.activeMachines = wanted;

    FxParams& fx = engine.fxParams;
    fx.chorus = rawInt(parameters, "chorus");
    fx.chMix = raw(parameters, "chMix");
    fx.chDepth = raw(parameters, "chDepth");
    fx.dlyOn = rawOn(parameters, "dlyOn") ? 1 : 0;
    fx.dlySync = rawInt(parameters, "dlySync");
    fx.dlyTime = raw(parameters, "dlyTime");
    fx.dlyFb = raw(parameters, "dlyFb");
    fx.dlyMix = raw(parameters, "dlyMix");
    fx.dlyTone = raw(parameters, "dlyTone");
    fx.dlyPing = rawOn(parameters, "dlyPing") ? 1 : 0;
    fx.revOn = rawOn(parameters, "revOn") ? 1 : 0;
    fx.revSize = raw(parameters, "revSize");
    fx.revDamp = raw(parameters, "revDamp");
    fx.revWidth = raw(parameters, "revWidth");
    fx.revMix = raw(parameters, "revMix");
    fx.eqLow = raw(parameters, "eqLow");
    fx.eqHigh = raw(parameters, "eqHigh");
    fx.outDrive = raw(parameters, "outDrive");
    fx.satMode = rawInt(parameters, "satMode");
    fx.satWarmth = raw(parameters, "satWarmth");
    fx.satMix = raw(parameters, "satMix");
    fx.patchLevel = raw(parameters, "patchLevel");
    const float level = raw(parameters, "outLevel");
    fx.outGain = level * level * 1.8f;
}
