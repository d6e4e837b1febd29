// The bank menu and the save dialog on the editor's own paths, with their real modal
// windows on the test display: the prompts are answered by setting their texts and
// pressing their buttons, the capture runs through the firmware in blocks the test plays.
#include "tests/plugin-presets/PresetTestSupport.h"
#include "tests/plugin-banks/TempFolder.h"

#include "editor/SaveDialog.h"
#include "editor/WQ10Editor.h"
#include "plugin/BankFiles.h"

#include <sys/stat.h>

using namespace presettest;

namespace
{
// Scans the top-level windows from last to first and returns only an AlertWindow with that exact
// title that is modal itself; isCurrentlyModal(false) does not count a modal child. Returns null
// if there is none.
juce::AlertWindow* findAlert(const juce::String& title)
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->getName() == title && alert->isCurrentlyModal(false)) return alert;
    return nullptr;
}

// Matches by visible button text; the first matching child wins, and null means no such button.
juce::Button* buttonOf(juce::AlertWindow& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if (button->getButtonText() == text) return button;
    return nullptr;
}

/** Delivers messages until `done` holds (at most about a second). */
template <typename Done> bool pumpUntil(Done&& done)
{
    // 100 rounds of pumping and a 10 ms sleep give about a second, with one last check after the
    // loop.
    for (int i = 0; i < 100; ++i)
    {
        if (done()) return true;
        pumpMessages();
        juce::Thread::sleep(10);
    }
    return done();
}

/** Presses a button of the open alert, as a click does, and waits for the window to close. */
::testing::AssertionResult press(const juce::String& title, const juce::String& buttonText)
{
    auto* alert = findAlert(title);
    if (alert == nullptr) return ::testing::AssertionFailure() << "no \"" << title << "\" window";
    auto* button = buttonOf(*alert, buttonText);
    if (button == nullptr) return ::testing::AssertionFailure() << "no \"" << buttonText << "\" button";
    // SafePointer goes null once the window is deleted, which tells this window apart from a later
    // alert with the same title.
    juce::Component::SafePointer<juce::AlertWindow> pressed(alert);
    button->triggerClick();
    // A message of the same title may follow: wait for this window to go.
    if (!pumpUntil([&] { return pressed == nullptr; }))
        return ::testing::AssertionFailure() << "\"" << title << "\" stays open";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult answerName(const juce::String& title, const juce::String& text)
{
    auto* alert = findAlert(title);
    if (alert == nullptr) return ::testing::AssertionFailure() << "no \"" << title << "\" prompt";
    alert->getTextEditor("name")->setText(text);
    return press(title, "OK");
}

/** The message of the open alert with that title; empty when there is none. */
juce::String alertText(const juce::String& title)
{
    auto* alert = findAlert(title);
    if (alert == nullptr) return {};
    auto text = alert->getDescription();
    // An open alert with no message gives "(open)", so isEmpty() on the result means only that no
    // such window is open.
    return text.isEmpty() ? juce::String("(open)") : text;
}

// Four rounds, because closing one alert can open a follow-up message. Each round ends every modal
// alert with result 0 and then delivers messages so their callbacks run.
void closeAllAlerts()
{
    for (int round = 0; round < 4; ++round)
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                alert->exitModalState(0);
        pumpMessages();
    }
}

struct BankMenu : ::testing::Test
{
    // The processor's documents folder points into this temporary folder, so every bank file the
    // tests create is made there.
    TempFolder docs;
    Rig rig;
    std::unique_ptr<WQ10Editor> editor;

    void SetUp() override
    {
        rig.p().documentsFolder = docs.folder;
        rig.p().rescanBanks();
        // The processor must settle before the editor is built on it.
        ASSERT_TRUE(rig.settle());
        editor = std::make_unique<WQ10Editor>(rig.p());
    }

    void TearDown() override
    {
        // Alerts are closed and their callbacks delivered while the editor still exists; the final
        // pump handles anything its destruction posts.
        closeAllAlerts();
        editor.reset();
        pumpMessages();
    }

    WQ10Root& root() { return editor->root; }
    WQ10Processor& p() { return rig.p(); }
    juce::File banksFolder() { return p().getBanksFolder(); }
    int bankCount() { return static_cast<int>(p().banks.size()); }

