// The notification service: its switches in the real settings store, the inbox in a file of its own
// in a test folder, and the posting rules, over a scripted delivery whose answers the test holds and
// releases (the service's tasks run on a stand-in main thread the test drives).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/ScriptedNotificationDelivery.h"

namespace veltrane {
namespace {

using test::ScriptedDelivery;
using namespace std::chrono_literals;

// Drives the notification service through a fixture that replaces its surroundings: preferences in
// memory, a delivery that notes what it is asked to post or remove, a clock that moves by hand and
// an event loop that runs when polled. The inbox is a real file, written on a worker thread. A
// test puts stored bytes or settings in place first, then calls make(), which loads them. After
// that run() moves the service's tasks on, while settle() also moves time and waits for the disk.
// Results are read from the service's messages, the delivery's lists and the file.
constexpr const char* kInboxOwner = "0xABCDEF0123456789ABCDEF0123456789ABCDEF01";

// Members are built in the order written and destroyed in reverse. The folder comes first because
// the inbox path is made from it, and so it is also removed last. The service takes a callback
// that captures this fixture, so the fixture has to stay in place while the service lives.
struct ServiceFixture {
    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The inbox's writes run here, off the test's thread, as they run off the main thread.
    NetworkRuntime disk{1};
    boost::asio::io_context io;
    FrameChanges frames;
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<ScriptedDelivery> delivery = std::make_shared<ScriptedDelivery>();
    // The data folder does not exist at first: storeInbox() creates it, and in tests that store
    // nothing beforehand the service's first write has to.
    std::filesystem::path inbox = std::filesystem::path(folder.path().toStdString()) / "data" / "notifications.inbox.v1.json";
    int broughtForward = 0;
    std::unique_ptr<LocalNotificationService> service;

    ServiceFixture() = default;
    // A task may still be suspended on an answer the delivery holds. It is released and run to its
    // end while the service exists, then the service goes, and a last run takes what its end has
    // queued. The delivery is checked first because a test may have set it to null.
    ~ServiceFixture() {
        if (delivery && delivery->held) delivery->release();
        run();
        service.reset();
        run();
    }

