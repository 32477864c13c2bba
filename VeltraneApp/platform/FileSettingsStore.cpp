#include "platform/FileSettingsStore.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "support/JSONValue.h"

namespace veltrane {

namespace {

// Larger files are not settings we wrote; reading stops there rather than loading them whole.
constexpr std::uintmax_t kMaximumFileSize = 1 << 20;

std::map<std::string, std::string, std::less<>> readValues(const std::filesystem::path& path) {
    std::map<std::string, std::string, std::less<>> values;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaximumFileSize) return values;
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return values;
    try {
        const JSONValue root = JSONValue::parse(text);
        for (const auto& [key, value] : root.object()) {
            if (auto string = value.string()) values.emplace(key, std::string(*string));
        }
    } catch (const JSONError&) {
        values.clear();  // a damaged file reads as no settings
    }
    return values;
}

} // namespace

FileSettingsStore::FileSettingsStore(std::filesystem::path path) : path_(std::move(path)), values_(readValues(path_)) {}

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
    if (const auto found = values_.find(key); found != values_.end() && found->second == value && saved_) return;
    values_.insert_or_assign(std::string(key), std::move(value));
    saved_ = writeLocked();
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
    const auto text = textLocked();
    if (!text || !prepareFolder()) return false;
    // Readable by the user only from its creation.
    return writeFileAtomically(path_, *text, 0600);
}

bool FileSettingsStore::setStringDurably(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> earlier;
    if (const auto found = values_.find(key); found != values_.end()) earlier = found->second;
    values_.insert_or_assign(std::string(key), std::move(value));
    const auto text = textLocked();
    if (text && prepareFolder() && !replaceFileDurably(path_, *text, 0600)) {
        saved_ = true;
        return true;
    }
    // Nothing that was not written stays: the caller acts on the earlier value.
    if (earlier) {
        values_.insert_or_assign(std::string(key), std::move(*earlier));
    } else {
        values_.erase(values_.find(key));
    }
    saved_ = false;
    return false;
}

void FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    saved_ = writeLocked();
}

} // namespace veltrane
