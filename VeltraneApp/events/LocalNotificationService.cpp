/*
 * Keeps the inbox of messages and posts some of them to the desktop. record() checks an event,
 * refuses an id it already holds, stores the message first in the list, marks the file for writing
 * and, if the switches allow it, starts a task that posts it. That task, like the others here, may
 * outlive the service, so it holds it weakly and checks it again after each wait. knownIDs_
 * follows the ids of the stored messages and has to change with them. The constructor creates the
 * file writer before it loads the inbox, because loading already asks for a write.
 */
#include "VeltraneApp/events/LocalNotificationService.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <QPointer>
#include <QString>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/FreedesktopNotificationDelivery.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/LocalNotifications.h"

namespace veltrane {

namespace {

// 42 characters are the "0x" and 40 hexadecimal digits, the text form of a 20-byte account
// address. Either letter case passes, so record() lowers the text before it compares or stores it.
bool isOwner(std::string_view text) {
    if (text.size() != 42 || text[0] != '0' || text[1] != 'x') return false;
    return std::all_of(text.begin() + 2, text.end(), [](char c) { return isASCIIHexDigit(c); });
}

// Used both when an event is recorded and when a stored inbox is read, so such a title is kept out
// by either way in.
bool mentionsPriceMove(std::string_view title) {
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))
        .contains(QStringLiteral("price move"), Qt::CaseInsensitive);
}

// Well-formed UTF-8: kept as it is; anything else made well-formed first.
std::string wellFormed(std::string_view text) {
    // Making the text well-formed comes before any cutting, since the search for character
    // boundaries needs proper UTF-8.
    if (isValidUTF8(text)) return std::string(text);
    return OutsideText::bounded(text, text.size());
}

// The longest prefix of at most `characters` user-perceived characters and `bytes` bytes, cut between
// two characters.
std::string prefix(std::string_view text, std::size_t characters, std::size_t bytes) {
    // `ends` holds the byte offset at which each character ends. For "né", with é as one code
    // point of two bytes, the ends are 1 and 3; a limit of 2 bytes stops at 1 and gives "n", never
    // half a character.
    const std::vector<std::uint32_t> ends = graphemeClusterEnds(text);
    std::size_t end = 0;
    for (std::size_t i = 0; i < ends.size() && i < characters && ends[i] <= bytes; ++i) end = ends[i];
    return std::string(text.substr(0, end));
}

bool fits(std::string_view text, std::size_t characters, std::size_t bytes) {
    // The byte length is compared first because it costs nothing; a text that is too long is
    // refused without being split into characters.
    return text.size() <= bytes && graphemeClusterEnds(text).size() <= characters;
}

// Holds a stored entry to the limits record() keeps for a new one, as the file may have been
// changed outside the program. An empty detail is allowed, an empty id or title is not, and a
// message without an owner is a market message.
bool isValidEntry(const LocalMessage& message) {
    using S = LocalNotificationService;
    return !mentionsPriceMove(message.title) && !message.id.empty() &&
           fits(message.id, S::kMaximumIDCharacters, S::kMaximumIDBytes) && !message.title.empty() &&
           fits(message.title, S::kMaximumTitleCharacters, S::kMaximumTitleBytes) &&
           fits(message.detail, S::kMaximumDetailCharacters, S::kMaximumDetailBytes) &&
           std::isfinite(message.time + kInboxTimeOrigin) && (!message.owner || isOwner(*message.owner));
}

// A refused authorization gets a text that tells the user what to do; every other failure shows
// its own description, bounded as outside text.
std::string deliveryFailure(const Error& error) {
    const auto* delivery = dynamic_cast<const LocalNotificationDeliveryError*>(&error);
    if (delivery && delivery->errorCase() == LocalNotificationDeliveryError::Case::notAuthorized)
        return L10n::LocalNotifications::systemNotificationsAreNotAuthorizedEnableThemInMacosNotification();
    return OutsideText::message(error.description());
}

