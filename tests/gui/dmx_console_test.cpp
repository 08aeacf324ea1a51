// The DMX console: plain frames at the slider's level while it is open, none
// after it closes.
#include "window_driver.h"

namespace {

// Plain DMX frames on the line: 513 bytes behind the start code 0.
std::vector<std::vector<uint8_t>> dmxFrames()
{
    std::vector<std::vector<uint8_t>> out;
    for (const TxFrame& f : txFrames()) {
        if (f.bytes.size() == 513 && f.bytes[0] == 0x00) {
            out.push_back(f.bytes);
        }
    }
    return out;
}

bool allChannelsAt(const std::vector<uint8_t>& frame, int level)
{
    for (size_t i = 1; i < frame.size(); ++i) {
        if (frame[i] != level) {
            return false;
        }
    }
    return true;
}

// Moves the console's slider through the steps; at each step waits for two
// frames sent after the move and checks every frame since the move. Closes
// the console after the last step.
struct SliderScript {
    struct Step {
        double set;
        int level;  // expected in all 512 channels
    };
    std::vector<Step> steps;
    size_t step = 0;
    bool moved = false;
    size_t framesAtMove = 0;
    std::vector<std::string> faults;

    bool look(GtkWidget* dialog)
    {
        if (std::string(gtk_window_get_title(GTK_WINDOW(dialog))) != "DMX output") {
            return false;
        }
        std::vector<std::vector<uint8_t>> frames = dmxFrames();
        if (!moved) {
            gtk_range_set_value(GTK_RANGE(widgetsOf(dialog, GTK_TYPE_VSCALE).at(0)), steps[step].set);
            framesAtMove = frames.size();
            moved = true;
            return false;
        }
        if (frames.size() < framesAtMove + 2) {
            return false;
        }
        for (size_t i = framesAtMove; i < frames.size(); ++i) {
            if (!allChannelsAt(frames[i], steps[step].level)) {
                faults.push_back("frame " + std::to_string(i) + " not at " + std::to_string(steps[step].level));
            }
        }
        moved = false;
        if (++step < steps.size()) {
            return false;
        }
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return true;
    }
};

TEST_F(WindowTest, DmxConsoleSendsTheSliderLevelWhileOpenAndNothingAfter)
{
    SliderScript script;
    script.steps = {{255, 255}, {0, 0}, {77, 77}, {300, 255}};
    DialogAnswer console(GTK_TYPE_DIALOG, [&](GtkWidget* d) { return script.look(d); });
    gtk_button_clicked(GTK_BUTTON(getButtonDmxConsole()));  // returns when the console has closed
    EXPECT_TRUE(console.done());
    EXPECT_EQ(script.faults, std::vector<std::string>{});
    size_t sentWhileOpen = dmxFrames().size();
    EXPECT_GE(sentWhileOpen, 8u);
    // Several of the console's 50 ms ticks would have passed by now.
    auto closedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(runLoopUntil([&] { return std::chrono::steady_clock::now() - closedAt > std::chrono::milliseconds(300); }));
    EXPECT_EQ(dmxFrames().size(), sentWhileOpen);
}

}  // namespace