    // The inbox is loaded during this call: tests look at messages() straight afterwards without
    // running anything. Files, the delivery pointer and preferences therefore have to be in place
    // before it. The reference is valid until the service is reset.
    LocalNotificationService& make() {
        LocalNotificationService::Options options;
        options.main = io.get_executor();
        options.inboxFile = inbox;
        options.bringForward = [this] { ++broughtForward; };
        // The delay before a write follows the manual clock, but the write itself happens on a
        // real thread. That is why settle() needs both a virtual advance and a real wait.
        options.inboxWrites.clock = clock;
        options.inboxWrites.worker = disk.executor();
        service = std::make_unique<LocalNotificationService>(preferences, delivery, frames, std::move(options));
        return *service;
    }
    void storeInbox(const std::string& bytes) {
        std::filesystem::create_directories(inbox.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before make() opens it.
        std::ofstream(inbox, std::ios::binary) << bytes;
    }
    // Lets a second of virtual time pass, so that every write due falls due, and waits (bounded) until
    // the worker has put the newest inbox on disk.
    void settle() {
        run();
        // run() is handed to the clock because nothing else polls the loop: work that falls due
        // during the advance needs it to execute.
        clock->advance(1s, [this] { run(); });
        // Once a test has reset the service there is no writer to wait for, and the file has to be
        // complete already.
        const CoalescedFileWriter* writer = service ? service->inboxWriter() : nullptr;
        if (!writer) return;
        // This limit is real time, since the worker does not follow the manual clock. Running out
        // of it is no failure here; the caller's check of the file's content then fails instead.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!writer->isCurrent() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    // The stored inbox once the writes due have been done.
    std::string storedInbox() {
        settle();
        std::ifstream file(inbox, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // The stored entries.
    std::vector<JSONValue> storedArray() {
        const JSONValue stored = JSONValue::parse(storedInbox());
        // The elements are copied out, because the parsed value they belong to ends with this
        // function.
        return {stored.array().begin(), stored.array().end()};
    }
    // Runs what the service's tasks can do now.
    void run() {
        // poll() leaves the loop stopped once it is out of work, and a stopped loop runs nothing,
        // so a second run() would do nothing without the restart. poll() takes ready work only and
        // does not block.
        io.restart();
        io.poll();
    }
};

// The random id does not show in the inbox. An entry's id is made of network, owner and sourceID,
// so sourceID "n" on mainnet without an owner becomes "mainnet|market|n". Tests choose sourceID to
// make entries distinct or equal.
WorkspaceEvent event(std::string title, std::string sourceID,
                     LocalMessageCategory category = LocalMessageCategory::orders, bool allows = true) {
    WorkspaceEvent e;
    e.id = randomUUID();
    e.time = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200 + 10));
    e.title = std::move(title);
    e.detail = "detail";
    e.category = category;
    e.sourceID = std::move(sourceID);
    e.allowsSystemNotification = allows;
    return e;
}

// Texts go in unescaped, so they must hold no quotes or backslashes. The extra part begins with
// its own comma and carries the read flag: passing "" gives an entry without one, and an owner can
// be added in front of it.
std::string entry(const std::string& id, const std::string& title, const char* extra = R"(,"read":false)") {
    return R"({"id":")" + id + R"(","time":1,"title":")" + title +
           R"(","detail":"","category":"orders","environment":"mainnet")" + extra + "}";
}

TEST(LocalNotificationService, AFreshInstallation) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    EXPECT_TRUE(s.enabled());
    EXPECT_TRUE(s.sound());
    // Market and activity are the two categories that start switched off.
    EXPECT_EQ(s.categories(), (std::set<LocalMessageCategory>{LocalMessageCategory::trades, LocalMessageCategory::orders,
                                                               LocalMessageCategory::funding, LocalMessageCategory::risk,
                                                               LocalMessageCategory::security}));
    // The delivery would grant permission, but it is not consulted until start() runs, so the
    // state is unavailable here and authorized at the end.
    EXPECT_EQ(s.permission(), LocalNotificationPermission::unavailable);
    EXPECT_TRUE(s.messages().empty());
    // Loading an absent inbox creates no file.
    EXPECT_FALSE(std::filesystem::exists(f.inbox));
    auto task = TaskHandle::spawn(f.io.get_executor(), [&]() -> Task<void> { co_await s.start(); });
    f.run();
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(f.delivery->priceMoveRemovals, 1);
    EXPECT_EQ(s.permission(), LocalNotificationPermission::authorized);
}

TEST(LocalNotificationService, AStoredEntryWithoutReadEmptiesTheInboxUntilTheNextRecord) {
    ServiceFixture f;
    const std::string stored = "[" + entry("a", "One") + "," + entry("b", "Two", "") + "]";
    f.storeInbox(stored);
    LocalNotificationService& s = f.make();
    EXPECT_TRUE(s.messages().empty());
    // One entry that does not decode discards the whole list, including the good first one, yet
    // the file keeps its exact bytes even after the write delay. Only the next record replaces it,
    // leaving one entry.
    EXPECT_EQ(f.storedInbox(), stored);
    ASSERT_TRUE(s.record(event("New", "n"), NetworkEnvironment::mainnet, std::nullopt, false));
    ASSERT_EQ(f.storedArray().size(), 1u);
    EXPECT_EQ(f.storedArray()[0]["id"].string(), "mainnet|market|n");
}

