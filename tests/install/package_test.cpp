// The Debian package that `cpack -G DEB` makes from the install rules: its
// name, its dependencies from the programs' shared libraries, and the files
// it lands below /usr in the shape Debian wants. (scripts/test.sh also runs
// lintian on it.)
#include <regex>
#include <set>

#include "install/installed.h"

namespace fs = std::filesystem;

namespace {

// The package, made in a folder of its own, and what dpkg-deb says of it.
class Package : public testing::Test {
protected:
    // cpack writes into a folder of its own, so the one .deb there is the package under test.
    TempDir out;
    fs::path deb;

    void SetUp() override
    {
        // Skips the whole test rather than failing it where the Debian tools are absent.
        if (!haveTool("dpkg-deb") || !haveTool("dpkg-shlibdeps")) {
            GTEST_SKIP() << "dpkg-dev is not installed (scripts/setup.sh installs it)";
        }
        // -B sends the output to the temporary folder, and --config uses the build's generated
        // settings.
        const ProgramRun made = runCommand({OBSCURON_CPACK, "-G", "DEB", "-B", out.path(), "--config",
                                            std::string(OBSCURON_BUILD_DIR) + "/CPackConfig.cmake"});
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        const std::string arch = runCommand({"dpkg", "--print-architecture"}).out;
        deb = fs::path(out.path()) / ("obscuron_" PROJECT_VERSION_TEXT "_" + arch.substr(0, arch.find('\n')) + ".deb");
        ASSERT_TRUE(fs::is_regular_file(deb)) << made.out;
    }
    // dpkg-deb prints the field's value with a trailing newline, so a missing field reads as "\n".
    std::string field(const char* name) { return runCommand({"dpkg-deb", "-f", deb.string(), name}).out; }
    // "MODE PATH" or "MODE PATH -> TARGET" for each entry.
    std::set<std::string> entries()
    {
        std::set<std::string> listed;
        // A listing row gives the mode, owner, size, date, time and "./path". Group 1 keeps the
        // mode and group 2 the path, including any " -> target" of a symlink.
        const std::regex row(R"(^(\S+) \S+ +\d+ \S+ \S+ \./(.*)$)");
        for (const std::string& line : splitLines(runCommand({"dpkg-deb", "-c", deb.string()}).out)) {
            std::smatch m;
            if (std::regex_match(line, m, row)) {
                listed.insert(m[1].str() + " " + m[2].str());
            }
        }
        return listed;
    }
    void checkFields()
    {
        // The leading ", " lets the first dependency match the same ", name (>= " pattern as the
        // rest, and keeps a name that merely ends in the library's name from matching.
        const std::string depends = ", " + field("Depends");
        // Each library must be a versioned dependency, as derived from the programs' shared
        // libraries.
        for (const char* library : {"libc6", "libftdi1-2", "libgtk2.0-0", "libstdc++6"}) {
            EXPECT_NE(depends.find(std::string(", ") + library + " (>= "), std::string::npos)
                << library << " in " << depends;
        }
        EXPECT_EQ(field("Package"), "obscuron\n");
        EXPECT_EQ(field("Version"), PROJECT_VERSION_TEXT "\n");
        // These fields only have to be present, because their values are not fixed by this test.
        EXPECT_NE(field("Maintainer"), "\n");
        EXPECT_NE(field("Section"), "\n");
    }
    void checkEntries()
    {
        const std::set<std::string> listed = entries();
        const char* const wanted[] = {
            "-rwxr-xr-x usr/bin/obscuron",
            "-rwxr-xr-x usr/bin/obscuron-service",
            "-rw-r--r-- usr/share/man/man1/obscuron.1.gz",
            "-rw-r--r-- usr/share/man/man1/obscuron-service.1.gz",
            "-rw-r--r-- usr/share/doc/obscuron/copyright",
            "-rw-r--r-- usr/share/doc/obscuron/changelog.gz",
            "-rw-r--r-- usr/share/bash-completion/completions/obscuron",
            "lrwxrwxrwx usr/share/bash-completion/completions/obscuron-service -> obscuron",
            "-rw-r--r-- usr/lib/udev/rules.d/60-obscuron-ftdi.rules",
            "-rw-r--r-- usr/share/applications/obscuron.desktop",
            "-rw-r--r-- usr/share/obscuron/tavrel.png",
        };
        for (const char* entry : wanted) {
            EXPECT_EQ(listed.count(entry), 1u) << entry;
        }
        for (const std::string& entry : listed) {
            // The mode takes ten characters, so " usr/" at index 10 means every entry lies below
            // usr/.
            EXPECT_EQ(entry.find(" usr/"), 10u) << entry;
            if (entry[0] == 'd') {
                // Directories must be 0755; files get their modes from the wanted list above.
                EXPECT_EQ(entry.substr(0, 10), "drwxr-xr-x") << entry;
            }
        }
    }
    void checkUnpacked()
    {
        // Extracts into a temporary root so that the packaged files can be read.
        TempDir root;
        ProgramRun x = runCommand({"dpkg-deb", "-x", deb.string(), root.path()});
        ASSERT_EQ(x.status, 0) << x.err;
        const std::string entry = fileText(fs::path(root.path()) / "usr/share/applications/obscuron.desktop");
        // Unlike the install test's prefix paths, the packaged entry must point at /usr.
        EXPECT_EQ(entryValue(entry, "Exec"), "/usr/bin/obscuron");
        EXPECT_EQ(entryValue(entry, "Path"), "/usr/share/obscuron");
        for (const char* program : {"usr/bin/obscuron", "usr/bin/obscuron-service"}) {
            const std::string path = (fs::path(root.path()) / program).string();
            // The section list confirms that readelf read an ELF file (.text) and that neither
            // symbols nor debug information were left in.
            const std::string sections = runCommand({"readelf", "-S", "-W", path}).out;
            EXPECT_NE(sections.find(".text"), std::string::npos) << program;
            EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program << " is not stripped";
            EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << program;
            const std::string dynamic = runCommand({"readelf", "-d", "-W", path}).out;
            // No RPATH or RUNPATH in the dynamic section, so the program finds its libraries only
            // through the system's search paths.
            EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << program;
            EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << program;
        }
    }
};

// One package for every check: making it takes a few seconds.
TEST_F(Package, NameDependenciesFilesAndProgramsAreWhatDebianWants)
{
    {
        // Each trace is scoped by its braces, so a failure is labelled with the group of checks it
        // came from.
        SCOPED_TRACE("control fields");
        checkFields();
    }
    {
        SCOPED_TRACE("entries");
        checkEntries();
    }
    SCOPED_TRACE("unpacked");
    checkUnpacked();
}

}  // namespace
