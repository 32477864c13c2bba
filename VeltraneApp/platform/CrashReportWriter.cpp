#include "VeltraneApp/platform/CrashReportWriter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::CrashReportWriter {

namespace {

// MARK: - State shared with the handler

// The part of a report formatted ahead: application, custom keys and log lines. Two of them, so the
// handler always reads a complete one while the main thread formats the other.
struct Snapshot {
    std::array<char, 16384> text{};
    std::size_t length = 0;
};
Snapshot snapshots[2];
std::atomic<int> currentSnapshot{-1};

std::atomic<int> folderDescriptor{-1};
std::atomic<bool> enabled{false};
std::atomic_flag reporting = ATOMIC_FLAG_INIT;
bool installed = false;

constexpr std::array<int, 5> kSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[kSignals.size()];

// Large enough for the handler under the address sanitizer, whose instrumented frames are bigger.
alignas(16) char alternateStack[256 * 1024];

constexpr int kMaxFrames = 64;

// MARK: - The main thread's model

constexpr std::size_t kKeptLines = 32;
std::vector<std::pair<std::string, CustomValue>> customValues;
std::deque<std::string> recentLines;

void appendValue(std::string& out, const CustomValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!appendJSONString(out, *text)) out += "null";
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        out += std::to_string(std::get<std::int64_t>(value));
    }
}

void publish() {
    std::string out;
    out += "  \"application\": ";
    appendJSONString(out, kApplicationName);
    out += ",\n  \"version\": ";
    appendJSONString(out, applicationVersion());
    out += ",\n  \"build_id\": ";
    appendJSONString(out, applicationBuildID());
    out += ",\n  \"custom_keys\": {";
    bool first = true;
    for (const auto& [key, value] : customValues) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        if (!appendJSONString(out, key)) out += "\"\"";
        out += ": ";
        appendValue(out, value);
    }
    out += first ? "},\n" : "\n  },\n";
    out += "  \"log\": [";
    first = true;
    for (const std::string& line : recentLines) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        if (!appendJSONString(out, line)) out += "\"\"";
    }
    out += first ? "],\n" : "\n  ],\n";

    const int next = currentSnapshot.load() == 0 ? 1 : 0;
    Snapshot& target = snapshots[next];
    // Whatever does not fit is left out rather than cut mid-value: the keys and lines are few and short.
    target.length = std::min(out.size(), target.text.size());
    std::memcpy(target.text.data(), out.data(), target.length);
    currentSnapshot.store(next);
}

// MARK: - Async-signal-safe writing

// Bytes gathered for one write; flushed whenever full.
struct Output {
    int fd = -1;
    char buffer[4096];
    std::size_t used = 0;
    bool failed = false;