TEST(LocalNotificationService, LoadingCleansTheStoredInboxAndWritesItBack) {
    ServiceFixture f;
    // These six all decode, so they are judged one by one. The first two carry the price move
    // phrase in different letter case, the second "c" repeats an id and the first one wins, "d"
    // has no title, and "e" has an owner too short to be an address. One entry remains.
    std::string stored = "[" + entry("a", "ETH PRICE MOVE") + "," + entry("b", "Eth Price Move up") + "," +
                         entry("c", "Kept") + "," + entry("c", "Second of c") + "," + entry("d", "") + "," +
                         entry("e", "Bad owner", R"(,"owner":"0x12","read":false)") + "]";
    f.storeInbox(stored);
    LocalNotificationService& s = f.make();
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_EQ(s.messages()[0].title, "Kept");
    // No event was recorded, so this file content comes from loading alone: dropping entries
    // counts as a change to be written.
    ASSERT_EQ(f.storedArray().size(), 1u);
    EXPECT_EQ(f.storedArray()[0]["title"].string(), "Kept");

    ServiceFixture g;
    std::string many = "[";
    // The list runs from newest to oldest, so cutting 350 entries to 300 keeps id0 to id299 and
    // drops the tail.
    for (int i = 0; i < 350; ++i) many += (i ? "," : "") + entry("id" + std::to_string(i), "T");
    g.storeInbox(many + "]");
    LocalNotificationService& t = g.make();
    ASSERT_EQ(t.messages().size(), 300u);
    EXPECT_EQ(t.messages().back().id, "id299");
    EXPECT_EQ(g.storedArray().size(), 300u);
}

TEST(LocalNotificationService, AnInboxFileOverTheCapIsNotRead) {
    ServiceFixture f;
    std::string big = "[" + entry("a", "One") + "]";
    // Trailing spaces leave the JSON valid, so the size is the only reason for it not to load. The
    // entry's own length on top of the padding puts the file over the cap.
    big.append(LocalNotificationService::kMaximumInboxFileBytes, ' ');
    f.storeInbox(big);
    LocalNotificationService& s = f.make();
    EXPECT_TRUE(s.messages().empty());
    ASSERT_TRUE(s.record(event("New", "n"), NetworkEnvironment::mainnet, std::nullopt, false));
    EXPECT_EQ(f.storedArray().size(), 1u);
}

TEST(LocalNotificationService, OwnersAndIDs) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    const auto stored = s.record(event("A", "x"), NetworkEnvironment::testnet, std::string(kInboxOwner), false);
    ASSERT_TRUE(stored);
    // The address is lowered before it is stored, so the same owner in another letter case leads
    // to the same id and thread.
    EXPECT_EQ(stored->owner, "0xabcdef0123456789abcdef0123456789abcdef01");
    EXPECT_EQ(stored->id, "testnet|0xabcdef0123456789abcdef0123456789abcdef01|x");
    EXPECT_EQ(LocalNotificationService::notification(*stored).thread, "testnet.0xabcdef0123456789abcdef0123456789abcdef01");
    // 41 characters are "0x" and 39 digits, one short of an address. An empty owner is refused as
    // well: only nullopt means no owner, and it puts "market" in the id's owner place.
    EXPECT_FALSE(s.record(event("A", "y"), NetworkEnvironment::mainnet, std::string(kInboxOwner).substr(0, 41), false));
    EXPECT_FALSE(s.record(event("A", "y"), NetworkEnvironment::mainnet, std::string(), false));
    EXPECT_FALSE(s.record(event("", "y"), NetworkEnvironment::mainnet, std::nullopt, false));
    EXPECT_FALSE(s.record(event("BTC Price move", "y"), NetworkEnvironment::mainnet, std::nullopt, false));

    // The prefix is 15 characters, so a source of 485 makes an id of exactly 500, which is
    // accepted, and one of 486 makes 501, which is not.
    const std::string prefix = "mainnet|market|";
    EXPECT_TRUE(s.record(event("A", std::string(500 - prefix.size(), 'i')), NetworkEnvironment::mainnet, std::nullopt, false));
    EXPECT_FALSE(s.record(event("A", std::string(501 - prefix.size(), 'j')), NetworkEnvironment::mainnet, std::nullopt, false));
    // 500 characters, but each a flag of 8 bytes: over the id's byte limit.
    std::string flags;
    // The id comes to 15 + 485 × 8 = 3,895 bytes although its character count is at the accepted
    // limit.
    for (std::size_t i = 0; i < 500 - prefix.size(); ++i) flags += "🇩🇪";
    EXPECT_FALSE(s.record(event("A", flags), NetworkEnvironment::mainnet, std::nullopt, false));
    // The two entries are the testnet one and the one with 500 characters; the refused records
    // left nothing behind.
    EXPECT_EQ(s.messages().size(), 2u);
}

