// What gRPC and protobuf may print: the sink's rules on lines of its own clock, and a child process that
// streams from the loopback TLS gRPC server with gRPC's tracing at its most verbose and a provider that
// sends strings that are not UTF-8, whose whole output is searched for the token.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <grpc/grpc.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4LogSink.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/TestTasks.h"

extern char** environ;

namespace veltrane {
namespace {

using Library = ProviderL4LogSink::Library;
using Severity = ProviderL4LogSink::Severity;
using namespace std::chrono_literals;

const ProviderL4Domains kSinkDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kSinkHost = "node7.main.l4provider.test";
const std::string kSinkToken = "tok-Qx7-kept-out-of-every-log";
constexpr int kChildStreams = 12;

struct Recorded {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> lines;
};

ProviderL4LogSink sinkOver(Recorded& recorded) {
    return ProviderL4LogSink([&recorded] { return recorded.now; },
                             [&recorded](std::string_view line) { recorded.lines.emplace_back(line); });
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ProviderL4LogSink, GRPCTracingIsDroppedAndItsErrorsShowNoText) {
    Recorded recorded;
    ProviderL4LogSink sink = sinkOver(recorded);
    const std::string header = "HTTP:1:HDR:CLI: x-token: " + kSinkToken;
    sink.log(Library::grpc, Severity::debug, "src/core/ext/transport/chttp2/transport/parsing.cc", 40, header);
    sink.log(Library::grpc, Severity::info, "src/core/ext/transport/chttp2/transport/writing.cc", 41, header);
    sink.log(Library::grpc, Severity::error, "src/core/lib/surface/call.cc", 42, "bad metadata " + kSinkToken);
    ASSERT_EQ(recorded.lines, std::vector<std::string>{"gRPC error at call.cc:42"});
}

TEST(ProviderL4LogSink, ProtobufWarningsAndErrorsShowTheirTextBounded) {
    Recorded recorded;
    ProviderL4LogSink sink = sinkOver(recorded);
    sink.log(Library::protobuf, Severity::info, "google/protobuf/io/coded_stream.cc", 1, "informational");
    sink.log(Library::protobuf, Severity::warning, "google/protobuf/io/coded_stream.cc", 2, "line\none\x7f");
    sink.log(Library::protobuf, Severity::error, "google/protobuf/wire_format_lite.cc", 3,
             std::string(ProviderL4LogSink::kLongestText - 1, 'x') + "\u00e9 and more");
    ASSERT_EQ(recorded.lines.size(), 2U);
    EXPECT_EQ(recorded.lines[0], "protobuf warning at coded_stream.cc:2: line one ");
    // Cut before the two-byte character that would have crossed the bound.
    EXPECT_EQ(recorded.lines[1], "protobuf error at wire_format_lite.cc:3: " +
                                     std::string(ProviderL4LogSink::kLongestText - 1, 'x'));
}

TEST(ProviderL4LogSink, AnyOnePlacePrintsThreeLinesAMinuteAndCountsTheRest) {
    Recorded recorded;
    ProviderL4LogSink sink = sinkOver(recorded);
    const auto line = [&](const char* file, int at) { sink.log(Library::protobuf, Severity::error, file, at, "bad"); };
    for (int i = 0; i < 10; ++i) line("wire_format_lite.cc", 581);
    // Another place, and the same line number in another file, count apart.
    line("wire_format_lite.cc", 582);
    line("other.cc", 581);
    ASSERT_EQ(recorded.lines.size(), 5U);
    recorded.now += 59s;
    line("wire_format_lite.cc", 581);
    EXPECT_EQ(recorded.lines.size(), 5U);
    recorded.now += 1s;
    line("wire_format_lite.cc", 581);
    ASSERT_EQ(recorded.lines.size(), 6U);
    EXPECT_EQ(recorded.lines.back(), "protobuf error at wire_format_lite.cc:581: bad (8 more from there not shown)");
    line("wire_format_lite.cc", 581);
    EXPECT_EQ(recorded.lines.back(), "protobuf error at wire_format_lite.cc:581: bad");

    // Past the number of places told apart, further places share one count.
    Recorded many;
    ProviderL4LogSink crowded = sinkOver(many);
    for (std::size_t i = 0; i < ProviderL4LogSink::kMostPlaces + 10; ++i) {
        crowded.log(Library::grpc, Severity::error, "f.cc", static_cast<int>(i), "");
    }
    EXPECT_EQ(many.lines.size(), ProviderL4LogSink::kMostPlaces + ProviderL4LogSink::kLinesPerPlace);
}

// The child's half of the test below: streams from the parent's server, which is given by the
// environment, and does nothing when run on its own.
TEST(ProviderL4LogSink, ChildOfTheTracingTestStreamsWithTheToken) {
    const char* address = std::getenv("VT_L4_LOG_CHILD_ADDRESS");
    const char* anchor = std::getenv("VT_L4_LOG_CHILD_ANCHOR");
    if (address == nullptr || anchor == nullptr) {
        GTEST_SKIP() << "runs as the child process of TheTokenNeverReachesTheOutputOfAProcessWithGRPCTracingOn";
    }
    // gRPC cleans up after its last user on a thread of its own, which can still be ending (and
    // freeing its TLS library's per-thread state) when this process's leak check runs at exit. The
    // child holds a use of its own and ends gRPC on this thread once the client is gone.
    grpc_init();
    struct EndedHere {
        ~EndedHere() { grpc_shutdown_blocking(); }
    } endedHere;
    const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kSinkHost, kSinkDomains),
                                  ProviderL4ClientOptions{std::string(anchor), std::string(address)});
    for (int i = 0; i < kChildStreams; ++i) {
        try {
            test::runTask(client.stream("BTC", ProviderL4Credential(kSinkToken), 1 << 20, 1000,
                                        [](L4BookUpdate) -> Task<void> { co_return; }));
            ADD_FAILURE() << "a stream ended without an error";
        } catch (const ProviderL4StreamError& error) {
            // The message with a string that is not UTF-8 cannot be read.
            EXPECT_EQ(error.errorCase(), ProviderL4StreamError::Case::transportFailure);
        }
    }
}

