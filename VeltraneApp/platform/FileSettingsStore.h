#pragma once

// The user's stored preferences in one file, settings.json in the application's XDG config folder
// ($XDG_CONFIG_HOME/VeltraneX/, or ~/.config/VeltraneX/ when XDG_CONFIG_HOME is unset or not an
// absolute path). The file is a JSON object of text values, readable by the user only (mode 0600,
// its folder 0700), and is replaced atomically on every change: a crash leaves the old file or the
// new one, never a mix.
//
// The values are read once, when the store is made. A missing file gives an empty store; members
// that are not text are skipped. A file that is there but is not settings (not JSON, not an object,
// too large, unreadable) is never overwritten: it is moved aside, beside itself under a name with the
// time (settings.json.damaged-20260102T030405Z), and the store starts empty, so that the user can be
// told and nothing of it is lost; a reader may leave it in place instead and write nothing. Setting a
// value the store already holds writes nothing. A value that cannot be written (the disk is full, the
// folder is read-only, or the text is not UTF-8) stays in memory for this run; a durable write says so
// to its caller. Safe from any thread.
//
// Given a writer, a change does not wait for the disk: it marks the file behind and one write of the
// newest values falls due on the writer (a toggle on the main thread would otherwise wait for a flush
// to disk, which on a busy machine takes a tenth of a second). A durable write still waits for its own
// write (its caller acts on the answer), and the store's end writes what is still behind.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

class FileSettingsStore final : public SettingsStore {
public:
    // What the store does with a file that is there but does not read as settings.
    enum class DamagedFile {
        setAside,  // moves it aside and starts empty (the program)
        leave,     // leaves it untouched, starts empty and writes nothing (a reader such as the probe)
    };

    // A store backed by the file at `path`; its folder is made when the first value is written. With a
    // writer, changes reach the file there (see above); without one, before each change returns.
    explicit FileSettingsStore(std::filesystem::path path, DamagedFile damaged = DamagedFile::setAside,
                               boost::asio::any_io_executor writer = {});
    // Writes what is still behind, after a write the writer has begun.
    ~FileSettingsStore() override;
    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;

    // The application's settings file.
    static std::filesystem::path defaultPath();

    std::optional<std::string> string(std::string_view key) const override;
    void setString(std::string_view key, std::string value) override;
    // Forgets the key and rewrites the file; a key the store does not hold writes nothing.
    void remove(std::string_view key) override;
    // Writes the whole file durably (a new file of mode 0600 flushed to disk, renamed over the old one,
    // then the folder flushed) and says whether every step succeeded; on failure the key's earlier
    // value is back in memory and in the file, and the next write rewrites the file. When only the
    // folder's flush failed and the earlier file cannot be put back, the file holds the new value:
    // that counts as written (true), so no caller says nothing was kept while a later start reads it.
    bool setStringDurably(std::string_view key, std::string value) override;

    const std::filesystem::path& path() const { return path_; }
    // Whether the file was there when the store was made but did not read as settings.
    bool damaged() const { return damaged_; }
    // Where the damaged file was moved; none when nothing was (then a damaged file is still in place and
    // the store writes nothing over it).
    const std::optional<std::filesystem::path>& setAside() const { return setAside_; }

private:
    // The values as the file's text; none when a value is not UTF-8.
    std::optional<std::string> textLocked() const;
    // Makes the file's folder (0700); whether it exists.
    bool prepareFolder() const;
    bool writeLocked() const;
    // The values changed: written now without a writer, else marked behind and a write queued.
    void changedLocked();
    // On the writer, with the writes' lock held: the newest values to the file.
    void writeBehind();

    // Serialises the file's writes, so that an older state never lands over a newer one, and tells a
    // queued write that the store has gone. Outlives the store while a write is queued.
    struct Writes {
        std::mutex mutex;
        bool closed = false;
    };

    std::filesystem::path path_;
    boost::asio::any_io_executor writer_;
    std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
    // The file holds every value in memory (true until a write fails).
    bool saved_ = true;
    // With a writer: memory holds changes the file lacks, and whether a write of them is queued.
    bool behind_ = false;
    bool queued_ = false;
    bool damaged_ = false;
    std::optional<std::filesystem::path> setAside_;
    // A damaged file is still at `path_`: nothing may be written over it.
    bool blocked_ = false;
};

} // namespace veltrane
