// Runs the built program as a user would and collects what it printed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it when it did not exit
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

// A program run in the background, its output collected as it runs, so that
// a test can signal it at a known point: the simulated line's "stop after=N"
// makes it stop itself there (SIGSTOP), the test sends its signal and lets it
// go on. A program still there when the object goes is killed.
class StartedProgram {
public:
    // As runCommand; with headOne its standard output is closed after the
    // first line (what `| head -1` does), and out keeps that line only.
    StartedProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   bool headOne = false);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    // Waits until the program has stopped itself; false when it ended instead.
    bool waitStopped();
    // Sends sig (none when 0) to the stopped program and lets it go on.
    void signalAndGoOn(int sig);
    // Waits for the program's end: its status and what it printed.
    ProgramRun finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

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

// The folder of a death test's run. The "threadsafe" style runs the test again
// from its start in a process of its own: the test's process makes the folder
// and names it in the environment variable `variable`, where the other
// process finds it again. made() holds in the test's process only, which
// removes the folder and the variable when the object goes.
class DeathRunDir {
public:
    explicit DeathRunDir(const char* variable);
    ~DeathRunDir();
    DeathRunDir(const DeathRunDir&) = delete;
    DeathRunDir& operator=(const DeathRunDir&) = delete;
    bool made() const { return made_ != nullptr; }
    const std::string& path() const { return path_; }
    std::string read(const std::string& name) const;

private:
    std::string variable_;
    std::unique_ptr<TempDir> made_;
    std::string path_;
};

// In a death test's process of its own: standard output and error go to
// dir/out.txt and dir/err.txt, entry (a program's main) runs with words as its
// arguments (words[0] its name), then afterwards, and the process ends with
// the status entry returned.
[[noreturn]] void runEntryAndExit(const std::string& dir, int (*entry)(int, char**), std::vector<std::string> words,
                                  const std::function<void()>& afterwards = {});

// The lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string& text);
