// The in-memory secret store and the wiped buffers secrets travel in.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VeltraneCore/support/SecretStore.h"

namespace veltrane {
namespace {

std::vector<std::uint8_t> bytesOfText(std::string_view text) { return {text.begin(), text.end()}; }

TEST(InMemorySecretStore, KeepsOneSecretPerServiceAndAccount) {
    InMemorySecretStore store;
    // A secret that was never written reads as nullopt, not as an error.
    EXPECT_EQ(store.read("service", "a"), std::nullopt);
    store.write("service", "a", bytesOfText("first"), "label");
    store.write("service", "a", bytesOfText("second"), "label");
    store.write("service", "b", bytesOfText("other"), "label");
    store.write("elsewhere", "a", bytesOfText("third"), "label");
    // Four writes leave three entries: the second write to the same service and account replaced
    // the first, while a change of either name alone makes a new entry.
    EXPECT_EQ(store.count(), 3u);
    EXPECT_EQ(store.read("service", "a")->text(), "second");
    store.remove("service", "a");
    // Removing an entry that is already gone must pass quietly; an exception here would fail the
    // test.
    store.remove("service", "a");
    EXPECT_EQ(store.read("service", "a"), std::nullopt);
    EXPECT_EQ(store.read("service", "b")->text(), "other");
}

TEST(InMemorySecretStore, AnUnavailableStoreChangesNothing) {
    InMemorySecretStore store;
    store.write("service", "a", bytesOfText("kept"), "label");
    store.setAvailable(false);
    // True only when the call throws the unavailable case. A call that returns normally, or throws
    // a SecretStoreError of another case, gives false, and any other exception leaves the lambda.
    const auto refusal = [](auto call) {
        try {
            call();
        } catch (const SecretStoreError& error) {
            return error.errorCase() == SecretStoreError::Case::unavailable;
        }
        return false;
    };
    EXPECT_TRUE(refusal([&] { store.read("service", "a"); }));
    EXPECT_TRUE(refusal([&] { store.write("service", "a", bytesOfText("new"), "label"); }));
    EXPECT_TRUE(refusal([&] { store.remove("service", "a"); }));
    store.setAvailable(true);
    // The old value shows that neither the refused write nor the refused removal took effect.
    EXPECT_EQ(store.read("service", "a")->text(), "kept");
}

TEST(SecretBytes, MovingLeavesNothingBehind) {
    SecretBytes secret(std::string_view("token-value"));
    SecretBytes moved(std::move(secret));
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): the moved-from value is defined empty
    EXPECT_EQ(moved.text(), "token-value");
    SecretBytes assigned;
    // Move assignment is checked apart from the move constructor above, as each has to empty its
    // source itself.
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.clone().text(), "token-value");
    assigned.wipe();
    EXPECT_TRUE(assigned.empty());
}

TEST(SecretBytes, WipingATextClearsItsWholeBuffer) {
    std::string text = "short";
    const char* buffer = text.data();
    // Pointer and capacity are taken before the wipe, so the check below covers the whole buffer
    // as it was, not just the five letters in use.
    const std::size_t capacity = text.capacity();
    wipeText(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), buffer);  // the same buffer, overwritten in place
    // Both strings are built with an explicit length, so every zero byte is compared; a C string
    // comparison would stop at the first.
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

} // namespace
} // namespace veltrane
