#pragma once

// The user's secrets in the desktop's Secret Service (gnome-keyring, KWallet and the like), through
// libsecret. Each secret is one item of the default keyring, found by two attributes, "service" and
// "account", and moved over the bus in an encrypted session. Only reads and writes open that session
// (its key exchange is the costly part of a call); contains and remove, which move no secret, do not.
//
// Nothing here ever waits for the user: no unlock prompt and no keyring creation is asked for. A locked
// keyring, a missing default keyring, a bus without a Secret Service, no session bus at all, and a
// service that does not answer within the time limit all fail promptly with SecretStoreError
// unavailable. There is no plaintext fallback.
//
// The store talks to the Secret Service of the session bus: the bus named by DBUS_SESSION_BUS_ADDRESS,
// else the user's bus socket in XDG_RUNTIME_DIR; without either it is unavailable (no bus is ever
// launched), and a bus that goes away never takes the application with it. Every operation opens its
// own connection to the service (and session, where it has one) and closes it again: the store keeps
// no state between calls and may be used from any thread. Calls block the calling thread (at most the
// time limit), so callers make reads and writes off the main thread; a contains is a few round trips
// on the bus.

#include <chrono>
#include <optional>
#include <string>

#include "VeltraneCore/support/SecretStore.h"

namespace veltrane {

class SecretServiceStore final : public SecretStore {
public:
    struct Options {
        // The longest one operation may take before it is abandoned as unavailable.
        std::chrono::milliseconds timeLimit{5000};
    };

    SecretServiceStore();
    explicit SecretServiceStore(Options options);

    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override;
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override;
    void remove(std::string_view service, std::string_view account) override;
    // Searches without unlocking or loading secrets: locked items count.
    bool contains(std::string_view service, std::string_view account) override;

    // Sends GLib's log messages (libsecret's and GIO's warnings) nowhere, for a process whose standard
    // error must stay empty. Takes effect once per process; call it before the first operation.
    static void discardLibraryLogging();

    // The schema name the items carry ("xdg:schema"), which keeps them apart from other applications'.
    static constexpr std::string_view kSchemaName = "xyz.veltrane.veltranex.Secret";

private:
    Options options_;
};

} // namespace veltrane