std::optional<std::string> readCapped(const std::filesystem::path& path, std::size_t cap, bool& tooLarge) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // One byte more than the cap is asked for, which tells a full file from one that is too long.
    // With a cap of 4, a file of 4 bytes reads 4 and passes, while a longer one reads 5 and is
    // reported as too large, without reading the rest.
    std::string bytes(cap + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    tooLarge = bytes.size() > cap;
    return bytes;
}

} // namespace

LocalNotificationService::LocalNotificationService(std::shared_ptr<SettingsStore> preferences,
                                                   std::shared_ptr<LocalNotificationDelivery> delivery,
                                                   FrameChanges& frames, Options options)
    : ChangeNotifier(frames),
      preferences_(std::move(preferences)),
      delivery_(std::move(delivery)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      inboxFile_(std::move(options.inboxFile)),
      bringForward_(std::move(options.bringForward)) {
    // Needs both a preferences store and a file path. Without either there is no writer, and the
    // inbox lives in memory for this run.
    if (preferences_ && inboxFile_) {
        CoalescedFileWriter::Options writes = std::move(options.inboxWrites);
        writes.main = main_;
        // The file may be read and written by its owner alone, as it holds messages about the
        // user's accounts.
        writes.mode = 0600;
        // The copy is made on the main thread when a write falls due; encoding and disk work run on the
        // worker.
        inboxWriter_ = std::make_unique<CoalescedFileWriter>(
            *inboxFile_,
            [this]() -> CoalescedFileWriter::Encoder {
                // The messages are captured by value, so the worker encodes a snapshot and never
                // touches the list that the main thread goes on changing.
                return [messages = *messages_] { return encodeInbox(messages); };
            },
            std::move(writes));
    }
    // The choice for a user who has stored none: every category but market and activity.
    std::set<LocalMessageCategory> initial;
    for (LocalMessageCategory category : kLocalMessageCategories)
        if (category != LocalMessageCategory::market && category != LocalMessageCategory::activity)
            initial.insert(category);
    categories_.set(std::move(initial));

    if (preferences_) {
        // A stored text other than "true" switches the setting off; with nothing stored the
        // member's default stays.
        if (const auto stored = preferences_->string(enabledKey)) enabled_.set(*stored == "true");
        if (const auto stored = preferences_->string(soundKey)) sound_.set(*stored == "true");
        if (const auto stored = preferences_->string(categoriesKey)) {
            try {
                const JSONValue value = JSONValue::parse(*stored);
                if (value.kind() == JSONValue::Kind::array) {
                    std::set<LocalMessageCategory> chosen;
                    bool strings = true;
                    for (const JSONValue& element : value.array()) {
                        const auto text = element.string();
                        if (!text) {
                            strings = false;
                            break;
                        }
                        // An unknown category name is passed over and the others still count,
                        // whereas an element that is no string rejects the whole list. A stored
                        // empty array is a valid choice of no category.
                        if (const auto category = parseLocalMessageCategory(*text)) chosen.insert(*category);
                    }
                    if (strings) categories_.set(std::move(chosen));
                }
            } catch (const JSONError&) {
                // Not an array of strings: the defaults stay.
            }
        }
        // Comes after the writer is made: loadInbox() ends in persist(), which does nothing while
        // there is no writer.
        loadInbox();
    }

    if (delivery_) {
        // The delivery is shared and can call back after this service is gone, so both callbacks
        // hold it weakly and do nothing then.
        QPointer<LocalNotificationService> weak(this);
        delivery_->onOpen = [weak](const std::string& id) {
            if (weak) weak->opened(id);
        };
        delivery_->onAvailable = [weak] {
            // Permission is asked for again each time the delivery reports that it is available,
            // so that permission_ does not keep an answer from before. The question waits, hence a
            // task of its own, which checks the service again when it starts.
            if (!weak) return;
            (void)TaskHandle::spawn(weak->main_, [weak]() -> Task<void> {
                if (weak) co_await weak->refreshPermission();
            });
        };
    }
}

// With neither preferences nor delivery nothing is stored or posted: messages stay in memory and
// the permission reads as unavailable.
LocalNotificationService::LocalNotificationService(FrameChanges& frames)
    : LocalNotificationService(nullptr, nullptr, frames) {}

LocalNotificationService::~LocalNotificationService() {
    // The delivery may outlive the service through other owners, including a posting task still
    // running, so the callbacks are taken off it.
    if (delivery_) {
        delivery_->onOpen = nullptr;
        delivery_->onAvailable = nullptr;
    }
    // A change still waiting for its turn would be lost with the writer. The flush happens here,
    // while messages_, from which the snapshot is taken, still exists.
    flushInbox();
}

void LocalNotificationService::flushInbox() {
    if (inboxWriter_) inboxWriter_->flush();
}

std::shared_ptr<LocalNotificationService> LocalNotificationService::live(std::shared_ptr<SettingsStore> preferences,
                                                                         FrameChanges& frames,
                                                                         std::function<void()> bringForward) {
    Options options;
    // Without a data folder the path stays empty, and the service works with an inbox that is not
    // kept between runs.
    if (const auto folder = applicationDataFolder()) options.inboxFile = *folder / std::string(inboxFileName);
    options.bringForward = std::move(bringForward);
    auto delivery = std::make_shared<FreedesktopNotificationDelivery>(DesktopBus::session(),
                                                                      QString::fromUtf8(kDesktopEntry.data(), kDesktopEntry.size()));
    return std::make_shared<LocalNotificationService>(std::move(preferences), std::move(delivery), frames,
                                                      std::move(options));
}

// MARK: Switches

void LocalNotificationService::setEnabled(bool value) {
    // Only the switch changes here; asking the desktop for authorization is left to enable(),
    // which calls this with the answer.
    enabled_.set(value);
    if (preferences_) preferences_->setString(enabledKey, value ? "true" : "false");
}

void LocalNotificationService::setSound(bool value) {
    sound_.set(value);
    if (preferences_) preferences_->setString(soundKey, value ? "true" : "false");
}

void LocalNotificationService::setCategory(LocalMessageCategory category, bool enabled) {
    // Works on a copy, so that observers get one change from the old set to the new.
    std::set<LocalMessageCategory> next = *categories_;
    if (enabled) {
        next.insert(category);
    } else {
        next.erase(category);
    }
    categories_.set(next);
    if (!preferences_) return;
    std::vector<std::string> raw;
    for (LocalMessageCategory each : next) raw.emplace_back(rawValue(each));
    // Sorted by name, so that the stored text depends only on which categories are chosen and not
    // on the order of the enumeration.
    std::sort(raw.begin(), raw.end());
    JSONValue::Array array;
    for (std::string& text : raw) array.emplace_back(std::move(text));
    preferences_->setString(categoriesKey, JSONValue(std::move(array)).write());
}

// MARK: Inbox

std::optional<std::vector<LocalMessage>> LocalNotificationService::decodeInbox(std::string_view bytes) {
    std::vector<LocalMessage> decoded;
    try {
        // Text that is not JSON, or an element that cannot be decoded, rejects the inbox as a
        // whole. An entry that decodes but breaks a limit is only left out in the loop below.
        decoded = json::decodeArray<LocalMessage>(JSONValue::parse(bytes));
    } catch (const JSONError&) {
        return std::nullopt;
    }
    std::vector<LocalMessage> kept;
    std::unordered_set<std::string> seen;
    for (LocalMessage& message : decoded) {
        if (!isValidEntry(message)) continue;
        kept.push_back(std::move(message));
        // The limit is reached on valid entries, before repeated ids are taken out, so the result
        // can be shorter than the limit.
        if (kept.size() == kMaximumInbox) break;
    }
    std::vector<LocalMessage> unique;
    // Of entries with the same id the first is kept, which is the newest as the list is stored
    // newest first. The id is copied into `seen` before the message is moved.
    for (LocalMessage& message : kept)
        if (seen.insert(message.id).second) unique.push_back(std::move(message));
    return unique;
}

std::optional<std::string> LocalNotificationService::encodeInbox(const std::vector<LocalMessage>& messages) {
    std::string bytes;
    bytes.reserve(messages.size() * 256 + 2);
    bytes += '[';
    for (const LocalMessage& message : messages) {
        // The text holds just the opening bracket before the first entry, so a length above 1
        // means that an entry precedes this one and a comma is due.
        if (bytes.size() > 1) bytes += ',';
        // One entry that cannot be written gives up the whole text, so that a shortened inbox
        // never takes the place of the stored one.
        if (!message.appendJSON(bytes)) return std::nullopt;
    }
    bytes += ']';
    return bytes;
}

void LocalNotificationService::loadInbox() {
    if (!inboxFile_) return;
    bool tooLarge = false;
    const std::optional<std::string> bytes = readCapped(*inboxFile_, kMaximumInboxFileBytes, tooLarge);
    // An inbox that cannot be read is left as it is for this run and replaced at the next write.
    if (!bytes || tooLarge) return;
    std::optional<std::vector<LocalMessage>> inbox = decodeInbox(*bytes);
    if (!inbox) return;
    // The known ids are built from the entries that were kept, so that an event already in the
    // inbox is refused after a restart too.
    knownIDs_.clear();
    for (const LocalMessage& message : *inbox) knownIDs_.insert(message.id);
    messages_.set(std::move(*inbox));
    // Decoding may have left entries out, so the file is written again to agree with what is in
    // memory.
    persist();
}

// An inbox that cannot be encoded or written leaves the stored one as it is.
void LocalNotificationService::persist() {
    if (inboxWriter_) inboxWriter_->markChanged();
}

bool LocalNotificationService::contains(const std::string& id) const {
    return std::any_of(messages_->begin(), messages_->end(), [&](const LocalMessage& m) { return m.id == id; });
}

std::string LocalNotificationService::inboxID(const std::string& sourceID, NetworkEnvironment environment,
                                             const std::optional<std::string>& loweredOwner) {
    // Environment, owner and source are joined by bars, so the same source under two accounts, or
    // in two environments, gives two messages. The source comes last, where a bar inside it cannot
    // be taken for the end of an earlier part.
    return std::string(rawValue(environment)) + "|" + loweredOwner.value_or("market") + "|" + wellFormed(sourceID);
}

// Takes back the desktop notification only; the message stays in the inbox. The owner is lowered
// as in record(), or the id built here would not match the stored one.
void LocalNotificationService::withdraw(const std::string& sourceID, NetworkEnvironment environment,
                                        const std::optional<std::string>& owner) {
    std::optional<std::string> lowered;
    if (owner) lowered = asciiLowercased(std::string_view(*owner));
    const std::string id = inboxID(sourceID, environment, lowered);
    if (delivery_ && contains(id)) delivery_->remove({id});
}

// Returns the stored message, or nothing when the event is refused: an owner that is no address,
// an empty or excluded title, an id over the limits, or one already known. A message that is
// stored but not posted is still returned.
std::optional<LocalMessage> LocalNotificationService::record(const WorkspaceEvent& event,
                                                             NetworkEnvironment environment,
                                                             const std::optional<std::string>& owner, bool notify) {
    std::optional<std::string> lowered;
    if (owner) {
        lowered = asciiLowercased(std::string_view(*owner));
        if (!isOwner(*lowered)) return std::nullopt;
    }
    if (event.title.empty() || mentionsPriceMove(event.title)) return std::nullopt;
    std::string id = inboxID(event.sourceID, environment, lowered);
    // An id that is too long is refused and not cut like the title and detail, since two long ids
    // with the same beginning would become one.
    if (!fits(id, kMaximumIDCharacters, kMaximumIDBytes)) return std::nullopt;
    // This insertion is both the test for a repeat and the entry of the new id. It stands after
    // the other checks, so that a refused event leaves no id behind without a message.
    if (!knownIDs_.insert(id).second) return std::nullopt;

    LocalMessage message;
    message.id = std::move(id);
    message.time = inboxTime(event.time);
    message.title = prefix(wellFormed(event.title), kMaximumTitleCharacters, kMaximumTitleBytes);
    message.detail = prefix(wellFormed(event.detail), kMaximumDetailCharacters, kMaximumDetailBytes);
    message.category = event.category;
    message.environment = environment;
    message.owner = lowered;
    message.read = false;

    messages_.modify([&](std::vector<LocalMessage>& messages) {
        // A copy goes into the list, because the message is still needed for posting and as the
        // result.
        messages.insert(messages.begin(), message);
        if (messages.size() > kMaximumInbox) {
            // Only the ids of the entries that fall off are forgotten: a burst of fills into a full
            // inbox costs each record the same, not a rebuild of every id it holds.
            for (auto dropped = messages.begin() + kMaximumInbox; dropped != messages.end(); ++dropped)
                knownIDs_.erase(dropped->id);
            // The cut comes after the loop above, which still reads the ids of the entries that
            // are about to go. Once its id is forgotten, an event with the same source can be
            // recorded again.
            messages.resize(kMaximumInbox);
        }
    });
    persist();
    // All must agree: the caller, the event itself, the main switch and the category's switch.
    // None of them affects the inbox, which has the message already.
    if (notify && event.allowsSystemNotification && *enabled_ && categories_->contains(message.category))
        enqueue(message, false);
    return message;
}

void LocalNotificationService::markRead(const std::string& id) {
    const auto& messages = *messages_;
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const LocalMessage& m) { return m.id == id; });
    // An unknown id or a message already read changes nothing, so neither the observers nor the
    // file writer are troubled.
    if (found == messages.end() || found->read) return;
    // The position is kept instead of the iterator, which gives only read access, so that the
    // change can be made on the list that modify() hands over.
    const auto index = static_cast<std::size_t>(found - messages.begin());
    messages_.modify([&](std::vector<LocalMessage>& list) { list[index].read = true; });
    persist();
}

