#pragma once

#include "VeltraneCore/support/Error.h"

namespace veltrane {

// Why a stream ended. No payload and no text from the peer: callers show their own message per case.
class ProviderL4StreamError final : public Error {
public:
    enum class Case {
        invalidLimits,         // a limit outside its range; nothing was attempted
        streamEnded,           // the provider closed the stream cleanly
        authenticationFailed,  // the provider rejected the token
        permissionDenied,      // the token has no rights to the stream
        resourceExhausted,     // a message above the size limit, or the provider's own capacity limit
        transportFailure,      // every other network, TLS or protocol failure
    };

    explicit ProviderL4StreamError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const ProviderL4StreamError& other) const noexcept { return case_ == other.case_; }

    static ProviderL4StreamError invalidLimits() { return ProviderL4StreamError(Case::invalidLimits); }
    static ProviderL4StreamError streamEnded() { return ProviderL4StreamError(Case::streamEnded); }
    static ProviderL4StreamError authenticationFailed() { return ProviderL4StreamError(Case::authenticationFailed); }
    static ProviderL4StreamError permissionDenied() { return ProviderL4StreamError(Case::permissionDenied); }
    static ProviderL4StreamError resourceExhausted() { return ProviderL4StreamError(Case::resourceExhausted); }
    static ProviderL4StreamError transportFailure() { return ProviderL4StreamError(Case::transportFailure); }
    // This client's own size limits, each named in the text; the case stays resourceExhausted.
    static ProviderL4StreamError messageTooLarge();
    static ProviderL4StreamError metadataTooLarge();
    // What the provider sent filled the memory the call may hold; the case stays resourceExhausted.
    static ProviderL4StreamError replyTooLarge();
    // No complete message came within the client's idle limit while it was reading; transportFailure.
    static ProviderL4StreamError replyStalled();

private:
    ProviderL4StreamError(Case c, const char* text);

    Case case_;
};

} // namespace veltrane
