// The DALI window, its short-address and parameter dialogs, driven through
// their own widgets over the simulated converters; what reaches the lamps is
// read from the lines state.txt would hold.
#include <algorithm>
#include <map>
#include <sstream>

#include "dali/app_dali.h"
#include "dali/daliWin.h"
#include "devices/app_setup.h"
#include "protocol/packet_parser.h"
#include "window_driver.h"

namespace {

// The uid of the first converter in every line configured below; lampsOf prints it as "0C0A0001"
// to match the conv= field of its lamp lines.
constexpr uint32_t CONV = 0x0C0A0001;

// One lamp's line of state.txt, field by field.
using Lamp = std::map<std::string, std::string>;

// The lamps of a converter, by index.
std::vector<Lamp> lampsOf(uint32_t converter)
{
    // Eight upper-case, zero-padded hex digits, so 0x0C0A0001 becomes "0C0A0001" and compares
    // equal as text with the conv= value.
    char conv[16];
    std::snprintf(conv, sizeof conv, "%08X", static_cast<unsigned>(converter));
    std::vector<Lamp> out;
    // Every line is split into key=value words in a fresh map; words without '=' such as the
    // leading "lamp" add nothing, and the list keeps the order of state.txt, which becomes the
    // lamp's index.
    for (const std::string& line : sim_stateLines()) {
        std::istringstream words(line);
        std::string word;
        Lamp lamp;
        while (words >> word) {
            // The split is at the first '=', so "short=3" gives key "short" and value "3", and any
            // later '=' stays in the value.
            const size_t eq = word.find('=');
            if (eq != std::string::npos) {
                lamp[word.substr(0, eq)] = word.substr(eq + 1);
            }
        }
        // rfind with position 0 only looks at the start, so this is a prefix test; only lamp lines
        // of the wanted converter are kept.
        if (line.rfind("lamp ", 0) == 0 && lamp["conv"] == conv) {
            out.push_back(lamp);
        }
    }
    return out;
}

// The cells of a list row as the window shows them.
std::vector<std::string> rowOf(GtkCList* list, int row)
{
    std::vector<std::string> cells;
    for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
        // The pointer starts null, so a cell the call does not fill reads as an empty string
        // rather than garbage.
        gchar* text = nullptr;
        gtk_clist_get_text(list, row, c, &text);
        cells.emplace_back(text ? text : "");
    }
    return cells;
}

// The row the window should show for a lamp of state.txt.
std::vector<std::string> rowFor(int index, const Lamp& lamp)
{
    // The short address is decimal, but fade is one hex byte whose high nibble is the fade time
    // and low nibble the fade rate, e.g. "35" is 0x35, shown as time 3 and rate 5, and "07" as 0
    // and 7.
    const int shortAddr = std::stoi(lamp.at("short"));
    const int fade = std::stoi(lamp.at("fade"), nullptr, 16);
    char number[16], shortText[16];
    // Index 3 gives "  4" and short address 3 gives "0x03=  3", the exact text the list shows.
    std::snprintf(number, sizeof number, "%3d", index + 1);
    std::snprintf(shortText, sizeof shortText, "0x%02X=%3d", shortAddr, shortAddr);
    return {number,         shortText,     lamp.at("long"), lamp.at("phys"),           lamp.at("max"),
            lamp.at("min"), lamp.at("on"), lamp.at("fail"), std::to_string(fade >> 4), std::to_string(fade & 15)};
}

std::string titleOf(GtkWidget* w) { return gtk_window_get_title(GTK_WINDOW(w)); }

// A top-level dialog with this title that shows; the act runs on it.
std::function<bool(GtkWidget*)> titled(const std::string& title, std::function<void(GtkWidget*)> act)
{
    // title and act are copied into the predicate, so it stays valid after the caller's arguments
    // are gone; returning false leaves a dialog with another title to other watchers.
    return [title, act](GtkWidget* dialog) {
        if (titleOf(dialog) != title) {
            return false;
        }
        act(dialog);
        return true;
    };
}

