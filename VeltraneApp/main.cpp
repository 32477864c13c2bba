// The veltranex executable: the release smoke test and, until the desktop shell exists, a notice that
// the workspace is not part of this build.

#include "signing/Keccak256.h"
#include "support/NetworkRuntime.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace {

// The published Keccak-256 of empty input (Ethereum's Keccak, not SHA3-256).
constexpr std::string_view kEmptyKeccak = "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";

bool hasArgument(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && flag == argv[i]) return true;
    }
    return false;
}

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

// The network runtime is usable when its threads run and a posted job completes on them.
bool networkRuntimeWorks() {
    try {
        veltrane::NetworkRuntime& runtime = veltrane::NetworkRuntime::shared();
        if (!runtime.isRunning() || runtime.threadCount() == 0) return false;
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        boost::asio::post(runtime.executor(), [ran] { ran->set_value(); });
        return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    } catch (...) {
        return false;
    }
}

void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int releaseSmokeTest() {
    const auto digest = veltrane::Keccak256::hash({});
    if (lowerHex(digest) != kEmptyKeccak) {
        printLine("Release smoke test failed: embedded core returned an invalid Keccak digest.");
        return 1;
    }
    if (!networkRuntimeWorks()) {
        printLine("Release smoke test failed: network decoder runtime compatibility.");
        return 1;
    }
    printLine("Release smoke test passed: application, embedded VeltraneCore and network decoders loaded.");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (hasArgument(argc, argv, "--release-smoke-test")) {
        return releaseSmokeTest();
    }
    printLine("veltranex: the desktop workspace is not part of this build.");
    return 2;
}
