#include "VeltraneApp/platform/SecretServiceStore.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include <libsecret/secret.h>

namespace veltrane {

namespace {

constexpr const char* kDefaultAlias = "default";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema& schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = SecretServiceStore::kSchemaName.data();
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = SecretSchemaAttribute{"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = SecretSchemaAttribute{"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return value;
}

// Owned GLib values, released on every way out.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
};

template <class T>
struct Owned {
    T* object = nullptr;
    Owned() = default;
    explicit Owned(T* o) : object(o) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object != nullptr) g_object_unref(object);
    }
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
    GHashTable* table;
    Attributes(std::string_view service, std::string_view account)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
        g_hash_table_insert(table, g_strdup("account"), g_strndup(account.data(), account.size()));
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table); }
};

// A locked keyring, a bus or service that is not there or does not answer, and our own time limit are
// all "unavailable"; only an error the Secret Service itself raised about the request is a failure.
SecretStoreError storeError(const GError* error) {
    if (error == nullptr) return SecretStoreError::unavailable();
    // Only the time limit cancels an operation: the service did not answer in time, which is an
    // unavailable store, not the library's own "cancelled".
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return SecretStoreError::unavailable();
    const std::string message = error->message != nullptr ? error->message : "";
    if (error->domain == SECRET_ERROR && error->code != SECRET_ERROR_IS_LOCKED) {
        return SecretStoreError::failed(error->code, message);
    }
    return SecretStoreError::unavailable(error->code, message);
}

// Whether the user's session has a bus, found as GLib finds it, short of launching one on demand.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return std::string(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return std::nullopt;
}

// Cancels the operation's calls once the time limit has passed.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds limit)
        : thread_([this, cancellable, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// A main context of the calling thread's own for the length of one operation, so that nothing of the
// operation is ever dispatched on another thread's loop (Qt's event loop runs GLib's default context).
class ThreadContext {
public:
    ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    ~ThreadContext() {
        // Let what the closed connection still hands to this context run out before it goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

private:
    GMainContext* context_;
};

// What an operation asks of the service.
enum class Needs {
    // A search or a deletion: no secret crosses the bus.
    items,
    // A secret read or written: it crosses the bus encrypted.
    secrets,
};

// One operation's connection to the service on the session bus and its time limit. Members go in
// reverse order: the service's proxy, the bus, the deadline's thread, then the context they used.
class Session {
public:
    Session(const SecretServiceStore::Options& options, Needs needs)
        : cancellable_(g_cancellable_new()), deadline_(cancellable_.object, options.timeLimit) {
        if (!sessionBusAddress()) throw SecretStoreError::unavailable();
        ErrorSlot slot;
        bus_.object = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_.object, &slot.error);
        if (bus_.object == nullptr) throw storeError(slot.error);
        // The process's shared connection to the session bus would end the process when the bus goes.
        g_dbus_connection_set_exit_on_close(bus_.object, FALSE);
        if (g_dbus_connection_is_closed(bus_.object)) throw SecretStoreError::unavailable();
        // The encrypted session's key exchange (Diffie-Hellman, the slow part of opening) only where a
        // secret crosses the bus: the checks (whether a Secret Service answers, whether an item is
        // there) exchange no keys.
        const auto flags = needs == Needs::secrets ? SECRET_SERVICE_OPEN_SESSION : SECRET_SERVICE_NONE;
        service_.object =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, cancellable_.object, &slot.error);
        if (service_.object == nullptr) throw storeError(slot.error);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SecretService* service() const noexcept { return service_.object; }
    GCancellable* cancellable() const noexcept { return cancellable_.object; }

    // The items under (service, account), locked ones included; their secrets loaded where unlocked.
    void search(std::string_view service, std::string_view account, bool loadSecrets, ItemList& found) {
        const Attributes attributes(service, account);
        ErrorSlot slot;
        const auto flags =
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        found.items = secret_service_search_sync(service_.object, &schema(), attributes.table, flags,
                                                 cancellable_.object, &slot.error);
        if (slot.error != nullptr) throw storeError(slot.error);
    }

private:
    ThreadContext context_;
    Owned<GCancellable> cancellable_;
    Deadline deadline_;
    Owned<GDBusConnection> bus_;
    Owned<SecretService> service_;
};

void discardLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput discardLogRecord(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

} // namespace

void SecretServiceStore::discardLibraryLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_default_handler(discardLogMessage, nullptr);
        g_log_set_writer_func(discardLogRecord, nullptr, nullptr);
    });
}

SecretServiceStore::SecretServiceStore() : SecretServiceStore(Options{}) {}

SecretServiceStore::SecretServiceStore(Options options) : options_(std::move(options)) {}

std::optional<SecretBytes> SecretServiceStore::read(std::string_view service, std::string_view account) {
    Session session(options_, Needs::secrets);
    {
        ItemList found;
        session.search(service, account, true, found);
        if (found.items == nullptr) return std::nullopt;
        for (GList* each = found.items; each != nullptr; each = each->next) {
            auto* item = static_cast<SecretItem*>(each->data);
            if (secret_item_get_locked(item)) continue;
            SecretValue* value = secret_item_get_secret(item);
            if (value == nullptr) {
                ErrorSlot slot;
                if (!secret_item_load_secret_sync(item, session.cancellable(), &slot.error)) throw storeError(slot.error);
                value = secret_item_get_secret(item);
            }
            if (value == nullptr) continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            SecretBytes secret(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), length));
            // libsecret keeps the value in memory it wipes when released.
            secret_value_unref(value);
            return secret;
        }
        // Only locked items: reading them would need the user to unlock the keyring.
        throw SecretStoreError::unavailable();
    }
}

void SecretServiceStore::write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
                               std::string_view label) {
    Session session(options_, Needs::secrets);
    {
        ErrorSlot slot;
        Owned<SecretCollection> collection(secret_collection_for_alias_sync(
            session.service(), kDefaultAlias, SECRET_COLLECTION_NONE, session.cancellable(), &slot.error));
        if (slot.error != nullptr) throw storeError(slot.error);
        // Without a default keyring, or with a locked one, writing would need the user (a prompt).
        if (collection.object == nullptr || secret_collection_get_locked(collection.object)) {
            throw SecretStoreError::unavailable();
        }
        const Attributes attributes(service, account);
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                              static_cast<gssize>(secret.size()), kContentType);
        const std::string name(label);
        Owned<SecretItem> item(secret_item_create_sync(collection.object, &schema(), attributes.table, name.c_str(), value,
                                                       SECRET_ITEM_CREATE_REPLACE, session.cancellable(), &slot.error));
        secret_value_unref(value);
        if (item.object == nullptr) throw storeError(slot.error);
    }
}

bool SecretServiceStore::contains(std::string_view service, std::string_view account) {
    Session session(options_, Needs::items);
    ItemList found;
    session.search(service, account, false, found);
    return found.items != nullptr;
}

void SecretServiceStore::remove(std::string_view service, std::string_view account) {
    Session session(options_, Needs::items);
    {
        ItemList found;
        session.search(service, account, false, found);
        for (GList* each = found.items; each != nullptr; each = each->next) {
            ErrorSlot slot;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(each->data), session.cancellable(), &slot.error)) {
                throw storeError(slot.error);
            }
        }
    }
}

} // namespace veltrane