// A message box of this type that shows: its text is kept and it is answered.
std::function<bool(GtkWidget*)> messageBox(GtkMessageType wanted, int response, std::string* text)
{
    return [wanted, response, text](GtkWidget* box) {
        GtkMessageType type;
        gchar* shown = nullptr;
        // The text property comes back as a new copy, freed below whether or not it was kept; a
        // null text is kept as empty.
        g_object_get(box, "message-type", &type, "text", &shown, nullptr);
        const bool match = type == wanted;
        // A null text pointer means the caller only wants the box answered.
        if (match && text) {
            *text = shown ? shown : "";
        }
        g_free(shown);
        // Only a box of the wanted type is answered, so a question watcher and an error watcher
        // can live side by side, each taking its own box.
        if (match) {
            gtk_dialog_response(GTK_DIALOG(box), response);
        }
        return match;
    };
}

// Runs the main loop for about ms milliseconds.
void runLoopFor(int ms)
{
    // A steady-clock deadline, so the loop is not cut short or stretched by a change of the wall
    // clock; the predicate turns true once it has passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    runLoopUntil([&] { return std::chrono::steady_clock::now() > end; });
}

class DaliWindow : public ::testing::Test {
protected:
    // Each test starts with the window built, the packet parsers back in place and no device
    // known, so devices from an earlier test cannot leak in.
    void SetUp() override
    {
        testWindow();
        packet_restoreParsers();
        dev_removeAll();
    }
    void TearDown() override
    {
        // withWindow sets selected_dev to a converter uid; putting it back to -1 keeps that choice
        // from reaching the next test.
        selected_dev = -1;
        dev_removeAll();
    }
    // The line with these converters, each known as discovery leaves it: its
    // setup read.
    void line(const std::string& converters)
    {
        // An ASSERT in a void helper only leaves this helper, not the test; the test goes on with
        // whatever line the simulator had before.
        ASSERT_TRUE(sim_configure(converters));
        for (const std::string& l : sim_stateLines()) {
            unsigned uid = 0;
            // A state line starting with "uid=" and eight hex digits yields the uid, and that
            // device's setup is read as discovery would leave it.
            if (std::sscanf(l.c_str(), "uid=%8X kind=converter", &uid) == 1) {
                app_setup_read(uid);
            }
        }
    }
    // Opens the window for the converter as "DALI list" does (the list read,
    // then the window), runs script on it and closes it.
    void withWindow(uint32_t uid, const std::function<void(GtkWidget*)>& script)
    {
        // The order matters: the device is chosen and its DALI list read before the window opens,
        // as the menu item does.
        selected_dev = static_cast<int>(uid);
        read_dali_from_dev(uid);
        char title[16];
        std::snprintf(title, sizeof title, "DALI %08X", static_cast<unsigned>(uid));
        // The watcher exists before the call, since the script has to run while dali_dialog is
        // showing the window; the close response afterwards lets the call return.
        DialogAnswer run(GTK_TYPE_DIALOG, titled(title, [&](GtkWidget* w) {
                             script(w);
                             gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
                         }));
        EXPECT_EQ(dali_dialog(getDevUID(uid), window), 0);
        EXPECT_TRUE(run.done());
    }
    // The first list inside the window; at(0) throws if the window holds none.
    static GtkCList* listOf(GtkWidget* w) { return GTK_CLIST(widgetsOf(w, GTK_TYPE_CLIST).at(0)); }
    // Waits for the refresh to show `rows` rows.
    static bool showsRows(GtkWidget* w, int rows)
    {
        return runLoopUntil([&] { return listOf(w)->rows == rows; });
    }
    // Waits for the refresh to show every lamp of the converter as state.txt has it.
    static void expectRowsShowLamps(GtkWidget* w, uint32_t uid)
    {
        // The lamps are read once, before waiting, so the rows are compared with state.txt as it
        // stood at the call.
        const std::vector<Lamp> lamps = lampsOf(uid);
        auto shown = [&] {
            // A row count that differs ends the check at once, without comparing rows.
            bool all = listOf(w)->rows == static_cast<int>(lamps.size());
            for (size_t i = 0; all && i < lamps.size(); ++i) {
                all = rowOf(listOf(w), static_cast<int>(i)) == rowFor(static_cast<int>(i), lamps[i]);
            }
            return all;
        };
        // If the refresh never gets there, the checks below say which count or row differs instead
        // of one bare failure.
        if (runLoopUntil(shown)) {
            return;
        }
        ASSERT_EQ(listOf(w)->rows, static_cast<int>(lamps.size()));
        for (size_t i = 0; i < lamps.size(); ++i) {
            EXPECT_EQ(rowOf(listOf(w), static_cast<int>(i)), rowFor(static_cast<int>(i), lamps[i])) << i;
        }
    }
};

