// The bundle's editor in a real window, as a DAW shows it: size and resizing, host
// automation against the drawn knob and the mouse against the parameter, front-panel
// keys and their LEDs, the wheels, dimming, and opening and closing with audio running.
// The window's real pixels come from xwd; the mouse is XTest's.
#include "tests/host-editor/XTools.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"
#include "tests/support/Sanitized.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using wq10host::TestHost;

/** Renders blocks at about real time on a thread of its own, with MIDI handed over from the test. */
class AudioThread
{
  public:
    explicit AudioThread(TestHost& h) : host(h)
    {
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable()) thread.join();
    }

    void send(const juce::MidiMessage& message)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pending.addEvent(message, 0);
    }

    std::atomic<long> blocks{0};

  private:
    void run()
    {
        juce::AudioBuffer<float> buffer(juce::jmax(2, host.numOutputChannels()), host.blockSize());
        juce::MidiBuffer midi;
        const auto blockTime =
            std::chrono::microseconds(static_cast<long>(1.0e6 * host.blockSize() / host.sampleRate()));
        while (running)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                midi.swapWith(pending);
            }
            buffer.clear();
            host.process(buffer, midi);
            midi.clear();
            ++blocks;
            std::this_thread::sleep_for(blockTime);
        }
    }

    TestHost& host;
    std::thread thread;
    std::atomic<bool> running{true};
    std::mutex mutex;
    juce::MidiBuffer pending;
};

class HostEditor : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!TestHost::canOpenWindows()) GTEST_SKIP() << "no X display";
        host = loadTestPlugin();
        ASSERT_NE(host, nullptr);
        host->prepare(48000.0, 512);
        audio = std::make_unique<AudioThread>(*host);
    }

    void TearDown() override
    {
        if (host != nullptr) host->closeEditor();
        audio.reset();
        host.reset();
    }

    juce::AudioProcessorEditor* open()
    {
        auto* editor = host->openEditor();
        host->pumpMessages(300);
        return editor;
    }

    /** Runs the message loop until `done` holds, for at most `limitMs`. */
    bool pumpUntil(const std::function<bool()>& done, int limitMs = 3000)
    {
        for (int waited = 0; waited < limitMs; waited += 50)
        {
            if (done()) return true;
            host->pumpMessages(50);
        }
        return done();
    }

    /** The window's pixels now, also kept as shots/<name>.png. */
    juce::Image shot(const juce::String& name)
    {
        const auto file = juce::File(WQ10_SHOT_DIR).getChildFile(name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        if (!xtools::screenshot(host->windowId(), file.getFullPathName().toStdString())) return {};
        return juce::ImageFileFormat::loadFrom(file);
    }

    /** Panel units to window pixels. */
    float scale() const { return static_cast<float>(host->isWindowOpen() ? windowWidth() : 1275) / 1500.0f; }
    int windowWidth() const { return xtools::geometry(host->windowId()).width; }

    juce::Rectangle<int> pixels(juce::Rectangle<int> panelArea) const
    {
        return (panelArea.toFloat() * scale()).getSmallestIntegerContainer();
    }

    /** Moves the pointer to a point of the panel (in panel units). */
    void pointAt(float x, float y)
    {
        const auto g = xtools::geometry(host->windowId());
        xtools::moveTo(g.x + static_cast<int>(x * scale()), g.y + static_cast<int>(y * scale()));
        host->pumpMessages(40);
    }

    /** Drags from a point of the panel by dy window pixels, in small steps. */
    void drag(float x, float y, int dy)
    {
        pointAt(x, y);
        xtools::press();
        host->pumpMessages(60);
        const auto g = xtools::geometry(host->windowId());
        const int sx = g.x + static_cast<int>(x * scale()), sy = g.y + static_cast<int>(y * scale());
        for (int i = 1; i <= 10; ++i)
        {
            xtools::moveTo(sx, sy + dy * i / 10);
            host->pumpMessages(25);
        }
        xtools::release();
        host->pumpMessages(100);
        // Out of the way, so no hover popup or highlight stays.
        pointAt(1495.0f, 60.0f);
    }

    void click(float x, float y)
    {
        pointAt(x, y);
        xtools::press();
        host->pumpMessages(60);
        xtools::release();
        host->pumpMessages(60);
        pointAt(1495.0f, 60.0f);
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<AudioThread> audio;
};

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Colour accent{0xfff2a541u};

int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near(image.getPixelAt(x, y), colour, tolerance)) ++n;
    return n;
}

