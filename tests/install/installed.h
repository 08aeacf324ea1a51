// A fresh prefix with what `cmake --install` lands there, and the helpers the
// install tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/run_program.h"

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A tool the tests need is there (setup.sh installs them all).
inline bool haveTool(const std::string& name)
{
    return runCommand({"sh", "-c", "command -v " + name}).status == 0;
}

// The value of key in the desktop entry text; empty when missing.
inline std::string entryValue(const std::string& entry, const std::string& key)
{
    std::smatch m;
    std::regex line("(^|\n)" + key + "=([^\n]*)");
    return std::regex_search(entry, m, line) ? m[2].str() : std::string();
}

class Installed : public testing::Test {
protected:
    TempDir prefix;
    std::filesystem::path root;

    void SetUp() override
    {
        root = prefix.path();
        ProgramRun r = runCommand({OBSCURON_CMAKE, "--install", OBSCURON_BUILD_DIR, "--prefix", prefix.path()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
};
