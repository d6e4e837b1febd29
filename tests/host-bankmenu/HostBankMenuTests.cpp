// The bank menu and the save dialog as a user meets them in a DAW: the BANK button opens
// the menu, its items are clicked, the name prompts and the save dialog are answered from
// the keyboard, and what they did is read back from the banks folder in the test's home.
#include "tests/host-bankmenu/DialogX.h"
#include "tests/host-editor/XTools.h"
#include "tests/host/TestBundle.h"
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using wq10host::TestHost;

juce::File banksFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("VORLEK WQ-10")
        .getChildFile("Banks");
}

/** Renders blocks at about real time on a thread of its own, as a DAW's audio thread does. */
class AudioThread
{
  public:
    explicit AudioThread(TestHost& h) : host(h)
    {
        thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        running = false;
        if (thread.joinable()) thread.join();
    }

  private:
    void run()
    {
        juce::AudioBuffer<float> buffer(juce::jmax(2, host.numOutputChannels()), host.blockSize());
        juce::MidiBuffer midi;
        const auto blockTime =
            std::chrono::microseconds(static_cast<long>(1.0e6 * host.blockSize() / host.sampleRate()));
        while (running)
        {
            buffer.clear();
            host.process(buffer, midi);
            std::this_thread::sleep_for(blockTime);
        }
    }

    TestHost& host;
    std::thread thread;
    std::atomic<bool> running{true};
};

// The menu's layout in panel units: 8 items of 18, one separator of 10, a border of 2.
constexpr float menuItemHeight = 18.0f, menuSeparator = 10.0f, menuBorder = 2.0f;
constexpr float menuContent = 8 * menuItemHeight + menuSeparator + 2 * menuBorder;