/** Pixels of `area` brighter than `level`: a knob's pointer and value arc, not its body. */
int brightPixels(const juce::Image& image, juce::Rectangle<int> area, float level = 0.55f)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getPerceivedBrightness() > level) ++n;
    return n;
}

/** The row of the wheel's accent mark inside the wheel's area, or -1. */
int markRow(const juce::Image& image, juce::Rectangle<int> wheel)
{
    int best = -1, bestCount = 0;
    for (int y = wheel.getY(); y < wheel.getBottom(); ++y)
    {
        const int n = countNear(image, {wheel.getX(), y, wheel.getWidth(), 1}, accent, 50);
        if (n > bestCount) best = y, bestCount = n;
    }
    return best;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return -1;
}
} // namespace

TEST_F(HostEditor, OpensAt1275x765AndResizesKeeping5To3)
{
    auto* editor = open();
    ASSERT_NE(editor, nullptr) << "the bundle has no editor";
    EXPECT_EQ(editor->getWidth(), 1275);
    EXPECT_EQ(editor->getHeight(), 765);
    const auto window = xtools::geometry(host->windowId());
    ASSERT_TRUE(window.ok);
    EXPECT_EQ(window.width, 1275);
    EXPECT_EQ(window.height, 765);

    const auto image = shot("editor-1275x765");
    ASSERT_TRUE(image.isValid()) << "no screenshot";
    EXPECT_EQ(image.getWidth(), 1275);
    // The real window shows the panel: header bar, its accent line, the keyboard's white keys.
    EXPECT_TRUE(near(image.getPixelAt(595, 42), juce::Colour(0xff0e1013u), 6));
    // The header's accent line is a thin, half-transparent orange across the window.
    int orange = 0;
    for (int y = 44; y < 50; ++y)
        for (int x = 0; x < 1275; ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (p.getRed() > 80 && p.getRed() > p.getBlue() + 50) ++orange;
        }
    EXPECT_GT(orange, 1000);
    EXPECT_TRUE(near(image.getPixelAt(300, 740), juce::Colour(0xfff2f1ecu), 20));
    EXPECT_GT(countNear(image, {15, 5, 70, 27}, juce::Colour(0xffe9eaecu), 30), 40); // "VORLEK"

    struct Case
    {
        int width, height;
    };
    for (const auto& c : {Case{1000, 800}, Case{1500, 700}, Case{400, 240}})
    {
        editor->setSize(c.width, c.height);
        host->pumpMessages(300);
        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_NEAR(w * 3, h * 5, 6) << c.width << "x" << c.height << " became " << w << "x" << h;
        EXPECT_GE(w, 500);
        const auto g = xtools::geometry(host->windowId());
        EXPECT_EQ(g.width, w);
        EXPECT_EQ(g.height, h);
    }

    editor->setSize(1000, 600);
    host->pumpMessages(400);
    const auto resized = shot("editor-1000x600");
    ASSERT_TRUE(resized.isValid());
    EXPECT_EQ(resized.getWidth(), 1000);
    const float s = 1000.0f / 1500.0f;
    EXPECT_TRUE(near(resized.getPixelAt(static_cast<int>(700 * s), static_cast<int>(50 * s)),
                     juce::Colour(0xff0e1013u), 6));
    EXPECT_TRUE(near(resized.getPixelAt(static_cast<int>(300 * s), static_cast<int>(860 * s)),
                     juce::Colour(0xfff2f1ecu), 20));
}

