// `cmake --install` into a fresh prefix: what lands there, and that the
// desktop entry, the man page and the udev rule pass their own tools.
#include <set>

#include "install/installed.h"

namespace fs = std::filesystem;

namespace {

// Rules files run in name order, so this name decides whether the rule comes before the seat
// rules.
constexpr const char* RULE = "60-obscuron-ftdi.rules";

TEST_F(Installed, ProgramIconEntryManPageRuleCompletionAndDocumentsLand)
{
    // Everything the install must land, relative to the prefix: both programs, the icon, the
    // desktop entry, both man pages, the udev rule, both completion files and the documents.
    const char* const files[] = {
        "bin/obscuron", "share/obscuron/tavrel.png", "share/applications/obscuron.desktop",
        "share/man/man1/obscuron.1", "lib/udev/rules.d/60-obscuron-ftdi.rules",
        "bin/obscuron-service", "share/man/man1/obscuron-service.1",
        "share/bash-completion/completions/obscuron", "share/bash-completion/completions/obscuron-service",
        "share/doc/obscuron/copyright", "share/doc/obscuron/changelog",
    };
    for (const char* f : files) {
        EXPECT_TRUE(fs::is_regular_file(root / f)) << f;
    }
    // The installed icon must be a byte-for-byte copy of the one in the source tree.
    EXPECT_EQ(fileText(root / "share/obscuron/tavrel.png"), fileText(fs::path(OBSCURON_SOURCE_DIR) / "tavrel.png"));
    ProgramRun r = runCommand({(root / "bin/obscuron").string(), "-h"});
    EXPECT_EQ(r.status, 0);
    // Running the installed binary proves it starts from the prefix; the usage text must carry the
    // version line.
    EXPECT_NE(r.out.find("  ver. 01.01\n"), std::string::npos) << r.out;
    ProgramRun service = runCommand({(root / "bin/obscuron-service").string(), "--help"});
    EXPECT_EQ(service.status, 0);
    // rfind at position 0 checks that the help text begins with the usage line.
    EXPECT_EQ(service.out.rfind("Usage: obscuron-service", 0), 0u) << service.out;
}

// The window looks for its icon in the working directory: the entry starts the
// installed program in the folder that holds the icon.
TEST_F(Installed, DesktopEntryStartsTheProgramBesideItsIcon)
{
    const std::string entry = fileText(root / "share/applications/obscuron.desktop");
    // The entry names absolute paths inside this prefix, so the desktop starts the installed copy
    // and not one found on PATH.
    EXPECT_EQ(entryValue(entry, "Exec"), (root / "bin/obscuron").string());
    EXPECT_EQ(entryValue(entry, "Path"), (root / "share/obscuron").string());
    EXPECT_TRUE(fs::exists(fs::path(entryValue(entry, "Path")) / "tavrel.png"));
    EXPECT_EQ(entryValue(entry, "Icon"), (root / "share/obscuron/tavrel.png").string());
    // The checks above run even where the validator is missing; only the validator step is
    // skipped.
    if (!haveTool("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    }
    ProgramRun v = runCommand({"desktop-file-validate", (root / "share/applications/obscuron.desktop").string()});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // The validator prints hints and warnings even when it exits 0, so any output at all fails the
    // test.
    EXPECT_EQ(v.out + v.err, "");
}

// The options of the usage text, as letters.
std::set<char> usageOptions()
{
    // Usage lines that begin with a tab and a dash give the letter that follows, so "\t-s ..."
    // yields 's'.
    std::set<char> letters;
    for (const std::string& line : splitLines(runProgram({"-h"}).out)) {
        if (line.size() > 2 && line[0] == '\t' && line[1] == '-') {
            letters.insert(line[2]);
        }
    }
    return letters;
}

// The OBSCURON_ environment variables the sources name: those of the service
// program's own modules (src/service), or all the others.
std::set<std::string> environmentVariables(bool service = false)
{
    std::set<std::string> names;
    // Only quoted literals count, so a name that appears only in a comment does not.
    const std::regex literal("\"(OBSCURON_[A-Z_]+)\"");
    const fs::path serviceDir = fs::path(OBSCURON_SOURCE_DIR) / "src" / "service";
    for (const auto& e : fs::recursive_directory_iterator(fs::path(OBSCURON_SOURCE_DIR) / "src")) {
        // Only files directly in src/service belong to the service set. A file in a subfolder of
        // it counts with the others.
        if ((e.path().parent_path() == serviceDir) != service) {
            continue;
        }
        const std::string text = fileText(e.path());
        for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m) {
            names.insert((*m)[1].str());
        }
    }
    return names;
}

TEST_F(Installed, ManPageRendersAndCoversOptionsVariablesAndStatuses)
{
    if (!haveTool("man")) {
        GTEST_SKIP() << "man is not installed (scripts/setup.sh installs it)";
    }
    // Reads the installed page as a local file at a fixed width, in plain ASCII, with cat as pager
    // so all output is captured. --warnings sends formatting complaints to stderr.
    ProgramRun r = runCommand({"man", "-E", "ascii", "--warnings", "-l", (root / "share/man/man1/obscuron.1").string()},
                              {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty stderr means the page rendered without a single formatter warning.
    EXPECT_EQ(r.err, "");
    for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nOPTIONS\n", "\nEXIT STATUS\n", "\nENVIRONMENT\n",
                                "\nFILES\n"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
    }
    const std::set<char> options = usageOptions();
    // The usage text lists nine option letters, so an option added or dropped shows up here before
    // the page is matched.
    EXPECT_EQ(options.size(), 9u);
    for (char letter : options) {
        // The rendered page indents each option's heading by seven spaces; the word boundary keeps
        // -s from matching a longer word.
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n {7}-") + letter + "\\b"))) << letter;
    }
    const std::set<std::string> variables = environmentVariables();
    // At least six names guards against a scan that found nothing, which would make the loop below
    // pass vacuously.
    EXPECT_GE(variables.size(), 6u);
    for (const std::string& name : variables) {
        // Each variable must stand alone on its own indented line.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n {7}" + name + "\n"))) << name;
    }
}

// The service program's long options (the "  --name" words of its usage text).
std::set<std::string> serviceOptions()
{
    std::set<std::string> names;
    // Matches "--" and lowercase letters at the start of a line or after two spaces, so "  --cable
    // N" yields "--cable", while a dashed word inside a sentence does not.
    const std::regex option("(^|  )(--[a-z]+)");
    for (const std::string& line : splitLines(runService({"--help"}).out)) {
        for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m) {
            names.insert((*m)[2].str());
        }
    }
    return names;
}

TEST_F(Installed, ServiceManPageCoversCommandsOptionsAndStatuses)
{
    if (!haveTool("man")) {
        GTEST_SKIP() << "man is not installed (scripts/setup.sh installs it)";
    }
    ProgramRun r =
        runCommand({"man", "-E", "ascii", "--warnings", "-l", (root / "share/man/man1/obscuron-service.1").string()},
                   {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nCOMMANDS\n", "\nOPTIONS\n", "\nEXIT STATUS\n",
                                "\nENVIRONMENT\n"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
    }
    const std::set<std::string> options = serviceOptions();
    // The help text names eight long options, so the count catches a change before the page is
    // matched.
    EXPECT_EQ(options.size(), 8u);
    for (const std::string& name : options) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n {7}" + name + "\\b"))) << name;
    }
    // Commands appear in the page with their argument placeholders, as in "setup UID".
    for (const char* command : {"discover", "setup UID", "identify UID", "uid UID", "dali UID list", "dali UID short",
                                "dali UID param", "patch UID", "save FILE", "check FILE", "restore FILE",
                                "window"}) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n {7}") + command))) << command;
    }
    // Exit statuses 0 to 3 each need an indented entry followed by whitespace.
    for (int status = 0; status <= 3; ++status) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n {7}" + std::to_string(status) + "\\s"))) << status;
    }
    for (const std::string& name : environmentVariables(true)) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n {7}" + name + "\n"))) << name;
    }
}

