// Writes the snapshot and MIDI seed corpora: snapshots of the real firmware at rest and at
// play, each followed by a few board operations, and short MIDI phrases with their
// harness header. Run from the build tree:
//   tests/fuzz/wq10-fuzz-seeds <source>/tests/fuzz/corpus
#include "machine/MachineBoard.h"
#include "machine/MachineSnapshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void save(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

void append(Bytes& b, std::initializer_list<int> bytes)
{
    for (int x : bytes)
        b.push_back(uint8_t(x));
}

// Operation codes of the snapshot harness: the byte's value mod 8.
enum Op
{
    opRun = 0,
    opPress = 1,
    opRelease = 2,
    opPanel = 3,
    opNudge = 4,
    opMidiIn = 5,
    opClock = 6,
    opPot = 7,
};

void writeSnapshots(const fs::path& dir)
{
    auto board = std::make_unique<MachineBoard>();
    board->reboot(modelWQ5, nullptr);
    save(dir / "wq5-booted", MachineSnapshot::of(*board));

    // A chord held for a while, then released with a panel press and a knob moving.
    for (int note : {60, 64, 67})
        board->pressKey(note);
    board->run(400000);
    Bytes s = MachineSnapshot::of(*board);
    append(s, {opRun, 40, opRelease, 64 + 60, opRelease, 64 + 64, opRun, 80, opPanel, 0x23, opRun, 200,
               opNudge, 7, opPot, 3, opRun, 255, opRelease, 64 + 67, opRun, 255});
    save(dir / "wq5-chord", s);

    // The USART fed a note-on and a note-off, at the doubled clock.
    board->run(200000);
    s = MachineSnapshot::of(*board);
    append(s, {opClock, 1, opMidiIn, 0x90, opMidiIn, 0x3C, opMidiIn, 0x64, opRun, 100, opMidiIn, 0x80, opMidiIn,
               0x3C, opMidiIn, 0x00, opRun, 200, opClock, 0, opRun, 50});
    save(dir / "wq5-midi-in", s);

    board->reboot(modelWQ3, nullptr);
    board->pots[5] = 0x10;
    board->rebuildAdcInputs();
    board->run(300000);
    s = MachineSnapshot::of(*board);
    append(s, {opPanel, 0x00, opRun, 120, opPanel, 0x57, opRun, 120, opPress, 64 + 36, opRun, 60, opRelease,
               64 + 36, opRun, 100});
    save(dir / "wq3-panel", s);

    // A blob cut short just after the model byte: refused after a reboot.
    save(dir / "wq3-cut-short", Bytes {0x30, 0x31, 0x51, 0x57, 0x00, 0x12, 0x34});
}

// The MIDI harness header: rate, oversampling, machines, arp switches and rate, block
// pattern, tick, tempo, arp pattern and rhythm.
Bytes header(int rate, int os, int machines, int arp, int blocks, int tick, int tempo, int arpShape)
{
    return Bytes {uint8_t(rate), uint8_t(os - 1), uint8_t(machines - 1), uint8_t(arp),
                  uint8_t(blocks), uint8_t(tick), uint8_t(tempo), uint8_t(arpShape)};
}

void clocks(Bytes& b, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(0xF8);
}

void writeMidi(const fs::path& dir)
{
    // One note, 48 kHz, 2x, one machine, 64-sample blocks, ticks of 400 samples.
    Bytes b = header(1, 2, 1, 0, 5, 100, 80, 0);
    append(b, {0x90, 60, 100});
    clocks(b, 20);
    append(b, {0x80, 60, 0});
    clocks(b, 10);
    save(dir / "one-note", b);

    // A chord in running status under the sustain pedal, note-offs as zero velocity.
    b = header(0, 2, 2, 0, 0x80 | 3, 60, 80, 0);
    append(b, {0xB0, 64, 127, 0x91, 48, 90, 52, 90, 55, 90});
    clocks(b, 8);
    append(b, {48, 0, 52, 0, 55, 0});
    clocks(b, 8);
    append(b, {0xB1, 64, 0});
    clocks(b, 8);
    save(dir / "pedal-chord", b);

    // The arpeggiator on, following the host: start, held notes, a stop, a block without position.
    b = header(1, 2, 1, 1 | (6 << 2), 0x80 | 7, 120, 80, 0x21);
    append(b, {0xFA, 0x90, 60, 100, 0x90, 64, 100, 0x90, 67, 100});
    clocks(b, 24);
    append(b, {0xFC});
    clocks(b, 4);
    append(b, {0xFE, 0xFA});
    clocks(b, 8);
    append(b, {0x80, 60, 0, 0x80, 64, 0, 0x80, 67, 0});
    clocks(b, 4);
    save(dir / "arp-transport", b);

    // Controllers and the messages the engine ignores, a system exclusive in the middle.
    b = header(3, 4, 1, 0, 2, 50, 80, 0);
    append(b, {0x90, 72, 127, 0xE0, 0x00, 0x40, 0xE0, 0x7F, 0x7F, 0xB0, 1, 100, 0xB0, 11, 64});
    clocks(b, 4);
    append(b, {0xF0, 0x43, 0x10, 0x4C, 0xF7, 0xA0, 72, 30, 0xC0, 5, 0xD0, 40, 0xF2, 0x10, 0x20, 0xF1, 0x05});
    clocks(b, 4);
    append(b, {0xE0, 0x00, 0x00, 0xB0, 123, 0});
    clocks(b, 2);
    append(b, {0x90, 72, 127});
    clocks(b, 2);
    append(b, {0xB0, 120, 0});
    clocks(b, 4);
    save(dir / "controllers", b);

    // Four machines full of notes at 96 kHz, 4x, with the block cut at odd places and the
    // arpeggiator switched on and off while keys are held.
    b = header(3, 4, 4, 2, 0x80 | 1, 30, 120, 0x5C);
    for (int n = 36; n < 84; n += 3)
        append(b, {0x90, n, 40 + n});
    clocks(b, 6);
    append(b, {0xF9, 0xF4});
    clocks(b, 10);
    append(b, {0xF9, 0xF5, 0xF4});
    for (int n = 36; n < 84; n += 6)
        append(b, {0x80, n, 0});
    clocks(b, 10);
    append(b, {0xF4});
    clocks(b, 10);
    save(dir / "four-machines", b);

    // The voices setting changing under held notes: one machine, then two, then back to one
    // while notes sit on the second, whose note-offs then only mark them released.
    b = header(1, 1, 1, 0, 0x80 | 4, 80, 80, 0);
    append(b, {0x90, 60, 100, 0x90, 62, 100});
    clocks(b, 4);
    append(b, {0xFD, 0x90, 64, 100, 0x90, 65, 100, 0x90, 67, 100});
    clocks(b, 6);
    append(b, {0xFD, 0xFD, 0xFD});
    clocks(b, 2);
    append(b, {0x80, 60, 0, 0x80, 62, 0, 0x80, 64, 0, 0x80, 65, 0, 0x80, 67, 0});
    clocks(b, 6);
    save(dir / "voices-change", b);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: wq10-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    const fs::path root(argv[1]);
    fs::create_directories(root / "snapshot");
    fs::create_directories(root / "midi");
    writeSnapshots(root / "snapshot");
    writeMidi(root / "midi");
    return 0;
}
