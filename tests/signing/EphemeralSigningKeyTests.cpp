/*
 * Tests a signing key that is random, given or restored, and LockedBytes, a buffer that keeps its
 * page locked in memory. The key is followed from creation, through signing and recovery of its
 * address, to a sealed copy that is opened again with the same recovery key. The buffer tests
 * compare what the class reports with the Linux kernel's view of the page, read from /proc/self
 * while the buffer lives, after a move and after release.
 */
#include "VeltraneCore/signing/EphemeralSigningKey.h"

#include "VeltraneCore/signing/AESGCM.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <span>
#include <sstream>
#include <string_view>

namespace veltrane {
namespace {

// Turns the outcome of a creation into one text, so refusals and successes fit the same table. The
// spans view the by-value parameters, which outlive the key.
std::string creationError(std::optional<Bytes> testKey, std::optional<Bytes> restoring) {
    try {
        std::optional<std::span<const std::uint8_t>> t, r;
        if (testKey) t = std::span<const std::uint8_t>(*testKey);
        if (restoring) r = std::span<const std::uint8_t>(*restoring);
        EphemeralSigningKey key(t, r);
    } catch (const WalletError& e) {
        return e.what();
    }
    return "<created>";
}

TEST(EphemeralSigningKeyTests, CreationRules) {
    // The order of the secp256k1 group. Private keys run from 1 to order - 1, so this is the
    // smallest value refused at the upper end.
    Bytes order = test::unhex("0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    struct Case {
        const char* name;
        std::optional<Bytes> testKey;
        std::optional<Bytes> restoring;
        const char* text;
    };
    // A wrong length is worded differently for the two sources, a zero key the same for both. Two
    // valid 32-byte arguments together are refused too.
    const Case cases[] = {
        {"restored 31 bytes", std::nullopt, Bytes(31, 1), "Invalid recovered session key"},
        {"restored empty", std::nullopt, Bytes{}, "Invalid recovered session key"},
        {"both arguments", Bytes(32, 1), Bytes(32, 1), "Invalid recovered session key"},
        {"explicit 33 bytes", Bytes(33, 1), std::nullopt, "Invalid session key length"},
        {"explicit 31 bytes", Bytes(31, 1), std::nullopt, "Invalid session key length"},
        {"explicit zero", Bytes(32, 0), std::nullopt, "Invalid session key"},
        {"explicit curve order", order, std::nullopt, "Invalid session key"},
        {"restored zero", std::nullopt, Bytes(32, 0), "Invalid session key"},
        {"explicit valid", Bytes(32, 7), std::nullopt, "<created>"},
        {"restored valid", std::nullopt, Bytes(32, 7), "<created>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(creationError(c.testKey, c.restoring), c.text) << c.name;
    }
}

TEST(EphemeralSigningKeyTests, RandomKeysAreDistinctAndSignForTheirAddress) {
    const EphemeralSigningKey a;
    const EphemeralSigningKey b;
    EXPECT_NE(a.address(), b.address());
    EXPECT_TRUE(EthereumSigning::isAddressText(a.address()));
    // The recovery id varies with the digest, so 20 digests make it nearly certain that both 27
    // and 28 occur.
    for (int i = 0; i < 20; ++i) {
        const std::string text = "digest " + std::to_string(i);
        const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        const WalletSignature signature = a.sign(digest);
        EXPECT_TRUE(signature.v == 27 || signature.v == 28);
        EXPECT_EQ(EthereumSigning::recover(signature, digest), a.address());
    }
}

// A digest of another length does not compile: only 32 bytes (a digest, or a span of exactly 32)
// are accepted.
template <class Digest>
concept Signable = requires(const EphemeralSigningKey& key, const Digest& digest) { key.sign(digest); };
static_assert(Signable<Keccak256::Digest>);
static_assert(Signable<std::span<const std::uint8_t, 32>>);
// A run-time length converts to a fixed-extent span only explicitly, so even a Bytes of 32 bytes
// is refused; the caller must build the fixed span itself.
static_assert(!Signable<Bytes>);
static_assert(!Signable<std::span<const std::uint8_t>>);
static_assert(!Signable<std::array<std::uint8_t, 31>>);
static_assert(!Signable<std::array<std::uint8_t, 33>>);

TEST(EphemeralSigningKeyTests, SealsAreFreshAndOpenToKeyAndNonce) {
    const Bytes secret = test::unhex("0x41722a621b64a7d76e3b1e1648d6c78fd7457b50260fd9d158f37c8ffd9ebfb4");
    const EphemeralSigningKey key{std::span<const std::uint8_t>(secret)};
    const Bytes recoveryKey(32, 0x42);
    const Bytes aad = {1, 2, 3};
    const Bytes a = key.seal(recoveryKey, 0x0102030405060708ULL, aad);
    const Bytes b = key.seal(recoveryKey, 0x0102030405060708ULL, aad);
    // 40 bytes of plaintext, the 32-byte key and then the 8-byte nonce, plus 28 that sealing adds:
    // AES-GCM's usual 12-byte nonce and 16-byte tag.
    ASSERT_EQ(a.size(), 68u);
    ASSERT_EQ(b.size(), 68u);
    // Equal inputs must still give different output: AES-GCM loses its protection when one key
    // seals twice under the same nonce.
    EXPECT_NE(a, b);
    for (const Bytes* sealed : {&a, &b}) {
        Bytes plain(40);
        AESGCM::open(recoveryKey, *sealed, aad, plain);
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 32), secret);
        EXPECT_EQ(hex(std::span<const std::uint8_t>(plain).subspan(32)), "0x0102030405060708");
    }
    EXPECT_THROW(key.seal(Bytes(31, 1), 1, aad), AESGCMError);
}

// A line of /proc/self/smaps ("VmFlags:", "Locked:", ...) of the mapping that holds address.
std::string mappingLine(const void* address, std::string_view field) {
    std::ifstream smaps("/proc/self/smaps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping starts with a line "begin-end" in hexadecimal. "Size:" fails at its first
        // letter; "AnonHugePages:" starts with a hex digit but has no dash after it.
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = target >= begin && target < end;
            continue;
        }
        if (inside && line.starts_with(field)) return line;
    }
    return {};
}

