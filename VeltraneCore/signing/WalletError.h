#pragma once

#include "VeltraneCore/support/Error.h"

#include <string>

namespace veltrane {

// The error of the signing and wallet side. `rejected` means the user refused in the wallet; every
// other failure is `invalid`. The text is a fixed English sentence and never carries key material,
// digests or signatures.
class WalletError final : public Error {
public:
    enum class Case { invalid, rejected };

    static WalletError invalid(std::string text) { return WalletError(Case::invalid, std::move(text)); }
    static WalletError rejected(std::string text) { return WalletError(Case::rejected, std::move(text)); }

    Case errorCase() const noexcept { return case_; }
    const std::string& text() const noexcept { return description(); }

private:
    WalletError(Case c, std::string text) : Error(std::move(text)), case_(c) {}
    Case case_;
};

} // namespace veltrane
