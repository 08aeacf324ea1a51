// The "DMX shutter setup" panel and the level buttons, driven through the
// window's own widgets; what they send is read back from the simulated line.
#include "sim/sim_shutter.h"
#include "window_driver.h"

namespace {

// Addresses of the level frames on the line (0xFFFF: all shutters), and their
// levels.
std::vector<int> frameAddresses(const std::vector<TxFrame>& frames)
{
    std::vector<int> out;
    for (const TxFrame& f : frames) {
        // The address is two bytes, low byte first, so bytes 4 and 5 of 0x09 and 0x00 give 9, and
        // 0xFF and 0xFF give 0xFFFF.
        out.push_back(f.bytes[4] | f.bytes[5] << 8);
    }
    return out;
}

std::vector<int> frameLevels(const std::vector<TxFrame>& frames)
{
    std::vector<int> out;
    for (const TxFrame& f : frames) {
        out.push_back(f.bytes[14]);
    }
    return out;
}

// EXPECT_TRUE records a failure but the level is still returned. The cases below expect -1 from a
// shutter that no frame reached.
int shutterLevel(uint32_t uid)
{
    SimShutterState state;
    EXPECT_TRUE(sim_shutterState(uid, state));
    return state.level;
}

// Each row types `typed` after `before`, and a keystroke the rule refuses leaves the text
// unchanged. For example, level "25" plus "6" would give 256 and stays "25", while "5" gives 255
// and is kept. Address "1,51" plus "2" gives 512 and is kept, but "3" gives 513 and is refused.
TEST_F(WindowTest, EntriesUndoEditsThatBreakTheirRule)
{
    struct Edit {
        GtkEntry* (*entry)();
        const char* before;
        const char* typed;
        const char* shown;
    } edits[] = {
        {levelEntry, "25", "6", "25"},      {levelEntry, "25", "5", "255"},   {levelEntry, "25", "a", "25"},
        {levelEntry, "12", " ", "12"},      {levelEntry, "", "007", "007"},   {addressEntry, "1,51", "2", "1,512"},
        {addressEntry, "1,51", "3", "1,51"}, {addressEntry, "", ",", ""},      {addressEntry, "", "0", ""},
        {addressEntry, "5,", "0", "5,"},    {addressEntry, "1 2", " 3", "1 2 3"}, {addressEntry, "5", " ", "5 "},
    };
    for (const Edit& e : edits) {
        // Clearing first lets every row start from its own `before` text.
        clearEntry(e.entry());
        typeInto(e.entry(), e.before);
        // If the starting text itself were refused, the row's outcome would test nothing, so this
        // stops the test there.
        ASSERT_STREQ(gtk_entry_get_text(e.entry()), e.before);
        typeInto(e.entry(), e.typed);
        EXPECT_STREQ(gtk_entry_get_text(e.entry()), e.shown) << e.before << " + " << e.typed;
    }
    clearEntry(levelEntry());  // clearing is accepted
    EXPECT_STREQ(gtk_entry_get_text(levelEntry()), "");
}

// An empty list stands for all shutters (0xFFFF). A leading space or a trailing comma adds no
// address.
TEST_F(WindowTest, SendGivesTheLevelToEachListedAddressInTurn)
{
    struct Case {
        const char* list;
        const char* level;
        std::vector<int> addresses;  // each gets three frames
        std::vector<int> shutterLevels;  // of the shutters at 1, 5, 7 and 9 afterwards
    } cases[] = {
        {"1,5 9", "200", {1, 5, 9}, {200, 200, -1, 200}},
        {"", "255", {0xFFFF}, {255, 255, 255, 255}},
        {" 5", "7", {5}, {-1, 7, -1, -1}},
        {"7,", "0", {7}, {-1, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        // Reconfiguring for each case keeps levels set by the previous case from showing up in
        // this one.
        ASSERT_TRUE(sim_configure(fourShutters));
        gtk_entry_set_text(addressEntry(), c.list);
        gtk_entry_set_text(levelEntry(), c.level);
        ASSERT_STREQ(gtk_entry_get_text(addressEntry()), c.list);
        gtk_button_clicked(GTK_BUTTON(getButtonSend()));
        std::vector<TxFrame> frames = ownFrames(0x03);
        std::vector<int> expected;
        for (int a : c.addresses) {
            // Each address is repeated three times, so "1,5 9" gives 1,1,1,5,5,5,9,9,9 in list
            // order.
            expected.insert(expected.end(), 3, a);
        }
        EXPECT_EQ(frameAddresses(frames), expected) << "\"" << c.list << "\"";
        EXPECT_EQ(frameLevels(frames), std::vector<int>(expected.size(), atoi(c.level)));
        // These uids are the shutters at addresses 1, 5, 7 and 9, in the order of shutterLevels.
        std::vector<int> levels = {shutterLevel(0x101), shutterLevel(0x105), shutterLevel(0x107), shutterLevel(0x109)};
        EXPECT_EQ(levels, c.shutterLevels) << "\"" << c.list << "\"";
    }
}

TEST_F(WindowTest, SendPausesFiftyMillisecondsAfterEachAddress)
{
    gtk_entry_set_text(addressEntry(), "1,5 9");
    gtk_entry_set_text(levelEntry(), "200");
    gtk_button_clicked(GTK_BUTTON(getButtonSend()));
    std::vector<TxFrame> frames = ownFrames(0x03);
    // Three addresses with three frames each make nine frames.
    ASSERT_EQ(frames.size(), 9u);
    // Frames 3 and 6 open the second and third address, so each gap is measured from the last
    // frame of the address before.
    for (size_t i = 3; i < frames.size(); i += 3) {
        EXPECT_GE(frames[i].t - frames[i - 1].t, 0.050) << "before frame " << i;
    }
}

TEST_F(WindowTest, SendWithoutALevelSendsNothingAndSaysWhy)
{
    gtk_entry_set_text(addressEntry(), "1");
    clearEntry(levelEntry());
    gtk_button_clicked(GTK_BUTTON(getButtonSend()));
    // The list is checked both before the error box is answered and again after it, so nothing is
    // sent at either point.
    EXPECT_TRUE(txFrames().empty());
    SeenBox seen;
    DialogAnswer box(GTK_TYPE_MESSAGE_DIALOG, dismissBox(seen));
    ASSERT_TRUE(runLoopUntil([&] { return box.done(); }));
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(seen.text, "No level to send: enter a value from 0 to 255.");
    EXPECT_TRUE(txFrames().empty());
}

// Both buttons ignore the entries. Address 5 and level 99 are set only to show that the frames
// still go to 0xFFFF with the button's own level.
TEST_F(WindowTest, SendZeroAndSend255AddressAllShutters)
{
    struct Case {
        GtkWidget* (*button)();
        int level;
    } cases[] = {{getButtonSet0, 0}, {getButtonSet255, 255}};
    for (const Case& c : cases) {
        ASSERT_TRUE(sim_configure(fourShutters));
        gtk_entry_set_text(addressEntry(), "5");  // the entries play no part
        gtk_entry_set_text(levelEntry(), "99");
        gtk_button_clicked(GTK_BUTTON(c.button()));
        std::vector<TxFrame> frames = ownFrames(0x03);
        EXPECT_EQ(frameAddresses(frames), std::vector<int>(3, 0xFFFF));
        EXPECT_EQ(frameLevels(frames), std::vector<int>(3, c.level));
        EXPECT_EQ(shutterLevel(0x101), c.level);
        EXPECT_EQ(shutterLevel(0x109), c.level);
    }
}

}  // namespace
