/*
 * Wires the bus to its 8080 core and sets the power-on state: ROM erased to 0xFF, RAM zeroed, a
 * fixed page map and mid-scale ADC inputs.
 */
#include "machine/WQMachine.h"

#include <cstring>

WQMachine::WQMachine()
{
    processor.bus = this;
    std::memset(rom, 0xFF, sizeof rom);
    std::memset(ram, 0, sizeof ram);
    for (int page = 0; page < 16; ++page)
    {
        // 4 KiB pages: RAM at 0x4000 and 0x9000, ROM at 0x0000–0x3FFF and 0xC000–0xDFFF.
        ramPages[page] = page == 4 || page == 9;
        romPages[page] = page <= 3 || page == 12 || page == 13;
    }
    std::memset(adcInputs, 0x80, sizeof adcInputs);
}

void WQMachine::resetSystemTimerCounters()
{
    for (auto& counter : systemTimer.counters)
        counter = SystemTimerCounter{};
}

void WQMachine::resetVoiceRegisters()
{
    for (auto& voice : voiceRegisters)
        voice = VoiceRegisters{};
}
