// The veltranex executable: the release smoke test, the headless L4 probe and the workstation itself.
// The mode is chosen from the command line before anything else happens; the smoke test wins when both
// flags are given, "--help" and "--version" print and end (before any display is asked for), an unknown
// option is refused (status 2), and any other command line starts the application.

#include "VeltraneApp/application/ApplicationAccessible.h"
#include "VeltraneApp/application/CommandLineOptions.h"
#include "VeltraneApp/application/VeltraneApp.h"
#include "VeltraneApp/diagnostics/MainThreadTrace.h"
#include "VeltraneApp/marketdata/L4MarketDataProbeCommand.h"
#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/platform/FileWorker.h"
#include "VeltraneApp/platform/InstanceLock.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/SingleInstance.h"
#include "VeltraneApp/platform/TerminationSignals.h"
#include "VeltraneApp/shell/AppCrashReporting.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/wallet/NativeWalletConnect.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/TLSClient.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/TransportRuntime.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QMessageLogContext>
#include <QString>
#include <QTimeZone>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// The smoke test's toolkit check reports the toolkit's fatal error as its one line and ends with status
// 1, instead of Qt's abort; everything else the toolkit says is not the smoke test's to print.
void smokeTestQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    const QString line = QStringLiteral("Release smoke test failed: the toolkit did not start: ") +
                         message.simplified();
    printLine(line.toLocal8Bit().constData());
    std::_Exit(1);
}

// The toolkit as the workstation starts it, on the offscreen display plugin so that no display is
// needed: its display plugins load, a widget lays out and paints, and the compiled-in SVG symbols
// render through Qt's SVG plugins. A system where the window could not open fails here.
bool toolkitStarts() {
    qInstallMessageHandler(smokeTestQtMessage);
    int argc = 3;
    char program[] = "veltranex";
    char platformFlag[] = "-platform";
    char platform[] = "offscreen";
    char* argv[] = {program, platformFlag, platform, nullptr};
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("VeltraneX"));
    label.resize(label.sizeHint());
    QImage drawn(label.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    label.render(&drawn);
    const QIcon symbol(QStringLiteral(":/Symbols/checkmark.svg"));
    const QPixmap symbolPixmap = symbol.pixmap(QSize(16, 16));
    qInstallMessageHandler(nullptr);
    return !drawn.isNull() && !symbolPixmap.isNull();
}