TEST_F(DaliWindow, ListShowsTheConvertersLampsAndReadDaliReadsThemAgain)
{
    line("converter uid=0C0A0001 addr=20\n");
    withWindow(CONV, [&](GtkWidget* w) {
        // No row is selected when the window opens.
        EXPECT_EQ(selectedDali, -1);
        GtkCList* list = listOf(w);
        const char* titles[] = {"#",         "Short addr.",    "Long addr.",    "Phys.min",  "Level max",
                                "Level min", "Level on power", "Level on fail", "Fade time", "Fade rate"};
        for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
            EXPECT_STREQ(gtk_clist_get_column_title(list, c), titles[c]);
        }
        expectRowsShowLamps(w, CONV);
        // Lamp 3 as the simulator starts it: phys min 85, max 254, min 85, power-on 254, fail 254
        // and fade byte 07, shown as time 0 and rate 7.
        EXPECT_EQ(rowOf(list, 3), (std::vector<std::string>{"  4", "0x03=  3", lampsOf(CONV)[3].at("long"), "85", "254",
                                                            "85", "254", "254", "0", "7"}));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Read DALI")));
        // Read DALI empties the list at once; the rows come back only with the next refresh.
        EXPECT_EQ(list->rows, 0);  // until the next refresh
        expectRowsShowLamps(w, CONV);
    });
}

TEST_F(DaliWindow, RandomizeGivesTheLampsNewLongAddressesAndTheListShowsThem)
{
    line("converter uid=0C0A0001 addr=20\n");
    const std::vector<Lamp> before = lampsOf(CONV);
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Randomize")));
        EXPECT_NE(lampsOf(CONV)[0].at("long"), before[0].at("long"));
        expectRowsShowLamps(w, CONV);
        // Frames sent before the click are counted so only the frames the Search button caused are
        // searched below.
        const size_t sentBefore = txFrames().size();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Search")));
        // The search request, 3 0x30 1 2, went to the converter.
        const std::vector<TxFrame> sent = txFrames();
        bool searched = false;
        for (size_t i = sentBefore; i < sent.size(); ++i) {
            const auto& f = sent[i].bytes;
            // A match needs 23 bytes with the given bytes at offsets 4 and 7; bytes 19 to 22 are
            // the last four.
            searched =
                searched || (f.size() == 23 && f[4] == 0x01 && f[7] == 0x0C &&
                             std::vector<uint8_t>(f.begin() + 19, f.end()) == std::vector<uint8_t>{3, 0x30, 1, 2});
        }
        EXPECT_TRUE(searched);
        expectRowsShowLamps(w, CONV);
    });
}

TEST_F(DaliWindow, ShortAddressDialogReaddressesTheSelectedLamp)
{
    line("converter uid=0C0A0001 addr=20\n");
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        // No row selected: the button does nothing.
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Short addr.")));
        // Lamp 1 keeps short address 1, proof that the unselected click wrote nothing.
        EXPECT_EQ(lampsOf(CONV)[1].at("short"), "1");

        gtk_clist_select_row(listOf(w), 1, 0);
        EXPECT_EQ(selectedDali, 1);
        int shownActive = -1;
        // Row 1 shows as " 2" in the title, padded to two places as paramTitle does.
        const std::string title = "DALI ( 2) - " + lampsOf(CONV)[1].at("long");
        DialogAnswer choose(GTK_TYPE_DIALOG, titled(title, [&](GtkWidget* d) {
                                GtkComboBox* combo = GTK_COMBO_BOX(widgetsOf(d, GTK_TYPE_COMBO_BOX).at(0));
                                shownActive = gtk_combo_box_get_active(combo);
                                gtk_combo_box_set_active(combo, 9);
                                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
                            }));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Short addr.")));
        EXPECT_TRUE(choose.done());
        // The combo opens on item 1, the lamp's current short address, and item 9 then writes
        // short address 9.
        EXPECT_EQ(shownActive, 1);
        EXPECT_EQ(lampsOf(CONV)[1].at("short"), "9");
        expectRowsShowLamps(w, CONV);
        EXPECT_EQ(rowOf(listOf(w), 1)[1], "0x09=  9");
    });
}