class HostBankMenu : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!TestHost::canOpenWindows()) GTEST_SKIP() << "no X display";
        banksFolder().deleteRecursively();
        host = loadTestPlugin();
        ASSERT_NE(host, nullptr);
        host->prepare(48000.0, 512);
        audio = std::make_unique<AudioThread>(*host);
        ASSERT_NE(host->openEditor(), nullptr);
        host->pumpMessages(400);
    }

    void TearDown() override
    {
        // Whatever a failed step left open goes with Escape.
        for (int i = 0; i < 3 && host != nullptr; ++i)
        {
            dialogx::key("Escape");
            host->pumpMessages(100);
        }
        if (host != nullptr) host->closeEditor();
        audio.reset();
        host.reset();
    }

    bool pumpUntil(const std::function<bool()>& done, int limitMs = 15000) // generous: CI machines are slow
    {
        for (int waited = 0; waited < limitMs; waited += 50)
        {
            if (done()) return true;
            host->pumpMessages(50);
        }
        return done();
    }

    float scale() const { return static_cast<float>(xtools::geometry(host->windowId()).width) / 1500.0f; }

    void clickScreen(int x, int y)
    {
        xtools::moveTo(x - 3, y - 2);
        host->pumpMessages(60);
        xtools::moveTo(x, y);
        host->pumpMessages(80);
        xtools::press();
        host->pumpMessages(60);
        xtools::release();
        host->pumpMessages(120);
    }

    void clickPanel(float x, float y)
    {
        const auto g = xtools::geometry(host->windowId());
        clickScreen(g.x + static_cast<int>(x * scale()), g.y + static_cast<int>(y * scale()));
    }

    /** The top-level window that appears after `action`, 0 when none does. */
    unsigned long windowOpenedBy(const std::function<void()>& action)
    {
        const auto before = dialogx::topLevels();
        action();
        unsigned long opened = 0;
        pumpUntil([&] {
            for (auto w : dialogx::topLevels())
                if (before.count(w) == 0) opened = w;
            return opened != 0;
        });
        return opened;
    }

    /** Opens the bank menu with the BANK button; the menu's window. */
    unsigned long openBankMenu()
    {
        // A synthetic click that lands while a dialog window is still going away can
        // be lost (slow instrumented builds); no menu after the long wait means click again.
        for (int attempt = 0; attempt < 2; ++attempt)
            if (const auto menu = windowOpenedBy([this] { clickPanel(1158.0f, 28.0f); }); menu != 0) return menu;
        return 0;
    }

    /** Clicks item `id` (1 to 8) of the open bank menu. */
    void chooseMenuItem(unsigned long menu, int id)
    {
        const auto g = xtools::geometry(menu);
        const float unit = static_cast<float>(g.height) / menuContent;
        const float y = menuBorder + (static_cast<float>(id) - 0.5f) * menuItemHeight + (id > 6 ? menuSeparator : 0.0f);
        clickScreen(g.x + g.width / 2, g.y + static_cast<int>(y * unit));
    }

    /** The screen as it is, menus and dialogs included, kept as shots/<name>.png. */
    bool shot(const juce::String& name)
    {
        const auto file = juce::File(WQ10_SHOT_DIR).getChildFile(name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        return xtools::screenshot(dialogx::rootWindow(), file.getFullPathName().toStdString()) &&
               file.getSize() > 0;
    }

    /** Answers the prompt in `window`: replaces its first text when `text` is given, then Return. */
    void answer(unsigned long window, const std::string& text = {})
    {
        dialogx::focus(window);
        host->pumpMessages(100);
        if (!text.empty())
        {
            dialogx::key("a", true);
            dialogx::type(text);
            host->pumpMessages(150);
        }
        dialogx::key("Return");
        pumpUntil([&] { return dialogx::topLevels().count(window) == 0; });
    }

    juce::var readBank(const juce::String& fileName)
    {
        return juce::JSON::parse(banksFolder().getChildFile(fileName).loadFileAsString());
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<AudioThread> audio;
};

TEST_F(HostBankMenu, NewBankSaveRescanRenameAndDuplicateThroughTheWindow)
{
    // New bank: the menu, then the prompt's own proposal.
    auto menu = openBankMenu();
    ASSERT_NE(menu, 0u) << "the BANK button opens a menu";
    EXPECT_TRUE(shot("bank-menu"));
    const auto prompt = windowOpenedBy([&] { chooseMenuItem(menu, 1); });
    ASSERT_NE(prompt, 0u) << "\"New bank...\" asks for a name";
    answer(prompt);
    ASSERT_TRUE(pumpUntil([] { return banksFolder().getChildFile("My Bank.wq10bank").existsAsFile(); }));
    EXPECT_EQ(readBank("My Bank.wq10bank")["bank"].toString(), "My Bank");

    // Save: the new bank is current, so the dialog proposes it; the capture runs in audio time.
    const auto dialog = windowOpenedBy([&] { clickPanel(1096.0f, 28.0f); });
    ASSERT_NE(dialog, 0u) << "SAVE opens the save dialog";
    host->pumpMessages(200);
    EXPECT_TRUE(shot("save-dialog"));
    answer(dialog);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto presets = readBank("My Bank.wq10bank")["presets"];
            return presets.isArray() && presets.size() == 1;
        },
        8000))
        << "the captured sound reaches the bank file";
    const auto preset = readBank("My Bank.wq10bank")["presets"][0];
    EXPECT_EQ(preset["category"].toString(), "User");
    EXPECT_EQ(preset["model"].toString(), "WQ-5");
    EXPECT_EQ(preset["patch"].toString().length(), 48) << "one 24-byte WQ-5 record";
    EXPECT_FALSE(preset.hasProperty("romBank"));
    EXPECT_TRUE(preset["modern"].isObject());

    // Rescan keeps the bank (it now holds a preset) and its file.
    menu = openBankMenu();
    ASSERT_NE(menu, 0u);
    chooseMenuItem(menu, 8);
    host->pumpMessages(300);
    EXPECT_TRUE(banksFolder().getChildFile("My Bank.wq10bank").existsAsFile());

    // Rename, typed: the file moves, one file for the bank.
    menu = openBankMenu();
    ASSERT_NE(menu, 0u);
    const auto rename = windowOpenedBy([&] { chooseMenuItem(menu, 4); });
    ASSERT_NE(rename, 0u) << "the rescanned bank is still current and a user bank";
    answer(rename, "Stage Sounds");
    ASSERT_TRUE(pumpUntil([] { return banksFolder().getChildFile("Stage Sounds.wq10bank").existsAsFile(); }));
    EXPECT_FALSE(banksFolder().getChildFile("My Bank.wq10bank").exists());
    EXPECT_EQ(readBank("Stage Sounds.wq10bank")["bank"].toString(), "Stage Sounds");
    EXPECT_EQ(readBank("Stage Sounds.wq10bank")["presets"].size(), 1);

    // Duplicate with the proposed name.
    menu = openBankMenu();
    ASSERT_NE(menu, 0u);
    const auto duplicate = windowOpenedBy([&] { chooseMenuItem(menu, 6); });
    ASSERT_NE(duplicate, 0u);
    answer(duplicate);
    ASSERT_TRUE(pumpUntil(
        [] { return banksFolder().getChildFile("Stage Sounds (user).wq10bank").existsAsFile(); }));
    EXPECT_EQ(readBank("Stage Sounds (user).wq10bank")["presets"][0]["patch"], preset["patch"]);
    EXPECT_EQ(banksFolder().findChildFiles(juce::File::findFiles, false, "*.wq10bank").size(), 2);
}
} // namespace
