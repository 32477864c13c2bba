/*
 * Keeps each saved trading session in two halves: the key in the keyring, and the recovery record
 * in a .json file named after the approval's environment and id. Saving stores the key before the
 * file, and removing deletes them in the same order. Listing reads only the files; unlocking asks
 * the device for authentication first and only then fetches the key. The work on both halves sits
 * in Disk, a small copyable value, so the plain methods run it on the caller's thread while the
 * InBackground ones run a copy on the worker.
 */
#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/AtomicFile.h"
#include "VeltraneApp/platform/DeviceAuthenticator.h"
#include "VeltraneApp/platform/FileWorker.h"
#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"

namespace veltrane {

namespace {

// Checked when a key is saved and again when it is unlocked, so a key of another length is refused
// in both directions.
constexpr std::size_t kKeySize = 32;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// libsecret's numbers for an item that already exists and for one that is not there.
constexpr int kDuplicateStatus = 4;
constexpr int kNotFoundStatus = 3;

// An empty message is replaced by a general text, so the user never sees a bare status number. The
// overload below tries the store's message, then its description, and comes here with whichever it
// found.
WalletError keyringError(std::string_view message, int status) {
    const std::string text = message.empty() ? L10n::Common::unknownKeychainError() : std::string(message);
    return WalletError::invalid(L10n::TradingSessionPersistence::tradingAuthorizationKeychain(text, status));
}

WalletError keyringError(const SecretStoreError& error) {
    return keyringError(error.message().empty() ? error.description() : error.message(), error.status());
}

// Only the text of the code survives, so errno has to be captured into an error_code before any
// further call can change it.
TradingSessionFileError fileError(const std::error_code& code) { return TradingSessionFileError(code.message()); }

// Creates the folder and its missing parents, each new one for the owner only.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path path;
    // Walks the path from the top, adding one part at a time: for /a/b/c it tries /, /a, /a/b and
    // /a/b/c. Trying mkdir first, instead of looking first, means a folder that another process
    // creates meanwhile just counts as existing.
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), kFolderMode) == 0) {
            // The umask may only have narrowed it; make it exactly the owner's.
            if (::chmod(path.c_str(), kFolderMode) != 0) throw fileError({errno, std::generic_category()});
            continue;
        }
        // An existing entry is accepted only if it is a directory. Its mode is left as it is; only
        // folders created here are set to the owner's mode. stat follows links, so a link to a
        // directory passes.
        if (errno != EEXIST) throw fileError({errno, std::generic_category()});
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) throw fileError({errno, std::generic_category()});
        if (!S_ISDIR(info.st_mode)) throw fileError(std::make_error_code(std::errc::not_a_directory));
    }
}

// The whole file, read no further than one byte past the limit.
std::string readBounded(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; links in
    // the parent folders are still followed. O_CLOEXEC keeps the descriptor out of programs the
    // process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw fileError({errno, std::generic_category()});
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Captured before close, which may overwrite errno.
            const std::error_code code{errno, std::generic_category()};
            ::close(fd);
            throw fileError(code);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Ends the loop even if the file keeps growing. A text of exactly the limit passes here
        // and in the check below; one byte more is refused.
        if (text.size() > KeychainTradingSessionPersistence::kMaximumFileSize) break;
    }
    ::close(fd);
    if (text.size() > KeychainTradingSessionPersistence::kMaximumFileSize) {
        throw WalletError::invalid(L10n::TradingSessionPersistence::savedTradingAuthorizationIsTooLarge());
    }
    return text;
}

} // namespace

// disk_ is built from the members, since the parameters have already been moved from. An empty
// worker falls back to the shared file worker.
KeychainTradingSessionPersistence::KeychainTradingSessionPersistence(std::shared_ptr<SecretStore> store,
                                                                     std::shared_ptr<DeviceAuthenticator> authenticator,
                                                                     std::filesystem::path directory,
                                                                     std::shared_ptr<Clock> clock,
                                                                     boost::asio::any_io_executor worker)
    : store_(std::move(store)), authenticator_(std::move(authenticator)), directory_(std::move(directory)),
      clock_(std::move(clock)), worker_(worker ? std::move(worker) : fileWorker()), disk_{store_, directory_, clock_} {}

