// The patch setup dialog and its button, driven through their own widgets as
// a user would; what the button sends is read back from the simulated line.
#include "devices/buttonPatchSetup.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "window_driver.h"

namespace {

constexpr int PATCH = 64;
constexpr int16_t UNTOUCHED = -7;  // a value no entry can give

// The patch dialog as the user saw it.
struct PatchSeen {
    std::string title;
    int width = 0;
    int height = 0;
    std::vector<std::string> entries;    // by short address
    std::vector<int> maxLengths;         // by short address
    std::string frameLabel;              // of the frame around the grid
    std::vector<std::string> labels;     // every label in the frame, in packing order
    std::vector<std::pair<std::string, int>> buttons;  // label and response, by label
};

bool isPatchDialog(GtkWidget* w)
{
    const gchar* title = gtk_window_get_title(GTK_WINDOW(w));
    return title && std::strncmp(title, "Setup patch ", 12) == 0;
}

// The 64 entries by short address: the grid packs them row by row, four to a
// row, short addresses r, r + 16, r + 32 and r + 48 in row r.
std::vector<GtkEntry*> patchEntries(GtkWidget* dialog)
{
    std::vector<GtkWidget*> packed = widgetsOf(dialog, GTK_TYPE_ENTRY);
    EXPECT_EQ(packed.size(), static_cast<size_t>(PATCH));
    std::vector<GtkEntry*> byShort(PATCH);
    for (size_t k = 0; k < packed.size() && k < PATCH; ++k) {
        byShort[(k % 4) * 16 + k / 4] = GTK_ENTRY(packed[k]);
    }
    return byShort;
}

void notePatchDialog(GtkWidget* dialog, PatchSeen& seen)
{
    seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
    gtk_widget_get_size_request(dialog, &seen.width, &seen.height);
    for (GtkEntry* e : patchEntries(dialog)) {
        seen.entries.push_back(gtk_entry_get_text(e));
        seen.maxLengths.push_back(gtk_entry_get_max_length(e));
    }
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* frame = widgetsOf(content, GTK_TYPE_FRAME).at(0);
    const gchar* frameLabel = gtk_frame_get_label(GTK_FRAME(frame));
    seen.frameLabel = frameLabel ? frameLabel : "(none)";
    for (GtkWidget* l : widgetsOf(gtk_bin_get_child(GTK_BIN(frame)), GTK_TYPE_LABEL)) {
        seen.labels.push_back(gtk_label_get_text(GTK_LABEL(l)));
    }
    for (GtkWidget* b : widgetsOf(gtk_dialog_get_action_area(GTK_DIALOG(dialog)), GTK_TYPE_BUTTON)) {
        seen.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b)),
                                  gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), b));
    }
    std::sort(seen.buttons.begin(), seen.buttons.end());
}

using Edit = std::function<void(const std::vector<GtkEntry*>&)>;

// Answers the patch dialog: notes what it shows, makes the edit, then gives
// the response.
std::function<bool(GtkWidget*)> answerPatch(PatchSeen& seen, Edit edit, int response)
{
    return [&seen, edit, response](GtkWidget* dialog) {
        if (!isPatchDialog(dialog)) {
            return false;
        }
        notePatchDialog(dialog, seen);
        if (edit) {
            edit(patchEntries(dialog));
        }
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        return true;
    };
}

Edit typeAt(int shortAddr, const char* text)
{
    return [shortAddr, text](const std::vector<GtkEntry*>& entries) {
        clearEntry(entries.at(shortAddr));
        typeInto(entries.at(shortAddr), text);
    };
}

// A record whose patch gives short address i the DMX address 8i + 1; short
// address 3 has none (0) and 9 one out of range (600).
dev_record recordForDialog()
{
    dev_record r{};
    r.uid = 0x00ABCDEF;
    for (int i = 0; i < PATCH; ++i) {
        r.dmxPatch[i] = static_cast<int16_t>(8 * i + 1);
    }
    r.dmxPatch[3] = 0;
    r.dmxPatch[9] = 600;
    return r;
}

