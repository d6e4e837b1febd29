#pragma once

#include <cstdint>

/** Voice and extra-oscillator settings, written by the processor every block. */
struct VoiceParams
{
    float dcoLevel = 1.0f;
    int unison = 1;
    float uniDetune = 0.0f;
    float analog = 0.3f;
    bool xOn = false;
    int xOct = 0;
    float xTune = 0.0f;
    float xFine = 0.0f;
    float xSaw = 0.0f;
    float xPulse = 0.0f;
    float xSub = 0.0f;
    float xNoise = 0.0f;
    int xSubType = 0;
    float xPW = 0.5f;
    int xPwmSrc = 0;
    float xPwmDepth = 0.0f;
    float xLfoRate = 0.8f;
    float xDrift = 0.1f;
    int hpf = 1;
    float velVca = 0.0f;
    float velCut = 0.0f;
    float cutOffset = 0.0f;
    float vcfDrive = 1.0f;
    float couplingHz = 15.0f;
};

/** Master effects settings; `bpm` is set by the engine at the start of every block. */
struct FxParams
{
    float outDrive = 0.0f;
    int satMode = 2;
    float satWarmth = 0.35f;
    float satMix = 1.0f;
    float patchLevel = 0.0f;
    float eqLow = 0.0f;
    float eqHigh = 0.0f;
    int chorus = 0;
    float chMix = 0.5f;
    float chDepth = 0.5f;
    int dlyOn = 0;
    float dlyTime = 375.0f;
    int dlySync = 1;
    float dlyFb = 0.35f;
    float dlyMix = 0.25f;
    float dlyTone = 0.6f;
    int dlyPing = 1;
    int revOn = 0;
    float revSize = 0.6f;
    float revDamp = 0.5f;
    float revMix = 0.2f;
    float revWidth = 1.0f;
    float outGain = 0.8f;
    double bpm = 120.0;
};

/** Arpeggiator settings, written by the processor every block. */
struct ArpParams
{
    bool arpOn = false;
    bool arpLatch = false;
    int arpOrder = 0;
    int arpRhythm = 0;
    int arpRate = 6;
    int arpOct = 1;
    float arpGate = 0.6f;
    float arpSwing = 0.0f;
    float arpTempo = 120.0f;
};
