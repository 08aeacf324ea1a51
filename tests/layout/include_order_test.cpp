// The controller's folders include one another one way only, and no file
// includes one that includes it back, directly or round a loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// From the top down; a folder may include only folders below it. The
// service program (service) stands beside main, over everything else. The
// simulated line (sim) stands behind the platform layer and is left out.
const std::vector<std::string> folderOrder = {"main",    "service",  "gui",    "dali", "devices",
                                              "dialogs", "protocol", "driver", "jobs", "platform"};

// "folder/name.ext" of a source file as an include names it; files at the top
// of src/ belong to main.
std::string nameOf(const std::string& rel) { return rel.find('/') == std::string::npos ? "main/" + rel : rel; }

std::string folderOf(const std::string& file) { return file.substr(0, file.find('/')); }

// File -> the project headers it includes.
std::map<std::string, std::set<std::string>> includeGraph()
{
    const fs::path src = fs::path(OBSCURON_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+\.h)")re");
    std::map<std::string, std::set<std::string>> graph;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") {
            continue;
        }
        const std::string from = nameOf(fs::relative(entry.path(), src).string());
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, include)) {
                graph[from].insert(nameOf(m[1].str()));
            }
        }
    }
    return graph;
}

int rankOf(const std::string& folder)
{
    for (size_t i = 0; i < folderOrder.size(); ++i) {
        if (folderOrder[i] == folder) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(IncludeOrder, FoldersIncludeOnlyFoldersBelowThem)
{
    const auto graph = includeGraph();
    ASSERT_FALSE(graph.empty());
    for (const auto& [from, targets] : graph) {
        for (const std::string& to : targets) {
            const int a = rankOf(folderOf(from));
            const int b = rankOf(folderOf(to));
            if (a >= 0 && b >= 0) {
                EXPECT_LE(a, b) << from << " includes " << to;
            }
        }
    }
}

TEST(IncludeOrder, NoFileIncludesOneThatIncludesItBack)
{
    const auto graph = includeGraph();
    std::map<std::string, int> state;  // 1 on the current path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& m) {
        state[m] = 1;
        path.push_back(m);
        auto it = graph.find(m);
        if (it != graph.end()) {
            for (const std::string& next : it->second) {
                if (state[next] == 1) {
                    std::string loop;
                    for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) {
                        loop += *p + " -> ";
                    }
                    ADD_FAILURE() << "include loop: " << loop << next;
                } else if (state[next] == 0) {
                    visit(next);
                }
            }
        }
        path.pop_back();
        state[m] = 2;
    };
    for (const auto& node : graph) {
        if (state[node.first] == 0) {
            visit(node.first);
        }
    }
}

}  // namespace