std::unique_ptr<KeychainTradingSessionPersistence> KeychainTradingSessionPersistence::live(
    std::shared_ptr<SecretStore> store, std::shared_ptr<DeviceAuthenticator> authenticator,
    std::shared_ptr<Clock> clock) {
    // Decided without asking the keyring, on the main thread as the application starts; every keyring
    // call then runs on the worker and reports a service that does not answer as unavailable.
    if (!NativeKeychainAccess::groupWithoutAsking()) return nullptr;
    // Null means that sessions cannot be kept on this system, so callers must test the result. The
    // folder is not created here: the first checkpoint makes it, and until then records() returns
    // an empty list.
    const auto data = applicationDataFolder();
    if (!data) return nullptr;
    return std::make_unique<KeychainTradingSessionPersistence>(std::move(store), std::move(authenticator),
                                                               *data / "TradingSessions", std::move(clock));
}

// The keyring name also carries the owner and the chain id, unlike the file name. Changing either
// format would leave sessions already saved out of reach, because both names are rebuilt from the
// approval at every read and removal.
std::string KeychainTradingSessionPersistence::account(const SessionApproval& approval) {
    return std::string(rawValue(approval.environment)) + "." + approval.owner + "." + std::to_string(approval.chainID) +
           "." + uuidText(approval.id);
}

std::filesystem::path KeychainTradingSessionPersistence::file(const SessionApproval& approval) const {
    return disk_.file(approval);
}

std::filesystem::path KeychainTradingSessionPersistence::Disk::file(const SessionApproval& approval) const {
    return directory / (std::string(rawValue(approval.environment)) + "-" + uuidText(approval.id) + ".json");
}

std::uint64_t KeychainTradingSessionPersistence::now() const { return disk_.now(); }

std::uint64_t KeychainTradingSessionPersistence::Disk::now() const {
    const std::int64_t ms = clock->wallMilliseconds();
    // A clock before the epoch counts as 0. A plain cast would turn -1 into the largest 64-bit
    // value and make every approval look expired.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void KeychainTradingSessionPersistence::save(const TradingSessionRecovery& recovery,
                                             std::span<const std::uint8_t> key) {
    disk_.save(recovery, key);
}

void KeychainTradingSessionPersistence::Disk::save(const TradingSessionRecovery& recovery,
                                                   std::span<const std::uint8_t> key) const {
    // The record and the key length are checked before anything is stored, so a refused save
    // leaves neither half behind.
    recovery.validate(recovery.approval.environment, now());
    if (key.size() != kKeySize) {
        throw WalletError::invalid(L10n::TradingSessionPersistence::invalidSessionProtectionKey());
    }
    const std::string item = account(recovery.approval);
    // The Secret Service replaces an item with the same attributes: look first, so that an existing
    // session is never overwritten.
    try {
        if (store->read(kService, item)) {
            throw keyringError("An item with these attributes already exists", kDuplicateStatus);
        }
        store->write(kService, item, key, L10n::Common::veltranexTradingAuthorization());
    } catch (const SecretStoreError& error) {
        throw keyringError(error);
    }
    try {
        // The new record is written as not yet verified. If that fails, the key just stored is
        // taken out again, so that no key remains without a file that leads to it.
        checkpoint(recovery, false);
    } catch (...) {
        try {
            store->remove(kService, item);
        } catch (const SecretStoreError&) {
            // The checkpoint's error is the one to report.
        }
        throw;
    }
}

KeychainTradingSessionPersistence::Disk::KeyAnswer KeychainTradingSessionPersistence::Disk::readKey(
    const SessionApproval& approval, bool last) const {
    // Tells three outcomes apart: a key, an answer that there is no such item (answered, but
    // empty), and no answer at all. Only an unavailable keyring before the last attempt gives the
    // third; every other store error, and unavailability on the last attempt, is thrown.
    try {
        return {true, store->read(kService, account(approval))};
    } catch (const SecretStoreError& error) {
        if (!last && error.errorCase() == SecretStoreError::Case::unavailable) return {};
        throw keyringError(error);
    }
}

void KeychainTradingSessionPersistence::checkpoint(const TradingSessionRecovery& recovery, bool verified) {
    disk_.checkpoint(recovery, verified);
}

