#pragma once

// A file that follows a state the main thread changes often (the notification inbox, written at every
// recorded event). A change only marks the file behind; one write falls due `delay` after the first
// change not yet handed over: it takes the state's snapshot on the main thread (a copy, no encoding, no
// disk) and replaces the file whole and durably (the new file flushed, renamed over the old one, the
// folder flushed) on a worker thread. So a burst of changes costs the main thread a mark each and one
// copy, and the newest state is on disk within the delay and one write. `flush()` puts the newest state
// on disk before it returns: the quit path, where waiting is the point.
//
// Main thread only, apart from the writes themselves, which are serialised and never put an older
// state over a newer one.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class Clock;

class CoalescedFileWriter {
public:
    // Runs on the worker: the file's bytes, or none to leave the file as it is.
    using Encoder = std::function<std::optional<std::string>()>;
    // Runs on the main thread when a write falls due: the state as it is now, captured by the encoder.
    using Snapshot = std::function<Encoder()>;

    static constexpr std::chrono::milliseconds kDefaultDelay{250};

    struct Options {
        // Where the delay and the snapshot run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
        // Where files are written: the application's file worker (platform/FileWorker.h) when empty.
        boost::asio::any_io_executor worker;
        // The system clock when empty.
        std::shared_ptr<Clock> clock;
        std::chrono::nanoseconds delay = kDefaultDelay;
        // The file's mode from its creation; a missing folder is made for the owner only.
        mode_t mode = 0600;
    };

    CoalescedFileWriter(std::filesystem::path path, Snapshot snapshot, Options options);
    // Flushes, so that nothing marked is lost when its owner goes.
    ~CoalescedFileWriter();
    CoalescedFileWriter(const CoalescedFileWriter&) = delete;
    CoalescedFileWriter& operator=(const CoalescedFileWriter&) = delete;

    // The state changed: a write falls due within the delay, unless one is due already.
    void markChanged();
    // Writes the newest state now, on the calling thread, unless it is on disk already; waits for a
    // write in progress on the worker first.
    void flush();

    // For tests and diagnostics: the writes done so far (each one whole file, failed or not), and
    // whether everything marked is on disk.
    std::size_t writes() const;
    bool isCurrent() const;

    struct Disk;

private:
    void handOver();

    Snapshot snapshot_;
    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor worker_;
    std::shared_ptr<Clock> clock_;
    std::chrono::nanoseconds delay_;
    std::shared_ptr<Disk> disk_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The last change marked, and the last handed over to a write.
    std::uint64_t changed_ = 0;
    std::uint64_t handedOver_ = 0;
    // A write is due: the delay runs.
    bool writeDue_ = false;
    std::optional<TaskHandle> due_;
};

} // namespace veltrane