    // Returns the first bank with that name, or -1.
    int indexOfBank(const juce::String& name)
    {
        for (int i = 0; i < bankCount(); ++i)
            if (p().banks[static_cast<size_t>(i)].name == name) return i;
        return -1;
    }

    // Menu item 1 opens the "New bank" prompt. The returned currentBank is the new bank when the
    // prompt accepts the name.
    int newBank(const juce::String& name)
    {
        root().handleBankMenuResult(1);
        EXPECT_TRUE(answerName("New bank", name));
        return p().currentBank;
    }

    /** A user bank of one preset on disk, as an earlier session would have left it. */
    int bankWithPreset(const juce::String& name)
    {
        // Builds the bank in memory and writes it through saveBank, so the file exists before the
        // test starts.
        const int index = p().createBank(name);
        Preset preset;
        preset.name = "SEED";
        p().banks[static_cast<size_t>(index)].presets.push_back(preset);
        EXPECT_TRUE(p().saveBank(index));
        return index;
    }

    /** Lets the processor's timer hand the firmware's pot values to the host, so that the
        host's values no longer differ from what the boards play. */
    bool hostHasTakenThePots() { return hostHasTakenThePots(rig); }
    // Waits until none of the 20 pendingPots values is negative, for up to 300 rounds of a 10 ms
    // sleep, a message pump and one audio block.
    static bool hostHasTakenThePots(Rig& r)
    {
        for (int i = 0; i < 300; ++i)
        {
            bool taken = true;
            for (int pot = 0; pot < 20; ++pot)
                taken = taken && !(r.p().pendingPots[pot].load() < 0.0f);
            if (taken) return true;
            juce::Thread::sleep(10);
            pumpMessages();
            r.block();
        }
        return false;
    }

    /** Plays blocks until the capture has delivered to the message thread. */
    bool finishCapture()
    {
        // Plays blocks for at most 10 seconds of audio at 48 kHz until captureState returns to 0.
        // The message pump afterwards hands the result to the message thread.
        for (double t = 0.0; t < 10.0 && p().captureState != 0; t += Rig::blockSize / 48000.0)
            rig.block();
        pumpMessages();
        return p().captureState == 0 && rig.settle();
    }

    /** Opens the save dialog and fills it; Save is left to the caller. */
    juce::AlertWindow* openSaveDialog(const juce::String& name, const juce::String& newBankName = "My Bank")
    {
        // Only the "name" and "newbank" fields are filled; the category and bank combos keep
        // whatever the dialog preselects.
        root().showSaveDialog();
        auto* alert = findAlert("Save preset");
        if (alert != nullptr)
        {
            alert->getTextEditor("name")->setText(name);
            alert->getTextEditor("newbank")->setText(newBankName);
        }
        return alert;
    }
};

