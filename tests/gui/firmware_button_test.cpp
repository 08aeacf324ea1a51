// "Update FW": the file chooser, the transfer job it starts with the progress
// shown and the main buttons locked, and the files that are refused.
#include <filesystem>
#include <fstream>

#include "devices/app_firmware.h"
#include "dialogs/dialog.h"
#include "support/run_program.h"
#include "window_driver.h"

namespace fs = std::filesystem;

namespace {

// What the file chooser showed when it opened.
struct ChooserSeen {
    // The chooser's window title as shown when it was looked at.
    std::string title;
    std::string folder;
    // Names of every filter offered, in the chooser's order.
    std::vector<std::string> filters;
    std::string filterInForce;
};

// A null filter, meaning none is in force, reads as the empty name.
std::string filterName(GtkFileFilter* filter)
{
    return filter ? gtk_file_filter_get_name(filter) : "";
}

void noteChooser(GtkFileChooser* chooser, ChooserSeen& seen)
{
    seen.title = gtk_window_get_title(GTK_WINDOW(chooser));
    // The current folder is a newly allocated string, or null before the chooser has a folder; it
    // is copied, then freed.
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    seen.folder = folder ? folder : "";
    g_free(folder);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) {
        seen.filters.push_back(filterName(GTK_FILE_FILTER(f->data)));
    }
    // Only the list is freed; the filters in it stay the chooser's.
    g_slist_free(filters);
    seen.filterInForce = filterName(gtk_file_chooser_get_filter(chooser));
}

// Puts in force the filter whose name matches; with no match the filter in force stays as it was.
void useFilter(GtkFileChooser* chooser, const std::string& name)
{
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) {
        if (filterName(GTK_FILE_FILTER(f->data)) == name) {
            gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(f->data));
        }
    }
    g_slist_free(filters);
}

// Picks path in the chooser as a user would (with the named filter in force)
// and opens it once the chooser has it selected. A pick made while the chooser
// still reads its first folder can be lost; it is made again every 10 looks.
std::function<bool(GtkWidget*)> choose(const std::string& path, const std::string& filter, ChooserSeen& seen)
{
    int looks = 0;
    // looks is held by value in the mutable lambda, so it counts every call; seen is held by
    // reference and must outlive the answer.
    return [path, filter, &seen, looks](GtkWidget* dialog) mutable {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The first look records the chooser before the filter is changed, so filterInForce is the
        // one it opened with.
        if (looks == 0) {
            noteChooser(chooser, seen);
            useFilter(chooser, filter);
        }
        // Looks 0, 10, 20 and so on (re)set the filename and keep waiting; the looks in between
        // check whether it is selected.
        if (looks++ % 10 == 0) {
            gtk_file_chooser_set_filename(chooser, path.c_str());
            return false;
        }
        gchar* selected = gtk_file_chooser_get_filename(chooser);
        // Accepts only when the selection is exactly path; a null selection means nothing is
        // picked yet.
        bool ready = selected && path == selected;
        g_free(selected);
        if (ready) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        return ready;
    };
}

// fs::canonical resolves "." and ".." and symbolic links, and throws if the path does not exist.
std::string canonicalPath(const fs::path& path)
{
    return fs::canonical(path).string();
}

// Cancels the chooser once it shows `folder` (the chooser takes up a folder a
// moment after it opens), or after 200 looks in whatever folder it shows; an
// empty folder: at once.
std::function<bool(GtkWidget*)> cancelIn(const std::string& folder, ChooserSeen& seen)
{
    int looks = 0;
    return [folder, &seen, looks](GtkWidget* dialog) mutable {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gchar* shown = gtk_file_chooser_get_current_folder(chooser);
        // An empty folder counts as reached at once.
        bool there = folder.empty() || (shown && folder == shown);
        g_free(shown);
        // After 200 looks it cancels anyway and records the folder shown, so a folder that never
        // appears fails the check instead of hanging the test.
        if (!there && ++looks < 200) {
            return false;
        }
        noteChooser(chooser, seen);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return true;
    };
}