TEST_F(HostEditor, HostAutomationMovesTheKnobAndDraggingTheKnobMovesTheParameter)
{
    ASSERT_NE(open(), nullptr);
    const auto knob = pixels({470, 96, 84, 76}); // CUTOFF, without its caption

    ASSERT_TRUE(host->setParameter("p_fL2", 0.05f));
    host->pumpMessages(300);
    const int low = countNear(shot("cutoff-low"), knob, accent);
    ASSERT_TRUE(host->setParameter("p_fL2", 0.95f));
    host->pumpMessages(300);
    const int high = countNear(shot("cutoff-high"), knob, accent);
    EXPECT_GT(high, low + 200) << "the value arc did not grow: " << low << " -> " << high;

    ASSERT_TRUE(host->setParameter("p_fL2", 0.5f));
    host->pumpMessages(300);
    drag(470 + 42, 96 + 38, -80);
    EXPECT_TRUE(pumpUntil([&] { return host->getParameter("p_fL2") > 0.6f; })) << host->getParameter("p_fL2");
    const float raised = host->getParameter("p_fL2");
    drag(470 + 42, 96 + 38, 120);
    EXPECT_TRUE(pumpUntil([&] { return host->getParameter("p_fL2") < raised - 0.2f; }))
        << host->getParameter("p_fL2");
}

TEST_F(HostEditor, FrontPanelKeyReachesTheFirmwareAndItsLedLights)
{
    ASSERT_NE(open(), nullptr);
    // The footage keys light one at a time: pressing 16' and then 4' moves the light.
    const struct
    {
        const char* name;
        juce::Rectangle<int> bounds;
    } keys[] = {{"16'", {32, 206, 52, 28}}, {"4'", {144, 206, 52, 28}}};

    const juce::Rectangle<int>* previous = nullptr;
    for (const auto& key : keys)
    {
        click(static_cast<float>(key.bounds.getCentreX()), static_cast<float>(key.bounds.getCentreY()));
        const auto area = pixels(key.bounds.reduced(4));
        juce::Image last;
        const bool lit = pumpUntil(
            [&]
            {
                last = shot("led-" + juce::String(key.name).removeCharacters("'"));
                return last.isValid() &&
                       countNear(last, area, accent, 60) > area.getWidth() * area.getHeight() / 3;
            },
            4000);
        EXPECT_TRUE(lit) << "the LED of " << key.name << " did not light";
        if (previous != nullptr)
        {
            const auto before = pixels(previous->reduced(4));
            EXPECT_LT(countNear(last, before, accent, 60), before.getWidth() * before.getHeight() / 10)
                << "the LED of the footage before " << key.name << " stayed lit";
        }
        previous = &key.bounds;
    }
}

TEST_F(HostEditor, WheelsFollowPitchBendAndModWheel)
{
    ASSERT_NE(open(), nullptr);
    const auto pitch = pixels({96, 774, 36, 98});
    const auto mod = pixels({138, 774, 36, 98});

    audio->send(juce::MidiMessage::pitchWheel(1, 8192));
    audio->send(juce::MidiMessage::controllerEvent(1, 1, 0));
    host->pumpMessages(300);
    const auto before = shot("wheels-rest");
    const int pitchRest = markRow(before, pitch), modRest = markRow(before, mod);
    ASSERT_GE(pitchRest, 0);
    ASSERT_GE(modRest, 0);

    audio->send(juce::MidiMessage::pitchWheel(1, 16383));
    audio->send(juce::MidiMessage::controllerEvent(1, 1, 127));
    int pitchUp = -1, modUp = -1;
    pumpUntil(
        [&]
        {
            const auto image = shot("wheels-up");
            pitchUp = markRow(image, pitch);
            modUp = markRow(image, mod);
            return pitchUp >= 0 && pitchUp < pitchRest - 20 && modUp >= 0 && modUp < modRest - 40;
        });
    EXPECT_LT(pitchUp, pitchRest - 20) << "pitch wheel mark did not rise";
    EXPECT_LT(modUp, modRest - 40) << "mod wheel mark did not rise";

    audio->send(juce::MidiMessage::pitchWheel(1, 0));
    int pitchDown = -1;
    pumpUntil(
        [&]
        {
            pitchDown = markRow(shot("wheels-down"), pitch);
            return pitchDown > pitchRest + 20;
        });
    EXPECT_GT(pitchDown, pitchRest + 20) << "pitch wheel mark did not fall";
    audio->send(juce::MidiMessage::pitchWheel(1, 8192));
}