//==============================================================================
TEST_F(BankMenu, SavedSoundComesBackFromTheRescannedBankAndPlaysTheSame)
{
    // The first factory sound with a panel edit, which only the firmware's own store keeps.
    p().loadPreset(1, 0);
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(hostHasTakenThePots());
    // Pot parameter 14 is set to 90 through the host path. The two short runs around settle() let
    // the edit reach the firmware before the capture.
    auto* cutoff = p().parameters.getParameter(potParameterIds[14]);
    cutoff->setValueNotifyingHost(cutoff->convertTo0to1(90.0f));
    rig.run(0.05);
    ASSERT_TRUE(rig.settle());
    rig.run(0.05);

    // The surrounding spaces are trimmed, giving "Live Set" both in memory and as the file name.
    const int bank = newBank("  Live Set  ");
    ASSERT_GT(bank, 4);
    EXPECT_EQ(p().banks[static_cast<size_t>(bank)].name, "Live Set");
    EXPECT_TRUE(banksFolder().getChildFile("Live Set.wq10bank").existsAsFile());

    auto* dialog = openSaveDialog("my lead");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getComboBoxComponent("cat")->getText(), "User");
    EXPECT_EQ(dialog->getComboBoxComponent("bank")->getText(), "Live Set");
    // Save starts a capture (captureState non-zero) rather than storing at once; finishCapture
    // plays the blocks that complete it.
    ASSERT_TRUE(press("Save preset", "Save"));
    EXPECT_NE(p().captureState, 0);
    ASSERT_TRUE(finishCapture());
    EXPECT_TRUE(alertText("Save preset").isEmpty());
    ASSERT_TRUE(hostHasTakenThePots());
    // The first note after the save: the voice a fresh session also plays first.
    const auto wcBefore = workingCopy(rig.board());
    // Recorded before anything reloads, to compare with the fresh session below.
    const auto before = rig.playNote(45, 1.2);

    const auto& saved = p().banks[static_cast<size_t>(bank)];
    ASSERT_EQ(saved.presets.size(), 1u);
    EXPECT_EQ(saved.presets[0].name, "MY LEAD");
    EXPECT_EQ(saved.presets[0].category, "User");
    EXPECT_EQ(saved.presets[0].model, 1);
    EXPECT_EQ(saved.presets[0].romBank, -1);
    ASSERT_EQ(saved.presets[0].patch.getSize(), 24u);
    // Byte 21 of the 24-byte patch holds the value 90 set on pot 14 before the save.
    EXPECT_EQ(static_cast<const uint8_t*>(saved.presets[0].patch.getData())[21], 90) << "the panel edit is kept";
    EXPECT_EQ(p().currentBank, bank);
    EXPECT_EQ(p().currentPreset, 0);
    EXPECT_TRUE(root().presetButton.getButtonText().contains("MY LEAD")) << root().presetButton.getButtonText();
    const auto text = banksFolder().getChildFile("Live Set.wq10bank").loadFileAsString();
    EXPECT_TRUE(text.contains("\"MY LEAD\""));
    // A romBank of -1 leaves no romBank key in the file.
    EXPECT_FALSE(text.contains("romBank"));

    // Menu item 8 rescans the banks from disk; the saved preset must survive that.
    root().handleBankMenuResult(8);
    const int found = indexOfBank("Live Set");
    ASSERT_GT(found, 4);
    EXPECT_EQ(p().banks[static_cast<size_t>(found)].presets.size(), 1u);

    // A new session finds the bank on disk, loads the sound and plays it.
    Rig session;
    session.p().documentsFolder = docs.folder;
    session.p().rescanBanks();
    int inSession = -1;
    for (int i = 0; i < static_cast<int>(session.p().banks.size()); ++i)
        if (session.p().banks[static_cast<size_t>(i)].name == "Live Set") inSession = i;
    ASSERT_GT(inSession, 4);
    session.p().loadPreset(inSession, 0);
    ASSERT_TRUE(session.settle());
    ASSERT_TRUE(hostHasTakenThePots(session));
    EXPECT_EQ(session.p().presetName, "MY LEAD");
    EXPECT_EQ(workingCopy(session.board()), wcBefore);
    const auto after = session.playNote(45, 1.2);

    // Both recordings are measured over the same sample range, skipping the first 19200 samples.
    // The pitch difference is compared in cents (1200·log2 of the ratio) and must be within 1
    // cent.
    const size_t from = 19200, to = before.size();
    const double levelA = rmsDb(before, from, to), levelB = rmsDb(after, from, to);
    ASSERT_GT(levelA, -50.0) << "the note sounds";
    EXPECT_NEAR(levelB, levelA, 0.5);
    const double f0a = pitchHz(before, from, to), f0b = pitchHz(after, from, to);
    EXPECT_NEAR(1200.0 * std::log2(f0b / f0a), 0.0, 1.0) << f0a << " Hz against " << f0b << " Hz";
}

