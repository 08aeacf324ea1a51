// What the service program's device window shows of the discovery: a row of
// a device whose setup is not read yet, and the progress bar's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service_window.h"

namespace {

std::vector<std::string> cellsOf(const dev_record& r, bool setupRead)
{
    // Every byte is set to 'x' before the call, so a cell the call leaves unwritten cannot pass as
    // empty; each cell is then read as a C string up to its terminator.
    char cells[DEVICE_LIST_COLUMNS][16];
    std::fill(&cells[0][0], &cells[0][0] + sizeof cells, 'x');
    serviceWindow_rowTexts(r, cells, setupRead);
    return {std::begin(cells), std::end(cells)};
}

// With setupRead false only the uid column is filled, even though the address is 0 and the other
// cells could show it; with true, column 2 gives the address and column 3 the version as
// major.minor, so ver {1, 3} shows "1.3".
TEST(DeviceWindowText, ARowWithoutItsSetupShowsTheUidAlone)
{
    dev_record r{};
    r.uid = 0x80000007;
    r.addr = 0;
    EXPECT_EQ(cellsOf(r, false), (std::vector<std::string>{"80000007", "", "", "", "", ""}));
    r.addr = 40;
    r.ver[0] = 1;
    r.ver[1] = 3;
    const std::vector<std::string> read = cellsOf(r, true);
    EXPECT_EQ(read[0], "80000007");
    EXPECT_EQ(read[2], "40");
    EXPECT_EQ(read[3], "1.3");
}

TEST(DeviceWindowText, ProgressTellsTheDevicesFoundAndTheSecondsThenTheSetupsRead)
{
    const struct {
        DiscoveryProgress progress;
        const char* text;
    } cases[] = {
        {{DiscoveryPhase::Idle, 3, 3, 20}, ""},
        {{DiscoveryPhase::Searching, 0, 0, 0}, "Discovery: 0 devices found, 0 s"},
        {{DiscoveryPhase::Searching, 1, 0, 6}, "Discovery: 1 device found, 6 s"},
        {{DiscoveryPhase::Searching, 12, 0, 95}, "Discovery: 12 devices found, 95 s"},
        {{DiscoveryPhase::ReadingSetups, 12, 5, 100}, "Reading setups: 5 of 12"},
    };
    // The Idle case carries counts yet must show no text, so the phase alone decides; "device" is
    // singular only for exactly one found, and while reading setups the text gives setups read out
    // of devices found, 5 of 12.
    for (const auto& c : cases) {
        EXPECT_EQ(serviceWindow_progressText(c.progress), c.text);
    }
}

}  // namespace