void KeychainTradingSessionPersistence::Disk::checkpoint(const TradingSessionRecovery& recovery, bool verified) const {
    // Validation comes before the folder and file are touched, so an invalid or expired record
    // cannot replace a good one.
    recovery.validate(recovery.approval.environment, now());
    makeFolders(directory);
    const std::string text = SavedTradingAuthorization{recovery, verified}.fileText();
    if (const auto error = replaceFileDurably(file(recovery.approval), text, kFileMode)) throw fileError(error);
}

std::vector<SavedTradingAuthorization> KeychainTradingSessionPersistence::records(NetworkEnvironment environment) {
    return disk_.records(environment);
}

std::vector<SavedTradingAuthorization> KeychainTradingSessionPersistence::Disk::records(NetworkEnvironment environment) const {
    std::vector<SavedTradingAuthorization> result;
    std::error_code code;
    // A missing folder is the normal state before the first save and gives an empty list; a
    // failure to find out is an error.
    if (!std::filesystem::exists(directory, code)) {
        if (code) throw fileError(code);
        return result;
    }
    const std::string prefix = std::string(rawValue(environment)) + "-";
    std::filesystem::directory_iterator entries(directory, code);
    if (code) throw fileError(code);
    const std::uint64_t time = now();
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(code)) {
        if (code) throw fileError(code);
        const std::string name = entry->path().filename().string();
        // Files of the other environment, and names without the .json extension, are skipped
        // unopened. From here on one bad file ends the whole listing with an exception instead of
        // being left out.
        if (!name.starts_with(prefix) || entry->path().extension() != ".json") continue;
        std::error_code sizeError;
        const std::uintmax_t size = entry->file_size(sizeError);
        // A size that cannot be read is not reported here; readBounded then opens the file and
        // applies the limit itself.
        if (!sizeError && size > kMaximumFileSize) {
            throw WalletError::invalid(L10n::TradingSessionPersistence::savedTradingAuthorizationIsTooLarge());
        }
        SavedTradingAuthorization saved = SavedTradingAuthorization::fromFileText(readBounded(entry->path()));
        const SessionApproval& approval = saved.recovery.approval;
        // Must come before the subtraction below, where 0 - 1 would wrap to the largest value.
        // With an expiry of 1000 and a time of 5000 the record is validated at 999; at a time of
        // 400 it is validated at 400.
        if (approval.validUntil == 0) throw WalletError::invalid(L10n::Common::invalidSavedExpiry());
        // Held below the expiry: an expired record is listed, every other check applies.
        saved.recovery.validate(environment, std::min(approval.validUntil - 1, time));
        // The name is rebuilt from the contents, so a file that was renamed, or whose id was
        // altered, is refused.
        if (file(approval).filename().string() != name) {
            throw WalletError::invalid(L10n::TradingSessionPersistence::savedAuthorizationIdentityChanged());
        }
        result.push_back(std::move(saved));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // reaching its own check and the error is seen only here.
    if (code) throw fileError(code);
    return result;
}

