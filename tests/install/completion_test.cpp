// The bash completion as `cmake --install` lands it: sourced in bash, each
// program's completion function, given the words of a command line as bash
// hands them over (COMP_LINE, COMP_POINT, COMP_WORDS, COMP_CWORD), offers what
// the program takes there; and bash-completion's own loader finds it for both
// program names.
#include <algorithm>
#include <set>

#include "install/installed.h"

namespace fs = std::filesystem;

namespace {

using Words = std::set<std::string>;

// Runs the completion of the program for the line (the cursor at its end) in
// dir, with the completion file sourced; the words it offers. bash breaks the
// words at '=' too, which the line is split at here as well.
class Completion : public Installed {
protected:
    Words complete(const std::string& line, const std::string& dir = "/")
    {
        const std::string script = R"(
            source "$1"; cd "$2"; COMP_LINE=$3; COMP_POINT=${#COMP_LINE}
            read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
            [[ $COMP_LINE =~ [[:space:]]$ ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            registered=$(complete -p "${COMP_WORDS[0]##*/}") || exit 3
            function=${registered#*-F }; "${function%% *}"
            printf '%s\n' "${COMPREPLY[@]}")";
        const std::string program = line.substr(0, line.find(' '));
        const std::string full = (root / "bin" / program).string() + line.substr(program.size());
        ProgramRun r = runCommand({"bash", "-c", script, "completion-test",
                                   (root / "share/bash-completion/completions/obscuron").string(), dir, full});
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        Words offered;
        for (const std::string& word : splitLines(r.out)) {
            if (!word.empty()) {
                offered.insert(word);
            }
        }
        return offered;
    }
};

struct Case {
    const char* line;
    Words offered;
};

TEST_F(Completion, EachProgramIsOfferedWhatItTakesThere)
{
    TempDir files;
    files.write("new.fw", "x");
    files.write("notes.txt", "x");
    fs::create_directory(fs::path(files.path()) / "images");
    const Words options = {"-h", "-s", "-a", "-v", "-l", "-d", "-f", "-x", "-D"};
    const Case cases[] = {
        {"obscuron ", options},
        {"obscuron -", options},
        {"obscuron -s -d ", {"0", "1", "2", "3", "4"}},
        {"obscuron -s -a ", {}},
        {"obscuron -s -f ", {"new.fw", "images"}},
        {"obscuron -s -f n", {"new.fw"}},
        {"obscuron-service --cable ", {"0", "1", "2", "3", "4"}},
        {"obscuron-service --json d", {"dali", "discover"}},
        {"obscuron-service setup ", {}},
        {"obscuron-service identify 101 ", {}},
        {"obscuron-service setup 101 ", {"addr=", "loss=", "display=", "limit=", "patch-enable="}},
        {"obscuron-service setup 101 addr=3 --json l", {"loss=", "limit="}},
        {"obscuron-service setup 101 addr=", {}},
        {"obscuron-service dali 0C0A0002 ", {"list", "search", "randomize", "short", "param"}},
        {"obscuron-service --cable 1 dali 0C0A0002 r", {"randomize"}},
        {"obscuron-service dali 0C0A0002 param ", {"all", "network"}},
        {"obscuron-service dali 0C0A0002 param all max=254 fa", {"fail=", "fade="}},
        {"obscuron-service dali 0C0A0002 short 1 ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(complete(c.line, files.path()), c.offered) << c.line;
    }
}

// The service program's options and commands come from its --help, so a
// command it learns is offered without a change here.
TEST_F(Completion, ServiceCommandsAndOptionsAreTheOnesItsHelpNames)
{
    const Words commands = complete("obscuron-service ");
    for (const char* command : {"discover", "setup", "identify", "uid", "dali", "patch", "window"}) {
        EXPECT_EQ(commands.count(command), 1u) << command;
    }
    const std::string help = runCommand({(root / "bin/obscuron-service").string(), "--help"}).out;
    for (const std::string& command : commands) {
        EXPECT_NE(help.find("\n  " + command + " "), std::string::npos) << command;
    }
    const Words options = complete("obscuron-service --");
    for (const char* option : {"--cable", "--json", "--verbose", "--help", "--version"}) {
        EXPECT_EQ(options.count(option), 1u) << option;
    }
    EXPECT_TRUE(std::all_of(options.begin(), options.end(),
                            [&help](const std::string& o) { return help.find(o) != std::string::npos; }));
}

// bash-completion loads a command's completion from the file of its name
// below XDG_DATA_DIRS: the prefix's share/ holds one for each program.
TEST_F(Completion, BashCompletionsLoaderFindsBothPrograms)
{
    const char* const loader = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(loader)) {
        GTEST_SKIP() << "bash-completion is not installed (scripts/setup.sh installs it)";
    }
    for (const char* program : {"obscuron", "obscuron-service"}) {
        ProgramRun r = runCommand({"bash", "-c", "source \"$1\"; __load_completion \"$2\" && complete -p \"$2\"",
                                   "completion-test", loader, program},
                                  {{"XDG_DATA_DIRS", (root / "share").string()}, {"BASH_COMPLETION_USER_DIR", "/none"}});
        EXPECT_EQ(r.status, 0) << program << r.err;
        EXPECT_NE(r.out.find(std::string(" ") + program + "\n"), std::string::npos) << r.out;
    }
}

}  // namespace