std::vector<int16_t> untouched()
{
    return std::vector<int16_t>(PATCH, UNTOUCHED);
}

// Runs the dialog on record, answered by answer; returns its result.
int runDialog(const dev_record& record, std::vector<int16_t>& values, PatchSeen& seen, Edit edit, int response)
{
    DialogAnswer answer(GTK_TYPE_DIALOG, answerPatch(seen, std::move(edit), response));
    const int result = dialogPatchAddr(&record, values.data());
    EXPECT_TRUE(answer.done());
    return result;
}

TEST_F(WindowTest, PatchDialogShowsThePatchInItsGrid)
{
    getButtonPatchSetup(testWindow());
    const dev_record record = recordForDialog();
    std::vector<int16_t> values = untouched();
    PatchSeen seen;
    runDialog(record, values, seen, nullptr, GTK_RESPONSE_CANCEL);

    EXPECT_EQ(seen.title, "Setup patch 00ABCDEF");
    EXPECT_EQ(seen.width, 700);
    EXPECT_EQ(seen.height, 650);
    EXPECT_EQ(seen.buttons, (std::vector<std::pair<std::string, int>>{{"gtk-cancel", GTK_RESPONSE_CANCEL},
                                                                        {"gtk-ok", GTK_RESPONSE_OK}}));
    EXPECT_EQ(seen.frameLabel, "");
    ASSERT_EQ(seen.entries.size(), static_cast<size_t>(PATCH));
    for (int i = 0; i < PATCH; ++i) {
        const std::string shown = (i == 3 || i == 9) ? "" : std::to_string(8 * i + 1);
        EXPECT_EQ(seen.entries[i], shown) << "short address " << i;
        EXPECT_EQ(seen.maxLengths[i], 3);
    }
    std::vector<std::string> labels;
    for (int c = 0; c < 4; ++c) {
        labels.insert(labels.end(), {"Short:", "DMX addr."});
    }
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 4; ++c) {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:", r + 16 * c);
            labels.push_back(text);
        }
    }
    EXPECT_EQ(seen.labels, labels);
    EXPECT_EQ(seen.labels.back(), "63:");
}

