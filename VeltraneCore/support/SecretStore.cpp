/*
 * Keeps secrets in buffers that are zeroed before they are released, and builds an in-memory store
 * on them. Reads hand out clones, so wiping a result leaves the stored secret intact. Reading,
 * writing and removing test availability under the same lock as their map access, so a change of
 * availability falls between operations, never inside one.
 */
#include "VeltraneCore/support/SecretStore.h"

#include "VeltraneCore/support/OutsideText.h"

#include <openssl/crypto.h>

namespace veltrane {

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes::SecretBytes(std::string_view text)
    : bytes_(reinterpret_cast<const std::uint8_t*>(text.data()),
             reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()) {}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this test a self-move would wipe the secret it is meant to keep.
    if (this != &other) {
        // Must come before the move, which may free the old buffer with its contents still in it.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.wipe();
    }
    return *this;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset of memory about to be freed.
// A second call finds the vector empty and does nothing.
void SecretBytes::wipe() noexcept {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void wipeText(std::string& text) noexcept {
    // Grow to the capacity (never reallocates) so that every byte the buffer ever held is overwritten,
    // short-string storage included.
    text.resize(text.capacity());
    // The size now equals the capacity: a 40-byte buffer holding 6 characters has all 40 bytes
    // zeroed, including what a longer earlier text left.
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

SecretStoreError::SecretStoreError(Case c, int status, std::string message)
    : Error(c == Case::unavailable ? "The secret store is unavailable" : "The secret store refused the operation"),
      case_(c), status_(status), message_(OutsideText::message(message)) {}

SecretStoreError SecretStoreError::unavailable(int status, std::string message) {
    return SecretStoreError(Case::unavailable, status, std::move(message));
}

SecretStoreError SecretStoreError::failed(int status, std::string message) {
    return SecretStoreError(Case::failed, status, std::move(message));
}

std::optional<SecretBytes> InMemorySecretStore::read(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!available_) throw SecretStoreError::unavailable();
    const auto found = secrets_.find({std::string(service), std::string(account)});
    // Nothing means no entry; a stored empty secret comes back as a present, empty value.
    if (found == secrets_.end()) return std::nullopt;
    return found->second.clone();
}

void InMemorySecretStore::write(std::string_view service, std::string_view account,
                                std::span<const std::uint8_t> secret, std::string_view) {
    std::lock_guard lock(mutex_);
    if (!available_) throw SecretStoreError::unavailable();
    // Replacing an entry goes through the move assignment, which wipes the earlier secret. The
    // label is ignored.
    secrets_.insert_or_assign({std::string(service), std::string(account)}, SecretBytes(secret));
}

void InMemorySecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!available_) throw SecretStoreError::unavailable();
    secrets_.erase({std::string(service), std::string(account)});
}

void InMemorySecretStore::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

// Answers even while the store is unavailable.
std::size_t InMemorySecretStore::count() const {
    std::lock_guard lock(mutex_);
    return secrets_.size();
}

} // namespace veltrane