// Kilobytes of memory the process holds locked ("VmLck:" of /proc/self/status).
long lockedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmLck:")) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(LockedBytesTests, PageIsExcludedFromCoreDumps) {
    LockedBytes bytes(32);
    const std::string flags = mappingLine(bytes.data(), "VmFlags:");
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags; // MADV_DONTDUMP
}

// The kernel's own accounts show the page locked while the buffer lives (also after a move) and
// unlocked once it is released.
TEST(LockedBytesTests, PageIsLockedInMemoryUntilReleased) {
    const long pageKilobytes = ::sysconf(_SC_PAGESIZE) / 1024;
    // The checks compare differences, as the process may already hold other locked pages.
    const long before = lockedKilobytes();
    ASSERT_GE(before, 0) << "no VmLck in /proc/self/status";
    {
        LockedBytes bytes(32);
        // A failed lock is excused only for a non-root user whose soft limit is below one page;
        // otherwise the test fails.
        if (!bytes.locked()) {
            rlimit limit{};
            ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
            if (::geteuid() != 0 && limit.rlim_cur < static_cast<rlim_t>(::sysconf(_SC_PAGESIZE))) {
                GTEST_SKIP() << "RLIMIT_MEMLOCK (" << limit.rlim_cur << " bytes) allows no locked page here";
            }
            FAIL() << "mlock failed although the memory-lock limit allows a page";
        }
        // Locks cover whole pages, so 32 bytes count as a full page, for example 4 kB.
        EXPECT_EQ(lockedKilobytes(), before + pageKilobytes);
        const std::string flags = mappingLine(bytes.data(), "VmFlags:");
        EXPECT_NE(flags.find(" lo"), std::string::npos) << flags; // VM_LOCKED
        const std::string locked = mappingLine(bytes.data(), "Locked:");
        ASSERT_FALSE(locked.empty());
        EXPECT_EQ(std::stol(locked.substr(7)), pageKilobytes) << locked;

        const LockedBytes moved(std::move(bytes));
        EXPECT_TRUE(moved.locked());
        EXPECT_FALSE(bytes.locked());
        // A higher count would mean that the move locked a second page, a lower one that it
        // dropped the lock.
        EXPECT_EQ(lockedKilobytes(), before + pageKilobytes);
    }
    EXPECT_EQ(lockedKilobytes(), before);
}

TEST(LockedBytesTests, PageIsZeroedAndWipedOnMove) {
    LockedBytes bytes(32);
    EXPECT_EQ(bytes.size(), 32u);
    for (std::uint8_t b : bytes.span()) EXPECT_EQ(b, 0);
    bytes.data()[0] = 9;
    LockedBytes moved(std::move(bytes));
    EXPECT_EQ(moved.data()[0], 9);
    // The moved-from buffer gives up its page and holds null, so its bytes can no longer be read.
    EXPECT_EQ(bytes.data(), nullptr);
    moved.wipe();
    EXPECT_EQ(moved.data()[0], 0);
    EXPECT_THROW(LockedBytes(0), std::bad_alloc);
    EXPECT_THROW(LockedBytes(1 << 20), std::bad_alloc);
}

} // namespace
} // namespace veltrane
