// Both programs' windows end cleanly on a stop signal: a modal dialog open
// over the window is closed, the job running behind it stops, the window goes
// and the program exits with 128 + the signal after one line on standard
// error. During a firmware transfer the first Ctrl-C only warns and the window
// stays. Each run is a process of its own, driven from its own main loop.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>

#include "devices/app_firmware.h"
#include "devices/discovery_job.h"
#include "main_entry.h"
#include "service/service_entry.h"
#include "support/run_program.h"
#include "window_driver.h"

namespace {

// One step of a run: called every 20 ms of the program's main loop (modal
// loops included) until it returns true; then the next step.
using Step = std::function<bool()>;

struct WindowRun {
    const char* name;
    bool service;
    int status;
    const char* lastErr;  // the last line of standard error
    std::vector<std::string> errAlso;  // texts standard error holds besides
    const char* outAlso;  // text standard output holds besides ("" none)
    // The steps, given the run's folder.
    std::function<std::vector<Step>(const std::string&)> steps;
};

void PrintTo(const WindowRun& c, std::ostream* os)
{
    *os << c.name;
}

bool windowShown()
{
    return window && gtk_widget_get_realized(window);
}

// A click runs its handler from a source of its own, so that a modal dialog
// it opens does not hold up the steps.
Step click(GtkWidget* (*button)())
{
    return [button] {
        if (!windowShown()) {
            return false;
        }
        g_idle_add([](gpointer b) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(reinterpret_cast<GtkWidget* (*)()>(b)()));
            return FALSE;
        }, reinterpret_cast<gpointer>(button));
        return true;
    };
}

Step send(int sig)
{
    return [sig] {
        kill(getpid(), sig);
        return true;
    };
}

Step until(std::function<bool()> holds)
{
    return holds;
}

bool dialogShown()
{
    bool shown = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        shown = shown || (GTK_IS_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)));
    }
    g_list_free(tops);
    return shown;
}

const char* const runDirVariable = "OBSCURON_WINDOW_STOP_RUN_DIR";

[[noreturn]] void runWindow(const WindowRun& c, const std::string& dir)
{
    if (chdir(dir.c_str()) != 0) {
        std::_Exit(99);
    }
    static std::vector<Step> steps;
    static size_t next = 0;
    steps = c.steps(dir);
    g_timeout_add(20, [](gpointer) -> gboolean {
        if (next < steps.size() && steps[next]()) {
            ++next;
        }
        return TRUE;
    }, nullptr);
    if (c.service) {
        runEntryAndExit(dir, service_main, {"obscuron-service", "window"});
    }
    runEntryAndExit(dir, obscuron_main, {"obscuron"});
}

class WindowStop : public testing::TestWithParam<WindowRun> {};

TEST_P(WindowStop, EndsTheProgramCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const WindowRun& c = GetParam();
    DeathRunDir run(runDirVariable);
    if (run.made()) {
        std::ofstream(run.path() + "/new.fw") << std::string(20 * 64, '\x22');
    }
    EXPECT_EXIT(runWindow(c, run.path()), testing::ExitedWithCode(c.status), "");
    ASSERT_TRUE(run.made());
    const std::string out = run.read("out.txt");
    const std::string err = run.read("err.txt");
    const std::vector<std::string> errLines = splitLines(err);
    ASSERT_FALSE(errLines.empty());
    EXPECT_EQ(errLines.back(), c.lastErr);
    for (const std::string& text : c.errAlso) {
        EXPECT_NE(err.find(text), std::string::npos) << err;
        EXPECT_EQ(err.find(text), err.rfind(text)) << "said once: " << err;
    }
    EXPECT_NE(out.find(c.outAlso), std::string::npos) << out;
    if (!c.service) {
        ASSERT_GE(out.size(), 7u);
        EXPECT_EQ(out.substr(out.size() - 7), "\n\nEXIT\n") << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowStop,
    testing::Values(
        WindowRun{"DmxConsoleOpenSigterm", false, 143, "Interrupted by SIGTERM: the window was closed.", {}, "",
                  [](const std::string&) {
                      return std::vector<Step>{click(getButtonDmxConsole), until(dialogShown), send(SIGTERM)};
                  }},
        WindowRun{"FirmwareTransferTwoCtrlC", false, 130, "Interrupted by SIGINT: the window was closed.",
                  {"press Ctrl-C again to stop it anyway.\n",
                   "ERROR: Firmware update incomplete: every device was sent to its loader and stays there until an "
                   "update runs to its end.\n"},
                  "still open after the first Ctrl-C",
                  [](const std::string& dir) {
                      static std::string path;
                      path = dir + "/new.fw";
                      return std::vector<Step>{
                          until([] {
                              if (windowShown()) {
                                  buttonSendAction(0xFFFF, path.c_str());
                              }
                              return windowShown();
                          }),
                          until([] { return pStatusSt.load() >= 1 && pStatusTop.load() == 20; }), send(SIGINT),
                          until([] { return pStatusSt.load() >= 2; }),
                          until([] {
                              std::puts(window ? "still open after the first Ctrl-C" : "closed by the first Ctrl-C");
                              return true;
                          }),
                          send(SIGINT)};
                  }},
        WindowRun{"DeviceWindowDiscoverySigint", true, 130,
                  "obscuron-service: interrupted by SIGINT: the device window was closed", {}, "",
                  [](const std::string&) {
                      return std::vector<Step>{click(getButtonDiscovery), until([] { return thrDisc.load() != 0; }),
                                               send(SIGINT)};
                  }}),
    [](const testing::TestParamInfo<WindowRun>& info) { return std::string(info.param.name); });

}  // namespace
