#pragma once

// The road of one busy L4 block, shared by the programs that measure it (bench_l4road, and
// bench_floors beside its floors): 500 changes (250 orders leave, 250 arrive) on a book of 20,000
// orders over 100 levels a side, the road from a loopback provider stream to the prepared book, and
// the reducer and the decoder alone on the same blocks. See bench_l4road.cpp for what each measures.
//
// A program using the road serves the blocks from a child process that is the program itself started
// again: it calls `l4road::serveWhenAsked()` before anything else.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/x509.h>

#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/l4/ProviderL4WireDecoder.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/support/L4StreamTestServer.h"

namespace l4road {

using namespace veltrane;

constexpr int kOrders = 20'000;
constexpr int kLevels = 100;
constexpr int kBlocks = 400;
constexpr int kLeaving = 250;
inline const std::string kHost = "node7.main.l4provider.test";
inline const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};

// Order `oid` rests on level (oid mod 2 * kLevels): even levels bid below 50,000, odd ones ask above.
inline l4test::DiffFields diff(int type, std::uint64_t oid) {
    const auto slot = static_cast<int>(oid % (2 * kLevels));
    const bool bid = slot % 2 == 0;
    const int level = slot / 2;
    l4test::DiffFields fields;
    fields.type = type;
    fields.oid = oid;
    fields.side = bid ? "B" : "A";
    fields.px = std::to_string(bid ? 50'000 - level : 50'001 + level) + ".5";
    fields.sz = std::to_string(1 + oid % 97) + ".25";
    return fields;
}