// Fills the parameter dialog as a user would: the four levels, fade time and
// fade rate items, then the button with this response.
std::function<void(GtkWidget*)> fillParameters(std::vector<const char*> levels, int timeItem, int rateItem,
                                               int response)
{
    // Everything is captured by value, so the levels vector outlives the temporary it came from
    // when the dialog shows later.
    return [=](GtkWidget* d) {
        const auto entries = widgetsOf(d, GTK_TYPE_ENTRY);
        // Entries are filled in widget order; the printout checked below shows that order to be
        // max, min, power-on, fail.
        for (size_t i = 0; i < levels.size(); ++i) {
            gtk_entry_set_text(GTK_ENTRY(entries.at(i)), levels[i]);
        }
        const auto combos = widgetsOf(d, GTK_TYPE_COMBO_BOX);
        // Time item t and rate item r give the fade byte t*16 + (r+1): items 3 and 4 give 0x35,
        // printed as 53, and items 1 and 0 give 0x11.
        gtk_combo_box_set_active(GTK_COMBO_BOX(combos.at(0)), timeItem);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combos.at(1)), rateItem);
        // The tests use -20 to send to the selected lamp, -21 to every lamp of the converter and
        // -22 to every converter after a question.
        gtk_dialog_response(GTK_DIALOG(d), response);
    };
}

std::string paramTitle(int row, uint32_t uid)
{
    // The row number is padded to two places: row 2 gives "DALI ( 3) - " and row 9 gives "DALI
    // (10) - ", followed by the lamp's long address.
    return "DALI (" + std::string(row < 9 ? " " : "") + std::to_string(row + 1) + ") - " + lampsOf(uid)[row].at("long");
}

TEST_F(DaliWindow, ParameterSendWritesTheSelectedLampAndSendToAllEveryLamp)
{
    line("converter uid=0C0A0001 addr=20\n");
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        gtk_clist_select_row(listOf(w), 2, 0);
        {
            DialogAnswer send(GTK_TYPE_DIALOG,
                              titled(paramTitle(2, CONV), fillParameters({"200", "10", "150", "100"}, 3, 4, -20)));
            testing::internal::CaptureStdout();
            gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Parameters")));
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(send.done());
            // The dialog prints what it sends; Fade=53 is the byte 0x35 in decimal.
            EXPECT_NE(out.find(" SETUP:\n  Max=200\n  Min=10\n  Pwron=150\n  Fail=100\n  Fade=53\n"), std::string::npos)
                << out;
        }
        const auto lamps = lampsOf(CONV);
        for (size_t i = 0; i < lamps.size(); ++i) {
            // Only the selected lamp, index 2, is written; the others keep the simulator's
            // starting values.
            const bool written = i == 2;
            EXPECT_EQ(lamps[i].at("max"), written ? "200" : "254") << i;
            EXPECT_EQ(lamps[i].at("min"), written ? "10" : "85") << i;
            EXPECT_EQ(lamps[i].at("on"), written ? "150" : "254") << i;
            EXPECT_EQ(lamps[i].at("fail"), written ? "100" : "254") << i;
            EXPECT_EQ(lamps[i].at("fade"), written ? "35" : "07") << i;
        }
        expectRowsShowLamps(w, CONV);

        // "none" stays unless an error box shows and overwrites it with its text.
        std::string errors = "none";
        DialogAnswer noBox(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &errors));
        DialogAnswer all(GTK_TYPE_DIALOG,
                         titled(paramTitle(2, CONV), fillParameters({"180", "20", "160", "90"}, 1, 0, -21)));
        testing::internal::CaptureStdout();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Parameters")));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(all.done());
        for (const Lamp& lamp : lampsOf(CONV)) {
            EXPECT_EQ(lamp.at("max") + " " + lamp.at("min") + " " + lamp.at("on") + " " + lamp.at("fail") + " " +
                          lamp.at("fade"),
                      "180 20 160 90 11");
        }
        // Verified: every lamp agrees, so nothing but the check's head line.
        EXPECT_NE(out.find("Check param. 0C0A0001\n"), std::string::npos) << out;
        // No ERR line means the read-back of every lamp agreed with what was written.
        EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
        // The error box, if any, would come from the main window's timer, so the loop runs long
        // enough for it to show before the check.
        runLoopFor(500);  // the main window's timer has had its ticks
        EXPECT_EQ(errors, "none");
        expectRowsShowLamps(w, CONV);
    });
}

