// wq10-host: loads a VST3 bundle the way a DAW does and reports what a host sees.
#include "tests/host/TestHost.h"

#include <iostream>

namespace
{
// Printed to standard error for --help, for a first argument that starts with a dash, for an
// unknown option and for an option missing its value. Only --help exits with 0.
const char* usage = R"(usage: wq10-host BUNDLE.vst3 [options]
  --info              print identity, buses, programs and every parameter (the default)
  --layout L          main output layout: mono, stereo or 5.1
  --rate HZ           sample rate (48000)
  --block N           block size (512)
  --set ID=TEXT       set a parameter from its text, as a host's text entry does (repeatable);
                      applied after half a second of silence, once the plug-in has started up
  --get ID            print a parameter's value as the plug-in shows it (repeatable)
  --load-state FILE   restore a state saved by --save-state before anything else
  --play OUT.wav      render the built-in phrase (or --midi) into a 32-bit float WAV file
  --midi FILE         a standard MIDI file to play instead of the built-in phrase
  --seconds S         length of the rendering (default: the phrase plus the tail, at most 60 s)
  --save-state FILE   save the plug-in's state after everything else
  --window MS         open the plug-in's editor in a window for MS milliseconds (needs DISPLAY)
)";

// Every file argument passes through here, so a relative path is taken from the current working
// directory.
juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

void print(const juce::String& s)
{
    std::cout << s << "\n";
}

// Matching is exact and case-sensitive. Any other name gives an empty optional, which main reports
// as an unknown layout and exits with 1.
std::optional<juce::AudioChannelSet> parseLayout(const juce::String& name)
{
    if (name == "mono") return juce::AudioChannelSet::mono();
    if (name == "stereo") return juce::AudioChannelSet::stereo();
    if (name == "5.1") return juce::AudioChannelSet::create5point1();
    return {};
}

// Everything printed is read back from the loaded instance through the host, so it shows what a
// DAW would see rather than what the plug-in declares.
void printInfo(wq10host::TestHost& host)
{
    const auto id = host.identity();
    print("name:        " + id.name);
    print("vendor:      " + id.vendor);
    print("version:     " + id.version);
    print("category:    " + id.category);
    print("instrument:  " + juce::String(id.isInstrument ? "yes" : "no"));
    print("controller:  " + id.controllerClassId);
    for (const auto& bus : host.audioBuses())
        print(juce::String(bus.isInput ? "audio in:    " : "audio out:   ") + bus.name + " (" +
              bus.layout.getDescription() + ", " + juce::String(bus.layout.size()) + " ch)");
    // Event buses are listed inputs first, then outputs.
    for (const bool in : {true, false})
        for (int i = 0; i < host.eventBusCount(in); ++i)
            print(juce::String(in ? "midi in:     " : "midi out:    ") + host.eventBusName(in, i));
    // Only the name of program 0 is shown as current, and only when there is at least one program.
    print("programs:    " + juce::String(host.numPrograms()) +
          (host.numPrograms() > 0 ? " (current \"" + host.programName(0) + "\")" : juce::String()));
    // Shown with three decimals, for example "4.000 s".
    print("tail:        " + juce::String(host.tailSeconds(), 3) + " s");
    print("latency:     " + juce::String(host.latencySamples()) + " samples");

    const auto params = host.parameters();
    print("parameters:  " + juce::String(static_cast<int>(params.size())));
    for (const auto& p : params)
    {
        juce::String line;
        // The index is padded to 4 columns and the VST id to 10, so the rows line up, for example
        // "   0  1234567890  "Glide Time"  0 .. 255".
        line << juce::String(p.index).paddedLeft(' ', 4) << "  " << juce::String(p.vstId).paddedLeft(' ', 10) << "  "
             << p.name.quoted() << "  " << p.textAtMin << " .. " << p.textAtMax;
        if (p.label.isNotEmpty()) line << " " << p.label;
        // The default is shown both as the plug-in's text and as its normalised value to six
        // decimals.
        line << "  default " << p.defaultText << " (" << juce::String(p.defaultValue, 6) << ")";
        if (p.discrete) line << "  " << p.numSteps << " steps";
        if (p.isBypass) line << "  bypass";
        if (!p.automatable) line << "  not automatable";
        print(line);
    }
}
} // namespace