// The snapshot, then blocks each removing the oldest 250 orders and adding 250 new ones at the same
// levels (ids kOrders apart share a level), so the book keeps its size.
inline const std::vector<L4BookUpdatesUpdate>& messages() {
    static const std::vector<L4BookUpdatesUpdate> list = [] {
        std::vector<L4BookUpdatesUpdate> out;
        std::vector<l4test::DiffFields> diffs;
        for (std::uint64_t oid = 1; oid <= kOrders; ++oid) diffs.push_back(diff(L4_ORDER_DIFF_TYPE_NEW, oid));
        out.push_back(l4test::blockOf(10, 1'000, true, diffs));
        for (int block = 0; block < kBlocks; ++block) {
            diffs.clear();
            for (int i = 0; i < kLeaving; ++i) {
                const auto leaving = static_cast<std::uint64_t>(block * kLeaving + i + 1);
                diffs.push_back(diff(L4_ORDER_DIFF_TYPE_REMOVE, leaving));
                diffs.push_back(diff(L4_ORDER_DIFF_TYPE_NEW, leaving + kOrders));
            }
            out.push_back(l4test::blockOf(static_cast<std::uint64_t>(11 + block),
                                          static_cast<std::uint64_t>(1'001 + block), false, diffs));
        }
        return out;
    }();
    return list;
}

inline const std::vector<L4BookUpdate>& mapped() {
    static const std::vector<L4BookUpdate> list = [] {
        std::vector<L4BookUpdate> out;
        for (const L4BookUpdatesUpdate& message : messages()) {
            out.push_back(ProviderL4WireMapping::decode(message, "BTC", ProviderMarketDataFeed::kMaximumChanges));
        }
        return out;
    }();
    return list;
}

inline double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU time of each thread of this process so far, in seconds, with the thread's name: the road's
// share of each kind of thread. Clock ticks only (the kernel keeps no finer count per thread here), so
// the shares are read as totals over many blocks.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};

inline std::map<long, ThreadTime> threadTimes() {
    std::map<long, ThreadTime> times;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return times;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream statFile(folder + "/stat");
        std::string text((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        const std::size_t open = text.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        // After the parenthesised name: state is the 3rd field, utime the 14th, stime the 15th.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            if (index >= 14) ticks += std::stod(field);
        }
        times[std::stol(entry->d_name)] = ThreadTime{text.substr(open + 1, close - open - 1), ticks / tick};
    }
    ::closedir(tasks);
    return times;
}

// Where a run's CPU went: the thread that worked most among the program's own (the L4 runtime, which
// decodes and reduces), the program's other threads (the network runtime, the reader), and the rest of
// the process: the threads gRPC makes, and lets go again, while a call runs (its pollers and executors:
// reading, TLS, HTTP/2), found as what the process spent beyond the program's own threads.
struct ThreadShares {
    double l4Runtime = 0;
    double otherOwn = 0;
    double grpc = 0;

    void add(const std::map<long, ThreadTime>& before, const std::map<long, ThreadTime>& after, double process) {
        // The program's own threads keep its name; gRPC names each of its own.
        static const std::string own = [] {
            std::ifstream file("/proc/self/comm");
            std::string name;
            std::getline(file, name);
            return name;
        }();
        double heaviest = 0;
        double ownTotal = 0;
        for (const auto& [tid, time] : after) {
            if (time.name != own) continue;
            const auto earlier = before.find(tid);
            const double spent = time.seconds - (earlier == before.end() ? 0 : earlier->second.seconds);
            ownTotal += spent;
            heaviest = std::max(heaviest, spent);
        }
        l4Runtime += heaviest;
        otherOwn += ownTotal - heaviest;
        grpc += process - ownTotal;
    }
};

// Per block: the CPU time of the whole process (every thread of the road) in microseconds.
inline void perBlock(benchmark::State& state, double processCPU) {
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["cpu_per_block_us"] = processCPU * 1e6 / static_cast<double>(state.iterations() * kBlocks);
}

// The child's marker: this program, started with it set, serves the blocks instead of measuring.
constexpr const char* kServeVariable = "VT_L4ROAD_SERVE";

// The child: serves the blocks, writes its address and trust anchor to its standard output, and lives
// until its standard input closes.
inline int serveBlocks() {
    test::L4StreamReply reply;
    reply.messages = messages();
    reply.holdOpen = true;
    test::L4StreamTestServer server(kHost, reply);
    std::ostringstream out;
    const std::string& pem = server.trustAnchorPEM();
    out << server.address() << '\n' << pem.size() << '\n' << pem;
    const std::string text = out.str();
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) return 1;
        written += static_cast<std::size_t>(n);
    }
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    // A call is still held open: the process ends without waiting for the server to drain it.
    std::_Exit(0);
}

// The server of the road as a child process started from this program's own file.
class ServerProcess {
public:
    ServerProcess() {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> environment{std::string(kServeVariable) + "=1"};
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        const int spawned = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        toChild_ = toChild[1];
        if (spawned != 0) throw std::runtime_error("spawn");
        std::string text;
        char buffer[4096];
        for (;;) {
            const std::size_t lineEnd = text.find('\n');
            const std::size_t sizeEnd = lineEnd == std::string::npos ? lineEnd : text.find('\n', lineEnd + 1);
            if (sizeEnd != std::string::npos) {
                const std::size_t size = std::stoul(text.substr(lineEnd + 1, sizeEnd - lineEnd - 1));
                if (text.size() >= sizeEnd + 1 + size) {
                    address_ = text.substr(0, lineEnd);
                    pem_ = text.substr(sizeEnd + 1, size);
                    break;
                }
            }
            const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the server process ended before it served");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fromChild[0]);
    }
    ~ServerProcess() {
        ::close(toChild_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& address() const { return address_; }
    const std::string& trustAnchorPEM() const { return pem_; }

    // The child's CPU time so far (user and system), from its stat record.
    double cpuSeconds() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised command name: state is the 3rd, utime the 14th, stime the 15th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            if (index >= 14) ticks += std::stod(field);
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    std::string address_;
    std::string pem_;
};

// The program trusts the provider through the roots the environment names, never an extra anchor: the
// road does the same, with its server's authority added to a copy of the system's roots file that
// gRPC's roots variable and SSL_CERT_FILE name while the road runs (so that the roots are a system's
// bundle, as in the program).
class TrustedThroughTheEnvironment {
public:
    explicit TrustedThroughTheEnvironment(const std::string& authorityPEM) {
        const char* named = std::getenv(kVariables[0]);
        if (!named || !*named) named = std::getenv(kVariables[1]);
        std::ifstream system(named && *named ? named : X509_get_default_cert_file(), std::ios::binary);
        std::string roots((std::istreambuf_iterator<char>(system)), std::istreambuf_iterator<char>());
        if (!roots.empty() && roots.back() != '\n') roots.push_back('\n');
        roots += authorityPEM;
        char path[] = "/tmp/vt-l4road-roots-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) throw std::runtime_error("mkstemp");
        for (std::size_t written = 0; written < roots.size();) {
            const ssize_t n = ::write(fd, roots.data() + written, roots.size() - written);
            if (n <= 0) throw std::runtime_error("write");
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
        path_ = path;
        for (std::size_t i = 0; i < 2; ++i) {
            if (const char* value = std::getenv(kVariables[i])) previous_[i] = value;
            ::setenv(kVariables[i], path_.c_str(), 1);
        }
    }
    ~TrustedThroughTheEnvironment() {
        for (std::size_t i = 0; i < 2; ++i) {
            if (previous_[i]) {
                ::setenv(kVariables[i], previous_[i]->c_str(), 1);
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
        ::unlink(path_.c_str());
    }
    TrustedThroughTheEnvironment(const TrustedThroughTheEnvironment&) = delete;
    TrustedThroughTheEnvironment& operator=(const TrustedThroughTheEnvironment&) = delete;

private:
    static constexpr const char* kVariables[2] = {"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", "SSL_CERT_FILE"};
    std::string path_;
    std::optional<std::string> previous_[2];
};

inline JSONValue::Object subscription(std::string type) {
    return JSONValue::Object{{"type", JSONValue(std::move(type))}, {"coin", JSONValue(std::string("BTC"))}};
}

// The road in its steady state, as a long-lived stream is in it: `cpu_per_block_us` counts the blocks
// after the snapshot's book has reached the reader (the connection is up, the book is there), like the
// reducer's and the engine's figures, which apply the snapshot untimed. What one connection costs before
// that (the channel, the TLS handshake, the 20,000-order snapshot's decode and reduce) is
// `connection_cpu_us`, per connection, beside it; `whole_road_cpu_per_block_us` is both spread over the
// 400 blocks of a connection. Blocks the engine had already ingested when the snapshot's book was taken
// are charged to the steady state at its own rate, not to the connection.
inline void road(benchmark::State& state) {
    using namespace veltrane::pumptest;
    // One server, trusted once, for every run: the program's trusted roots do not change between its
    // connections either.
    static const ServerProcess server;
    static const TrustedThroughTheEnvironment trust(server.trustAnchorPEM());
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 80.0);
    const MarketDataProfile profile{mdtest::profile(),
                                    ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains)};
    const auto last = static_cast<std::uint64_t>(kBlocks + 1);
    double connectionCPU = 0;
    double steadyCPU = 0;
    double steadyBlocks = 0;
    double earlyBlocks = 0;
    const double serverStart = server.cpuSeconds();
    ThreadShares shares;
    for (auto _ : state) {
        const double start = processSeconds();
        auto budget = L4StreamBudget::make(1, 30, [clock] { return clock->monotonicSeconds(); });
        auto pump = providerStreamPump(profile, std::string(), server.address(), clock, budget,
                                       std::make_shared<CredentialControl>(), std::make_shared<AuxiliaryControl>());
        mdtest::run(pump->connect(NetworkEnvironment::mainnet, {subscription("l2Book"), subscription("trades")}, false,
                                  mdtest::subscriptionOf(MarketDataSourceID::providerL4)));
        std::shared_ptr<const PreparedMarketBook> book;
        while (!book) book = mdtest::run(pump->receiveBatch()).book;
        // The snapshot's book (ordinal 1), or a later one when the engine went on before the reader came.
        const std::uint64_t first = book->provenance.stamp.receiptOrdinal();
        connectionCPU += processSeconds() - start;
        earlyBlocks += static_cast<double>(first - 1);
        // Read outside both spans.
        const std::map<long, ThreadTime> before = threadTimes();
        const double steadyStart = processSeconds();
        while (book->provenance.stamp.receiptOrdinal() < last) {
            if (auto next = mdtest::run(pump->receiveBatch()).book) book = std::move(next);
        }
        benchmark::DoNotOptimize(book->book.levels[0].size());
        const double spent = processSeconds() - steadyStart;
        steadyCPU += spent;
        steadyBlocks += static_cast<double>(last - first);
        // Read after the road's time is taken.
        shares.add(before, threadTimes(), spent);
        state.PauseTiming();
        mdtest::run(pump->disconnect());
        state.ResumeTiming();
    }
    const auto connections = static_cast<double>(state.iterations());
    const double steady = steadyBlocks > 0 ? steadyCPU / steadyBlocks : 0;
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["cpu_per_block_us"] = steady * 1e6;
    state.counters["connection_cpu_us"] = (connectionCPU - earlyBlocks * steady) * 1e6 / connections;
    state.counters["whole_road_cpu_per_block_us"] =
        (connectionCPU + steadyCPU) * 1e6 / (connections * static_cast<double>(kBlocks));
    // The steady state's CPU by thread, per block.
    const double blocks = std::max(steadyBlocks, 1.0);
    state.counters["l4_runtime_cpu_per_block_us"] = shares.l4Runtime * 1e6 / blocks;
    state.counters["own_other_cpu_per_block_us"] = shares.otherOwn * 1e6 / blocks;
    state.counters["grpc_threads_cpu_per_block_us"] = shares.grpc * 1e6 / blocks;
    // The server's, over whole connections.
    state.counters["server_cpu_per_block_us"] =
        (server.cpuSeconds() - serverStart) * 1e6 / (connections * static_cast<double>(kBlocks));
}

inline void engine(benchmark::State& state) {
    const std::vector<L4BookUpdate>& updates = mapped();
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 80.0);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<L4MarketDataStreams>(1, L4MarketDataStreams::kMaximumOrders,
                                                            L4MarketDataStreams::kMaximumChanges,
                                                            MarketDataQuality::kEnginePolicy, clock);
        const L4MarketDataStreamHandle handle = engine->open(mdtest::subscriptionOf(MarketDataSourceID::providerL4));
        engine->ingest(updates[0], handle, 80.0);
        state.ResumeTiming();
        const double start = processSeconds();
        for (std::size_t i = 1; i < updates.size(); ++i) {
            benchmark::DoNotOptimize(engine->ingest(updates[i], handle, 80.0));
        }
        cpu += processSeconds() - start;
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    perBlock(state, cpu);
}

inline void reducer(benchmark::State& state) {
    const std::vector<L4BookUpdate>& updates = mapped();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reducer = std::make_unique<L4BookReducer>(NetworkEnvironment::mainnet, "BTC",
                                                       L4MarketDataStreams::kMaximumOrders,
                                                       L4MarketDataStreams::kMaximumChanges);
        reducer->apply(updates[0]);
        state.ResumeTiming();
        const double start = processSeconds();
        for (std::size_t i = 1; i < updates.size(); ++i) benchmark::DoNotOptimize(reducer->apply(updates[i]));
        cpu += processSeconds() - start;
        state.PauseTiming();
        reducer.reset();
        state.ResumeTiming();
    }
    perBlock(state, cpu);
}

inline void decode(benchmark::State& state) {
    static const std::vector<std::string> wire = [] {
        std::vector<std::string> out;
        for (const L4BookUpdatesUpdate& message : messages()) out.push_back(message.SerializeAsString());
        return out;
    }();
    ProviderL4WireDecoder decoder;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        for (std::size_t i = 1; i < wire.size(); ++i) {
            benchmark::DoNotOptimize(decoder.decode(wire[i], "BTC", ProviderMarketDataFeed::kMaximumChanges));
        }
        cpu += processSeconds() - start;
    }
    perBlock(state, cpu);
}

// In the child started by the road's server: serves the blocks and ends the process; elsewhere returns.
inline void serveWhenAsked() {
    if (std::getenv(kServeVariable)) std::_Exit(serveBlocks());
}

} // namespace l4road