TEST(LocalNotificationService, TextsAreCutToTheirCharacterAndByteLimits) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    // Plain ASCII, where a character is one byte, so the character limits decide: 250 is cut to
    // 200 and 2,001 to 2,000.
    WorkspaceEvent long_ = event(std::string(250, 't'), "a");
    long_.detail = std::string(2001, 'd');
    const auto stored = s.record(long_, NetworkEnvironment::mainnet, std::nullopt, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, std::string(200, 't'));
    EXPECT_EQ(stored->detail, std::string(2000, 'd'));

    // 300 characters, each a letter with 20 combining marks (41 bytes): cut between characters
    // within 1 KiB.
    std::string cluster = "a";
    for (int i = 0; i < 20; ++i) cluster += "\u0301";
    std::string heavy;
    for (int i = 0; i < 300; ++i) heavy += cluster;
    const auto cut = s.record(event(heavy, "b"), NetworkEnvironment::mainnet, std::nullopt, false);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->title.size(), 1024u);
    // 1024 / 41 is 24 in whole numbers, so 24 clusters of 41 bytes, 984 in all, are kept. A 25th
    // would reach 1,025. The limit of 200 characters would have allowed 8,200 bytes, so the byte
    // limit decides here.
    EXPECT_EQ(cut->title.size(), (1024 / cluster.size()) * cluster.size());
    EXPECT_EQ(f.storedArray()[0]["title"].string(), cut->title);
}

TEST(LocalNotificationService, TheSameEventIsStoredOnceAndAFullInboxDropsItsOldest) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    const WorkspaceEvent same = event("A", "same");
    EXPECT_TRUE(s.record(same, NetworkEnvironment::mainnet, std::nullopt, false));
    EXPECT_FALSE(s.record(same, NetworkEnvironment::mainnet, std::nullopt, false));
    // The network is part of the id, so the same event on testnet is a second entry.
    EXPECT_TRUE(s.record(same, NetworkEnvironment::testnet, std::nullopt, false));
    // With the two entries above this makes exactly 300, with the mainnet "same" at the back as
    // the oldest. One more record pushes it out, and the testnet one becomes the last.
    for (int i = 0; i < 298; ++i) s.record(event("T", std::to_string(i)), NetworkEnvironment::mainnet, std::nullopt, false);
    ASSERT_EQ(s.messages().size(), 300u);
    EXPECT_TRUE(s.record(event("T", "one more"), NetworkEnvironment::mainnet, std::nullopt, false));
    ASSERT_EQ(s.messages().size(), 300u);
    EXPECT_EQ(s.messages().back().id, "testnet|market|same");
    // The dropped entry's id may come back.
    EXPECT_TRUE(s.record(same, NetworkEnvironment::mainnet, std::nullopt, false));
    EXPECT_EQ(f.storedArray().size(), 300u);
}

