// The wallet bridge's request parser, fed the bytes a local peer sends. Any byte string must wait,
// be refused with the wallet error, or give a request within the size limits; and no proper prefix of
// an accepted request may itself be accepted (a request is never answered before it is complete).

#include "VeltraneCore/signing/BridgeHTTPRequest.h"
#include "fuzz/FuzzSupport.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::span<const std::uint8_t> input(data, size);
    std::optional<BridgeHTTPRequest> request;
    fuzz::refusedOnlyByDocumentedErrors([&] { request = BridgeHTTPRequest::parse(input); });
    if (!request) return 0;
    fuzz::check(size <= BridgeHTTPRequest::maximumRequestBytes, "a request above the size limit was accepted");
    fuzz::check(request->body.size() <= BridgeHTTPRequest::maximumBodyBytes, "a body above its limit was accepted");
    for (std::size_t n = 0; n < size; n += 1 + size / 64) {
        std::optional<BridgeHTTPRequest> prefix;
        fuzz::refusedOnlyByDocumentedErrors([&] { prefix = BridgeHTTPRequest::parse(input.first(n)); });
        fuzz::check(!prefix.has_value(), "a proper prefix of a request was accepted as a request");
    }
    return 0;
}
