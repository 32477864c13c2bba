// What a wallet sends about a session (namespaces with their accounts, its metadata) and the account
// texts inside: reading never throws, every account read writes back to the same text, and namespaces
// that were read write and read back to themselves.

#include "VeltraneCore/walletconnect/WalletConnectSession.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    if (const auto account = WalletConnectAccount::parse(input)) {
        fuzz::check(account->text() == input, "an account does not write back to its text");
    }
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(input); });
    if (!value) return 0;
    (void)WalletConnectJSON::readMetadata(*value);
    if (const auto namespaces = WalletConnectJSON::readNamespaces(*value)) {
        const auto again = WalletConnectJSON::readNamespaces(WalletConnectJSON::namespaces(*namespaces));
        fuzz::check(again && *again == *namespaces, "namespaces do not read back to themselves");
    }
    return 0;
}