struct ChildRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs this test program again as a child with `filter` and `extra` added to (or replacing in) its
// environment.
ChildRun runChild(const std::string& filter, const std::vector<std::string>& extra) {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        for (const std::string& added : extra) {
            const std::string_view name = std::string_view(added).substr(0, added.find('=') + 1);
            replaced = replaced || variable.substr(0, name.size()) == name;
        }
        if (!replaced) environment.emplace_back(variable);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program(self);
    std::string filterArgument = "--gtest_filter=" + filter;
    std::vector<char*> argv{program.data(), filterArgument.data(), nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ChildRun run;
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    char buffer[65536];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

TEST(ProviderL4LogSink, TheTokenNeverReachesTheOutputOfAProcessWithGRPCTracingOn) {
    // Every message names its order's coin with a byte that is not UTF-8 (which the server's protobuf
    // would complain of here, on every call).
    const google::protobuf::LogSilencer quietServer;
    test::L4StreamReply reply;
    reply.messages.push_back(l4test::blockOf(1, 10, true, {{.coin = "BT\xff"}}));
    test::L4StreamTestServer server(kSinkHost, reply);

    const auto started = std::chrono::steady_clock::now();
    const ChildRun child = runChild("ProviderL4LogSink.ChildOfTheTracingTestStreamsWithTheToken",
                                    {"GRPC_TRACE=all", "GRPC_VERBOSITY=DEBUG", "GRPC_STACKTRACE_MINLOGLEVEL=DEBUG",
                                     "VT_L4_LOG_CHILD_ADDRESS=" + server.address(),
                                     "VT_L4_LOG_CHILD_ANCHOR=" + server.trustAnchorPEM()});
    EXPECT_EQ(child.status, 0) << child.output.substr(0, 4000);
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos);
    // The child did send its token, every time.
    EXPECT_EQ(server.tokens(), std::vector<std::string>(kChildStreams, kSinkToken));
    EXPECT_EQ(child.output.find(kSinkToken), std::string::npos);
    EXPECT_EQ(child.output.find("x-token"), std::string::npos);
    // One protobuf complaint per stream, of which the sink prints three per window of its clock (the
    // real one in the child: a child slowed past a window on a loaded machine may print three more).
    const auto windows = 1 + (std::chrono::steady_clock::now() - started) / ProviderL4LogSink::kWindow;
    const std::size_t complaints = occurrences(child.output, "invalid UTF-8");
    EXPECT_GE(complaints, 1U);
    EXPECT_LE(complaints, static_cast<std::size_t>(ProviderL4LogSink::kLinesPerPlace * windows));
}

} // namespace
} // namespace veltrane
