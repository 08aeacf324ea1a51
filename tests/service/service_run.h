// The service program run as a technician runs it, on the simulated line on
// the virtual clock, with its line log and state directory in a fresh
// directory; what it printed, what it put on the line and what the devices
// then hold.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

// Shutters and converters: 0C0A0002 has three lamps, of which lamp 2 keeps
// its parameters when written.
inline const char* const mixedLine =
    "shutter uid=00000101 addr=1\n"
    "shutter uid=00000102 addr=2 ver=1.3\n"
    "converter uid=0C0A0001 addr=20\n"
    "converter uid=0C0A0002 addr=40 dali=3 stuck=2\n";

// The fields of one line of state.txt.
using StateFields = std::map<std::string, std::string>;

inline StateFields fieldsOf(const std::string& line)
{
    StateFields fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) {
            fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

class ServiceRun : public testing::Test {
protected:
    TempDir dir;
    std::map<std::string, std::string> env;  // more for the runs
    // Runs on one description build on each other, as on a real line: each
    // starts from the state.txt the last one left. A run on another
    // description starts a line of its own, unless the test asks to see the
    // state win over the description's devices.
    bool stateOutlivesDescription = false;

    ProgramRun run(const std::vector<std::string>& args, const std::string& sim = mixedLine)
    {
        if (sim != lastSim_ && !stateOutlivesDescription) {
            std::filesystem::remove(dir.path() + "/state.txt");
        }
        lastSim_ = sim;
        std::map<std::string, std::string> all = env;
        all.insert({{"OBSCURON_SIM", dir.write("line.sim", sim)},
                    {"OBSCURON_CABLE", "sim"},
                    {"OBSCURON_CLOCK", "virtual"},
                    {"OBSCURON_LINE_LOG", dir.path() + "/line.log"},
                    {"OBSCURON_SIM_STATE", dir.path()}});
        return runService(args, all);
    }
    // The --json run's document; a failure when it does not parse.
    nlohmann::json document(const ProgramRun& r)
    {
        try {
            return nlohmann::json::parse(r.out);
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << r.out;
            return nlohmann::json();
        }
    }
    // The state.txt line of a device ("uid=...") or of a lamp ("lamp conv=... idx=N").
    StateFields device(const std::string& uid)
    {
        return stateLine("uid=" + uid + " ");
    }
    StateFields lamp(const std::string& conv, int idx)
    {
        return stateLine("lamp conv=" + conv + " idx=" + std::to_string(idx) + " ");
    }
    std::vector<std::string> lineLog()
    {
        return splitLines(dir.read("line.log"));
    }

private:
    std::string lastSim_ = mixedLine;

    StateFields stateLine(const std::string& start)
    {
        for (const std::string& line : splitLines(dir.read("state.txt"))) {
            if (line.rfind(start, 0) == 0) {
                return fieldsOf(line);
            }
        }
        ADD_FAILURE() << "no state line " << start;
        return {};
    }
};