// Per the expectations below, lamp index 2 of 0C0A0002 keeps its old values whatever is written.
const char* const threeConverters =
    "converter uid=0C0A0001 addr=20\n"
    "converter uid=0C0A0002 addr=40 stuck=2\n"
    "converter uid=0C0A0003 addr=60\n";

TEST_F(DaliWindow, SendToAllPrintsAndShowsTheDifferencesOfAStuckLamp)
{
    line(threeConverters);
    const uint32_t stuck = 0x0C0A0002;
    withWindow(stuck, [&](GtkWidget* w) {
        expectRowsShowLamps(w, stuck);
        gtk_clist_select_row(listOf(w), 0, 0);
        DialogAnswer all(GTK_TYPE_DIALOG,
                         titled(paramTitle(0, stuck), fillParameters({"200", "10", "150", "100"}, 3, 4, -21)));
        std::string error;
        DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &error));
        testing::internal::CaptureStdout();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Parameters")));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(all.done());
        EXPECT_TRUE(runLoopUntil([&] { return box.done(); }));
        // The box numbers the lamp from 1, so index 2 is "lamp 3", and prints fade as time/rate.
        EXPECT_EQ(error, "DALI parameters written to 0C0A0002 (max=200 min=10 on=150 fail=100 fade=3/5) read back "
                         "otherwise:\n lamp 3 (" +
                             lampsOf(stuck)[2].at("long") + "): max=254 min=85 on=254 fail=254 fade=0/7\n");
        // The check prints read-back against written value in this order; the fade line compares
        // the raw bytes, 0x07 read against 0x35 written, as 7 and 53.
        const std::string check =
            "Check param. 0C0A0002\n"
            "  ERR level max 254 - 200\n  ERR level min 85 - 10\n  ERR level fail 254 - 100\n"
            "  ERR level pwron 254 - 150\n  ERR fade time rate 7 - 53\n"
            " DALI PARAM ERR: " +
            lampsOf(stuck)[2].at("long") + " on DEVICE 0C0A0002\n";
        const size_t at = out.find("Check param.");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at, check.size()), check);
        // Nothing after the stuck lamp's block reports an error, so every other lamp read back as
        // written.
        EXPECT_EQ(out.find("ERR", at + check.size()), std::string::npos) << out;
        expectRowsShowLamps(w, stuck);
    });
}

TEST_F(DaliWindow, SendToNetworkReportsOnlyTheConverterWithAStuckLamp)
{
    line(threeConverters);
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        gtk_clist_select_row(listOf(w), 1, 0);
        std::string question, error;
        // Both watchers look at message boxes: the question is answered Yes and the error box OK,
        // each taking only its own type.
        DialogAnswer yes(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_QUESTION, GTK_RESPONSE_YES, &question));
        DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &error));
        DialogAnswer network(GTK_TYPE_DIALOG,
                             titled(paramTitle(1, CONV), fillParameters({"200", "10", "150", "100"}, 3, 4, -22)));
        testing::internal::CaptureStdout();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Parameters")));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(network.done());
        EXPECT_EQ(question,
                  "This command will send the settings to ALL connected DALI converters to control network.\n\nAre you "
                  "sure?");
        EXPECT_NE(out.find("YES\n"), std::string::npos);
        EXPECT_TRUE(runLoopUntil([&] { return box.done(); }));
        // Only the converter with the stuck lamp is named; the other two verified.
        EXPECT_EQ(error, "DALI setup error on device(s):\n 0C0A0002\n");
        for (uint32_t uid : {0x0C0A0001u, 0x0C0A0002u, 0x0C0A0003u}) {
            const auto lamps = lampsOf(uid);
            for (size_t i = 0; i < lamps.size(); ++i) {
                // Every lamp of all three converters took the new values except index 2 of
                // 0C0A0002.
                const bool kept = uid == 0x0C0A0002 && i == 2;
                EXPECT_EQ(lamps[i].at("max"), kept ? "254" : "200") << std::hex << uid << " " << i;
                EXPECT_EQ(lamps[i].at("fade"), kept ? "07" : "35") << std::hex << uid << " " << i;
            }
        }
    });
}

