/*
 * Starts node in the constructor with pipes on its standard input and output, and kills and reaps
 * it in the destructor, so one object stands for one process. Commands go out through send() at
 * once. Replies are picked up when poll() runs, which take() and diagnostics() do first; it cuts
 * the bytes into lines and queues them in reports. take() removes the report it returns, while one
 * that was not asked for stays queued and can be found later. No read here waits, so a test has to
 * call take() repeatedly until the report it wants has come.
 */
#pragma once

// The sign-client wallet of tests/browser run under node as a child process: commands are written as
// JSON lines to its standard input (keys and pairing URIs only there), its reports are read without
// blocking from its standard output, and its standard error (the loopback guard's refusals) goes to
// a file the test can show.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/TestPaths.h"

extern char** environ;

namespace veltrane::test {

inline std::filesystem::path walletPeerDirectory() {
    return std::filesystem::path(fixturePath("")).parent_path().parent_path() / "browser";
}

// Looks for the two package folders and nothing more; it neither starts node nor checks what the
// folders hold.
inline bool walletPeerInstalled() {
    return std::filesystem::exists(walletPeerDirectory() / "node_modules" / "@walletconnect" / "sign-client") &&
           std::filesystem::exists(walletPeerDirectory() / "node_modules" / "ethers");
}

class NodeWalletPeer {
public:
    // `trustPEM` is the relay's test CA, handed to node as an extra trust anchor.
    explicit NodeWalletPeer(const std::string& trustPEM) {
        const auto folder = std::filesystem::temp_directory_path() / ("vt-wc-peer-" + uuidText(randomUUID()));
        std::filesystem::create_directories(folder);
        folder_ = folder;
        const auto trust = folder / "trust.pem";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // node is spawned.
        std::ofstream(trust) << trustPEM;
        errors_ = folder / "stderr.log";

        int input[2];
        int output[2];
        // With O_CLOEXEC the child keeps none of these four descriptors; the copies made by
        // adddup2 lack the flag and survive as 0 and 1. Without it node would hold the write end
        // of its own input and never see that input end.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string guard = "file://" + (walletPeerDirectory() / "loopback_guard.mjs").string();
        const std::string script = (walletPeerDirectory() / "walletconnect_peer.mjs").string();
        std::vector<std::string> arguments = {"node", "--import", guard, script};
        std::vector<char*> argv;
        // argv and envp point into the strings of these vectors, which must stay unchanged until
        // posix_spawnp has returned.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            // Drops settings such as NODE_OPTIONS from the surrounding shell, which could change
            // the run, and leaves the NODE_EXTRA_CA_CERTS added below as the only one.
            if (std::string_view(*variable).starts_with("NODE_")) continue;
            environment.emplace_back(*variable);
        }
        environment.push_back("NODE_EXTRA_CA_CERTS=" + trust.string());
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
        // After a failed spawn the value of pid_ is unspecified, and the destructor signals any
        // positive one.
        if (spawned != 0) pid_ = -1;
    }

    ~NodeWalletPeer() {
        if (input_ >= 0) ::close(input_);
        // The check matters, as kill() with -1 would signal every process this user may signal.
        // Waiting after the kill leaves no zombie and ensures that node is gone before its folder
        // is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    NodeWalletPeer(const NodeWalletPeer&) = delete;
    NodeWalletPeer& operator=(const NodeWalletPeer&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const JSONValue& command) {
        const std::string line = command.write() + "\n";
        std::size_t written = 0;
        // A pipe may take part of a line, so the loop goes on from what was written. A failed
        // write ends it silently and shows in a test as a report that never comes.
        while (written < line.size()) {
            const auto n = ::write(input_, line.data() + written, line.size() - written);
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
    }

    // Reads what the peer wrote so far.
    void poll() {
        char buffer[4096];
        for (;;) {
            const auto n = ::read(output_, buffer, sizeof buffer);
            // Covers both the end of node's output and a pipe that is empty for now, which a
            // non-blocking read reports as an error.
            if (n <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        // An unfinished line waits in pending_: after {"a":1}, a newline and {"b", the first
        // object is reported and {"b" is kept for the next poll.
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            try {
                reports.push_back(JSONValue::parse(line));
            } catch (const JSONError&) {
                // Plain text from node is kept too, and can be taken as the event "output".
                reports.push_back(JSONValue(JSONValue::Object{{"event", JSONValue("output")}, {"text", JSONValue(line)}}));
            }
        }
    }

    // Takes the first report of the event, when there is one.
    std::optional<JSONValue> take(std::string_view event) {
        poll();
        for (auto it = reports.begin(); it != reports.end(); ++it) {
            if ((*it)["event"].string() == std::optional<std::string_view>(event)) {
                JSONValue found = *it;
                reports.erase(it);
                return found;
            }
        }
        return std::nullopt;
    }

    // Reports of errors and the guard's log, for a failing test's message.
    std::string diagnostics() {
        poll();
        std::string text;
        // Errors are read without being removed, so take("error") still finds them afterwards.
        for (const auto& report : reports) {
            if (report["event"].string() == std::optional<std::string_view>("error")) text += report.write() + "\n";
        }
        std::ifstream file(errors_);
        std::ostringstream errors;
        errors << file.rdbuf();
        return text + errors.str();
    }

    std::deque<JSONValue> reports;

private:
    std::filesystem::path folder_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace veltrane::test
