// A wallet's announcements weighed against the followed session: whatever JSON arrives as an event's
// data, its chain, and a session grant, reading never fails, an announced chain is always a positive
// id, an account is named only by a text whose address is the connected one, the announced accounts
// kept are a few distinct lower-case addresses, and a grant always approves the same as itself.

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    JSONValue document;
    try {
        document = JSONValue::parse(fuzz::text(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    const std::string address = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    std::optional<std::string> chainId;
    if (const auto text = document["chainId"].string()) chainId = std::string(*text);
    if (const auto chain = WalletConnectSessionPolicy::eventChain(document["data"], chainId)) {
        fuzz::check(*chain > 0, "an announced chain is not a positive id");
    }
    if (WalletConnectSessionPolicy::namesAccount(document["data"], address)) {
        const auto first = document["data"].array().front().string();
        fuzz::check(first && asciiLowercased(*first).ends_with(address), "an account was named by another text");
    }
    if (const auto announced = WalletConnectSessionPolicy::announcedAddresses(document["data"])) {
        fuzz::check(announced->size() <= WalletConnectSessionPolicy::kMaximumAnnounced, "more accounts kept than allowed");
        for (std::size_t i = 0; i < announced->size(); ++i) {
            const std::string& kept = (*announced)[i];
            fuzz::check(Address::isValid(kept) && asciiLowercased(kept) == kept, "a kept account is no lower-case address");
            for (std::size_t j = 0; j < i; ++j) fuzz::check((*announced)[j] != kept, "an account was kept twice");
        }
    }
    if (const auto grant = WalletConnectJSON::readNamespaces(document["namespaces"])) {
        fuzz::check(WalletConnectSessionPolicy::sameGrant(*grant, *grant), "a grant differs from itself");
    }
    return 0;
}
