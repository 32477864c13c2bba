// The veltranex executable: the release smoke test, the headless L4 probe and, until the desktop shell
// exists, a notice that the workspace is not part of this build. The mode is chosen from the command
// line before anything else happens; the smoke test wins when both flags are given.

#include "marketdata/L4MarketDataProbeCommand.h"
#include "platform/MainExecutor.h"
#include "signing/Keccak256.h"
#include "support/Bytes.h"
#include "support/TaskHandle.h"
#include "venue/TransportRuntime.h"

#include <QCoreApplication>
#include <QMessageLogContext>
#include <QString>

#include <boost/asio/any_io_executor.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

void discardQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// The probe on the main thread, without a window (a core application never opens one and needs no
// display), with the event loop running while it waits; the process ends with its status. Nothing may
// reach standard error, so the libraries' logging is sent nowhere before any of them starts.
int probe(int argc, char** argv) {
    veltrane::L4MarketDataProbeCommand::silenceLibraryDiagnostics();
    qInstallMessageHandler(discardQtMessage);
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    int status = 1;
    const auto task = veltrane::TaskHandle::spawn(
        boost::asio::any_io_executor(veltrane::MainExecutor::main()),
        [&status, arguments = std::move(arguments)]() mutable -> veltrane::Task<void> {
            auto running = veltrane::L4MarketDataProbeCommand::run(std::move(arguments));
            status = co_await std::move(running);
            QCoreApplication::exit(status);
        });
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (hasArgument(argc, argv, "--release-smoke-test")) {
        return releaseSmokeTest();
    }
    if (hasArgument(argc, argv, veltrane::L4MarketDataProbeCommand::kModeFlag)) {
        return probe(argc, argv);
    }
    printLine("veltranex: the desktop workspace is not part of this build.");
    return 2;
}
