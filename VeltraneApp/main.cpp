// The veltranex executable: the release smoke test and, until the desktop shell exists, a notice that
// the workspace is not part of this build.

#include "signing/Keccak256.h"
#include "support/Bytes.h"
#include "venue/TransportRuntime.h"

#include <cstdio>
#include <string_view>

namespace {

// The published Keccak-256 of empty input (Ethereum's Keccak, not SHA3-256).
constexpr std::string_view kEmptyKeccak = "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";

bool hasArgument(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && flag == argv[i]) return true;
    }
    return false;
}

void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int releaseSmokeTest() {
    const auto digest = veltrane::Keccak256::hash({});
    if (veltrane::hex(digest) != kEmptyKeccak) {
        printLine("Release smoke test failed: embedded core returned an invalid Keccak digest.");
        return 1;
    }
    try {
        veltrane::TransportRuntime::validate();
    } catch (...) {
        // The decoder's own error text is not shown: the one line says what failed.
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