TEST_F(DaliWindow, DecliningTheNetworkQuestionShowsTheStoredValuesAgainAndSendsNothing)
{
    line(threeConverters);
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        gtk_clist_select_row(listOf(w), 0, 0);
        // A snapshot of the whole state, compared at the end to show that declining sent nothing
        // to any converter.
        const auto before = sim_stateLines();
        DialogAnswer no(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_QUESTION, GTK_RESPONSE_NO, nullptr));
        GtkWidget* first = nullptr;
        const auto fill = fillParameters({"200", "10", "150", "100"}, 3, 4, -22);
        // The first dialog is remembered so the watcher below can tell the dialog shown again
        // after the answer from it.
        DialogAnswer network(GTK_TYPE_DIALOG, titled(paramTitle(0, CONV), [&](GtkWidget* d) {
                                 first = d;
                                 fill(d);
                             }));
        // A new dialog shown after the answer: it holds the record's values.
        std::vector<std::string> shownAgain;
        int timeAgain = -1, rateAgain = -1;
        DialogAnswer again(GTK_TYPE_DIALOG, [&](GtkWidget* d) {
            // Only a different dialog with the same title, shown after No was answered, counts as
            // shown again.
            if (!no.done() || d == first || titleOf(d) != paramTitle(0, CONV)) {
                return false;
            }
            for (GtkWidget* e : widgetsOf(d, GTK_TYPE_ENTRY)) {
                shownAgain.emplace_back(gtk_entry_get_text(GTK_ENTRY(e)));
            }
            const auto combos = widgetsOf(d, GTK_TYPE_COMBO_BOX);
            timeAgain = gtk_combo_box_get_active(GTK_COMBO_BOX(combos.at(0)));
            rateAgain = gtk_combo_box_get_active(GTK_COMBO_BOX(combos.at(1)));
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            return true;
        });
        testing::internal::CaptureStdout();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, "Parameters")));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(again.done());
        // The record's starting values, not the 200/10/150/100 typed into the first dialog.
        EXPECT_EQ(shownAgain, (std::vector<std::string>{"254", "85", "254", "254"}));
        // Fade byte 07 maps back to time item 0 and rate item 6, since rate items count from rate
        // 1.
        EXPECT_EQ(timeAgain, 0);
        EXPECT_EQ(rateAgain, 6);  // fade rate 7
        EXPECT_EQ(out.find("YES"), std::string::npos);
        // Both dialogs printed their values; the cancel read the list again.
        int setups = 0;
        // Starting the next search one past the last hit counts every " SETUP:" exactly once.
        for (size_t at = out.find(" SETUP:"); at != std::string::npos; at = out.find(" SETUP:", at + 1)) {
            ++setups;
        }
        EXPECT_EQ(setups, 2);
        EXPECT_NE(out.find("C0A0001 DALI dev 03", out.rfind(" SETUP:")), std::string::npos) << out;
        EXPECT_EQ(sim_stateLines(), before);
    });
}

}  // namespace

namespace {

TEST_F(DaliWindow, ListHoldsAtMostTheEntriesARecordHolds)
{
    struct Case {
        const char* line;
        int rows;
    } cases[] = {{"converter uid=0C0A0001 addr=20 dali=0\n", 0}, {"converter uid=0C0A0001 addr=20 dali=70\n", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        line(c.line);
        withWindow(CONV, [&](GtkWidget* w) {
            // A full refresh period plus a margin, so an empty list is not mistaken for a refresh
            // still to come.
            runLoopFor(static_cast<int>(DALI_REFRESH_MS) + 200);
            EXPECT_EQ(listOf(w)->rows, c.rows);
            if (c.rows > 0) {
                // Row 63, the last of 64, shows lamp 63, so the first 64 lamps of state.txt are
                // the ones kept.
                EXPECT_EQ(rowOf(listOf(w), 63)[2], lampsOf(CONV)[63].at("long"));
            }
        });
    }
}

TEST_F(DaliWindow, DeviceWithoutRecordOpensNoWindowButSaysSo)
{
    std::string error;
    DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &error));
    // A null device still returns 0; only the box tells the user, and it may show after the call
    // has returned, hence the wait.
    EXPECT_EQ(dali_dialog(nullptr, window), 0);
    EXPECT_TRUE(runLoopUntil([&] { return box.done(); }));
    EXPECT_EQ(error, "The selected device is not in the device list: there is no DALI list to show.");
}

}  // namespace