// The steps run in a fixed order: load state, set layout, prepare, apply --set, print info, answer
// --get, render, open the window, save state. Exit codes are 1 for argument, load and parameter
// errors, 2 for a refused layout, 3 for file errors and 4 for window errors.
int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i) args.add(juce::String::fromUTF8(argv[i]));
    // The bundle must come first. A leading option, even --info, is a usage error.
    if (args.isEmpty() || args[0] == "--help" || args[0].startsWith("-"))
    {
        std::cerr << usage;
        return args.isEmpty() ? 1 : (args[0] == "--help" ? 0 : 1);
    }

    const auto bundle = args[0];
    bool info = false;
    std::optional<juce::AudioChannelSet> layout;
    double rate = 48000.0;
    int block = 512;
    juce::StringArray sets, gets;
    juce::String loadState, saveState, playTo, midiFile;
    // Negative values of seconds and windowMs mean the option was not given.
    double seconds = -1.0;
    int windowMs = -1;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Consumes the next argument by advancing the loop index. When none is left, it ends the
        // whole process with exit code 1.
        auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
            {
                std::cerr << "missing value after " << a << "\n" << usage;
                std::exit(1);
            }
            return args[++i];
        };
        if (a == "--info") info = true;
        else if (a == "--layout")
        {
            const auto name = value();
            layout = parseLayout(name);
            if (!layout)
            {
                std::cerr << "unknown layout " << name << "\n";
                return 1;
            }
        }
        else if (a == "--rate") rate = value().getDoubleValue();
        else if (a == "--block") block = value().getIntValue();
        else if (a == "--set") sets.add(value());
        else if (a == "--get") gets.add(value());
        else if (a == "--load-state") loadState = value();
        else if (a == "--save-state") saveState = value();
        else if (a == "--play") playTo = value();
        else if (a == "--midi") midiFile = value();
        else if (a == "--seconds") seconds = value().getDoubleValue();
        else if (a == "--window") windowMs = value().getIntValue();
        else
        {
            std::cerr << "unknown option " << a << "\n" << usage;
            return 1;
        }
    }
    // Catches zero, negative and unparseable values for --rate and --block alike.
    if (rate <= 0.0 || block <= 0)
    {
        std::cerr << "rate and block size must be positive\n";
        return 1;
    }
    // With no action requested, info is implied. --rate, --block, --midi and --seconds alone are
    // settings, not actions, so "--midi x" by itself only prints info.
    if (!info && !layout && sets.isEmpty() && gets.isEmpty() && loadState.isEmpty() && saveState.isEmpty() && playTo.isEmpty() &&
        windowMs < 0)
        info = true;

    // Declared before the host so it is destroyed after it. The host is also reset explicitly
    // before the end of main.
    wq10host::Runtime runtime;
    juce::String error;
    auto host = wq10host::TestHost::load(resolve(bundle).getFullPathName(), error);
    if (host == nullptr)
    {
        std::cerr << "load failed: " << error << "\n";
        return 1;
    }

    // Restored before the layout, prepare and any --set, so those override what the state holds.
    if (loadState.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (!resolve(loadState).loadFileAsData(state))
        {
            std::cerr << "cannot read " << loadState << "\n";
            return 3;
        }
        host->setState(state);
    }

    // The layout is chosen before prepare, so prepare sees the final channel count.
    if (layout && !host->setOutputLayout(*layout))
    {
        std::cerr << "layout refused: " << layout->getDescription() << "\n";
        return 2;
    }

    host->prepare(rate, block);
    // Settling runs once, and only when there is something to set.
    if (!sets.isEmpty()) host->settle();
    for (const auto& s : sets)
    {
        // Splits at the first '='. For example, "p_glide=37" gives id "p_glide" and text "37", and
        // a text containing '=' keeps everything after the first one. Without '=', the whole
        // argument is the id and the text is empty.
        const auto id = s.upToFirstOccurrenceOf("=", false, false);
        const auto text = s.fromFirstOccurrenceOf("=", false, false);
        auto* p = host->parameter(id);
        if (p == nullptr)
        {
            std::cerr << "unknown parameter " << id << "\n";
            return 1;
        }
        // The plug-in itself turns the text into a normalised value, as a host's text entry does.
        p->setValue(p->getValueForText(text));
    }

    // Printed after the --set values, so the defaults and texts shown reflect them.
    if (info) printInfo(*host);
    for (const auto& id : gets)
    {
        if (host->parameter(id) == nullptr)
        {
            std::cerr << "unknown parameter " << id << "\n";
            return 1;
        }
        // For example, "p_glide = 37 (0.145098)", which is the plug-in's text followed by the
        // normalised value 37/255.
        print(id + " = " + host->parameterText(id) + " (" + juce::String(host->getParameter(id), 6) + ")");
    }

    if (playTo.isNotEmpty())
    {
        // --midi has an effect only together with --play. When given, its file is read into this
        // sequence in place of the built-in phrase.
        wq10host::MidiSequence events = wq10host::builtInPhrase();
        if (midiFile.isNotEmpty() && !wq10host::readMidiFile(resolve(midiFile), events, error))
        {
            std::cerr << error << "\n";
            return 3;
        }
        // By default the length is the events' end plus the tail, capped at 60 s. For example,
        // events ending at 3 s with a 4 s tail render 7 s. An explicit --seconds is not capped.
        if (seconds < 0.0) seconds = juce::jmin(60.0, events.getEndTime() + host->tailSeconds());
        const auto audio = host->render(events, seconds);
        // The file is written at the rate given with --rate, the same rate the host was prepared
        // with.
        if (!wq10host::writeWav(resolve(playTo), audio, rate, error))
        {
            std::cerr << error << "\n";
            return 3;
        }
        print("wrote " + playTo + ": " + juce::String(audio.getNumSamples()) + " frames, " +
              juce::String(audio.getNumChannels()) + " ch, peak " +
              juce::String(audio.getMagnitude(0, audio.getNumSamples()), 6));
    }

    if (windowMs >= 0)
    {
        // Checked before opening, so a missing display exits with 4 without touching the editor.
        if (!wq10host::TestHost::canOpenWindows())
        {
            std::cerr << "no X display to open a window on\n";
            return 4;
        }
        auto* editor = host->openEditor();
        // The editor only appears while messages are pumped, so the open check has to come after
        // the full window time.
        host->pumpMessages(windowMs);
        if (!host->isWindowOpen())
        {
            std::cerr << "the window did not open\n";
            return 4;
        }
        // A null editor with an open window means the plug-in has no editor of its own.
        if (editor != nullptr)
            print("window: editor " + juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight()));
        else
            print("window: opened, the plug-in has no editor");
        host->closeEditor();
    }

    if (saveState.isNotEmpty())
    {
        // Saved last, so the file holds the loaded state, the --set values and whatever playing
        // changed.
        const auto state = host->getState();
        if (!resolve(saveState).replaceWithData(state.getData(), state.getSize()))
        {
            std::cerr << "cannot write " << saveState << "\n";
            return 3;
        }
        print("saved state: " + juce::String(static_cast<juce::int64>(state.getSize())) + " bytes");
    }

    // Releases the plug-in while the runtime is still alive.
    host.reset();
    return 0;
}
