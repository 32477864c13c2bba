// Whether a settled session lets the application ask for a method on behalf of a connection: the
// account reference read strictly, expiry against the wall clock, disabled topics, and a namespace
// that grants method and account together.

#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

#include <gtest/gtest.h>

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

using WalletConnectSessionPolicy::reference;

// Each row gives a text and the number it must read as, or nullopt when it must be refused. The
// values one past either end of the range and the twenty-digit one check that overflow is refused
// and not wrapped or clamped. At most one sign is taken, so "+-1" fails, and blanks are not
// trimmed away.
TEST(WalletConnectSessionPolicy, AReferenceIsAnOptionalSignAndDigitsWithinTheSigned64BitRange) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"42161", 42161},
        {"+42161", 42161},
        {"-42161", -42161},
        {"0007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+1a", std::nullopt},
        {"1a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x1", std::nullopt},
        {"１", std::nullopt},  // a full-width digit is not a decimal digit here
    };
    // The quotes in the failure text make the empty and the blank-padded rows tell themselves
    // apart.
    for (const auto& c : cases) EXPECT_EQ(reference(c.text), c.value) << "'" << c.text << "'";
}

// Builds a session with a single namespace stored under the given key. The key is independent of
// the prefix inside each account, which lets a row pair the key "wallet" with eip155 accounts, or
// the key "eip155" with solana ones.
WalletConnectSession session(std::vector<std::string> accounts, std::set<std::string> methods,
                             std::string key = "eip155") {
    WalletConnectSession session;
    // The disabled-topic row below repeats this exact text, so the two must change together.
    session.topic = std::string(64, 'a');
    session.pairingTopic = std::string(64, 'b');
    session.expiry = 1'700'000'100;
    WalletConnectNamespace space;
    for (const auto& text : accounts) {
        // Built by hand: the client's parser would refuse some of the references a table needs.
        const auto first = text.find(':');
        // For "eip155:42161:0xab" the colons are at 6 and 12, which gives "eip155", "42161" and
        // "0xab". Every account text needs both colons: with only one, second would be npos,
        // second + 1 would wrap to 0, and the whole text would land in the last part.
        const auto second = text.find(':', first + 1);
        space.accounts.push_back({text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)});
    }
    space.methods = std::move(methods);
    session.namespaces[key] = space;
    return session;
}

// Starts from a session that passes and changes one condition per row, so a failing row points at
// the condition that was misjudged.
TEST(WalletConnectSessionPolicy, RequiresALiveEnabledSessionGrantingMethodAccountAndChainTogether) {
    const std::string address = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    // The same address as above with some letters in upper case. The connection is made from the
    // lower-case form, so the base row passes only if the comparison ignores case.
    const std::string mixed = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
    const WalletConnection connection = WalletConnection::make(address, 42161, randomUUID());
    // The session expires at 1'700'000'100 seconds, that is 1'700'000'100'000 milliseconds. This
    // value is one millisecond earlier, and now + 1 in the table lands exactly on the expiry.
    const std::int64_t now = 1'700'000'099'999;  // just before the expiry second
    const std::string sign = "eth_signTypedData_v4";
    // Every refusal carries this one text, whichever condition failed, and it names the method
    // that was asked for.
    const std::string refusal =
        "This wallet session does not allow eth_signTypedData_v4 on the selected chain. Reconnect to approve it.";
    struct Case {
        const char* what;
        WalletConnectSession session;
        std::set<std::string> disabled;
        std::int64_t now;
        bool passes;
    };
    const auto base = session({"eip155:42161:" + mixed}, {sign});
    auto twoNamespaces = session({"eip155:42161:" + address}, {"eth_sendTransaction"});
    // The first namespace holds the right account and chain but another method, while this one
    // holds the method but only an account on chain 1. Pooling the grants of both would wrongly
    // let the request through.
    twoNamespaces.namespaces["other"] = session({"eip155:1:" + address}, {sign}).namespaces.at("eip155");
    const Case cases[] = {
        {"mixed-case account on the chain", base, {}, now, true},
        {"a plus-signed reference", session({"eip155:+42161:" + address}, {sign}), {}, now, true},
        {"a reference with a letter after the sign", session({"eip155:+42161a:" + address}, {sign}), {}, now, false},
        {"a negative reference", session({"eip155:-42161:" + address}, {sign}), {}, now, false},
        {"expired at this very second", base, {}, now + 1, false},
        {"the topic disabled", base, {std::string(64, 'a')}, now, false},
        {"the method withdrawn", session({"eip155:42161:" + address}, {"eth_sendTransaction"}), {}, now, false},
        {"another chain", session({"eip155:1:" + address}, {sign}), {}, now, false},
        {"another account", session({"eip155:42161:0x00000000000000000000000000000000000000b2"}, {sign}), {}, now, false},
        {"another namespace of accounts", session({"solana:42161:" + address}, {sign}), {}, now, false},
        {"method and account in different namespaces", twoNamespaces, {}, now, false},
        {"any namespace key, eip155 accounts", session({"eip155:42161:" + address}, {sign}, "wallet"), {}, now, true},
    };
    for (const auto& c : cases) {
        try {
            // A granted request returns normally and a refused one throws WalletError, so exactly
            // one of the two branches checks the row. An exception of another type leaves the loop
            // and fails the test.
            WalletConnectSessionPolicy::require(sign, connection, c.session, c.disabled, c.now);
            EXPECT_TRUE(c.passes) << c.what;
        } catch (const WalletError& error) {
            EXPECT_FALSE(c.passes) << c.what;
            EXPECT_EQ(error.errorCase(), WalletError::Case::invalid);
            EXPECT_EQ(std::string(error.what()), refusal) << c.what;
        }
    }
}