namespace {

// Chooses item `item` of the short-address dialog and confirms it.
std::function<void(GtkWidget*)> chooseShort(int item)
{
    return [item](GtkWidget* d) {
        // Item n of the combo writes short address n, as the short-address test shows for items 1
        // and 9.
        gtk_combo_box_set_active(GTK_COMBO_BOX(widgetsOf(d, GTK_TYPE_COMBO_BOX).at(0)), item);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    };
}

// The window and its dialogs as a user sees them: every widget within its
// window, none over another, every text whole. The list shows every column
// and ten rows of a converter with twelve lamps, and grows with the window.
TEST_F(DaliWindow, EveryWidgetShowsWholeInTheWindowAndItsDialogs)
{
    // Twelve lamps are more than the ten rows the list must have in sight.
    line("converter uid=0C0A0001 addr=20 dali=12\n");
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        const std::vector<std::string> faults = layoutFaults(w);
        EXPECT_TRUE(faults.empty()) << faultText(faults);
        GtkCList* list = listOf(w);
        for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
            // No column is narrower than its widest title or cell.
            EXPECT_GE(list->column[c].width, gtk_clist_optimal_column_width(list, c)) << "column " << c;
        }
        GtkWidget* scrolled = gtk_widget_get_parent(GTK_WIDGET(list));
        GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
        // An upper bound no larger than the page means nothing can be scrolled sideways, so every
        // column is in sight.
        EXPECT_LE(gtk_adjustment_get_upper(across), gtk_adjustment_get_page_size(across)) << "a column out of sight";
        GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        // Ten rows of row_height plus one pixel each must fit in the visible height.
        EXPECT_GE(gtk_adjustment_get_page_size(down), 10.0 * (list->row_height + 1)) << "fewer than ten rows in sight";
        screenshotIfAsked(w, "dali-window");

        GtkAllocation before, window;
        gtk_widget_get_allocation(scrolled, &before);
        gtk_widget_get_allocation(w, &window);
        // The window grows by 100 by 150; the list must take all of it in both directions.
        gtk_window_resize(GTK_WINDOW(w), window.width + 100, window.height + 150);
        // Seeded with the old size, so the failure message shows real numbers even if the
        // allocation never changes.
        GtkAllocation after = before;
        EXPECT_TRUE(runLoopUntil([&] {
            gtk_widget_get_allocation(scrolled, &after);
            return after.height >= before.height + 150 && after.width >= before.width + 100;
        })) << "the list grows with the window: " << after.width << "x" << after.height;

        // Row 2 is selected so both dialogs carry the title paramTitle(2, CONV).
        gtk_clist_select_row(list, 2, 0);
        const struct {
            const char* button;
            const char* shot;
            std::vector<std::string> buttons;
        } dialogs[] = {{"Short addr.", "dali-short-address", {"gtk-ok", "gtk-cancel"}},
                       {"Parameters", "dali-parameters", {"Send to network", "Send to all", "Send", "gtk-cancel"}}};
        for (const auto& d : dialogs) {
            SCOPED_TRACE(d.button);
            std::vector<std::string> seen;
            std::vector<std::string> buttons;
            DialogAnswer cancel(GTK_TYPE_DIALOG, titled(paramTitle(2, CONV), [&](GtkWidget* dialog) {
                                    seen = layoutFaults(dialog);
                                    // Stock buttons report their stock id as label, hence "gtk-ok"
                                    // and "gtk-cancel" in the expected lists.
                                    for (GtkWidget* b : widgetsOf(gtk_dialog_get_action_area(GTK_DIALOG(dialog)),
                                                                  GTK_TYPE_BUTTON)) {
                                        buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
                                    }
                                    screenshotIfAsked(dialog, d.shot);
                                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                                }));
            testing::internal::CaptureStdout();
            gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, d.button)));
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(cancel.done());
            EXPECT_TRUE(seen.empty()) << faultText(seen);
            // Both lists are sorted, so only the set of buttons is checked, not their order.
            std::sort(buttons.begin(), buttons.end());
            std::vector<std::string> want = d.buttons;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(buttons, want);
        }
    });
}