// The window as the job's state reaches it: one timer tick, then a wait on the
// clock so that the job moves on.
struct Sample {
    double fraction;
    int sensitive;
    // thrTrans as read at this tick; zero once the job has ended.
    int running;
};

Sample tick()
{
    // One progress call and an event flush bring the job's state to the window; the 20 ms sleep
    // after the sample lets the worker move on before the next tick.
    progress(nullptr);
    flushEvents();
    Sample s{gtk_progress_bar_get_fraction(progressBarOf()), sensitiveButtons(), thrTrans.load()};
    mySleep(20);
    return s;
}

// Ticks until the job has ended and the buttons are sensitive again.
std::vector<Sample> tickUntilJobEnds()
{
    std::vector<Sample> samples;
    // At most 5000 ticks. The loop stops at the first sample with the job ended and all five
    // buttons sensitive; if the limit is reached, the last sample is simply the last state seen.
    for (int i = 0; i < 5000; ++i) {
        samples.push_back(tick());
        if (samples.back().running == 0 && samples.back().sensitive == 5) {
            break;
        }
    }
    return samples;
}

// Lets the ended job's worker finish its last pause and end.
void letWorkerFinish()
{
    mySleep(1100);
}

// Byte i is i*7+3 and wraps past 255 (i = 37 gives 262, stored as 6), so the image is not all
// zeros and differs from zero padding.
std::string imageOf(int size)
{
    std::string image;
    for (int i = 0; i < size; ++i) {
        image += static_cast<char>(i * 7 + 3);
    }
    return image;
}

class UpdateFw : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        testing::internal::CaptureStdout();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
    // Returns what stdout held so far and starts a new capture, so TearDown still has a capture to
    // end.
    static std::string printed()
    {
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
    }
    // A fresh temporary folder for the files of each test.
    TempDir dir;
};

TEST_F(UpdateFw, TransfersTheChosenFileWithProgressWhileTheButtonsAreLocked)
{
    // 150 bytes round up to three 64-byte blocks; the last block holds 22 bytes followed by 42
    // zero bytes (192 - 150).
    const std::string image = imageOf(150);  // three blocks of 64 bytes
    const std::string path = dir.write("image.fw", image);
    ChooserSeen seen;
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, "Firmware files", seen));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    ASSERT_EQ(thrTrans, 0xFF);
    std::vector<Sample> samples = tickUntilJobEnds();
    letWorkerFinish();

    // Asserted first because, if the loop ran out, the samples never reached the end of the job.
    ASSERT_EQ(samples.back().sensitive, 5) << "the buttons stay locked";
    EXPECT_EQ(samples.front().sensitive, 0);
    bool between = false;
    // While the job runs, no button is sensitive; the fraction never falls; and at least one
    // sample lies strictly between 0 and 1.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].running) {
            EXPECT_EQ(samples[i].sensitive, 0) << "tick " << i;
        }
        if (i > 0) {
            EXPECT_GE(samples[i].fraction, samples[i - 1].fraction) << "tick " << i;
        }
        between = between || (samples[i].fraction > 0 && samples[i].fraction < 1);
    }
    EXPECT_TRUE(between) << "the bar moves through the blocks";
    EXPECT_EQ(samples.back().fraction, 1.0);

    std::vector<TxFrame> reboot = ownFrames(0xFF);
    // Five frames of kind 0xFF, the first carrying 0xFFFF little-endian in bytes 4 and 5.
    ASSERT_EQ(reboot.size(), 5u);
    EXPECT_EQ(reboot[0].bytes[4] | reboot[0].bytes[5] << 8, 0xFFFF);
    std::vector<TxFrame> blocks = ownFrames(0xFE);
    // 15 = 3 blocks × 5 copies. Frame i carries block i/5 (frame 7 gives block 1, image bytes 64
    // to 127), with the block number little-endian in bytes 8 and 9 and the data in bytes 10 to
    // 73.
    ASSERT_EQ(blocks.size(), 15u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        size_t block = i / 5;
        EXPECT_EQ(blocks[i].bytes[8] | blocks[i].bytes[9] << 8, static_cast<int>(block));
        std::string expected = (image + std::string(192 - image.size(), '\0')).substr(64 * block, 64);
        EXPECT_EQ(std::string(blocks[i].bytes.begin() + 10, blocks[i].bytes.begin() + 74), expected) << "frame " << i;
    }
    EXPECT_GT(reboot.back().t, 0);
    // The last reboot frame went out before the first block frame.
    EXPECT_LT(reboot.back().t, blocks.front().t);
    EXPECT_NE(printed().find("FileChooser = " + path + "\n"), std::string::npos);
}

