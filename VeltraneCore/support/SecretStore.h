#pragma once

// Secrets of the user (provider tokens, session keys): small byte values kept by the desktop's secret
// service under a service name and an account. The application provides the store that talks to the
// Secret Service; tests and tools use the in-memory one. There is never a plaintext fallback: without a
// usable secret service every operation fails with SecretStoreError unavailable.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

// A secret's bytes, overwritten with zeros whenever the buffer is released or replaced. Not copyable;
// it has no printing or comparison operators, so its contents cannot end up in a log by accident.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    explicit SecretBytes(std::string_view text);
    ~SecretBytes();

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.data(), bytes_.size()}; }
    std::string_view text() const noexcept {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

    // A copy whose buffer is wiped in its turn.
    SecretBytes clone() const { return SecretBytes(bytes()); }

    // Zeros the contents and leaves the value empty.
    void wipe() noexcept;

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites a text's whole buffer (its capacity, not only its length) with zeros and empties it.
void wipeText(std::string& text) noexcept;

// Why the secret store could not do what was asked.
class SecretStoreError final : public Error {
public:
    enum class Case {
        unavailable, // no secret service, no keyring to write to, a locked keyring, or no answer in time
        failed,      // the secret service answered with an error
    };

    static SecretStoreError unavailable(int status = 0, std::string message = {});
    static SecretStoreError failed(int status, std::string message = {});

    Case errorCase() const noexcept { return case_; }
    // The service's own error number where it gave one (0 otherwise); for diagnostics, never shown.
    int status() const noexcept { return status_; }
    // The service's own message where it gave one, bounded as outside text ("" otherwise).
    const std::string& message() const noexcept { return message_; }

private:
    SecretStoreError(Case c, int status, std::string message);
    Case case_;
    int status_;
    std::string message_;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under (service, account); absent when there is none. Never waits for the user
    // (an unlock prompt): a locked keyring is unavailable. Throws SecretStoreError.
    virtual std::optional<SecretBytes> read(std::string_view service, std::string_view account) = 0;
    // Stores the secret under (service, account), replacing an earlier one, so that exactly one item
    // remains. `label` names the item in the desktop's keyring manager. Throws SecretStoreError.
    virtual void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
                       std::string_view label) = 0;
    // Deletes the secret under (service, account); deleting one that does not exist succeeds. Throws
    // SecretStoreError.
    virtual void remove(std::string_view service, std::string_view account) = 0;
    // Whether an item exists under (service, account), without reading its secret and without ever
    // waiting for the user: an item of a locked keyring counts as present. Throws SecretStoreError.
    // A store whose secrets are never locked away answers by reading.
    virtual bool contains(std::string_view service, std::string_view account) { return read(service, account).has_value(); }
};

// A store that keeps its secrets for its own lifetime only, in wiped buffers. Safe from any thread.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override;
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override;
    void remove(std::string_view service, std::string_view account) override;

    // While false, every operation fails with unavailable and nothing changes (a keyring gone away).
    void setAvailable(bool available);
    // How many secrets are held.
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::map<std::pair<std::string, std::string>, SecretBytes> secrets_;
};

} // namespace veltrane
