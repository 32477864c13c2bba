// Local crash reports, end to end: a child run of this test program switches reporting on (or leaves it
// off), hands over a workspace context, keeps a marker text in its memory and then dies of a real fault
// or an abort; the parent reads what the child left in its report folder. The sanitizers' own fatal
// signal handling is off in the child, so the program's handler sees the signal as it would in a
// release build.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/CrashReportWriter.h"
#include "VeltraneApp/shell/AppCrashReporting.h"
#include "VeltraneApp/shell/CrashReportingController.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/ChildProcess.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

constexpr char kFolderVariable[] = "VT_CRASH_TEST_FOLDER";
constexpr char kCaseVariable[] = "VT_CRASH_TEST_CASE";
constexpr char kMarkerVariable[] = "VT_CRASH_TEST_MARKER";

const std::vector<std::string> kSanitizersLeaveSignalsAlone{
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
    "allow_user_segv_handler=1:detect_leaks=0",
    "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0",
};

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A fresh folder under the system's temporary folder, removed with the object.
struct TemporaryFolder {
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vt-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
    return files;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned permissionsOf(const fs::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The child's side: reporting as the case says, a context, a marker in memory, then the crash.
[[noreturn]] void crashAsTheCaseSays() {
    const std::string which = variable(kCaseVariable);
    const fs::path folder = fs::path(variable(kFolderVariable)) / "crash-reports";
    CrashReportingController controller(true, [folder] { return AppCrashReporting::makeReporter(folder); });
    controller.updateContext({true, ConnectionState::live, true});
    controller.setEnabled(which != "off");
    // A text the process holds in memory while it crashes: a report must never carry it.
    auto* marker = new std::string(variable(kMarkerVariable) + "-in-memory");
    std::fprintf(stderr, "holding %zu bytes\n", marker->size());
    if (which == "abort") std::abort();
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    std::_Exit(3);  // not reached: the write faults
}

// The build id readelf reads off this test program's file.
std::string buildIDOfThisProgram() {
    std::string output;
    // This process's file (the shell and readelf have their own /proc/self).
    const std::string command = "LC_ALL=C readelf -n /proc/" + std::to_string(::getpid()) + "/exe 2>/dev/null";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    const std::string label = "Build ID: ";
    const auto at = output.find(label);
    if (at == std::string::npos) return "readelf found no build id";
    const auto start = at + label.size();
    return output.substr(start, output.find_first_not_of("0123456789abcdef", start) - start);
}

TEST(LocalCrashReports, TheProgramKnowsItsBuildID) {
    const std::string buildID = applicationBuildID();
    EXPECT_EQ(buildID.size(), 40u);  // SHA-1, as the build links it
    EXPECT_EQ(buildID, buildIDOfThisProgram());
}

TEST(LocalCrashReports, ACrashLeavesExactlyOneOwnerOnlyReportWithTheKeysAndLinesAndNoMemory) {
    if (test::isChildRun()) crashAsTheCaseSays();

    struct Case {
        const char* name;
        int signal;
        std::size_t reports;
        const char* signalName;
    };
    const std::vector<Case> cases{
        {"fault", SIGSEGV, 1, "SIGSEGV"},
        {"abort", SIGABRT, 1, "SIGABRT"},
        {"off", SIGSEGV, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temporary;
        ASSERT_FALSE(temporary.path.empty());
        const std::string marker = "vt-marker-" + std::to_string(::getpid()) + "-" + c.name;
        auto environment = kSanitizersLeaveSignalsAlone;
        environment.push_back(std::string(kFolderVariable) + "=" + temporary.path.string());
        environment.push_back(std::string(kCaseVariable) + "=" + c.name);
        environment.push_back(std::string(kMarkerVariable) + "=" + marker);
        const test::ChildRun child = test::runCurrentTestInChild(environment);
        ASSERT_EQ(child.signal, c.signal) << child.output;
        ASSERT_NE(child.output.find("holding"), std::string::npos) << child.output;

        const fs::path folder = temporary.path / "crash-reports";
        const auto files = filesIn(folder);
        ASSERT_EQ(files.size(), c.reports);
        if (c.reports == 0) continue;
        EXPECT_EQ(permissionsOf(folder), 0700u);
        const fs::path& report = files.front();
        EXPECT_TRUE(report.filename().string().starts_with(CrashReportWriter::reportPrefix));
        EXPECT_TRUE(report.filename().string().ends_with(CrashReportWriter::reportSuffix));
        EXPECT_EQ(permissionsOf(report), 0600u);

        const std::string text = contentsOf(report);
        SCOPED_TRACE(text);
        const JSONValue document = JSONValue::parse(text);
        EXPECT_EQ(document["signal"].int64(), c.signal);
        // The build id, as the program's own ELF note holds it, so the report meets its debug symbols.
        EXPECT_EQ(document["build_id"].string(), buildIDOfThisProgram());
        EXPECT_EQ(document["signal_name"].string(), c.signalName);
        const JSONValue& keys = document["custom_keys"];
        EXPECT_EQ(keys["diagnostic_schema"].int64(), 1);
        EXPECT_EQ(keys["book_mode"].string(), "l4");
        EXPECT_EQ(keys["market_connection"].string(), "live");
        EXPECT_EQ(keys["chart_expanded"].bool_(), true);
        const auto& lines = document["log"].array();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].string(), "application_started");
        EXPECT_EQ(lines[1].string(), "workspace_context_changed");

        // Return addresses, each placed in a module of the process with its offset there.
        const auto& frames = document["backtrace"].array();
        ASSERT_FALSE(frames.empty());
        std::size_t placed = 0;
        for (const JSONValue& frame : frames) {
            EXPECT_TRUE(frame["address"].string()->starts_with("0x"));
            if (!frame["module"].isNull()) {
                ++placed;
                EXPECT_TRUE(frame["offset"].string()->starts_with("0x"));
                EXPECT_EQ(frame["module"].string()->find('/'), std::string_view::npos);
            }
        }
        EXPECT_GT(placed, frames.size() / 2);
        EXPECT_NE(text.find("test_app"), std::string::npos);

        // Nothing of the memory, the environment or the command line.
        EXPECT_EQ(text.find(marker), std::string::npos);
        EXPECT_EQ(text.find(kFolderVariable), std::string::npos);
        EXPECT_EQ(text.find(temporary.path.string()), std::string::npos);
        EXPECT_EQ(text.find("gtest"), std::string::npos);
    }
}

TEST(LocalCrashReports, SwitchingOffDeletesTheKeptReportsAndNothingElse) {
    if (test::isChildRun()) {
        const fs::path folder = fs::path(variable(kFolderVariable)) / "crash-reports";
        fs::create_directories(folder);
        for (const char* name : {"crash-1-2.json", ".crash-3-4.tmp", "notes.txt"}) std::ofstream(folder / name) << "x";
        CrashReportingController controller(true, [folder] { return AppCrashReporting::makeReporter(folder); });
        controller.setEnabled(true);
        ASSERT_TRUE(controller.active());
        ASSERT_EQ(filesIn(folder).size(), 3u);
        controller.setEnabled(false);
        const auto left = filesIn(folder);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front().filename(), "notes.txt");
        return;
    }
    TemporaryFolder temporary;
    ASSERT_FALSE(temporary.path.empty());
    auto environment = kSanitizersLeaveSignalsAlone;
    environment.push_back(std::string(kFolderVariable) + "=" + temporary.path.string());
    const test::ChildRun child = test::runCurrentTestInChild(environment);
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST(LocalCrashReports, AFolderThatCannotBePreparedMakesNoReporter) {
    TemporaryFolder temporary;
    ASSERT_FALSE(temporary.path.empty());
    std::ofstream(temporary.path / "file") << "x";
    EXPECT_EQ(AppCrashReporting::makeReporter(temporary.path / "file"), nullptr);
    EXPECT_EQ(AppCrashReporting::makeReporter(temporary.path / "file" / "below"), nullptr);
    EXPECT_EQ(AppCrashReporting::makeReporter("relative/folder"), nullptr);
    fs::create_directory_symlink(temporary.path, temporary.path / "link");
    EXPECT_EQ(AppCrashReporting::makeReporter(temporary.path / "link"), nullptr);
}

TEST(LocalCrashReports, ReportsGoToTheApplicationDataFolder) {
    const std::string saved = variable("XDG_DATA_HOME");
    const bool had = std::getenv("XDG_DATA_HOME") != nullptr;
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(AppCrashReporting::reportFolder(), fs::path("/data/home/VeltraneX/crash-reports"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    const auto fallback = AppCrashReporting::reportFolder();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(*fallback, fs::path(variable("HOME")) / ".local/share/VeltraneX/crash-reports");
    if (had) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // This program marked itself a test host: its process-wide controller never reports.
    EXPECT_FALSE(AppCrashReporting::controller().permitted());
}

} // namespace
} // namespace veltrane