TEST_F(BankMenu, SaveDialogStartsFromTheHeaderAndNamesWhatItSaves)
{
    struct Case
    {
        const char* presetName; // what the header shows
        const char* initialName;
        const char* typedName;
        const char* newBankName;
        const char* storedName;
        const char* storedBank;
    };
    // Header suffixes in brackets are cut at the first '[' and trimmed. Typed names are trimmed
    // and upper-cased, and a blank name becomes "NEW SOUND". A blank new-bank name becomes "My
    // Bank".
    const Case cases[] = {
        {"B11 BRASS   [Factory]", "B11 BRASS", "  soft pad ", "Pads", "SOFT PAD", "Pads"},
        {"PLAIN", "PLAIN", "   ", "  ", "NEW SOUND", "My Bank"},
        {"TWO   [a]   [b]", "TWO", "x", "My Bank", "X", "My Bank"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.presetName);
        // Bank 1 is read-only, so saving into it is impossible and the dialog preselects "<New
        // bank>".
        p().currentBank = 1; // a factory bank: "<New bank>" comes preselected
        p().presetName = c.presetName;
        root().showSaveDialog();
        auto* dialog = findAlert("Save preset");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getTextEditor("name")->getText(), c.initialName);
        EXPECT_EQ(dialog->getComboBoxComponent("bank")->getText(), "<New bank>");
        dialog->getTextEditor("name")->setText(c.typedName);
        dialog->getTextEditor("newbank")->setText(c.newBankName);
        const int banksBefore = bankCount();
        ASSERT_TRUE(press("Save preset", "Save"));
        // Every case adds one bank at the end and makes it current, even when its name repeats an
        // earlier one.
        ASSERT_TRUE(finishCapture());

        ASSERT_EQ(bankCount(), banksBefore + 1);
        const auto& bank = p().banks.back();
        EXPECT_EQ(bank.name, c.storedBank);
        ASSERT_EQ(bank.presets.size(), 1u);
        EXPECT_EQ(bank.presets[0].name, c.storedName);
        EXPECT_EQ(p().presetName, c.storedName);
        EXPECT_EQ(p().currentBank, bankCount() - 1);
    }
    // Two saves to a new "My Bank": two banks of that name in two files.
    EXPECT_TRUE(banksFolder().getChildFile("My Bank.wq10bank").existsAsFile());
    // The second bank named "My Bank" gets "(2)" added to its file name; the bank name itself
    // stays the same.
    EXPECT_TRUE(banksFolder().getChildFile("My Bank(2).wq10bank").existsAsFile());
}

TEST_F(BankMenu, CapturedPresetFollowsItsBankThroughDeletesAndRescans)
{
    const int first = bankWithPreset("First");
    const int second = bankWithPreset("Second");
    p().currentBank = second;
    ASSERT_NE(openSaveDialog("kept"), nullptr);
    ASSERT_TRUE(press("Save preset", "Save"));

    // While the capture runs the bank before it goes: "Second" moves down one place.
    p().currentBank = first;
    // Menu item 5 deletes the current bank, here "First", while the capture for "Second" is still
    // running.
    root().handleBankMenuResult(5);
    closeAllAlerts(); // the test home has no trash: the file stays and the user is told
    ASSERT_TRUE(finishCapture());

    // The capture result must land in "Second" at its new index, not at the index it had when Save
    // was pressed.
    const int now = indexOfBank("Second");
    ASSERT_EQ(now, second - 1);
    ASSERT_EQ(p().banks[static_cast<size_t>(now)].presets.size(), 2u);
    EXPECT_EQ(p().banks[static_cast<size_t>(now)].presets[1].name, "KEPT");
    EXPECT_EQ(p().currentBank, now);
    EXPECT_EQ(p().currentPreset, 1);
    // No other bank may have received the preset, including the one now at the old index.
    for (const auto& bank : p().banks)
    {
        if (bank.name == "Second") continue;
        for (const auto& preset : bank.presets)
        {
            EXPECT_NE(preset.name, "KEPT") << bank.name;
        }
    }
}

TEST_F(BankMenu, CapturedPresetForAVanishedBankIsNotSavedAnywhere)
{
    bankWithPreset("Other");
    const int target = bankWithPreset("Target");
    p().currentBank = target;
    ASSERT_NE(openSaveDialog("lost"), nullptr);
    ASSERT_TRUE(press("Save preset", "Save"));

    // The file is deleted and then rescanned before the capture finishes, so its target bank no
    // longer exists when the result arrives.
    banksFolder().getChildFile("Target.wq10bank").deleteFile();
    root().handleBankMenuResult(8); // rescan: "Target" is gone, "Other" takes nothing of it
    const auto shown = p().presetName;
    ASSERT_TRUE(finishCapture());

    EXPECT_TRUE(alertText("Save preset").contains("was not saved")) << alertText("Save preset");
    EXPECT_EQ(indexOfBank("Target"), -1);
    EXPECT_EQ(p().banks[static_cast<size_t>(indexOfBank("Other"))].presets.size(), 1u);
    // The header is left as it was just before the capture finished.
    EXPECT_EQ(p().presetName, shown);
}