void LocalNotificationService::opened(const std::string& id) {
    // A notification can stay on the desktop after its message has left the inbox. Clicking such a
    // one neither asks for the inbox to open nor brings the window forward.
    if (!contains(id)) return;
    markRead(id);
    openRequested_.set(true);
    if (bringForward_) bringForward_();
}

// MARK: Delivery

DesktopNotification LocalNotificationService::notification(const LocalMessage& message) {
    // The fourth value joins environment and owner, so messages of one account in one environment
    // share it; messages without an owner use "market" in its place.
    return DesktopNotification{message.id, message.title, message.detail,
                               std::string(rawValue(message.environment)) + "." + message.owner.value_or("market"),
                               std::string(rawValue(message.category))};
}

// Posts a message already in the inbox, in a task of its own, so the caller does not wait for the
// desktop. With reportDelivery a success is told in detail_ as well; a failure or a missing
// permission is told there either way.
void LocalNotificationService::enqueue(const LocalMessage& message, bool reportDelivery) {
    if (!delivery_) {
        detail_.set(title(LocalNotificationPermission::unavailable));
        return;
    }
    // Sound and text are taken as they are now, while the main switch and the inbox are looked at
    // again in the task, which may run later.
    const bool sound = *sound_;
    QPointer<LocalNotificationService> weak(this);
    std::shared_ptr<LocalNotificationDelivery> delivery = delivery_;
    const std::string id = message.id;
    const DesktopNotification posted = notification(message);
    (void)TaskHandle::spawn(main_, [weak, delivery, id, posted, sound, reportDelivery]() -> Task<void> {
        if (!weak || !*weak->enabled_ || !weak->contains(id)) co_return;
        co_await weak->refreshPermission();
        // Asked a second time because the wait for the permission gave the user time to switch
        // notifications off, and newer messages time to push this one out.
        if (!weak || !*weak->enabled_ || !weak->contains(id)) co_return;
        if (*weak->permission_ != LocalNotificationPermission::authorized) {
            weak->detail_.set(title(*weak->permission_));
            co_return;
        }
        std::optional<std::string> failure;
        try {
            co_await delivery->deliver(posted, sound);
        } catch (const CancellationError&) {
            // A cancelled task is no failed delivery, so the cancellation passes on and is not
            // shown to the user. This handler stands before the one for Error, which could
            // otherwise take it.
            throw;
        } catch (const Error& error) {
            failure = deliveryFailure(error);
        }
        if (!weak) co_return;
        if (failure) {
            weak->detail_.set(L10n::LocalNotifications::macosNotificationFailed(*failure));
            co_return;
        }
        // The third look, after posting. Taking the notification back keeps the desktop in step
        // with the switch and the inbox even when either changed during the delivery.
        if (*weak->enabled_ && weak->contains(id)) {
            if (reportDelivery)
                weak->detail_.set(L10n::LocalNotifications::testNotificationSentToMacosBannerVisibilityFollowsSystemSettings());
        } else {
            // Switched off, or the entry left the inbox, while the server posted it.
            delivery->remove({id});
        }
    });
}