TEST(WalletConnectSessionPolicy, ExpiryIsWholeSecondsAgainstMilliseconds) {
    // A session that grants nothing still counts as live: only the expiry matters here.
    const auto live = session({}, {});
    EXPECT_TRUE(WalletConnectSessionPolicy::isLive(live, live.expiry * 1000 - 1));
    EXPECT_FALSE(WalletConnectSessionPolicy::isLive(live, live.expiry * 1000));
    // Still inside the expiry second, which counts as expired from its first millisecond to its
    // last.
    EXPECT_FALSE(WalletConnectSessionPolicy::isLive(live, live.expiry * 1000 + 999));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// The event's own chain matters only when the data cannot be read. As a check of the hexadecimal
// rows, 0xa4b1 is 40960 + 1024 + 176 + 1 = 42161. Sixteen f digits exceed the signed 64-bit range,
// and zero and negative numbers are not accepted as chains.
TEST(WalletConnectSessionPolicy, AnAnnouncedChainReadsFromItsDataOrElseFromTheEvent) {
    struct Case {
        const char* what;
        JSONValue data;
        std::optional<std::string> chainId;
        std::optional<std::int64_t> chain;
    };
    const Case cases[] = {
        {"a number", JSONValue(42161), std::nullopt, 42161},
        {"hexadecimal text", JSONValue("0xa4b1"), std::nullopt, 42161},
        {"upper-case hexadecimal", JSONValue("0XA4B1"), std::nullopt, 42161},
        {"decimal text", JSONValue("42161"), std::nullopt, 42161},
        {"a chain id", JSONValue("eip155:10"), std::nullopt, 10},
        {"nothing readable, the event's chain", JSONValue(JSONValue::Object{}), "eip155:8453", 8453},
        {"unreadable data and chain", JSONValue("0xzz"), "solana:1", std::nullopt},
        {"zero", JSONValue(0), std::nullopt, std::nullopt},
        {"negative", JSONValue("-1"), std::nullopt, std::nullopt},
        {"hexadecimal beyond a chain id", JSONValue("0x" + std::string(16, 'f')), std::nullopt, std::nullopt},
        {"a bare prefix", JSONValue("0x"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WalletConnectSessionPolicy::eventChain(c.data, c.chainId), c.chain) << c.what;
    }
}

// Only the first entry of the list decides, so the same account in second place does not count. A
// chain prefix is accepted whatever its chain, but an empty reference as in "eip155::" spoils the
// entry even though the address after it matches.
TEST(WalletConnectSessionPolicy, AnAccountAnnouncementNamesTheAccountOnlyFirst) {
    const std::string lower = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    const std::string checksum = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
    const std::string other = "0x00000000000000000000000000000000000000c3";
    const auto list = [](std::vector<std::string> items) { return JSONValue(JSONValue::Array(items.begin(), items.end())); };
    struct Case {
        const char* what;
        JSONValue data;
        bool names;
    };
    const Case cases[] = {
        {"checksum case", list({checksum}), true},
        {"a chain account", list({"eip155:1:" + checksum}), true},
        {"first of two", list({lower, other}), true},
        {"second of two", list({other, lower}), false},
        {"an empty list", list({}), false},
        {"a bare text", JSONValue(lower), false},
        {"a malformed chain account", list({"eip155::" + lower}), false},
        {"not a text", JSONValue(JSONValue::Array{JSONValue(1)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(WalletConnectSessionPolicy::namesAccount(c.data, lower), c.names) << c.what;
}

TEST(WalletConnectSessionPolicy, AnAnnouncementKeepsEveryAddressItListsInLowerCaseOnce) {
    const std::string lower = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    const std::string checksum = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";
    const std::string other = "0x00000000000000000000000000000000000000c3";
    const auto list = [](std::vector<std::string> items) { return JSONValue(JSONValue::Array(items.begin(), items.end())); };
    using Addresses = std::optional<std::vector<std::string>>;
    // Twenty different addresses, from one ending in "a0" to one ending in "b9". They must differ
    // because repeats are merged and would not count towards the limit.
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) {
        std::string address = "0x" + std::string(38, '0');
        address += static_cast<char>('a' + i / 10);
        address += static_cast<char>('0' + i % 10);
        many.push_back(address);
    }
    struct Case {
        const char* what;
        JSONValue data;
        // Two kinds of nothing are kept apart: nullopt means the data was no list at all, an empty
        // vector means a list without a usable address.
        Addresses addresses;
    };
    // Unusable entries are skipped without spoiling their neighbours, and an address two digits
    // too long is dropped, not cut to length. The last row takes an iterator at kMaximumAnnounced,
    // so that limit must not exceed the twenty addresses built above.
    const Case cases[] = {
        {"checksum case", list({checksum}), std::vector<std::string>{lower}},
        {"chain accounts and bare ones, in order", list({"eip155:1:" + other, checksum}), std::vector<std::string>{other, lower}},
        {"the same account twice", list({lower, "eip155:42161:" + checksum}), std::vector<std::string>{lower}},
        {"no account", list({}), std::vector<std::string>{}},
        {"entries that are no address", list({"0x1234", "eip155::" + lower, "eip155:1:" + lower + "00", lower}),
         std::vector<std::string>{lower}},
        {"not a text", JSONValue(JSONValue::Array{JSONValue(1), JSONValue(lower)}), std::vector<std::string>{lower}},
        {"a bare text", JSONValue(lower), std::nullopt},
        {"nothing", JSONValue(), std::nullopt},
        {"more than are kept", list(many),
         std::vector<std::string>(many.begin(), many.begin() + WalletConnectSessionPolicy::kMaximumAnnounced)},
    };
    for (const auto& c : cases) EXPECT_EQ(WalletConnectSessionPolicy::announcedAddresses(c.data), c.addresses) << c.what;

    WalletConnectSession announced = session({"eip155:42161:" + checksum, "eip155:42161:" + other}, {"eth_signTypedData_v4"});
    EXPECT_TRUE(WalletConnectSessionPolicy::announces(announced, other)) << "nothing announced yet: every account";
    // From here on the announcement narrows the session: the other account is still in its
    // namespace but no longer counts as announced.
    announced.announced = std::vector<std::string>{lower};
    EXPECT_TRUE(WalletConnectSessionPolicy::announces(announced, lower));
    EXPECT_FALSE(WalletConnectSessionPolicy::announces(announced, other));
    // An empty announcement is not the same as none: it leaves no account, where an unset one left
    // them all.
    announced.announced = std::vector<std::string>{};
    EXPECT_FALSE(WalletConnectSessionPolicy::announces(announced, lower));
}

} // namespace
} // namespace veltrane