TEST(LocalNotificationService, WhatIsStoredButNotPosted) {
    // Each row after the first differs from it in one value, so a failure points to one rule. The
    // market row relies on that category being off by default.
    const struct {
        const char* name;
        bool notify;
        bool allows;
        LocalMessageCategory category;
        bool enabled;
        bool posted;
    } cases[] = {
        {"posted", true, true, LocalMessageCategory::orders, true, true},
        {"notify false", false, true, LocalMessageCategory::orders, true, false},
        {"not allowed", true, false, LocalMessageCategory::orders, true, false},
        {"category off", true, true, LocalMessageCategory::market, true, false},
        {"disabled", true, true, LocalMessageCategory::orders, false, false},
    };
    for (const auto& c : cases) {
        ServiceFixture f;
        LocalNotificationService& s = f.make();
        // Sound is on by default; switching it off shows that the setting reaches the delivery.
        s.setSound(false);
        s.setEnabled(c.enabled);
        ASSERT_TRUE(s.record(event("A", "x", c.category, c.allows), NetworkEnvironment::mainnet, std::nullopt, c.notify))
            << c.name;
        f.run();
        // The entry is stored in all five cases: the switches govern posting, not the inbox.
        EXPECT_EQ(s.messages().size(), 1u) << c.name;
        EXPECT_EQ(f.delivery->delivered.size(), c.posted ? 1u : 0u) << c.name;
        if (c.posted) {
            EXPECT_EQ(f.delivery->delivered[0].title, "A");
            // "market" stands here for a missing owner, as in the id. It is not the event's
            // category, which is orders.
            EXPECT_EQ(f.delivery->delivered[0].thread, "mainnet.market");
            EXPECT_EQ(f.delivery->delivered[0].category, "orders");
            EXPECT_EQ(f.delivery->sounds[0], false);
            // An ordinary post leaves no status text, unlike sendTest(), which reports its success
            // there.
            EXPECT_EQ(s.detail(), std::nullopt);
        }
    }
}

TEST(LocalNotificationService, TheTestMessageIgnoresCategoriesButNotTheSwitch) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    s.setCategory(LocalMessageCategory::security, false);
    s.sendTest(NetworkEnvironment::mainnet);
    f.run();
    ASSERT_EQ(f.delivery->delivered.size(), 1u);
    EXPECT_EQ(f.delivery->delivered[0].title, "VeltraneX notifications");
    EXPECT_EQ(s.detail(), "Test notification sent to the desktop. Banner visibility follows system settings and Do Not Disturb.");

    // With the switch off the second test message is still stored, which makes two entries, but it
    // is not posted, and the success text of the first is cleared.
    s.setEnabled(false);
    s.sendTest(NetworkEnvironment::mainnet);
    f.run();
    EXPECT_EQ(f.delivery->delivered.size(), 1u);
    EXPECT_EQ(s.messages().size(), 2u);
    EXPECT_EQ(s.detail(), std::nullopt);
}

TEST(LocalNotificationService, FailuresLeaveTheirTextInDetail) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    f.delivery->current = LocalNotificationPermission::unavailable;
    s.sendTest(NetworkEnvironment::mainnet);
    f.run();
    EXPECT_EQ(s.detail(), "No desktop notification service is running");

    // Without any delivery.
    ServiceFixture g;
    // This has to precede make(), which passes the pointer on. With no delivery the text is set
    // within sendTest() itself, so no run() is needed before the check.
    g.delivery = nullptr;
    LocalNotificationService& t = g.make();
    t.sendTest(NetworkEnvironment::mainnet);
    EXPECT_EQ(t.detail(), "No desktop notification service is running");
}

TEST(LocalNotificationService, AClickOnALiveEntryMarksItReadAndAGoneOneDoesNothing) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    const auto stored = s.record(event("A", "x"), NetworkEnvironment::mainnet, std::nullopt, false);
    // The service fills in the delivery's onOpen callback when it is built; calling it stands for
    // a click on the desktop.
    ASSERT_TRUE(stored && f.delivery->onOpen);
    // A notification can outlast its entry, for instance after a full inbox dropped it. An unknown
    // id must neither raise the window nor mark another entry read.
    f.delivery->onOpen("mainnet|market|gone");
    EXPECT_FALSE(s.openRequested());
    EXPECT_EQ(f.broughtForward, 0);
    EXPECT_FALSE(s.messages()[0].read);
    f.delivery->onOpen(stored->id);
    EXPECT_TRUE(s.openRequested());
    EXPECT_EQ(f.broughtForward, 1);
    EXPECT_TRUE(s.messages()[0].read);
    // The read mark reaches the file too, so it survives a restart.
    EXPECT_EQ(f.storedArray()[0]["read"].bool_(), true);
}