TEST_F(HostEditor, SwitchedOffGroupsDim)
{
    ASSERT_NE(open(), nullptr);
    // The extra oscillator's TUNE and the delay's FEEDBACK knobs, with their groups' switches.
    const struct
    {
        const char* group;
        juce::Rectangle<int> knob;
    } groups[] = {{"xOn", {190, 398, 54, 62}}, {"dlyOn", {1048, 656, 48, 56}}};

    // Each look waits for the repaint rather than a fixed time: an instrumented build paints slowly.
    const auto bright = [&](const auto& g, const char* state, const std::function<bool(int)>& done)
    {
        int count = 0;
        host->pumpMessages(300);
        pumpUntil([&] { return done(count = brightPixels(shot(juce::String(g.group) + state), pixels(g.knob))); });
        return count;
    };
    for (const auto& g : groups)
    {
        ASSERT_TRUE(host->setParameter(g.group, 1.0f));
        const int on = bright(g, "-on", [](int n) { return n > 20; });
        ASSERT_GT(on, 20) << g.group;
        ASSERT_TRUE(host->setParameter(g.group, 0.0f));
        const int off = bright(g, "-off", [&](int n) { return n < on / 5; });
        EXPECT_LT(off, on / 5) << g.group << ": " << on << " -> " << off;
        ASSERT_TRUE(host->setParameter(g.group, 1.0f));
        const int back = bright(g, "-back", [&](int n) { return std::abs(n - on) <= on / 10 + 2; });
        EXPECT_NEAR(back, on, on / 10 + 2) << g.group;
    }
}

TEST_F(HostEditor, OpeningAndClosingFiftyTimesWithAudioRunning)
{
    // One round first, so JUCE's and X's one-time allocations are behind us.
    ASSERT_NE(open(), nullptr);
    host->closeEditor();
    host->pumpMessages(200);
    const int windows = xtools::countWindows();
    const long memory = residentKiB();

    for (int i = 0; i < 50; ++i)
    {
        auto* editor = host->openEditor();
        ASSERT_NE(editor, nullptr) << "round " << i;
        host->pumpMessages(i % 10 == 0 ? 200 : 40); // some rounds long enough for timer ticks
        host->closeEditor();
        host->pumpMessages(10);
    }
    host->pumpMessages(300);

    EXPECT_EQ(xtools::countWindows(), windows) << "X windows left behind";
    const long grown = residentKiB() - memory;
    // AddressSanitizer holds freed memory back to catch late uses, so resident memory grows by
    // its quarantine; LeakSanitizer checks at exit what this bound would.
    if (!addressSanitized)
    {
        EXPECT_LT(grown, 24 * 1024) << "resident memory grew by " << grown << " KiB";
    }

    // Audio kept running and the plug-in still answers.
    const long blocks = audio->blocks.load();
    host->pumpMessages(200);
    EXPECT_GT(audio->blocks.load(), blocks);
    ASSERT_TRUE(host->setParameter("p_fL2", 0.25f));
    EXPECT_NEAR(host->getParameter("p_fL2"), 0.25f, 0.01f);
    ASSERT_NE(open(), nullptr);
}
