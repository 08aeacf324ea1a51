// The device-command buttons, driven through their own widgets: the
// discovery job they start, with its count shown in a box, and "Read all
// setup" with its report of the devices that did not answer.
#include "devices/devices.h"
#include "devices/discovery_job.h"
#include "window_driver.h"

namespace {

struct Built {
    GtkWidget* (*get)();
    const char* label;
};

const Built deviceButtons[] = {
    {getButtonDiscovery, "Discovery"},
    {getButtonRead, "Read all setup"},
    {getButtonEdit, "Setup device"},
};

TEST_F(WindowTest, DeviceButtonsAreBuiltOnceWithTheirLabels)
{
    for (const Built& b : deviceButtons) {
        GtkWidget* button = b.get();
        EXPECT_EQ(b.get(), button) << b.label;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), b.label);
    }
    for (gboolean enable : {gboolean{FALSE}, gboolean{TRUE}}) {
        deviceButtonsEnable(enable);
        for (const Built& b : deviceButtons) {
            EXPECT_EQ(gtk_widget_get_sensitive(b.get()), enable) << b.label;
        }
    }
}

TEST_F(WindowTest, DestroyedDeviceButtonIsBuiltAgain)
{
    GtkWidget* holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* first = getButtonEdit();
    gtk_container_add(GTK_CONTAINER(holder), first);
    gtk_widget_destroy(holder);
    GtkWidget* again = getButtonEdit();
    ASSERT_TRUE(GTK_IS_BUTTON(again));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(again)), "Setup device");
}

class DeviceButtons : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        dev_removeAll();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        dev_removeAll();
    }
};

TEST_F(DeviceButtons, DiscoveryFindsTheShuttersAndShowsTheirCount)
{
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    gtk_button_clicked(GTK_BUTTON(getButtonDiscovery()));
    EXPECT_EQ(thrDisc.load(), 0xFF);
    progress(nullptr);
    EXPECT_EQ(sensitiveButtons(), 0) << "the job locks the main buttons";
    for (int i = 0; i < 100000 && (thrDisc.load() != 0 || !answer.done()); ++i) {
        progress(nullptr);
        flushEvents();
        mySleep(20);
    }
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(box.type, GTK_MESSAGE_INFO);
    EXPECT_EQ(box.text, "4 devices found.");
    progress(nullptr);
    EXPECT_EQ(sensitiveButtons(), 5);
    uint32_t uids[DEV_TABLE_SIZE];
    ASSERT_EQ(dev_uids(uids, DEV_TABLE_SIZE), 4);
    EXPECT_EQ(getDevUID(0x109)->addr, 9);
}

TEST_F(DeviceButtons, ReadAllSetupShowsTheSilentDevices)
{
    ASSERT_TRUE(sim_configure("shutter uid=00000101 addr=1\nshutter uid=00000105 addr=5 silent\n"));
    for (uint32_t uid : {0x101u, 0x105u}) {
        addDevUID(uid);
    }
    gtk_button_clicked(GTK_BUTTON(getButtonRead()));
    const SeenBox box = boxAtNextTick();
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(box.text, "Read setup:\n Device(s) not responding:\n 105\n");
}

}  // namespace