Task<LockedBytes> KeychainTradingSessionPersistence::unlock(TradingSessionRecovery recovery) {
    recovery.validate(recovery.approval.environment, now());
    const auto context = authenticator_->makeContext();
    // Stored so that cancelUnlock() can invalidate the prompt while this coroutine is suspended.
    context_ = context;
    struct Release {
        KeychainTradingSessionPersistence* owner;
        std::shared_ptr<DeviceAuthenticationContext> context;
        ~Release() {
            context->invalidate();
            // A later unlock may have stored its own context by now; the comparison keeps this one
            // from clearing it. The persistence object itself must outlive the unlock, because
            // owner is a plain pointer.
            if (owner->context_ == context) owner->context_.reset();
        }
    } release{this, context};
    const bool authenticated = co_await context->evaluate(L10n::TradingSessionPersistence::unlockYourSavedVeltranexTradingAuthorization());
    if (!authenticated) throw WalletError::rejected(L10n::TradingSessionPersistence::tradingUnlockWasCanceled());
    // The user may approve the prompt after the unlock was cancelled; checking here keeps the key
    // from being fetched for nobody.
    const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) throw CancellationError();
    // The keyring is asked on the worker: a keyring that is slow or does not answer never holds the
    // main thread (each of its calls has its own time limit there). One that gives no answer in time
    // (its first answers after the desktop starts, a machine busy with other work) is asked again, each
    // time in a step of its own so that the worker's other work goes on between; the saved
    // authorization is kept whatever the keyring answers.
    std::optional<SecretBytes> secret;
    // The loop has no bound of its own: on the last attempt readKey either answers or throws,
    // which ends it. An empty answer also ends it, and is reported below as an item not found.
    for (int attempt = 1;; ++attempt) {
        auto read = runOn(worker_, [disk = disk_, approval = recovery.approval,
                                    last = attempt == kKeyringReadAttempts]() -> Task<Disk::KeyAnswer> {
            co_return disk.readKey(approval, last);
        });
        Disk::KeyAnswer answer = co_await std::move(read);
        if (answer.answered) {
            secret = std::move(answer.key);
            break;
        }
        const auto asked = co_await boost::asio::this_coro::cancellation_state;
        if (asked.cancelled() != boost::asio::cancellation_type::none) throw CancellationError();
    }
    if (!secret) throw keyringError("The item could not be found", kNotFoundStatus);
    // The length must be settled before the copy, which writes as many bytes as the secret holds
    // into a buffer of kKeySize. The source is wiped once copied, leaving the key in the locked
    // buffer that is returned.
    if (secret->size() != kKeySize) throw WalletError::invalid(L10n::TradingSessionPersistence::invalidSavedTradingKey());
    LockedBytes key(kKeySize);
    std::copy(secret->bytes().begin(), secret->bytes().end(), key.data());
    secret->wipe();
    co_return key;
}

void KeychainTradingSessionPersistence::remove(const TradingSessionRecovery& recovery) { disk_.remove(recovery); }

void KeychainTradingSessionPersistence::Disk::remove(const TradingSessionRecovery& recovery) const {
    try {
        // The key goes first. If the keyring fails, the file stays and the removal can be tried
        // again; if only the file fails, what remains is a record whose key is gone. A file
        // already missing is not an error.
        store->remove(kService, account(recovery.approval));
    } catch (const SecretStoreError& error) {
        throw keyringError(error);
    }
    std::error_code code;
    std::filesystem::remove(file(recovery.approval), code);
    if (code) throw fileError(code);
}

void KeychainTradingSessionPersistence::cancelUnlock() {
    // Does nothing when no unlock is waiting. The coroutine holds its own reference to the
    // context, so dropping this one does not destroy it under the prompt.
    if (context_) context_->invalidate();
    context_.reset();
}

// Each hop holds a copy of the values it works with, so that it may finish after the persistence is gone.

Task<std::vector<SavedTradingAuthorization>> KeychainTradingSessionPersistence::recordsInBackground(
    NetworkEnvironment environment) {
    auto hop = runOn(worker_, [disk = disk_, environment]() -> Task<std::vector<SavedTradingAuthorization>> {
        co_return disk.records(environment);
    });
    co_return co_await std::move(hop);
}

Task<void> KeychainTradingSessionPersistence::checkpointInBackground(TradingSessionRecovery recovery, bool verified) {
    auto hop = runOn(worker_, [disk = disk_, recovery = std::move(recovery), verified]() -> Task<void> {
        disk.checkpoint(recovery, verified);
        co_return;
    });
    co_await std::move(hop);
}

Task<void> KeychainTradingSessionPersistence::saveInBackground(TradingSessionRecovery recovery, LockedBytes key) {
    // Held through a shared pointer, so a copy of the lambda copies the pointer and not the key
    // bytes, and the single wipe clears the one buffer.
    auto shared = std::make_shared<LockedBytes>(std::move(key));
    auto hop = runOn(worker_, [disk = disk_, recovery = std::move(recovery), shared]() -> Task<void> {
        // Wiped on every way out, also when the save throws.
        struct Wipe {
            LockedBytes& key;
            ~Wipe() { key.wipe(); }
        } wipe{*shared};
        disk.save(recovery, shared->span());
        co_return;
    });
    co_await std::move(hop);
}

Task<void> KeychainTradingSessionPersistence::removeInBackground(TradingSessionRecovery recovery) {
    auto hop = runOn(worker_, [disk = disk_, recovery = std::move(recovery)]() -> Task<void> {
        disk.remove(recovery);
        co_return;
    });
    co_await std::move(hop);
}

} // namespace veltrane