TEST(LocalNotificationService, SwitchingOffWhileThePermissionIsAskedPostsNothing) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    // Holding the answer suspends the posting task after record() has returned but before anything
    // is delivered. The switch is turned off in that gap, so the task has to look at it again once
    // the answer arrives.
    f.delivery->holdPermission = true;
    s.record(event("A", "x"), NetworkEnvironment::mainnet, std::nullopt, true);
    f.run();
    ASSERT_TRUE(f.delivery->held);
    s.setEnabled(false);
    f.delivery->holdPermission = false;
    f.delivery->release();
    f.run();
    EXPECT_TRUE(f.delivery->delivered.empty());
    // Nothing was posted, so there is nothing to withdraw either.
    EXPECT_TRUE(f.delivery->removed.empty());
}

TEST(LocalNotificationService, SwitchingOffWhileTheServerPostsWithdrawsIt) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    // Here the wait comes one step later, with the delivery already asked to post. It is too late
    // to hold the notification back, so the switch is checked once more after the delivery
    // answers, and the notification is removed by its entry's id.
    f.delivery->holdDelivery = true;
    const auto stored = s.record(event("A", "x"), NetworkEnvironment::mainnet, std::nullopt, true);
    f.run();
    ASSERT_TRUE(f.delivery->held);
    s.setEnabled(false);
    f.delivery->release();
    f.run();
    ASSERT_EQ(f.delivery->delivered.size(), 1u);
    ASSERT_EQ(f.delivery->removed.size(), 1u);
    EXPECT_EQ(f.delivery->removed[0], std::vector<std::string>{stored->id});
}

TEST(LocalNotificationService, AWithdrawnSourceTakesItsPostedNotificationOffTheDesktopAndKeepsItsEntry) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    const std::string owner = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";
    const auto stored = s.record(event("BTC order needs verification", "order:OP:unknown"), NetworkEnvironment::mainnet,
                                 owner, true);
    ASSERT_TRUE(stored);
    f.run();
    ASSERT_EQ(f.delivery->delivered.size(), 1u);
    // Another source, network or owner names no entry: nothing is withdrawn.
    s.withdraw("order:OTHER:unknown", NetworkEnvironment::mainnet, owner);
    s.withdraw("order:OP:unknown", NetworkEnvironment::testnet, owner);
    s.withdraw("order:OP:unknown", NetworkEnvironment::mainnet, std::nullopt);
    EXPECT_TRUE(f.delivery->removed.empty());
    // The owner in any letter case, as the record takes it.
    s.withdraw("order:OP:unknown", NetworkEnvironment::mainnet, owner);
    // There is no run() in between: the withdrawal reaches the delivery within the call. Its id is
    // built with the lowered address, as record() does, or the mixed-case owner would match
    // nothing.
    ASSERT_EQ(f.delivery->removed.size(), 1u);
    EXPECT_EQ(f.delivery->removed[0], std::vector<std::string>{stored->id});
    EXPECT_EQ(s.messages().size(), 1u);
}

TEST(LocalNotificationService, SwitchesAreStoredAndReadBack) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    s.setCategory(LocalMessageCategory::market, true);
    // The names are stored in alphabetical order, not in the order of the categories, so the same
    // set gives the same text.
    EXPECT_EQ(f.preferences->string(LocalNotificationService::categoriesKey),
              R"(["funding","market","orders","risk","security","trades"])");
    s.setSound(false);
    s.setEnabled(true);
    EXPECT_EQ(f.preferences->string(LocalNotificationService::soundKey), "false");
    EXPECT_EQ(f.preferences->string(LocalNotificationService::enabledKey), "true");
    // A name that is no category is skipped and the rest is kept, unlike the inbox, where one
    // undecodable entry discards the list.
    f.preferences->setString(LocalNotificationService::categoriesKey, R"(["risk","nonsense"])");
    LocalNotificationService again(f.preferences, nullptr, f.frames);
    EXPECT_FALSE(again.sound());
    EXPECT_EQ(again.categories(), std::set<LocalMessageCategory>{LocalMessageCategory::risk});
}

