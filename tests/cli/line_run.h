// The built program run on the simulated line on the virtual clock, with its
// line log and state directory in a fresh directory: what a run put on the line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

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
        for (const std::string& line : splitLines(dir.read("line.log"))) {
            auto at = line.find(" TX break=");
            if (at != std::string::npos) {
                frames.push_back(line.substr(line.find(" n=", at) + 1));
            }
        }
        return frames;
    }
};