TEST_F(WindowTest, PatchDialogOkGivesEveryEntryThatReadsAsANumber)
{
    const dev_record record = recordForDialog();
    struct Case {
        const char* what;
        Edit edit;
        int response;
        int result;
        std::vector<int16_t> values;  // what the dialog leaves in the array
    };
    std::vector<int16_t> shown(record.dmxPatch, record.dmxPatch + PATCH);
    shown[3] = 0;  // shown empty: patches nothing
    shown[9] = 0;
    std::vector<int16_t> typed = shown;
    typed[17] = 5;
    std::vector<int16_t> emptied = shown;
    emptied[40] = 0;  // cleared
    std::vector<int16_t> filled = shown;
    filled[3] = 512;
    const Case cases[] = {
        {"OK without an edit", nullptr, GTK_RESPONSE_OK, 64, shown},
        {"5 typed for short address 17", typeAt(17, "5"), GTK_RESPONSE_OK, 64, typed},
        {"an emptied entry", typeAt(40, ""), GTK_RESPONSE_OK, 64, emptied},
        {"an empty entry filled", typeAt(3, "512"), GTK_RESPONSE_OK, 64, filled},
        {"cancel", typeAt(17, "5"), GTK_RESPONSE_CANCEL, 0, untouched()},
        {"closed", typeAt(17, "5"), GTK_RESPONSE_DELETE_EVENT, 0, untouched()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> values = untouched();
        PatchSeen seen;
        EXPECT_EQ(runDialog(record, values, seen, c.edit, c.response), c.result);
        EXPECT_EQ(values, c.values);
    }
}

// An entry that cannot show the device's value starts empty, also when an
// earlier dialog accepted a text in it: OK must not write that text.
TEST_F(WindowTest, PatchDialogNeverShowsATextOfAnEarlierDialog)
{
    dev_record first = recordForDialog();
    first.dmxPatch[3] = 44;
    std::vector<int16_t> values = untouched();
    PatchSeen seen;
    runDialog(first, values, seen, typeAt(9, "99"), GTK_RESPONSE_OK);
    ASSERT_EQ(seen.entries.at(3), "44");
    ASSERT_EQ(values.at(9), 99);

    PatchSeen again;
    values = untouched();
    runDialog(recordForDialog(), values, again, nullptr, GTK_RESPONSE_OK);
    EXPECT_EQ(again.entries.at(3), "");
    EXPECT_EQ(again.entries.at(9), "");
    EXPECT_EQ(values.at(3), 0) << "empty: patches nothing, never the earlier 44";
    EXPECT_EQ(values.at(9), 0) << "empty: patches nothing, never the earlier 99";
}

TEST_F(WindowTest, PatchButtonIsBuiltOnceAndFollowsTheLowByteOfItsFlag)
{
    GtkWidget* button = getButtonPatchSetup(testWindow());
    EXPECT_EQ(getButtonPatchSetup(testWindow()), button);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Patch setup");
    const struct {
        int flag;
        bool sensitive;
    } cases[] = {{0, false}, {1, true}, {0x100, false}, {0x1FF, true}, {0x80, true}};
    for (const auto& c : cases) {
        buttonPatchSetupEnable(c.flag);
        EXPECT_EQ(gtk_widget_get_sensitive(button) != 0, c.sensitive) << c.flag;
    }
    buttonPatchSetupEnable(1);
}

// The request frames sent to uid whose payload is `length` bytes long and
// begins with `start`.
int requestsTo(uint32_t uid, size_t length, const std::vector<uint8_t>& start)
{
    int n = 0;
    for (const TxFrame& f : txFrames()) {
        const std::vector<uint8_t>& b = f.bytes;
        if (b.size() == 19 + length && b[3] == 0xFD && b[18] == length &&
            static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24) == uid &&
            std::equal(start.begin(), start.end(), b.begin() + 19)) {
            ++n;
        }
    }
    return n;
}

int setupReadsTo(uint32_t uid)
{
    return requestsTo(uid, 1, {1});
}

int patchWritesTo(uint32_t uid)
{
    return requestsTo(uid, 131, {1, 6, 128});
}

// The patch field of the converter's line in state.txt.
std::string patchInState(uint32_t uid)
{
    char head[40];
    std::snprintf(head, sizeof head, "uid=%08X kind=converter ", uid);
    for (const std::string& line : sim_stateLines()) {
        const size_t at = line.find(" patch=");
        if (line.rfind(head, 0) == 0 && at != std::string::npos) {
            const size_t from = at + 7;
            return line.substr(from, line.find(' ', from) - from);
        }
    }
    return "(no converter line)";
}

class PatchButton : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        dev_removeAll();
        getButtonPatchSetup(testWindow());
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        selected_dev = -1;
        lockComponents = 0;
        dev_removeAll();
    }
    // Clicks the button with any dialog answered by cancel; whether one showed.
    bool clickCancellingDialogs()
    {
        PatchSeen seen;
        DialogAnswer answer(GTK_TYPE_DIALOG, answerPatch(seen, nullptr, GTK_RESPONSE_CANCEL));
        gtk_button_clicked(GTK_BUTTON(getButtonPatchSetup(testWindow())));
        return answer.done();
    }
};

