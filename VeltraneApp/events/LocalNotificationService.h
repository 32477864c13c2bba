#pragma once

// Local notifications and the in-app inbox: every recorded workspace event is kept in a persisted,
// de-duplicated inbox of at most 300 entries, and posted to the desktop when notifications and its
// category are on. The user's switches (on or off, sound, categories) live in the settings store; the
// inbox has its own file, $XDG_DATA_HOME/VeltraneX/notifications.inbox.v1.json, replaced whole and
// durably (0600 from creation) and read with a size cap, so that a full inbox never crowds the settings
// file. Events come in bursts (an order filling in many parts): the file is written off the main thread,
// once for all the changes of a short delay, and at the latest when the service goes (quit).
// A click on a posted notification marks its entry read, asks for the notifications panel and brings
// the application forward. One per process; main thread only.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/events/WorkspaceEvent.h"
#include "VeltraneApp/platform/CoalescedFileWriter.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class LocalNotificationDelivery;
class SettingsStore;

class LocalNotificationService : public ChangeNotifier {
    Q_OBJECT

public:
    static constexpr std::size_t kMaximumInbox = 300;
    // Limits of an entry, in user-perceived characters and, so that a few characters of many code
    // points each cannot swell the file, in bytes of UTF-8.
    static constexpr std::size_t kMaximumIDCharacters = 500;
    static constexpr std::size_t kMaximumIDBytes = 2 * 1024;
    static constexpr std::size_t kMaximumTitleCharacters = 200;
    static constexpr std::size_t kMaximumTitleBytes = 1024;
    static constexpr std::size_t kMaximumDetailCharacters = 2000;
    static constexpr std::size_t kMaximumDetailBytes = 8 * 1024;
    // A stored inbox larger than this is not read (a full inbox stays far below it).
    static constexpr std::size_t kMaximumInboxFileBytes = 4 * 1024 * 1024;

    static constexpr std::string_view enabledKey = "notifications.enabled";
    static constexpr std::string_view soundKey = "notifications.sound";
    static constexpr std::string_view categoriesKey = "notifications.categories";
    static constexpr std::string_view inboxFileName = "notifications.inbox.v1.json";

    struct Options {
        // Where delivery tasks run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
        // The inbox file; without one (or without a settings store) the inbox lives in memory only.
        std::optional<std::filesystem::path> inboxFile;
        // Brings the application to the front after a click on a notification.
        std::function<void()> bringForward;
        // How the inbox file is kept up to date: the writer's delay, clock and worker (its defaults when
        // empty; the main executor is the one above).
        CoalescedFileWriter::Options inboxWrites;
    };

    // Without a store nothing is read or written; without a delivery nothing is posted.
    LocalNotificationService(std::shared_ptr<SettingsStore> preferences,
                             std::shared_ptr<LocalNotificationDelivery> delivery,
                             FrameChanges& frames = FrameChanges::main(), Options options = {});
    // Neither a store nor a delivery: everything in memory, nothing posted.
    explicit LocalNotificationService(FrameChanges& frames = FrameChanges::main());
    ~LocalNotificationService() override;

    // The application's service: desktop notifications on the session bus, the inbox in the data
    // folder.
    static std::shared_ptr<LocalNotificationService> live(std::shared_ptr<SettingsStore> preferences,
                                                          FrameChanges& frames = FrameChanges::main(),
                                                          std::function<void()> bringForward = {});

    // Newest first, at most kMaximumInbox.
    const std::vector<LocalMessage>& messages() const { return *messages_; }
    LocalNotificationPermission permission() const { return *permission_; }
    // An authorisation request is in flight.
    bool busy() const { return *busy_; }
    // The outcome of the last enable, test or delivery that had one to tell.
    const std::optional<std::string>& detail() const { return *detail_; }
    // A notification of an inbox entry was clicked; the workspace clears it when it shows the panel.
    bool openRequested() const { return *openRequested_; }
    void setOpenRequested(bool value) { openRequested_.set(value); }
    bool enabled() const { return *enabled_; }
    // Stored at once, whether or not it changed.
    void setEnabled(bool value);
    bool sound() const { return *sound_; }
    void setSound(bool value);
    const std::set<LocalMessageCategory>& categories() const { return *categories_; }
    // Switches one category and stores the raw values of all that are on, sorted.
    void setCategory(LocalMessageCategory category, bool enabled);

    // Stores the event in the inbox and posts it when `notify`, the event, the switch and its category
    // allow. Nothing is stored (none returned) for an owner that is not "0x" and 40 hexadecimal digits,
    // an empty title, a price-move title, an over-long id, or an id already in the inbox.
    virtual std::optional<LocalMessage> record(const WorkspaceEvent& event, NetworkEnvironment environment,
                                               const std::optional<std::string>& owner, bool notify);
    // Withdraws stale price-move notifications, refreshes the permission and, on a first start with
    // notifications on, asks for it.
    virtual Task<void> start();
    Task<void> enable();
    Task<void> refreshPermission();
    void markRead(const std::string& id);
    // Withdraws from the desktop the notification of the entry that `record` made of an event with this
    // source, when there is one; the inbox keeps the entry.
    void withdraw(const std::string& sourceID, NetworkEnvironment environment, const std::optional<std::string>& owner);
    // Records and posts the test message (whatever the categories), when notifications are on.
    void sendTest(NetworkEnvironment environment);
    // Puts the newest inbox on disk before it returns (the quit path; the service's end does it too).
    void flushInbox();
    // The inbox file's writer (none without a store or a file), for tests and diagnostics.
    const CoalescedFileWriter* inboxWriter() const { return inboxWriter_.get(); }

    // The notification posted for an inbox entry.
    static DesktopNotification notification(const LocalMessage& message);
    // The inbox of a stored file's bytes: the entries that pass the validity rule, at most 300, the
    // first of each id. Absent when the bytes are not a JSON array of inbox entries.
    static std::optional<std::vector<LocalMessage>> decodeInbox(std::string_view bytes);
    // The stored form: a JSON array of the entries, newest first; none when an entry cannot be written.
    static std::optional<std::string> encodeInbox(const std::vector<LocalMessage>& messages);

private:
    // The inbox id of an event's source for an owner already lower-cased (none: market news).
    static std::string inboxID(const std::string& sourceID, NetworkEnvironment environment,
                               const std::optional<std::string>& loweredOwner);
    void enqueue(const LocalMessage& message, bool reportDelivery);
    void persist();
    void loadInbox();
    void opened(const std::string& id);
    bool contains(const std::string& id) const;

    std::shared_ptr<SettingsStore> preferences_;
    std::shared_ptr<LocalNotificationDelivery> delivery_;
    boost::asio::any_io_executor main_;
    std::optional<std::filesystem::path> inboxFile_;
    std::function<void()> bringForward_;
    std::unordered_set<std::string> knownIDs_;

    Published<std::vector<LocalMessage>> messages_{*this, {}};
    Published<LocalNotificationPermission> permission_{*this, LocalNotificationPermission::unavailable};
    Published<bool> busy_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<bool> openRequested_{*this, false};
    Published<bool> enabled_{*this, true};
    Published<bool> sound_{*this, true};
    Published<std::set<LocalMessageCategory>> categories_{*this, {}};
    // Last, so that it flushes while the inbox it reads is still there.
    std::unique_ptr<CoalescedFileWriter> inboxWriter_;
};

} // namespace veltrane
