// The built program run on the simulated line on the virtual clock, with its
// line log and state directory in a fresh directory: what a run put on the line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/line_log.h"
#include "support/run_program.h"

// The one line the cable layer gives at a simulated cable's first failed write.
inline const std::string pulledCableLine =
    "Error: cable SIM0000 failed in FT_Write: the simulated cable has been unplugged; "
    "is it still plugged in? Its later errors are not shown.\n";

class LineRun : public testing::Test {
protected:
    TempDir dir;

    ProgramRun run(const std::vector<std::string>& args, const std::string& sim)
    {
        return runProgram(args, {{"OBSCURON_SIM", dir.write("line.sim", sim)},
                                 {"OBSCURON_CABLE", "sim"},
                                 {"OBSCURON_CLOCK", "virtual"},
                                 {"OBSCURON_LINE_LOG", dir.path() + "/line.log"},
                                 {"OBSCURON_SIM_STATE", dir.path()}});
    }
    // The frames behind a break, as the line log shows them: "n=N HH ...".
    std::vector<std::string> txFrames()
    {
        std::vector<std::string> frames;
        for (const LoggedFrame& f : txFramesOf(splitLines(dir.read("line.log")))) {
            frames.push_back(f.text);
        }
        return frames;
    }
};