TEST_F(BankMenu, SaveThatCannotReachDiskIsShownAndNotKept)
{
    const int target = bankWithPreset("Disk");
    p().currentBank = target;
    p().currentPreset = 0;
    const auto shown = p().presetName;
    ASSERT_NE(openSaveDialog("unsaved"), nullptr);
    ASSERT_TRUE(press("Save preset", "Save"));

    // A folder where the bank file was: nothing can replace it.
    const auto file = p().banks[static_cast<size_t>(target)].file;
    // A directory in place of the bank file makes the write fail.
    file.deleteFile();
    file.createDirectory();
    ASSERT_TRUE(finishCapture());

    EXPECT_TRUE(alertText("Save preset").contains("could not be written")) << alertText("Save preset");
    // When the write fails, the in-memory bank keeps only its seed preset and the selection stays
    // put.
    EXPECT_EQ(p().banks[static_cast<size_t>(target)].presets.size(), 1u);
    EXPECT_EQ(p().currentPreset, 0);
    EXPECT_EQ(p().presetName, shown);
}

TEST_F(BankMenu, SaveWhileACaptureRunsTellsTheUserAndLeavesNoEmptyBank)
{
    int calls = 0;
    // The earlier capture holds the capture slot, so the dialog's Save cannot start another.
    ASSERT_TRUE(p().requestCapture([&calls](juce::MemoryBlock) { ++calls; }));
    p().currentBank = 1;
    const int banksBefore = bankCount();
    ASSERT_NE(openSaveDialog("second", "Never"), nullptr);
    ASSERT_TRUE(press("Save preset", "Save"));

    EXPECT_TRUE(alertText("Save preset").contains("still running")) << alertText("Save preset");
    // The refused save must not leave behind the new bank it would have created, neither in memory
    // nor on disk.
    EXPECT_EQ(bankCount(), banksBefore);
    EXPECT_FALSE(banksFolder().getChildFile("Never.wq10bank").exists());
    closeAllAlerts();
    ASSERT_TRUE(finishCapture());
    // After the refused save, the original capture still delivers exactly once.
    EXPECT_EQ(calls, 1) << "the first capture still delivers";
}

TEST_F(BankMenu, SaveDialogCancelledChangesNothing)
{
    const int banksBefore = bankCount();
    ASSERT_NE(openSaveDialog("nothing"), nullptr);
    ASSERT_TRUE(press("Save preset", "Cancel"));
    EXPECT_EQ(p().captureState, 0);
    EXPECT_EQ(bankCount(), banksBefore);
}

//==============================================================================
TEST_F(BankMenu, PromptsIgnoreBlankNamesCancelAndADismissedMenu)
{
    const int banksBefore = bankCount();
    // Result 0 is a dismissed menu and opens nothing.
    root().handleBankMenuResult(0);
    EXPECT_EQ(findAlert("New bank"), nullptr);

    root().handleBankMenuResult(1);
    // A name of spaces is accepted by the prompt but creates no bank.
    ASSERT_TRUE(answerName("New bank", "   "));
    root().handleBankMenuResult(1);
    ASSERT_TRUE(press("New bank", "Cancel"));
    EXPECT_EQ(bankCount(), banksBefore);
    EXPECT_TRUE(banksFolder().findChildFiles(juce::File::findFiles, false, "*").isEmpty());
}

