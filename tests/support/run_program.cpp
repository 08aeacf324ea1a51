#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

static std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) {
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : env) {
        all[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : all) {
        out.push_back(k + "=" + v);
    }
    return out;
}

static std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (auto& t : texts) {
        p.push_back(t.data());
    }
    p.push_back(nullptr);
    return p;
}

// Reads both pipes to their end without letting either fill up.
static void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

ProgramRun runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> argv{OBSCURON_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, env);
}

ProgramRun runService(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> argv{OBSCURON_SERVICE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, env);
}

ProgramRun runCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> argv = command;
    std::vector<std::string> envv = mergedEnvironment(env);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(envv);
    int outPipe[2], errPipe[2];
    ProgramRun run;
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    drain(outPipe[0], errPipe[0], run.out, run.err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "obscuron-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path_.empty()) {
        std::filesystem::remove_all(path_, ec);
    }
}

std::string TempDir::write(const std::string& name, const std::string& text) const
{
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}