    void flush() {
        std::size_t written = 0;
        while (written < used && !failed) {
            const ssize_t n = ::write(fd, buffer + written, used - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        used = 0;
    }
    void put(const char* bytes, std::size_t length) {
        while (length > 0) {
            if (used == sizeof buffer) flush();
            const std::size_t chunk = std::min(length, sizeof buffer - used);
            std::memcpy(buffer + used, bytes, chunk);
            used += chunk;
            bytes += chunk;
            length -= chunk;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void decimal(std::uint64_t value) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(&digits[--count], 1);
    }
    void hex(std::uintptr_t value) {
        char digits[2 + 2 * sizeof value];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        put("0x");
        while (count > 0) put(&digits[--count], 1);
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "unknown";
    }
}

// Where a return address lies: the module's file name (without its folder, which may name the user)
// and the offset into that file.
struct FrameModule {
    bool found = false;
    std::uintptr_t offset = 0;
    char name[128] = {};
};

bool parseHex(const char*& cursor, const char* end, std::uintptr_t& value) {
    value = 0;
    const char* start = cursor;
    while (cursor < end) {
        const char c = *cursor;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uintptr_t>(digit);
        ++cursor;
    }
    return cursor != start;
}

void skipField(const char*& cursor, const char* end) {
    while (cursor < end && *cursor != ' ') ++cursor;
    while (cursor < end && *cursor == ' ') ++cursor;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void matchMapping(const char* line, std::size_t length, void* const* frames, int count, FrameModule* modules) {
    const char* cursor = line;
    const char* end = line + length;
    std::uintptr_t start = 0, stop = 0, offset = 0;
    if (!parseHex(cursor, end, start) || cursor >= end || *cursor++ != '-' || !parseHex(cursor, end, stop)) return;
    while (cursor < end && *cursor == ' ') ++cursor;
    if (end - cursor < 4 || cursor[2] != 'x') return;
    skipField(cursor, end);
    if (!parseHex(cursor, end, offset)) return;
    while (cursor < end && *cursor == ' ') ++cursor;
    skipField(cursor, end);  // device
    skipField(cursor, end);  // inode
    if (cursor >= end) return;
    const char* name = cursor;
    for (const char* c = cursor; c < end; ++c) {
        if (*c == '/') name = c + 1;
    }
    const std::size_t nameLength = std::min<std::size_t>(static_cast<std::size_t>(end - name), sizeof modules->name - 1);
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (modules[i].found || address < start || address >= stop) continue;
        modules[i].found = true;
        modules[i].offset = address - start + offset;
        std::memcpy(modules[i].name, name, nameLength);
        modules[i].name[nameLength] = '\0';
    }
}

FrameModule frameModules[kMaxFrames];
char mapsChunk[4096];
char mapsLine[1024];

void findModules(void* const* frames, int count) {
    for (int i = 0; i < count; ++i) frameModules[i] = FrameModule{};
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t lineLength = 0;
    for (;;) {
        const ssize_t n = ::read(fd, mapsChunk, sizeof mapsChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (mapsChunk[i] == '\n') {
                matchMapping(mapsLine, lineLength, frames, count, frameModules);
                lineLength = 0;
            } else if (lineLength < sizeof mapsLine) {
                mapsLine[lineLength++] = mapsChunk[i];
            }
        }
    }
    if (lineLength > 0) matchMapping(mapsLine, lineLength, frames, count, frameModules);
    ::close(fd);
}

Output output;
char temporaryName[96];
char finalName[96];

// "<prefix><seconds>-<pid><suffix>" into `target`.
void composeName(char* target, std::size_t size, const char* prefix, std::uint64_t seconds, std::uint64_t pid,
                 const char* suffix) {
    Output name;  // only its formatting is used, never its descriptor
    name.put(prefix);
    name.decimal(seconds);
    name.put("-");
    name.decimal(pid);
    name.put(suffix);
    const std::size_t length = std::min(name.used, size - 1);
    std::memcpy(target, name.buffer, length);
    target[length] = '\0';
}

void writeReport(int signal) {
    const int folder = folderDescriptor.load();
    if (folder < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto seconds = static_cast<std::uint64_t>(now.tv_sec > 0 ? now.tv_sec : 0);
    const auto pid = static_cast<std::uint64_t>(::getpid());
    composeName(temporaryName, sizeof temporaryName, ".crash-", seconds, pid, ".tmp");
    composeName(finalName, sizeof finalName, "crash-", seconds, pid, ".json");

    const int fd = ::openat(folder, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);  // whatever the process's umask
    output.fd = fd;
    output.used = 0;
    output.failed = false;

    output.put("{\n  \"format\": \"veltranex.crash-report.v1\",\n  \"signal\": ");
    output.decimal(static_cast<std::uint64_t>(signal));
    output.put(",\n  \"signal_name\": \"");
    output.put(signalName(signal));
    output.put("\",\n  \"time\": ");
    output.decimal(seconds);
    output.put(",\n");
    const int snapshot = currentSnapshot.load();
    if (snapshot >= 0) {
        output.put(snapshots[snapshot].text.data(), snapshots[snapshot].length);
    } else {
        output.put("  \"custom_keys\": {},\n  \"log\": [],\n");
    }

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    findModules(frames, count);
    output.put("  \"backtrace\": [");
    for (int i = 0; i < count; ++i) {
        output.put(i == 0 ? "\n    {\"address\": \"" : ",\n    {\"address\": \"");
        output.hex(reinterpret_cast<std::uintptr_t>(frames[i]));
        output.put("\"");
        if (frameModules[i].found) {
            output.put(", \"module\": \"");
            // File names come from the system's table of mappings; quotes and backslashes would break
            // the document, so they (and control characters) are left out.
            for (const char* c = frameModules[i].name; *c != '\0'; ++c) {
                if (*c != '"' && *c != '\\' && static_cast<unsigned char>(*c) >= 0x20) output.put(c, 1);
            }
            output.put("\", \"offset\": \"");
            output.hex(frameModules[i].offset);
            output.put("\"");
        }
        output.put("}");
    }
    output.put(count > 0 ? "\n  ]\n}\n" : "]\n}\n");
    output.flush();
    const bool complete = !output.failed && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::renameat(folder, temporaryName, folder, finalName) != 0) ::unlinkat(folder, temporaryName, 0);
}

void handleFatalSignal(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    if (enabled.load() && !reporting.test_and_set()) writeReport(signal);
    // Hand the signal to whoever had it before (the default: end the process). A fault raised by the
    // instruction itself comes again when the handler returns; a sent one is sent again here.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    }
    ::raise(signal);
    errno = savedErrno;
}

void install() {
    // The first backtrace loads the unwinder, which may allocate: done now, not in the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);  // a stack overflow is then reported too; without it, only others

    struct sigaction action{};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previousActions[i]);
    installed = true;
}

bool isReportFile(std::string_view name) {
    return (name.starts_with(reportPrefix) && name.ends_with(reportSuffix)) ||
           (name.starts_with(".crash-") && name.ends_with(".tmp"));
}

} // namespace

bool prepare(const std::filesystem::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    // Missing folders are made owner-only from the start.
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        ((status.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return false;
    }
    const int previous = folderDescriptor.exchange(fd);
    if (previous >= 0) ::close(previous);
    if (currentSnapshot.load() < 0) publish();
    if (!installed) install();
    return true;
}

void setCollectionEnabled(bool value) { enabled.store(value); }

bool collectionEnabled() { return enabled.load(); }

void setCustomValues(std::span<const std::pair<std::string, CustomValue>> values) {
    for (const auto& [key, value] : values) {
        const auto found = std::find_if(customValues.begin(), customValues.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != customValues.end()) {
            found->second = value;
        } else {
            customValues.emplace_back(key, value);
        }
    }
    publish();
}

void log(std::string_view line) {
    recentLines.emplace_back(line);
    while (recentLines.size() > kKeptLines) recentLines.pop_front();
    publish();
}

void deleteReports() {
    const int fd = folderDescriptor.load();
    if (fd < 0) return;
    // Through the descriptor, so a folder renamed or replaced meanwhile is not mistaken for ours.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd/" + std::to_string(listing), error)) {
        const std::string name = entry.path().filename().string();
        if (isReportFile(name)) names.push_back(name);
    }
    ::close(listing);
    for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
}

} // namespace veltrane::CrashReportWriter