// The job holds the line from its first moment: the buttons are locked at
// once, and a level sent before any timer tick is not mixed into the transfer.
TEST_F(UpdateFw, ButtonsLockAtOnceAndKeepOffTheLineWhileTheJobRuns)
{
    // 64 bytes make a single block, so five reboot and five block frames are expected.
    const std::string path = dir.write("image.fw", imageOf(64));
    ChooserSeen seen;
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, "Firmware files", seen));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    ASSERT_EQ(thrTrans, 0xFF);
    EXPECT_EQ(sensitiveButtons(), 0);
    // The send actions are called while the buttons are locked; none of their 0x03 frames may
    // reach the line during the job.
    buttonSend0Action();
    buttonSend255Action();
    buttonSendValueAction();
    tickUntilJobEnds();
    letWorkerFinish();
    EXPECT_EQ(ownFrames(0xFF).size(), 5u);
    EXPECT_EQ(ownFrames(0xFE).size(), 5u);
    EXPECT_TRUE(ownFrames(0x03).empty());
}

// A cable pulled once the reboot frames have gone out: the window says why
// the transfer stopped, then that every device stays in its loader.
TEST_F(UpdateFw, APulledCableShowsTheDevicesLeftInTheirLoader)
{
    ASSERT_TRUE(sim_configure(std::string(fourShutters) + "unplug after=14\n"));  // block 0's second copy
    const std::string path = dir.write("image.fw", imageOf(150));
    ChooserSeen seen;
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, "Firmware files", seen));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    std::vector<SeenBox> boxes;
    GtkWidget* last = nullptr;
    // A box seen again after it was dismissed is skipped; each new box is recorded and dismissed,
    // and the answer ends after the second distinct box.
    DialogAnswer answers(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* box) {
        if (box == last) {
            return false;  // dismissed, not yet gone
        }
        last = box;
        boxes.emplace_back();
        dismissBox(boxes.back())(box);
        return boxes.size() == 2;
    });
    // Captures stderr to keep the job's error output out of the test log.
    testing::internal::CaptureStderr();
    tickUntilJobEnds();
    letWorkerFinish();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Firmware transfer stopped at block 0 of 3: the cable does not take the frames.");
    EXPECT_EQ(boxes[1].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(boxes[1].text, "Firmware update incomplete: every device was sent to its loader and stays there until "
                             "an update runs to its end.");
    // Only one block frame got out before the line stopped taking them.
    EXPECT_EQ(ownFrames(0xFE).size(), 1u);
}

TEST_F(UpdateFw, ARefusedFileShowsItsErrorAndSendsNothing)
{
    struct Case {
        const char* name;
        const char* filter;
        const char* error;
    } cases[] = {{"image.pkg", "Package files", "Package file not implemented."},
                 {"image.bin", "Any files", "Unsupported file extension."}};
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, imageOf(100));
        ChooserSeen seen;
        DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, c.filter, seen));
        gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
        ASSERT_TRUE(chooser.done());
        SeenBox box;
        DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
        std::vector<Sample> samples = tickUntilJobEnds();
        letWorkerFinish();
        EXPECT_TRUE(answer.done());
        EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(box.text, c.error);
        EXPECT_EQ(samples.back().sensitive, 5);
        EXPECT_TRUE(txFrames().empty());
    }
}

