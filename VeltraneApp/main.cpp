// The veltranex executable: the release smoke test, the headless L4 probe and the workstation itself.
// The mode is chosen from the command line before anything else happens; the smoke test wins when both
// flags are given, and any other command line starts the application.

#include "application/VeltraneApp.h"
#include "marketdata/L4MarketDataProbeCommand.h"
#include "platform/ApplicationIdentity.h"
#include "platform/FileSettingsStore.h"
#include "platform/MainExecutor.h"
#include "platform/SingleInstance.h"
#include "shell/AppCrashReporting.h"
#include "signing/Keccak256.h"
#include "support/Bytes.h"
#include "support/TaskHandle.h"
#include "venue/TransportRuntime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUrl>
#include <QMessageLogContext>
#include <QString>

#include <boost/asio/any_io_executor.hpp>

#include <cstdio>
#include <memory>
#include <optional>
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

// The workstation. A launch while another instance of the user runs only asks that one forward and
// ends (status 0); nothing of its command line travels. Crash reporting is set up before the first
// window.
int application(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(veltrane::kApplicationName.data(),
                                                                 static_cast<qsizetype>(veltrane::kApplicationName.size())));
    QGuiApplication::setDesktopFileName(QStringLiteral("veltranex"));

    const QString socketPath = veltrane::SingleInstance::defaultSocketPath();
    if (veltrane::SingleInstance::activateRunning(socketPath)) return 0;
    // Without a runtime folder (or when it cannot listen) this instance runs on its own.
    veltrane::SingleInstance instance(socketPath);
    instance.listen();

    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    auto preferences = std::make_shared<veltrane::FileSettingsStore>(veltrane::FileSettingsStore::defaultPath());
    veltrane::AppCrashReporting::setUp(*preferences, arguments);

    veltrane::ApplicationParameters parameters;
    parameters.preferences = preferences;
    veltrane::VeltraneApp app(std::move(parameters));
    QObject::connect(&instance, &veltrane::SingleInstance::activationRequested, &app, &veltrane::VeltraneApp::activate);
    app.activate();
    // A launch by the wallet's return link brings the window forward like any other.
    for (std::size_t i = 1; i < arguments.size(); ++i) app.openURL(QUrl(QString::fromStdString(arguments[i])));
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (hasArgument(argc, argv, "--release-smoke-test")) {
        return releaseSmokeTest();
    }
    if (hasArgument(argc, argv, veltrane::L4MarketDataProbeCommand::kModeFlag)) {
        return probe(argc, argv);
    }
    return application(argc, argv);
}
