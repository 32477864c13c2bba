#include "VeltraneApp/platform/FileSettingsStore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include "VeltraneApp/platform/AtomicFile.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

namespace {

// Larger files are not settings we wrote; reading stops there rather than loading them whole.
constexpr std::uintmax_t kMaximumFileSize = 1 << 20;

using Values = std::map<std::string, std::string, std::less<>>;

// The file's values; none when it is there but is not a settings file (or cannot be read).
std::optional<Values> readValues(const std::filesystem::path& path, bool& present) {
    present = false;
    Values values;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) return values;
    present = true;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaximumFileSize) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    try {
        const JSONValue root = JSONValue::parse(text);
        if (root.kind() != JSONValue::Kind::object) return std::nullopt;
        for (const auto& [key, value] : root.object()) {
            if (auto string = value.string()) values.emplace(key, std::string(*string));
        }
    } catch (const JSONError&) {
        return std::nullopt;
    }
    return values;
}

// "settings.json.damaged-20260102T030405Z" beside the file, then "...Z-2", "...Z-3" while taken.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string stem = path.filename().string() + ".damaged-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto target = path.parent_path() / (attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
        // Never over another file that was set aside.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

FileSettingsStore::FileSettingsStore(std::filesystem::path path, DamagedFile damaged, boost::asio::any_io_executor writer)
    : path_(std::move(path)), writer_(std::move(writer)) {
    bool present = false;
    auto values = readValues(path_, present);
    if (values) {
        values_ = std::move(*values);
        return;
    }
    damaged_ = true;
    if (damaged == DamagedFile::setAside) setAside_ = moveAside(path_);
    blocked_ = !setAside_;
}

FileSettingsStore::~FileSettingsStore() {
    std::lock_guard writes(writes_->mutex);
    writes_->closed = true;
    std::lock_guard lock(mutex_);
    if (behind_) saved_ = writeLocked();
}

std::filesystem::path FileSettingsStore::defaultPath() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && std::filesystem::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".config";
    }
    return base / "VeltraneX" / "settings.json";
}

std::optional<std::string> FileSettingsStore::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end()) return found->second;
    return std::nullopt;
}

void FileSettingsStore::setString(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    // Setting a value it already holds writes nothing (some settings are set on every click), unless
    // an earlier write failed and the file still lacks what memory holds.
    if (const auto found = values_.find(key);
        found != values_.end() && found->second == value && (saved_ || behind_)) {
        return;
    }
    values_.insert_or_assign(std::string(key), std::move(value));
    changedLocked();
}

void FileSettingsStore::changedLocked() {
    if (!writer_) {
        saved_ = writeLocked();
        return;
    }
    behind_ = true;
    if (queued_) return;
    queued_ = true;
    boost::asio::post(writer_, [this, writes = writes_] {
        std::lock_guard lock(writes->mutex);
        if (!writes->closed) writeBehind();
    });
}

void FileSettingsStore::writeBehind() {
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        queued_ = false;
        if (!behind_) return;  // a durable write took them along
        behind_ = false;
        if (blocked_) {
            saved_ = false;
            return;
        }
        text = textLocked();
    }
    // The disk is reached without the values' lock: readers and changes go on meanwhile.
    const bool written = text && prepareFolder() && writeFileAtomically(path_, *text, 0600);
    std::lock_guard lock(mutex_);
    if (!behind_) saved_ = written;
}

std::optional<std::string> FileSettingsStore::textLocked() const {
    try {
        JSONValue::Object members;
        for (const auto& [key, value] : values_) members.emplace_back(key, JSONValue(value));
        return JSONValue(std::move(members)).write();
    } catch (const JSONError&) {
        return std::nullopt;  // a value that is not UTF-8: kept in memory only
    }
}

bool FileSettingsStore::prepareFolder() const {
    const auto folder = path_.parent_path();
    if (folder.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

bool FileSettingsStore::writeLocked() const {
    if (blocked_) return false;
    const auto text = textLocked();
    if (!text || !prepareFolder()) return false;
    // Readable by the user only from its creation.
    return writeFileAtomically(path_, *text, 0600);
}

bool FileSettingsStore::setStringDurably(std::string_view key, std::string value) {
    std::lock_guard writes(writes_->mutex);
    std::lock_guard lock(mutex_);
    std::optional<std::string> earlier;
    if (const auto found = values_.find(key); found != values_.end()) earlier = found->second;
    values_.insert_or_assign(std::string(key), value);
    const auto text = textLocked();
    bool inPlace = false;
    if (!blocked_ && text && prepareFolder() && !replaceFileDurably(path_, *text, 0600, &inPlace)) {
        saved_ = true;
        behind_ = false;  // the file holds every value now
        return true;
    }
    // Nothing that was not written stays: the caller acts on the earlier value.
    if (earlier) {
        values_.insert_or_assign(std::string(key), std::move(*earlier));
    } else {
        values_.erase(values_.find(key));
    }
    saved_ = false;
    if (!inPlace) return false;
    // Only the folder's flush failed: the file with the new value is there and a later start would
    // read it. The earlier values go back before the caller hears that nothing was written; when they
    // cannot, the file holds the new value and it counts as written.
    const auto earlierText = textLocked();
    bool restored = false;
    if (earlierText) (void)replaceFileDurably(path_, *earlierText, 0600, &restored);
    if (restored) return false;
    values_.insert_or_assign(std::string(key), std::move(value));
    saved_ = true;
    behind_ = false;
    return true;
}

void FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    changedLocked();
}

} // namespace veltrane
