// What the file chooser keeps of an accepted choice: the path within its
// 259 characters, or a refusal that the user is told about.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/dialog.h"
#include "gui/mainWin.h"

namespace {

// Returns the waiting message's text, or an empty string when none waits, and sets type to its
// kind; marking it shown lets the next call reach the following message.
std::string takePending(int& type)
{
    char text[MESSAGE_SIZE];
    type = gui_state_takeMessage(text, sizeof text);
    if (type != MSG_NONE) {
        gui_state_messageShown();
    }
    return type == MSG_NONE ? std::string() : std::string(text);
}

class KeepChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        int type;
        // Drains the mailbox, so each test sees only the messages it causes.
        while (takePending(type), type != MSG_NONE) {
        }
        testing::internal::CaptureStderr();
    }
    void TearDown() override { testing::internal::GetCapturedStderr(); }
};

TEST_F(KeepChoice, KeepsAPathThatFitsAndItsFolder)
{
    std::string folder = "/d/" + std::string(240, 'f');
    // The folder "/d/" plus 240 characters is 243 long; a slash and 259 − 243 − 1 = 15 characters
    // bring the path to exactly 259.
    std::string path = folder + "/" + std::string(259 - folder.size() - 1, 'p');
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(dialog_keepChoice(path.c_str(), folder.c_str()), 1);
    EXPECT_EQ(std::string(getFilename()), path);
    EXPECT_EQ(std::string(getLastFolder()), folder);
    int type;
    takePending(type);
    EXPECT_EQ(type, MSG_NONE);
}

TEST_F(KeepChoice, RefusesALongerPathAndKeepsThePreviousChoice)
{
    ASSERT_EQ(dialog_keepChoice("/a/image.fw", "/a"), 1);
    // 253 characters of folder plus "/image.fw" (9) make 262, three past the limit.
    std::string folder = "/d/" + std::string(250, 'f');
    std::string path = folder + "/image.fw";
    ASSERT_GT(path.size(), 259u);
    EXPECT_EQ(dialog_keepChoice(path.c_str(), folder.c_str()), 0);
    EXPECT_STREQ(getFilename(), "/a/image.fw");
    EXPECT_STREQ(getLastFolder(), "/a");
    int type;
    std::string told = takePending(type);
    EXPECT_EQ(type, MSG_ERROR);
    EXPECT_NE(told.find("too long"), std::string::npos) << told;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: The file path is too long"), std::string::npos);
    // Capturing again gives TearDown a capture to end.
    testing::internal::CaptureStderr();
}

TEST_F(KeepChoice, AFolderTooLongToKeepLeavesTheRememberedOne)
{
    ASSERT_EQ(dialog_keepChoice("/a/image.fw", "/a"), 1);
    // A 301-character folder: the file is still kept, and the folder remembered before stays.
    std::string folder = "/" + std::string(300, 'f');
    EXPECT_EQ(dialog_keepChoice("/b/image.fw", folder.c_str()), 1);
    EXPECT_STREQ(getFilename(), "/b/image.fw");
    EXPECT_STREQ(getLastFolder(), "/a");
}

}  // namespace
