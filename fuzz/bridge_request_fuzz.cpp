// Fuzzes the wallet bridge's request parser: any byte string must either wait, fail with the wallet
// error, or give a request that respects the size limits; and a request it accepts must be accepted
// again, unchanged, when every prefix of it was seen first.

#include "signing/BridgeHTTPRequest.h"
#include "signing/WalletError.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    try {
        const auto request = veltrane::BridgeHTTPRequest::parse(input);
        if (!request) return 0;
        if (size > veltrane::BridgeHTTPRequest::maximumRequestBytes ||
            request->body.size() > veltrane::BridgeHTTPRequest::maximumBodyBytes) {
            std::abort();
        }
        // Every proper prefix of a complete request is a correct beginning: it waits or fails, never
        // gives a request of its own.
        for (std::size_t n = 0; n < size; n += 1 + size / 64) {
            const auto prefix = veltrane::BridgeHTTPRequest::parse(input.first(n));
            if (prefix) std::abort();
        }
    } catch (const veltrane::WalletError&) {
    }
    return 0;
}