TEST_F(BankMenu, RenameMovesTheFileOrKeepsItWhenTheNameIsTaken)
{
    const int a = bankWithPreset("Alpha");
    bankWithPreset("Beta");
    p().currentBank = a;

    root().handleBankMenuResult(4);
    ASSERT_EQ(findAlert("Rename bank")->getTextEditor("name")->getText(), "Alpha");
    // The prompt starts with the current name; a free new name moves the file.
    ASSERT_TRUE(answerName("Rename bank", "Gamma"));
    EXPECT_FALSE(banksFolder().getChildFile("Alpha.wq10bank").exists());
    EXPECT_TRUE(banksFolder().getChildFile("Gamma.wq10bank").existsAsFile());

    root().handleBankMenuResult(4);
    // "Beta" already has a file, so Gamma.wq10bank stays in place while the in-memory name becomes
    // "Beta". After the rescan, two banks named "Beta" come from two files.
    ASSERT_TRUE(answerName("Rename bank", "Beta"));
    EXPECT_TRUE(banksFolder().getChildFile("Gamma.wq10bank").existsAsFile());
    root().handleBankMenuResult(8);
    int betas = 0;
    for (const auto& bank : p().banks) betas += bank.name == "Beta" ? 1 : 0;
    EXPECT_EQ(betas, 2);
    EXPECT_EQ(banksFolder().findChildFiles(juce::File::findFiles, false, "*").size(), 2);
}

TEST_F(BankMenu, RenameDeleteExportAndDuplicateIgnoreBanksTheyCannotUse)
{
    // -3 and 999 are out of range, while 0 and 2 are existing read-only banks. Items are 3 export,
    // 4 rename, 5 delete and 6 duplicate.
    for (int current : {-3, 0, 2, 999})
    {
        SCOPED_TRACE(current);
        p().currentBank = current;
        const int banksBefore = bankCount();
        const bool valid = current == 0 || current == 2;
        // Export of a valid bank opens a file dialog: that road is the export test's.
        for (int item : {3, 4, 5, 6})
            if (!valid || item != 3) root().handleBankMenuResult(item);
        if (valid)
        {
            // Export and Duplicate take read-only banks too; Rename and Delete never.
            EXPECT_EQ(findAlert("Rename bank"), nullptr);
            ASSERT_TRUE(press("Duplicate bank", "Cancel"));
        }
        else
        {
            EXPECT_EQ(findAlert("Duplicate bank"), nullptr);
            EXPECT_EQ(root().fileChooser, nullptr);
        }
        EXPECT_EQ(bankCount(), banksBefore);
        EXPECT_EQ(p().currentBank, current);
        // Cleared for each value of current, so one pass's prompt or chooser cannot carry into the
        // next.
        closeAllAlerts();
        root().fileChooser.reset();
    }
}

TEST_F(BankMenu, DeleteSelectsFavouritesAndSaysWhenTheFileStays)
{
    const int index = bankWithPreset("Doomed");
    p().currentBank = index;
    p().currentPreset = 0;
    root().handleBankMenuResult(5);
    EXPECT_EQ(indexOfBank("Doomed"), -1);
    EXPECT_EQ(p().currentBank, 0);
    // After the delete, bank 0 becomes current and the combo shows the entry with id 1.
    EXPECT_EQ(root().bankCombo.getSelectedId(), 1);
    // The test home has no trash folder.
    EXPECT_TRUE(alertText("Delete bank").contains("stays")) << alertText("Delete bank");
}

TEST_F(BankMenu, DuplicateOfFavouritesOrAFactoryBankIsAnOrdinaryUserBank)
{
    // Favouriting a preset gives bank 0 something to copy.
    p().toggleFavourite(1, 3);
    for (int source : {0, 1})
    {
        SCOPED_TRACE(source);
        p().currentBank = source;
        p().currentPreset = 0;
        const auto sourceBank = p().banks[static_cast<size_t>(source)];
        root().handleBankMenuResult(6);
        auto* prompt = findAlert("Duplicate bank");
        ASSERT_NE(prompt, nullptr);
        // The prompt starts with the source name plus " (user)".
        EXPECT_EQ(prompt->getTextEditor("name")->getText(), sourceBank.name + " (user)");
        ASSERT_TRUE(press("Duplicate bank", "OK"));

        const auto& copy = p().banks.back();
        EXPECT_EQ(p().currentBank, bankCount() - 1);
        EXPECT_EQ(copy.name, sourceBank.name + " (user)");
        EXPECT_FALSE(copy.isReadOnly);
        EXPECT_FALSE(copy.isFavourites);
        EXPECT_EQ(copy.presets.size(), sourceBank.presets.size());
        EXPECT_TRUE(copy.file.existsAsFile());
    }
}

