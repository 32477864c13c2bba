#include "VeltraneApp/platform/CoalescedFileWriter.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <boost/asio/post.hpp>

#include "VeltraneApp/platform/AtomicFile.h"
#include "VeltraneApp/platform/FileWorker.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane {

// What the worker and the main thread share: the file, and the order of the writes.
struct CoalescedFileWriter::Disk {
    std::filesystem::path path;
    mode_t mode;
    // Held for a whole write, so that writes never overlap and flush() waits for one in progress.
    std::mutex writing;
    // The newest change on disk (or whose write failed); written under `writing`.
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::size_t> writes{0};

    // Writes the state of change `generation`, unless a newer one is on disk already.
    void write(const Encoder& encode, std::uint64_t generation) {
        const std::lock_guard lock(writing);
        if (generation <= written.load()) return;
        if (const std::optional<std::string> bytes = encode()) {
            std::error_code error;
            const std::filesystem::path folder = path.parent_path();
            if (!folder.empty() && !std::filesystem::exists(folder, error)) {
                std::filesystem::create_directories(folder, error);
                std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
            }
            // A file that cannot be written keeps its last state; the next change tries again.
            (void)replaceFileDurably(path, *bytes, mode);
        }
        written.store(generation);
        writes.fetch_add(1);
    }
};

CoalescedFileWriter::CoalescedFileWriter(std::filesystem::path path, Snapshot snapshot, Options options)
    : snapshot_(std::move(snapshot)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      worker_(options.worker ? std::move(options.worker) : fileWorker()),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      delay_(options.delay),
      disk_(std::make_shared<Disk>()) {
    disk_->path = std::move(path);
    disk_->mode = options.mode;
}

CoalescedFileWriter::~CoalescedFileWriter() {
    *alive_ = false;
    if (due_) due_->cancel();
    flush();
}

void CoalescedFileWriter::markChanged() {
    ++changed_;
    if (writeDue_) return;
    writeDue_ = true;
    const std::weak_ptr<bool> alive = alive_;
    due_ = TaskHandle::spawn(main_, [this, alive, clock = clock_, delay = delay_]() -> Task<void> {
        co_await clock->sleep(delay);
        const auto living = alive.lock();
        if (!living || !*living) co_return;
        writeDue_ = false;
        handOver();
    });
}

void CoalescedFileWriter::handOver() {
    if (handedOver_ == changed_) return;
    handedOver_ = changed_;
    boost::asio::post(worker_, [disk = disk_, encode = snapshot_(), generation = changed_] {
        disk->write(encode, generation);
    });
}

void CoalescedFileWriter::flush() {
    if (disk_->written.load() >= changed_) return;
    handedOver_ = changed_;
    disk_->write(snapshot_(), changed_);
}

std::size_t CoalescedFileWriter::writes() const { return disk_->writes.load(); }

bool CoalescedFileWriter::isCurrent() const { return disk_->written.load() >= changed_; }

} // namespace veltrane