// The rule gives the seat's user access only when it sorts before the seat
// rules that act on its uaccess tag; udev itself must find no fault in it.
TEST_F(Installed, UdevRuleSortsBeforeTheSeatRulesAndParses)
{
    // Plain string order matches the order in which rules files run, so "60-" before "73-" puts
    // the rule first.
    EXPECT_LT(std::string(RULE), std::string("73-seat-late.rules"));
    const fs::path rule = root / "lib/udev/rules.d" / RULE;
    const std::string text = fileText(rule);
    // The uaccess tag is what the later seat rules act on to grant the seat's user access.
    EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos);
    if (!haveTool("udevadm")) {
        GTEST_SKIP() << "udevadm is not installed (scripts/setup.sh installs it)";
    }
    // A udevadm that accepts verify can check the single file directly, with no rules folder
    // involved.
    if (runCommand({"udevadm", "verify", "--help"}).status == 0) {
        // Names are not resolved, so users or groups missing on this host cause no failure.
        ProgramRun v = runCommand({"udevadm", "verify", "--resolve-names=never", rule.string()});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        return;
    }
    // Without verify: udevadm test reads the rules of /etc/udev/rules.d, where
    // a private mount puts the rule alone.
    ProgramRun t = runCommand({"unshare", "-m", "sh", "-c",
                               "mount --bind \"$0\" /etc/udev/rules.d && udevadm test --action=add /sys/class/mem/null",
                               rule.parent_path().string()});
    // Both streams are searched, since the messages may land in either.
    const std::string said = t.out + t.err;
    const std::string read = "Reading rules file: /etc/udev/rules.d/" + std::string(RULE);
    // If the log never shows the rule file being read, the bind mount did not take effect here,
    // and a clean log would prove nothing.
    if (said.find(read) == std::string::npos) {
        GTEST_SKIP() << "udevadm test could not be pointed at the rule here: " << said.substr(0, 300);
    }
    // Any message naming the rule file followed by a colon counts as a complaint about it.
    EXPECT_EQ(said.find("/etc/udev/rules.d/" + std::string(RULE) + ":"), std::string::npos) << said;
}

}  // namespace