TEST(LocalNotificationService, EnableAndItsRefusals) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    // False is a refusal and nullopt, further down, a request that failed. A refusal switches
    // notifications off and stores that, although they are on by default; a failure leaves its
    // text in detail. Both must clear busy.
    f.delivery->grant = false;
    auto refused = TaskHandle::spawn(f.io.get_executor(), [&]() -> Task<void> { co_await s.enable(); });
    f.run();
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(f.preferences->string(LocalNotificationService::enabledKey), "false");
    EXPECT_FALSE(s.busy());
    f.delivery->grant = std::nullopt;
    auto failed = TaskHandle::spawn(f.io.get_executor(), [&]() -> Task<void> { co_await s.enable(); });
    f.run();
    EXPECT_EQ(s.detail(), "The request failed");
    EXPECT_FALSE(s.busy());
}

TEST(LocalNotificationService, TheInboxFileIsTheOwnersAlone) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    ASSERT_TRUE(s.record(event("A", "x"), NetworkEnvironment::mainnet, std::nullopt, false));
    // The file does not exist until the delayed write has been done, so stat() would fail without
    // this.
    f.settle();
    struct stat info {};
    ASSERT_EQ(::stat(f.inbox.c_str(), &info), 0);
    // The mask drops the file type bits. 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LocalNotificationService, ABurstOfEventsIsWrittenOnceWhenTheDelayHasPassedNotWhileRecording) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(s.record(event("Filled", "fill:" + std::to_string(i)), NetworkEnvironment::mainnet, std::nullopt, false));
    }
    // Recording touched no disk.
    EXPECT_FALSE(std::filesystem::exists(f.inbox));
    f.run();
    // One millisecond short of the delay there must be no file and no write counted. The next
    // millisecond makes the single write due, and it holds all 100 entries.
    f.clock->advance(CoalescedFileWriter::kDefaultDelay - 1ms, [&] { f.run(); });
    EXPECT_FALSE(std::filesystem::exists(f.inbox));
    EXPECT_EQ(s.inboxWriter()->writes(), 0u);

    f.clock->advance(1ms, [&] { f.run(); });
    const std::vector<JSONValue> stored = f.storedArray();
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored[0]["id"].string(), "mainnet|market|fill:99");
    EXPECT_EQ(s.inboxWriter()->writes(), 1u);

    // The next change is written on its own, a delay later; nothing changed, nothing written.
    s.markRead("mainnet|market|fill:0");
    // The newest entry comes first, so fill:99 is at index 0 and fill:0, the one marked read, at
    // index 99.
    EXPECT_EQ(f.storedArray()[99]["read"].bool_(), true);
    EXPECT_EQ(s.inboxWriter()->writes(), 2u);
    f.settle();
    EXPECT_EQ(s.inboxWriter()->writes(), 2u);
}

TEST(LocalNotificationService, TheNewestInboxIsOnDiskWhenFlushedAndWhenTheServiceGoes) {
    ServiceFixture f;
    LocalNotificationService& s = f.make();
    ASSERT_TRUE(s.record(event("A", "a"), NetworkEnvironment::mainnet, std::nullopt, false));
    // The clock has not moved, so the delay cannot have caused this write: flushInbox() returns
    // with the newest inbox already on disk.
    s.flushInbox();
    EXPECT_TRUE(s.inboxWriter()->isCurrent());
    EXPECT_EQ(f.storedArray().size(), 1u);

    ASSERT_TRUE(s.record(event("B", "b"), NetworkEnvironment::mainnet, std::nullopt, false));
    ASSERT_TRUE(s.record(event("C", "c"), NetworkEnvironment::mainnet, std::nullopt, false));
    // No time passes: the service's end writes what the delay would have.
    f.service.reset();
    // With the service gone there is no writer left to wait for, so the three entries show that
    // its destruction finished the write before returning.
    const std::vector<JSONValue> stored = f.storedArray();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["id"].string(), "mainnet|market|c");

    // And a new service reads it back.
    LocalNotificationService& again = f.make();
    ASSERT_EQ(again.messages().size(), 3u);
}

} // namespace
} // namespace veltrane