void LocalNotificationService::sendTest(NetworkEnvironment environment) {
    WorkspaceEvent event;
    event.id = randomUUID();
    event.time = std::chrono::system_clock::now();
    event.title = L10n::Common::veltranexNotifications();
    event.detail = L10n::LocalNotifications::localMacosNotificationsAreReady();
    event.risk = false;
    event.category = LocalMessageCategory::security;
    // A fresh identifier as the source lets every test through, where a fixed one would be refused
    // as a repeat after the first.
    event.sourceID = uuidText(event.id);
    event.allowsSystemNotification = true;
    detail_.set(std::nullopt);
    // Recorded with notify off, since the line below posts it itself with a report; otherwise it
    // could be posted twice. Posting it here also passes by the category switches, so a test
    // depends on the main switch alone.
    const std::optional<LocalMessage> message = record(event, environment, std::nullopt, false);
    if (message && *enabled_) enqueue(*message, true);
}

Task<void> LocalNotificationService::start() {
    QPointer<LocalNotificationService> self(this);
    if (delivery_) {
        std::shared_ptr<LocalNotificationDelivery> delivery = delivery_;
        // Clears earlier price move notifications from the desktop first, in line with record(),
        // which refuses such titles.
        co_await delivery->removePriceMoveNotifications();
        if (!self) co_return;
    }
    co_await refreshPermission();
    if (!self) co_return;
    // Authorization is asked for at start only if the user has notifications on and no decision
    // exists yet; an earlier refusal is not put to the user again.
    if (*enabled_ && *permission_ == LocalNotificationPermission::notDetermined) co_await enable();
}

