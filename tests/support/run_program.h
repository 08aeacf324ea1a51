// Runs the built program as a user would and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with args; env adds to (or overrides) the environment of
// the test process. Standard input is empty.
ProgramRun runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// The same for the service program.
ProgramRun runService(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// The same for any command: argv[0] is the file to run, looked for on the
// PATH when it has no slash. Status 127 when it cannot be run.
ProgramRun runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes text to path()/name and returns the file's path.
    std::string write(const std::string& name, const std::string& text) const;
    // The file's whole content; empty when it does not exist.
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// The lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string& text);