TEST_F(PatchButton, DoesNothingWithoutASelectedDeviceOrWhileAJobRuns)
{
    const struct {
        const char* what;
        int selected;
        int lock;
    } cases[] = {{"nothing selected", -1, 0}, {"a discovery runs", 0x101, LOCK_DISCOVERY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selected_dev = c.selected;
        lockComponents = c.lock;
        EXPECT_FALSE(clickCancellingDialogs());
        EXPECT_TRUE(txFrames().empty());
    }
}

TEST_F(PatchButton, DeviceWithoutARecordIsReportedAndNoDialogShows)
{
    selected_dev = 0x0BAD;  // not on the line: it never answers
    EXPECT_FALSE(clickCancellingDialogs());
    EXPECT_EQ(setupReadsTo(0x0BAD), 5) << "its setup was asked for";
    EXPECT_EQ(getDevUID(0x0BAD), nullptr);
    const SeenBox box = boxAtNextTick();
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(box.text, "Device 00000BAD is not in the device list and did not answer: no patch to show.");
}

// A converter with four lamps: its patch gives short addresses 0..3 the DMX
// addresses 20..23.
constexpr uint32_t CONVERTER = 0x0C0A0001;

class PatchOfAConverter : public PatchButton {
protected:
    void SetUp() override
    {
        PatchButton::SetUp();
        ASSERT_TRUE(sim_configure("converter uid=0C0A0001 addr=20\n"));
        ASSERT_EQ(patchInState(CONVERTER), "0:20,1:21,2:22,3:23");
        selected_dev = static_cast<int>(CONVERTER);
    }
    // Clicks the button with the dialog answered by edit and response.
    PatchSeen click(Edit edit, int response)
    {
        PatchSeen seen;
        DialogAnswer answer(GTK_TYPE_DIALOG, answerPatch(seen, std::move(edit), response));
        gtk_button_clicked(GTK_BUTTON(getButtonPatchSetup(testWindow())));
        EXPECT_TRUE(answer.done());
        return seen;
    }
    static void expectShowsTheFactoryPatch(const PatchSeen& seen)
    {
        ASSERT_EQ(seen.entries.size(), static_cast<size_t>(PATCH));
        EXPECT_EQ(seen.title, "Setup patch 0C0A0001");
        for (int i = 0; i < PATCH; ++i) {
            EXPECT_EQ(seen.entries[i], i < 4 ? std::to_string(20 + i) : "") << "short address " << i;
        }
    }
};

// Every entry gets 100 + its short address, but short address 2 is emptied:
// the converter's element there is cleared.
TEST_F(PatchOfAConverter, OkWritesAllSixtyFourValuesAndTheConverterAgrees)
{
    const Edit edit = [](const std::vector<GtkEntry*>& entries) {
        for (int i = 0; i < PATCH; ++i) {
            clearEntry(entries.at(i));
            if (i != 2) {
                typeInto(entries.at(i), std::to_string(100 + i).c_str());
            }
        }
    };
    expectShowsTheFactoryPatch(click(edit, GTK_RESPONSE_OK));

    EXPECT_EQ(patchWritesTo(CONVERTER), 1);
    EXPECT_EQ(setupReadsTo(CONVERTER), 2) << "read before the dialog and after the write";
    std::string want;
    std::vector<int16_t> wantPatch;
    for (int i = 0; i < PATCH; ++i) {
        const int dmx = i == 2 ? 0 : 100 + i;
        if (dmx != 0) {
            want += (want.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(dmx);
        }
        wantPatch.push_back(static_cast<int16_t>(dmx));
    }
    EXPECT_EQ(patchInState(CONVERTER), want);
    const dev_record* record = getDevUID(CONVERTER);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<int16_t>(record->dmxPatch, record->dmxPatch + PATCH), wantPatch)
        << "the registry holds what the converter reported after the write";
}

TEST_F(PatchOfAConverter, CancelWritesNothing)
{
    expectShowsTheFactoryPatch(click(typeAt(5, "77"), GTK_RESPONSE_CANCEL));
    EXPECT_EQ(patchWritesTo(CONVERTER), 0);
    EXPECT_EQ(setupReadsTo(CONVERTER), 2) << "read again all the same";
    EXPECT_EQ(patchInState(CONVERTER), "0:20,1:21,2:22,3:23");
}

}  // namespace
