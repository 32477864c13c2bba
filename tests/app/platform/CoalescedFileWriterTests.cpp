// The coalesced file writer on a real folder: the main thread is an io_context the test runs, the worker
// another one the test runs when it chooses, time is virtual.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "VeltraneApp/platform/CoalescedFileWriter.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

struct WriterFixture {
    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    boost::asio::io_context main;
    boost::asio::io_context worker;
    std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "state" / "file.json";
    std::string state = "0";
    int snapshots = 0;
    std::unique_ptr<CoalescedFileWriter> writer;

    WriterFixture() {
        CoalescedFileWriter::Options options;
        options.main = main.get_executor();
        options.worker = worker.get_executor();
        options.clock = clock;
        options.delay = 500ms;
        writer = std::make_unique<CoalescedFileWriter>(
            file,
            [this]() -> CoalescedFileWriter::Encoder {
                ++snapshots;
                return [copy = state]() -> std::optional<std::string> {
                    if (copy == "unwritable") return std::nullopt;
                    return copy;
                };
            },
            options);
    }
    ~WriterFixture() {
        writer.reset();
        runMain();
    }

    // A change, and the main thread's turn that starts its delay.
    void change(std::string next) {
        state = std::move(next);
        writer->markChanged();
        runMain();
    }
    void runMain() {
        main.restart();
        main.poll();
    }
    void advance(std::chrono::nanoseconds duration) {
        clock->advance(duration, [this] { runMain(); });
    }
    std::size_t runWorker() {
        worker.restart();
        return worker.poll();
    }
    std::optional<std::string> stored() const {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST(CoalescedFileWriter, ChangesWithinTheDelayMakeOneSnapshotAndOneWriteOnTheWorker) {
    WriterFixture f;
    for (int i = 1; i <= 50; ++i) f.change(std::to_string(i));
    f.runMain();
    f.advance(499ms);
    EXPECT_EQ(f.snapshots, 0);
    EXPECT_EQ(f.runWorker(), 0u);

    f.advance(1ms);
    EXPECT_EQ(f.snapshots, 1);
    // Handed over, not yet written: the disk work is the worker's.
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.writer->isCurrent());
    EXPECT_EQ(f.runWorker(), 1u);
    EXPECT_EQ(f.stored(), "50");
    EXPECT_TRUE(f.writer->isCurrent());
    EXPECT_EQ(f.writer->writes(), 1u);

    // A later change starts a delay of its own.
    f.change("51");
    f.advance(499ms);
    EXPECT_EQ(f.snapshots, 1);
    f.advance(1ms);
    f.runWorker();
    EXPECT_EQ(f.stored(), "51");
    EXPECT_EQ(f.writer->writes(), 2u);
    // Nothing new: nothing written.
    f.advance(10s);
    EXPECT_EQ(f.runWorker(), 0u);
    EXPECT_EQ(f.writer->writes(), 2u);
}

TEST(CoalescedFileWriter, AFlushWritesTheNewestAtOnceAndAnOlderWriteLeftBehindNeverReplacesIt) {
    WriterFixture f;
    f.change("old");
    f.advance(500ms);
    // The worker has "old" in hand but has not run; the state moves on and the owner flushes (quit).
    f.change("new");
    f.writer->flush();
    EXPECT_EQ(f.stored(), "new");
    EXPECT_TRUE(f.writer->isCurrent());
    // The older write, run late, leaves the newer file alone.
    EXPECT_EQ(f.runWorker(), 1u);
    EXPECT_EQ(f.stored(), "new");
    EXPECT_EQ(f.writer->writes(), 1u);
    // A flush with everything on disk writes nothing.
    f.writer->flush();
    EXPECT_EQ(f.writer->writes(), 1u);
}

TEST(CoalescedFileWriter, TheWriterFlushesWhenItGoesAndItsFileIsTheOwnersAlone) {
    WriterFixture f;
    f.change("last");
    f.writer.reset();
    EXPECT_EQ(f.stored(), "last");
    struct stat info {};
    ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(f.file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The cancelled delay ends without a write.
    f.advance(1s);
    EXPECT_EQ(f.runWorker(), 0u);
}

TEST(CoalescedFileWriter, AStateThatCannotBeEncodedLeavesTheFileAsItIs) {
    WriterFixture f;
    f.change("kept");
    f.writer->flush();
    f.change("unwritable");
    f.advance(500ms);
    f.runWorker();
    EXPECT_EQ(f.stored(), "kept");
    EXPECT_TRUE(f.writer->isCurrent());
}

} // namespace
} // namespace veltrane
