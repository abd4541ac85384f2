// interleave: whole-process timing of two or more commands in one run, taken
// in turn (A B A B ...), so load that comes and goes hits every command alike.
//
//   interleave [-r ROUNDS] [-w WARMUPS] [-m MIN_ROUNDS] [-t SECONDS] [-C DIR]
//              [-o FILE] A-WORDS ::: B-WORDS [::: C-WORDS ...]
//
// Each command is given as words (no shell) and runs with standard input,
// output and error on /dev/null, in DIR when given. Every round runs each
// command once, in the order given. -t stops after the round that passes the
// time budget, once MIN_ROUNDS rounds are done. A command that fails ends the
// run with status 1.
//
// Output, one line per command: its name (the first word's base name), the
// median wall time in milliseconds, and the median over the rounds of its time
// divided by the last command's time in the same round, with the first and
// third quartile of those ratios, then its median peak resident size in KiB
// (as the kernel counts it for the child, which includes the runner's own
// pages up to the exec: the runner is built static to keep them about 1 MiB).
// Then "rounds N". -o FILE also keeps every run: one line per run with the
// round, the command's index, its wall time in seconds and its peak resident
// size in KiB, for ratios between other pairs than each-to-the-last.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 20;
    int warmups = 2;
    int minRounds = 3;
    double budgetSeconds = 0;  // 0: no budget, run every round
    const char* dir = nullptr;
    const char* runsFile = nullptr;
    std::vector<std::vector<char*>> commands;  // each null-terminated
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: interleave [-r ROUNDS] [-w WARMUPS] [-m MIN_ROUNDS] [-t SECONDS] [-C DIR]\n"
                 "                  [-o FILE] A-WORDS ::: B-WORDS [::: ...]\n");
    std::exit(2);
}

int Number(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000) Usage();
    return static_cast<int>(v);
}

Options Parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && std::strcmp(argv[i], ":::") != 0; i += 2) {
        const std::string flag = argv[i];
        if (flag == "-r")
            o.rounds = Number(argv[i + 1]);
        else if (flag == "-w")
            o.warmups = Number(argv[i + 1]);
        else if (flag == "-m")
            o.minRounds = Number(argv[i + 1]);
        else if (flag == "-t")
            o.budgetSeconds = Number(argv[i + 1]);
        else if (flag == "-C")
            o.dir = argv[i + 1];
        else if (flag == "-o")
            o.runsFile = argv[i + 1];
        else
            Usage();
    }
    o.commands.emplace_back();
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], ":::") == 0) {
            o.commands.emplace_back();
        } else {
            o.commands.back().push_back(argv[i]);
        }
    }
    if (o.commands.size() < 2 || o.rounds < 1) Usage();
    for (auto& c : o.commands) {
        if (c.empty()) Usage();
        c.push_back(nullptr);
    }
    return o;
}

struct Run {
    double seconds = -1;  // negative when the command failed
    long peakKiB = 0;     // the child's peak resident size
};

Run RunOnce(const std::vector<char*>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, command[0], &actions, nullptr, command.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "interleave: %s: %s\n", command[0], std::strerror(rc));
        return {};
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return {};
    }
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "interleave: %s ended with status %d\n", command[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return {};
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// The q-quantile of values (linear between neighbours).
double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t lo = static_cast<size_t>(at);
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    if (o.dir != nullptr && chdir(o.dir) != 0) {
        std::fprintf(stderr, "interleave: %s: %s\n", o.dir, std::strerror(errno));
        return 1;
    }
    const size_t n = o.commands.size();
    for (int w = 0; w < o.warmups; ++w) {
        for (const auto& c : o.commands) {
            if (RunOnce(c).seconds < 0) return 1;
        }
    }
    FILE* runs = nullptr;
    if (o.runsFile != nullptr && (runs = std::fopen(o.runsFile, "w")) == nullptr) {
        std::fprintf(stderr, "interleave: %s: %s\n", o.runsFile, std::strerror(errno));
        return 1;
    }
    std::vector<std::vector<double>> times(n), ratios(n), peaks(n);
    const auto start = Clock::now();
    for (int round = 0; round < o.rounds; ++round) {
        std::vector<double> t(n);
        for (size_t i = 0; i < n; ++i) {
            const Run run = RunOnce(o.commands[i]);
            if (run.seconds < 0) return 1;
            t[i] = run.seconds;
            times[i].push_back(t[i]);
            peaks[i].push_back(static_cast<double>(run.peakKiB));
            if (runs) std::fprintf(runs, "%d %zu %.6f %ld\n", round, i, run.seconds, run.peakKiB);
        }
        for (size_t i = 0; i < n; ++i) ratios[i].push_back(t[i] / t[n - 1]);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (o.budgetSeconds > 0 && elapsed >= o.budgetSeconds && round + 1 >= o.minRounds) break;
    }
    for (size_t i = 0; i < n; ++i) {
        std::printf("%s %.3f %.3f %.3f %.3f %.0f\n", BaseName(o.commands[i][0]).c_str(), Quantile(times[i], 0.5) * 1e3,
                    Quantile(ratios[i], 0.5), Quantile(ratios[i], 0.25), Quantile(ratios[i], 0.75),
                    Quantile(peaks[i], 0.5));
    }
    if (runs) std::fclose(runs);
    std::printf("rounds %zu\n", times[0].size());
    return 0;
}
