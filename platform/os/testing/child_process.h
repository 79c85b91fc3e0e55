// A helper program of a test suite run as a real second process: started with
// fork+exec (posix_spawn; a program that cannot be started raises), driven by text lines, killed with SIGKILL where a crash is the
// point. Header-only test support; raises std::runtime_error on any failure of
// the channel so that a test fails with a message instead of hanging.
//
// The channel is a Unix socket pair that the child sees as its standard input
// and output (a pipe in both directions that never raises SIGPIPE in the parent
// when the child is gone). The child's standard error stays the parent's, so a
// helper's complaints land in the test log. Every descriptor the parent opened
// with O_CLOEXEC stays out of the child: a child that kept the parent's file
// descriptions would share the parent's byte-range locks.
//
// Protocol expected of a helper: it reads one command per line from standard
// input and answers each with exactly one line on standard output, written
// unbuffered (or flushed), so that a kill loses no answer already given.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvx::testing {

// How long a test waits for an answer, a line or an end that must come: ten
// minutes, which no loaded or slow machine reaches, so that only a helper that
// hangs or died fails the wait. A test that expects nothing to come waits a
// short time of its own.
constexpr int kAnswerTimeoutMs = 10 * 60 * 1000;

class TChildProcess {
  public:
    // Starts program with the arguments (argv[0] is the program path).
    TChildProcess(const std::string& program, const std::vector<std::string>& args) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            Fail("socketpair");
        std::vector<std::string> argStore;
        argStore.push_back(program);
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        // posix_spawn is fork+exec without copying the parent's page tables (a
        // sanitizer-instrumented parent maps a lot) and reports a failed exec;
        // dup2 clears close-on-exec on the child's standard input and output only.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ::close(pair[0]);
            ::close(pair[1]);
            errno = rc;
            Fail("posix_spawn");
        }
        ::close(pair[1]);
        pid_ = pid;
        fd_ = pair[0];
    }

    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Kills a child that is still running and reaps it; never throws.
    ~TChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
        if (fd_ >= 0) ::close(fd_);
    }

    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0; }

    // Sends one command line (a newline is appended).
    void Send(std::string_view line) {
        std::string data(line);
        data.push_back('\n');
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("send to helper");
            done += static_cast<size_t>(n);
        }
    }

    // The next line from the child without its newline; nullopt when none came
    // within the timeout or the child closed its output (see `AtEnd`).
    std::optional<std::string> ReadLine(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            if (atEnd_) return std::nullopt;
            // Polled at least once, so a timeout of 0 takes what has arrived.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            struct pollfd p {};
            p.fd = fd_;
            p.events = POLLIN;
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) Fail("poll");
            if (rc == 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // end of output, or the connection reset by a killed child
                atEnd_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // True once the child closed its output and every line was read.
    bool AtEnd() const { return atEnd_ && buffer_.find('\n') == std::string::npos; }

    // Sends a command and returns its one-line answer; raises when none comes.
    std::string Ask(std::string_view line, int timeoutMs = kAnswerTimeoutMs) {
        Send(line);
        std::optional<std::string> reply = ReadLine(timeoutMs);
        if (!reply)
            throw std::runtime_error("helper gave no answer to '" + std::string(line) + "'");
        return *reply;
    }

    // Waits for the child to end; its wait status, or nullopt after the timeout.
    std::optional<int> Wait(int timeoutMs) {
        if (pid_ <= 0) return status_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                status_ = status;
                return status_;
            }
            if (r < 0 && errno != EINTR) Fail("waitpid");
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Kills the child with SIGKILL and reaps it.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap();
    }

    // True when the child ended by itself with exit code 0.
    bool ExitedCleanly() const {
        return pid_ <= 0 && status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0;
    }
    bool WasKilled() const {
        return pid_ <= 0 && status_ && WIFSIGNALED(*status_) && WTERMSIG(*status_) == SIGKILL;
    }

  private:
    [[noreturn]] static void Fail(const char* what) {
        throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
    }

    void Reap() {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) status_ = status;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
    bool atEnd_ = false;
    std::optional<int> status_;
};

}  // namespace qvx::testing