// What reads back otherwise after "Send", "Send to all" and a short-address
// change is said in the window's box, naming the lamp by its row and its
// long address; what reads back as written says nothing.
TEST_F(DaliWindow, WritesThatReadBackOtherwiseAreShownNamingTheLamp)
{
    // stuck=2 keeps the parameters of lamp index 2 and stuckshort=1 the short address of lamp
    // index 1, per the boxes expected below.
    line("converter uid=0C0A0001 addr=20 stuck=2 stuckshort=1\n");
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        const std::string stuckParams = lampsOf(CONV)[2].at("long");
        const std::string stuckShort = lampsOf(CONV)[1].at("long");
        const std::string paramsOtherwise =
            "DALI parameters written to 0C0A0001 (max=200 min=10 on=150 fail=100 fade=3/5) read back otherwise:\n"
            " lamp 3 (" +
            stuckParams + "): max=254 min=85 on=254 fail=254 fade=0/7\n";
        const struct {
            const char* what;
            int row;
            const char* button;
            std::function<void(GtkWidget*)> act;
            // An empty text means the case must show no box at all.
            std::string error;  // "" for no box
        } cases[] = {
            {"Send to the stuck lamp", 2, "Parameters", fillParameters({"200", "10", "150", "100"}, 3, 4, -20),
             paramsOtherwise},
            {"Send to another", 0, "Parameters", fillParameters({"200", "10", "150", "100"}, 3, 4, -20), ""},
            {"Send to all", 0, "Parameters", fillParameters({"200", "10", "150", "100"}, 3, 4, -21), paramsOtherwise},
            {"short address of the stuck lamp", 1, "Short addr.", chooseShort(9),
             "Lamp 2 (long address " + stuckShort + ") of 0C0A0001 reads back short address 1, written 9."},
            {"short address of another", 3, "Short addr.", chooseShort(9), ""},
        };
        // The cases run in order on the same open window, so each starts from the state the
        // previous one left.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            gtk_clist_select_row(listOf(w), c.row, 0);
            std::string error;
            DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &error));
            DialogAnswer dialog(GTK_TYPE_DIALOG, titled(paramTitle(c.row, CONV), c.act));
            testing::internal::CaptureStdout();
            gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, c.button)));
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(dialog.done());
            if (c.error.empty()) {
                // The box would come from the main window's timer, so the loop runs long enough
                // for it to have shown.
                runLoopFor(300);  // the main window's timer has had its ticks
                EXPECT_FALSE(box.done()) << error;
            } else {
                EXPECT_TRUE(runLoopUntil([&] { return box.done(); }));
                EXPECT_EQ(error, c.error);
            }
        }
        // The last case moved lamp index 3 to short address 9, and the state holds it.
        EXPECT_EQ(lampsOf(CONV)[3].at("short"), "9");
    });
}

TEST_F(DaliWindow, RandomizeAndSearchSayWhenTheConverterDoesNotAnswer)
{
    line("converter uid=0C0A0001 addr=20\n");
    withWindow(CONV, [&](GtkWidget* w) {
        expectRowsShowLamps(w, CONV);
        // The converter is made silent while the window is open, so the buttons meet a converter
        // the window already lists.
        ASSERT_TRUE(sim_configure("converter uid=0C0A0001 addr=20 silent\n"));
        const struct {
            const char* button;
            const char* error;
        } cases[] = {
            {"Randomize",
             "0C0A0001 did not answer the randomize request: its DALI lamps were not given new long addresses."},
            {"Search", "0C0A0001 did not answer the search request: its DALI lamps were not searched."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            std::string error;
            DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, messageBox(GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, &error));
            gtk_button_clicked(GTK_BUTTON(buttonLabelled(w, c.button)));
            // The box may show only after the click handler has returned, so the loop runs until
            // it is answered.
            EXPECT_TRUE(runLoopUntil([&] { return box.done(); }));
            EXPECT_EQ(error, c.error);
        }
    });
}

}  // namespace
