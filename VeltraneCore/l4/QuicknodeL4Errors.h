#pragma once

#include "support/Error.h"

namespace veltrane {

// The provider client could not map an order change of a block. Recognised by its type only.
class QuicknodeL4DecodingFailure final : public Error {
public:
    QuicknodeL4DecodingFailure() : Error("L4 provider: an order change could not be decoded") {}
};

// The provider stream's failures. No payload; the application shows its own text per case.
class QuicknodeL4StreamError final : public Error {
public:
    enum class Case { invalidLimits, streamEnded, authenticationFailed, permissionDenied, resourceExhausted, transportFailure };

    explicit QuicknodeL4StreamError(Case c) : Error(describe(c)), case_(c) {}
    Case errorCase() const noexcept { return case_; }
    bool operator==(const QuicknodeL4StreamError& other) const noexcept { return case_ == other.case_; }

private:
    static const char* describe(Case c) {
        switch (c) {
        case Case::invalidLimits: return "L4 provider: invalid limits";
        case Case::streamEnded: return "L4 provider: stream ended";
        case Case::authenticationFailed: return "L4 provider: authentication failed";
        case Case::permissionDenied: return "L4 provider: permission denied";
        case Case::resourceExhausted: return "L4 provider: resource exhausted";
        case Case::transportFailure: return "L4 provider: transport failure";
        }
        return "L4 provider: stream error";
    }
    Case case_;
};

} // namespace veltrane