TEST_F(BankMenu, RescanClampsTheCurrentBank)
{
    // -5 becomes 0, 999 becomes the last bank, and 2 stays 2.
    for (auto [current, expected] : {std::pair{-5, 0}, std::pair{999, -1}, std::pair{2, 2}})
    {
        p().currentBank = current;
        root().handleBankMenuResult(8);
        EXPECT_EQ(p().currentBank, expected < 0 ? bankCount() - 1 : expected) << current;
    }
}

//==============================================================================
TEST_F(BankMenu, ImportOfHostileFilesTellsTheUserAndAddsNothing)
{
    const auto outside = docs.folder.getChildFile("outside");
    outside.createDirectory();
    std::string deep(100, '[');
    const auto fifo = outside.getChildFile("pipe.wq10bank");
    // A named pipe with a bank extension; the mkfifo call must succeed for the case to be
    // meaningful.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = outside.getChildFile("folder.wq10bank");
    folder.createDirectory();

    struct Case
    {
        juce::File file;
        std::string bytes; // written unless empty
    };
    // Cases: nesting 100 brackets deep, a top-level list, a bank with no presets, a pipe, and a
    // folder. The last two already exist and are not written.
    const std::vector<Case> cases = {
        {outside.getChildFile("deep.wq10bank"), "{\"presets\":" + deep},
        {outside.getChildFile("list.wq10bank"), "[{\"bank\":\"x\"}]"},
        {outside.getChildFile("empty.wq10bank"), "{\"bank\":\"x\",\"presets\":[]}"},
        {fifo, ""},
        {folder, ""},
    };
    const int banksBefore = bankCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        if (!c.bytes.empty()) writeBytes(c.file, c.bytes);
        root().importChosenFile(c.file);
        EXPECT_TRUE(alertText("Import bank").contains("was not imported")) << alertText("Import bank");
        closeAllAlerts();
        EXPECT_EQ(bankCount(), banksBefore);
    }
    // No failed import may leave a file or folder in the banks folder.
    EXPECT_TRUE(banksFolder().findChildFiles(juce::File::findFilesAndDirectories, false, "*").isEmpty());

    // A cancelled dialog hands over no file: nothing to say.
    root().importChosenFile(juce::File());
    EXPECT_TRUE(alertText("Import bank").isEmpty());
}

TEST_F(BankMenu, ExportAsksAboutTheFileItWillWriteAndReportsAFailedWrite)
{
    const auto outside = docs.folder.getChildFile("outside");
    outside.createDirectory();
    const auto target = outside.getChildFile("set.wq10bank");
    writeBytes(target, "old");
    p().currentBank = 1;

    // Chosen without the extension: the question is about "set.wq10bank".
    root().exportToChosenFile(outside.getChildFile("set"));
    ASSERT_TRUE(alertText("Export bank").contains("set.wq10bank"));
    ASSERT_TRUE(press("Export bank", "Cancel"));
    EXPECT_EQ(fileBytes(target), "old");

    root().exportToChosenFile(outside.getChildFile("set"));
    ASSERT_TRUE(press("Export bank", "Replace"));
    Bank exported;
    ASSERT_TRUE(readBankFile(target, exported));
    EXPECT_EQ(exported.name, p().banks[1].name);
    EXPECT_EQ(exported.presets.size(), p().banks[1].presets.size());
    // Only the extended name is written; no file named "set" appears.
    EXPECT_FALSE(outside.getChildFile("set").exists());

    // Imported back it is an ordinary user bank.
    ASSERT_TRUE(root().importBank(target).ok());
    EXPECT_FALSE(p().banks.back().isReadOnly);
    EXPECT_EQ(p().banks.back().presets.size(), p().banks[1].presets.size());

    outside.getChildFile("dir.wq10bank").createDirectory();
    // The chosen name leads to the existing dir.wq10bank folder. The replace question appears, and
    // writing over the folder then fails.
    root().exportToChosenFile(outside.getChildFile("dir.txt"));
    ASSERT_TRUE(press("Export bank", "Replace"));
    EXPECT_TRUE(alertText("Export bank").contains("could not be written")) << alertText("Export bank");
}
} // namespace
