#include "hw/process.h"

#include "hw/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hw {
namespace {

using Fd = UniqueFd;

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// In the child: exec, and on failure report errno through the status pipe.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd,
                            int statusFd) {
    // Signals the parent holds while it changes firmware are not the child's to hold.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copy made by dup2 lacks the close-on-exec flag, so it survives the exec while the pipe
    // descriptors close.
    if (outFd >= 0) ::dup2(outFd, STDOUT_FILENO);
    for (const std::string& e : extraEnv) {
        const size_t eq = e.find('=');
        // The first "=" splits the word: "A=b=c" sets A to "b=c". A word without one is skipped.
        if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    const int err = errno;
    [[maybe_unused]] ssize_t n = ::write(statusFd, &err, sizeof err);
    ::_exit(127);
}

volatile pid_t gRunning = 0;  // the child being waited for, read by the interrupt's clean-up

}  // namespace

void EndRunningCommand() {
    const pid_t pid = gRunning;
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    gRunning = 0;
}

CommandResult RunProcess(const std::vector<std::string>& argv, bool captureOutput,
                         const std::vector<std::string>& extraEnv) {
    CommandResult result;
    if (argv.empty() || argv[0].empty()) return result;

    Fd outRead, outWrite, statusRead, statusWrite;
    if (captureOutput && !MakePipe(outRead, outWrite)) return result;
    if (!MakePipe(statusRead, statusWrite)) return result;

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) ExecChild(argv, extraEnv, outWrite.get(), statusWrite.get());
    gRunning = pid;

    outWrite.reset();
    statusWrite.reset();
    if (captureOutput) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(outRead.get(), buf, sizeof buf);
            if (n > 0) {
                result.output.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    int execErr = 0;
    ssize_t got;
    do {
        got = ::read(statusRead.get(), &execErr, sizeof execErr);
    } while (got < 0 && errno == EINTR);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            gRunning = 0;
            return result;
        }
    }
    gRunning = 0;
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        errno = execErr;
        result.status = -1;
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace hw