int releaseSmokeTest() {
    if (!toolkitStarts()) {
        printLine("Release smoke test failed: the toolkit could not draw a widget or an SVG symbol.");
        return 1;
    }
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

// What "--help" prints: the three modes and the probe's options, with their defaults.
constexpr std::string_view kUsage =
    "Usage: veltranex [URL]\n"
    "       veltranex --release-smoke-test\n"
    "       veltranex --l4-market-data-probe --probe-network mainnet|testnet --probe-coin COIN [OPTION VALUE]...\n"
    "       veltranex --help | --version\n"
    "\n"
    "Without a mode the trading workstation starts; a second launch brings the running one forward.\n"
    "\n"
    "  --release-smoke-test     check that the program and its libraries load, print one line and end\n"
    "  --l4-market-data-probe   probe the selected L4 provider profile and print a JSON report; the\n"
    "                           workstation saves profiles: Settings (Ctrl+,), Market Data, Add L4 source\n"
    "      --probe-network NETWORK  mainnet or testnet (required)\n"
    "      --probe-coin COIN        the market's coin, e.g. BTC (required)\n"
    "      --probe-family FAMILY    perp or spot (default perp)\n"
    "      --probe-deltas COUNT     delta blocks after the snapshot, 1 to 10000 (default 2)\n"
    "      --probe-seconds SECONDS  seconds per connection, 1 to 60 (default 20)\n"
    "      --probe-profile UUID     the provider profile (default the selected one)\n"
    "      --probe-output FILE      also write the report to FILE\n"
    "  --help                   print this help and end\n"
    "  --version                print the version and end\n";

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

// How long the program's end waits for its cancelled tasks to unwind. A task that has not ended by then
// is left to the runtime's stop, as a task ignoring its cancellation would be.
constexpr auto kCancelledTaskPatience = std::chrono::seconds(2);

void letCancelledTasksEnd(std::chrono::milliseconds patience) {
    if (veltrane::TaskHandle::unfinishedCount() == 0) return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (veltrane::TaskHandle::unfinishedCount() == 0) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    loop.exec();
    // Work that outlives the application is a fault of its owner (it was never cancelled, or ignores
    // its cancellation): said where a developer reading the program's output sees it.
    if (const std::size_t left = veltrane::TaskHandle::unfinishedCount(); left > 0) {
        std::fprintf(stderr, "VeltraneX: %zu background task(s) had not ended when the application closed.\n", left);
    }
}

// The date formats of the window's first views (the trade tape's, in en_GB, and the chart's, in the
// desktop's locale, both in the desktop's zone) are the process's first use of ICU's locale data, whose
// tables take some 100 ms to load: made on a thread of their own while the toolkit starts, the views
// then find them made (ChartDateFormat keeps one set per locale and zone).
// The zone and the locale are read here: the first thread that asks Qt anything becomes Qt's main thread.
std::jthread prepareDateFormats() {
    std::string zone = QTimeZone::systemTimeZoneId().toStdString();
    std::string desktop = QLocale::system().name().toStdString();
    return std::jthread([zone = std::move(zone), desktop = std::move(desktop)] {
        (void)veltrane::ChartDateFormat::shared("en_GB", zone);
        (void)veltrane::ChartDateFormat::shared(desktop, zone);
    });
}

// How long a later launch waits for the instance to take its request: the instance holds the lock from
// its first moment but listens only once its Qt application exists.
constexpr auto kHandOverPatience = std::chrono::seconds(30);

// The workstation. The instance decision comes before anything else: of launches at the same moment
// exactly one goes on, and every other asks that one to come forward and ends (status 0); nothing of
// its command line travels (a wallet's return link may carry a pairing key, and all it asks for is to
// come forward). Crash reporting is set up before the first window.
int application(int argc, char** argv) {
    // Two heap arenas instead of glibc's eight per core, set before the first thread is made: the
    // program's many network and toolkit threads each took an arena of their own and kept in it what a
    // reconnect's burst had freed (measured with the firehose, four reconnects in four minutes: 8 MiB
    // less resident at the end, the same CPU). Blocks of 256 KiB and more are mapped of their own and a
    // heap gives back what it holds free beyond 1 MiB at its top: left to glibc, both limits grow with
    // the largest block freed so far (a burst's message buffers), and the heap then keeps that much
    // (3 MiB less resident in the same run, the same CPU).
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    const std::filesystem::path lockPath = veltrane::InstanceLock::defaultPath();
    const QString socketPath = veltrane::SingleInstance::defaultSocketPath();
    std::optional<veltrane::InstanceLock> lock;
    const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
    for (;;) {
        lock.emplace(lockPath);
        // Without a runtime folder nothing decides, and this instance runs on its own.
        if (lock->state() != veltrane::InstanceLock::State::heldElsewhere) break;
        lock.reset();
        if (veltrane::SingleInstance::activateRunning(socketPath)) return 0;
        // The instance is still starting (or has just ended, and the lock is free again).
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fputs("VeltraneX is already running and did not answer.\n", stderr);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const std::jthread dateFormats = prepareDateFormats();
    // The system's TLS roots (about 50 ms to read) are read on a thread of their own while the toolkit
    // starts; the first secure connection takes them from there, and the main thread never waits.
    const std::jthread tlsRoots([] {
        try {
            (void)veltrane::systemTLSContext();
        } catch (const veltrane::TLSClientError&) {
            // Said by each secure connection that needs them.
        }
    });

    // A desktop bus that accepts and never answers would hold Qt's own platform code (its
    // accessibility bridge asks the session bus with calls that wait without end): such a bus is set
    // aside before Qt starts, and the services on it are unavailable for the run.
    (void)veltrane::DesktopBus::probeBeforeStart();
    // Before the application exists: its screen-reader interface is made at the first question.
    veltrane::installApplicationAccessible();
    QApplication qtApplication(argc, argv);
    veltrane::applyWorkspaceApplicationFont();
    // Observes the main thread for a measuring run, when the environment asks for it; ends before the
    // application does.
    const std::optional<veltrane::MainThreadTrace> trace = veltrane::MainThreadTrace::startFromEnvironment();
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(veltrane::kApplicationName.data(),
                                                                 static_cast<qsizetype>(veltrane::kApplicationName.size())));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(veltrane::kDesktopEntry.data(),
                                                          static_cast<qsizetype>(veltrane::kDesktopEntry.size())));
    // From here a request to end quits as the Quit command does (it waits in a pipe until the loop runs).
    veltrane::TerminationSignals termination;
    veltrane::SingleInstance instance(socketPath);
    instance.listen();

    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // Written on the file worker: a setting changed by a click never waits for the disk.
    auto preferences = std::make_shared<veltrane::FileSettingsStore>(
        veltrane::FileSettingsStore::defaultPath(), veltrane::FileSettingsStore::DamagedFile::setAside,
        veltrane::fileWorker());
    veltrane::AppCrashReporting::setUp(*preferences, arguments);

    veltrane::ApplicationParameters parameters;
    parameters.preferences = preferences;
    parameters.settingsSetAside = preferences->setAside();
    parameters.stagedWorkspaceWindow = true;
    // A data source's durable settings write (a flush to the disk) waits there, not on the main thread.
    parameters.workspace.fileWorker = veltrane::fileWorker();
    std::optional<veltrane::VeltraneApp> app(std::in_place, std::move(parameters));
    QObject::connect(&instance, &veltrane::SingleInstance::activationRequested, &*app, &veltrane::VeltraneApp::activate);
    QObject::connect(&termination, &veltrane::TerminationSignals::requested, &*app, &veltrane::VeltraneApp::quit);
    // The window is made once the loop runs, in turns of its own after the application's.
    QMetaObject::invokeMethod(&*app, &veltrane::VeltraneApp::activate, Qt::QueuedConnection);
    // A launch by the wallet's return link brings the window forward like any other.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        QMetaObject::invokeMethod(&*app, [&app, url = QUrl(QString::fromStdString(arguments[i]))] { app->openURL(url); },
                                  Qt::QueuedConnection);
    }
    const int status = QApplication::exec();
    // Ending the application cancels its work; the cancelled tasks unwind on the network threads and
    // here, so the loop turns until they have (or a short while has passed) before the toolkit and the
    // network runtime go.
    app.reset();
    veltrane::NativeWalletConnect::Environment::endStandardClient();
    letCancelledTasksEnd(kCancelledTaskPatience);
    return status;
}

// The order-by-order streams end before the statics go: the network runtime their tasks complete on
// is one of them, and gRPC answers a stream's outstanding read on threads of its own.
int endingStreams(int status) {
    veltrane::ProviderL4Client::endEveryStream(std::chrono::seconds(2));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (hasArgument(argc, argv, "--release-smoke-test")) {
        return releaseSmokeTest();
    }
    if (hasArgument(argc, argv, veltrane::L4MarketDataProbeCommand::kModeFlag)) {
        return endingStreams(probe(argc, argv));
    }
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (hasArgument(argc, argv, "--version")) {
        const std::string line = std::string(veltrane::kApplicationName) + " " + veltrane::applicationVersion() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
        // Before the toolkit (which would abort without a display) and before anything is touched.
        if (const auto unknown = veltrane::unknownOption(arguments)) {
            const std::string message = veltrane::unknownOptionMessage(*unknown);
            std::fwrite(message.data(), 1, message.size(), stderr);
            return 2;
        }
    }
    const int status = endingStreams(application(argc, argv));
    // A desktop bus that accepted and never answered still holds an opening inside the bus library,
    // whose thread the library's own end would wait for: everything of the program has ended by now,
    // so the process ends without waiting for it.
    if (veltrane::DesktopBus::stuck()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
