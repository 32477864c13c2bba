/*
 * Builds the stream's errors from fixed texts, so nothing the provider sent can reach a message.
 * The public constructor takes its text from describe(), while the named factories here pair an
 * existing case with a more precise text through the private constructor. Equality compares the
 * case alone, so messageTooLarge() equals resourceExhausted().
 */
#include "VeltraneCore/l4/ProviderL4StreamError.h"

namespace veltrane {

namespace {

const char* describe(ProviderL4StreamError::Case c) {
    switch (c) {
    case ProviderL4StreamError::Case::invalidLimits: return "L4 stream: invalid limits";
    case ProviderL4StreamError::Case::streamEnded: return "L4 stream: the provider ended the stream";
    case ProviderL4StreamError::Case::authenticationFailed: return "L4 stream: the provider rejected the token";
    case ProviderL4StreamError::Case::permissionDenied: return "L4 stream: the provider denied access";
    case ProviderL4StreamError::Case::resourceExhausted: return "L4 stream: a size or capacity limit was reached";
    case ProviderL4StreamError::Case::transportFailure: return "L4 stream: the connection failed";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new case lacks its text.
    return "L4 stream: error";
}

} // namespace

ProviderL4StreamError::ProviderL4StreamError(Case c) : Error(describe(c)), case_(c) {}

ProviderL4StreamError::ProviderL4StreamError(Case c, const char* text) : Error(text), case_(c) {}

ProviderL4StreamError ProviderL4StreamError::messageTooLarge() {
    return ProviderL4StreamError(Case::resourceExhausted, "L4 stream: a message exceeds the size limit");
}

ProviderL4StreamError ProviderL4StreamError::metadataTooLarge() {
    return ProviderL4StreamError(Case::resourceExhausted, "L4 stream: the provider's headers or trailers exceed the size limit");
}

ProviderL4StreamError ProviderL4StreamError::replyTooLarge() {
    return ProviderL4StreamError(Case::resourceExhausted, "L4 stream: the provider's reply exceeds the memory the stream may use");
}

ProviderL4StreamError ProviderL4StreamError::replyStalled() {
    // Shares its case with other connection failures, so code that branches on errorCase() treats
    // a stall like a lost connection.
    return ProviderL4StreamError(Case::transportFailure, "L4 stream: the provider sent no complete message in time");
}

} // namespace veltrane
