/*
 * Runs a program as a child process with pipes on its standard output and error. runCommand and
 * its wrappers run the child to its end. StartedProgram runs it in the background, with a reader
 * thread that drains the pipes while the test stops, signals and reaps the child. spawn forks and
 * execs, drain reads the pipes, and takeStatus turns a wait status into a ProgramRun.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// The test process's variables are copied first and then env overrides them, so a key in env
// always wins; the map also sorts the result by name.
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

// The pointers stay valid only while texts lives unchanged, and the trailing null ends the list as
// exec expects.
static std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (auto& t : texts) {
        p.push_back(t.data());
    }
    p.push_back(nullptr);
    return p;
}

// Reads both pipes to their end without letting either fill up. With
// headOne, standard output is closed once its first line is in, and out is
// cut after that line.
static void drain(int outFd, int errFd, std::string& out, std::string& err, bool headOne = false)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable, so the end of a pipe shows up as a read of 0 bytes.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            }
            const size_t lineEnd = i == 0 && headOne ? out.find('\n') : std::string::npos;
            // On end of file or an error, that pipe is closed. With headOne, standard output is
            // also closed and cut just past its first newline, so a child that writes more gets a
            // broken pipe.
            if (n <= 0 || lineEnd != std::string::npos) {
                out.resize(std::min(out.size(), lineEnd == std::string::npos ? out.size() : lineEnd + 1));
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Starts argv[0] with its standard output and error on the pipes' write ends
// and empty standard input; the child's pid, or -1.
static pid_t spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
                   int outPipe[2], int errPipe[2])
{
    std::vector<std::string> argv = command;
    std::vector<std::string> envv = mergedEnvironment(env);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(envv);
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The program starts as from a shell: every signal at its default
        // action and none blocked, whatever the test process set.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // /dev/null becomes standard input, so a program that reads it sees end of file at once.
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        execvpe(argp[0], argp.data(), envp.data());
        // This line is reached only when exec fails; 127 is then the status runCommand reports.
        _exit(127);
    }
    // The parent closes its copies of the write ends; otherwise drain would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    return pid;
}

static void takeStatus(int wstatus, ProgramRun& run)
{
    // A child that exited gets its exit code and signal 0; a child killed by a signal gets status
    // -1 and that signal.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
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
    int outPipe[2], errPipe[2];
    ProgramRun run;
    const pid_t pid = spawn(command, env, outPipe, errPipe);
    if (pid < 0) {
        return run;
    }
    drain(outPipe[0], errPipe[0], run.out, run.err);
    int wstatus = 0;
    // The child is reaped only after both pipes are closed, so a child blocked on a full pipe
    // cannot hang the wait.
    waitpid(pid, &wstatus, 0);
    takeStatus(wstatus, run);
    return run;
}

// ended is true once the child has been reaped, or when it never started; after that no signal is
// sent to its pid.
struct StartedProgram::Impl {
    pid_t pid = -1;
    bool ended = false;
    ProgramRun run;
    std::thread reader;
};

StartedProgram::StartedProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                               bool headOne)
    : impl_(std::make_unique<Impl>())
{
    int outPipe[2], errPipe[2];
    impl_->pid = spawn(argv, env, outPipe, errPipe);
    if (impl_->pid < 0) {
        impl_->ended = true;
        return;
    }
    Impl* i = impl_.get();
    // The thread holds a raw pointer to Impl. finish joins the thread before out and err are read
    // and before the destructor frees Impl.
    i->reader = std::thread([i, outFd = outPipe[0], errFd = errPipe[0], headOne] {
        drain(outFd, errFd, i->run.out, i->run.err, headOne);
    });
}

StartedProgram::~StartedProgram()
{
    if (!impl_->ended) {
        // A program not yet reaped is killed so that finish can reap it and join the reader.
        kill(impl_->pid, SIGKILL);
    }
    finish();
}

bool StartedProgram::waitStopped()
{
    int wstatus = 0;
    // WUNTRACED makes waitpid return on a stop as well as on an end. An end is recorded here so
    // that finish does not wait again.
    if (impl_->ended || waitpid(impl_->pid, &wstatus, WUNTRACED) != impl_->pid) {
        return false;
    }
    if (WIFSTOPPED(wstatus)) {
        return true;
    }
    impl_->ended = true;
    takeStatus(wstatus, impl_->run);
    return false;
}

void StartedProgram::signalAndGoOn(int sig)
{
    if (!impl_->ended && sig != 0) {
        kill(impl_->pid, sig);
    }
    if (!impl_->ended) {
        // SIGCONT is sent even when sig is 0, so the program goes on either way.
        kill(impl_->pid, SIGCONT);
    }
}

ProgramRun StartedProgram::finish()
{
    if (!impl_->ended) {
        int wstatus = 0;
        // The wait is retried when a signal interrupts it. A second call to finish only returns
        // the stored run.
        while (waitpid(impl_->pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        impl_->ended = true;
        takeStatus(wstatus, impl_->run);
    }
    if (impl_->reader.joinable()) {
        impl_->reader.join();
    }
    return impl_->run;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "obscuron-test-XXXXXX").string();
    // mkdtemp replaces the X's in place. On failure path_ stays empty and the destructor removes
    // nothing.
    char* made = mkdtemp(tmpl.data());
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path_.empty()) {
        // Errors go to ec, so a failed removal does not throw from the destructor.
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

DeathRunDir::DeathRunDir(const char* variable) : variable_(variable)
{
    // When the variable is already set, this is the death test's own process. It uses that folder
    // and, with made_ left empty, its destructor leaves the variable alone.
    if (const char* found = getenv(variable)) {
        path_ = found;
        return;
    }
    made_ = std::make_unique<TempDir>();
    path_ = made_->path();
    setenv(variable, path_.c_str(), 1);
}

DeathRunDir::~DeathRunDir()
{
    if (made_) {
        unsetenv(variable_.c_str());
    }
}

std::string DeathRunDir::read(const std::string& name) const
{
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void runEntryAndExit(const std::string& dir, int (*entry)(int, char**), std::vector<std::string> words,
                     const std::function<void()>& afterwards)
{
    if (!freopen((dir + "/out.txt").c_str(), "w", stdout) || !freopen((dir + "/err.txt").c_str(), "w", stderr)) {
        std::_Exit(99);
    }
    std::vector<char*> argv = pointers(words);
    const int status = entry(static_cast<int>(words.size()), argv.data());
    // These streams are flushed by hand because std::_Exit skips the flushing that exit would do,
    // along with atexit handlers and static destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    if (afterwards) {
        afterwards();
    }
    std::_Exit(status);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty line, but empty lines between two newlines are kept.
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}