TEST_F(UpdateFw, ChooserOffersItsFiltersAndCancelsLeavingTheChoiceAlone)
{
    // A last folder of "." counts as first use; only then does the chooser's folder have to be the
    // working folder, since otherwise it opens where an earlier choice left it.
    const bool firstUse = std::string(getLastFolder()) == ".";
    const std::string chosenBefore = getFilename();
    const std::string workingFolder = canonicalPath(fs::current_path());
    ChooserSeen seen;
    // With an empty folder the chooser is cancelled at once.
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, cancelIn(firstUse ? workingFolder : "", seen));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    EXPECT_EQ(seen.title, "Open File");
    if (firstUse) {
        EXPECT_EQ(seen.folder, workingFolder) << "opens in the working folder";
    }
    EXPECT_EQ(seen.filters, (std::vector<std::string>{"Firmware files", "Package files", "Any files"}));
    EXPECT_EQ(seen.filterInForce, "Firmware files");
    EXPECT_NE(printed().find("FileChooser Canceled\n"), std::string::npos);
    // Cancelling keeps the earlier file and starts no transfer.
    EXPECT_EQ(getFilename(), chosenBefore);
    EXPECT_EQ(thrTrans, 0);
}

TEST_F(UpdateFw, ChooserOpensWhereTheLastFileWasChosen)
{
    fs::create_directory(dir.path() + "/images");
    // A package file is refused, but its folder must still be kept as the last folder, which the
    // printed "FileChooser path =" line shows.
    const std::string path = dir.write("images/image.pkg", imageOf(10));
    ChooserSeen first;
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, "Package files", first));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    tickUntilJobEnds();
    letWorkerFinish();
    EXPECT_NE(printed().find("FileChooser path = " + canonicalPath(dir.path() + "/images") + "\n"), std::string::npos);

    ChooserSeen second;
    // Waits up to 200 looks for the second chooser to show the images folder.
    DialogAnswer again(GTK_TYPE_FILE_CHOOSER_DIALOG, cancelIn(canonicalPath(dir.path() + "/images"), second));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(again.done());
    EXPECT_EQ(second.folder, canonicalPath(dir.path() + "/images"));
}

TEST_F(UpdateFw, APathTooLongToKeepIsRefusedWithAMessage)
{
    const std::string folder = dir.path() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    fs::create_directories(folder);
    const std::string path = folder + "/" + std::string(40, 'c') + ".fw";
    // The added parts alone come to 1+120+1+120+1+40+3 = 286 characters, so the path is over 259
    // whatever the temporary folder is.
    ASSERT_GT(path.size(), 259u);
    std::ofstream(path) << imageOf(64);
    const std::string chosenBefore = getFilename();
    const std::string folderBefore = getLastFolder();
    ChooserSeen seen;
    DialogAnswer chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, choose(path, "Firmware files", seen));
    gtk_button_clicked(GTK_BUTTON(getButtonUpdateFw()));
    ASSERT_TRUE(chooser.done());
    EXPECT_EQ(thrTrans, 0) << "no transfer starts";
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    // Runs the main loop until the error box has been answered.
    ASSERT_TRUE(runLoopUntil([&] { return answer.done(); }));
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_NE(box.text.find("too long"), std::string::npos) << box.text;
    // The refused path changes neither the chosen file nor the last folder, and nothing is sent.
    EXPECT_EQ(getFilename(), chosenBefore);
    EXPECT_EQ(getLastFolder(), folderBefore);
    EXPECT_TRUE(txFrames().empty());
}

}  // namespace