Task<void> LocalNotificationService::refreshPermission() {
    if (!delivery_) {
        permission_.set(LocalNotificationPermission::unavailable);
        co_return;
    }
    QPointer<LocalNotificationService> self(this);
    std::shared_ptr<LocalNotificationDelivery> delivery = delivery_;
    const LocalNotificationPermission permission = co_await delivery->permission();
    // The service may have gone during the wait, so the member is touched only after the weak
    // pointer is checked. The delivery is kept alive by the local copy.
    if (self) permission_.set(permission);
}

Task<void> LocalNotificationService::enable() {
    // busy_ keeps a second call from asking for authorization while the first still waits; the
    // later call simply returns.
    if (*busy_ || !delivery_) co_return;
    busy_.set(true);
    detail_.set(std::nullopt);
    QPointer<LocalNotificationService> self(this);
    std::shared_ptr<LocalNotificationDelivery> delivery = delivery_;
    std::optional<bool> granted;
    std::optional<std::string> failure;
    try {
        granted = co_await delivery->requestAuthorization();
    } catch (const CancellationError&) {
        // The flag is cleared before the cancellation goes on, or no later call could get past the
        // check at the top.
        if (self) busy_.set(false);
        throw;
    } catch (const Error& error) {
        failure = deliveryFailure(error);
    }
    if (!self) co_return;
    if (failure) {
        detail_.set(*failure);
        busy_.set(false);
        co_return;
    }
    // `granted` has a value here, as a request that gave none has left through a failure above.
    // The answer becomes the stored switch, so a refusal also turns notifications off.
    setEnabled(*granted);
    co_await refreshPermission();
    // Cleared only after the permission is read again, so that a view that watches the flag finds
    // the new permission when it drops.
    if (self) busy_.set(false);
}

} // namespace veltrane
