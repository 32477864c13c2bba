#pragma once

// The application's builder-fee problems, each described by its catalog text.

#include "VeltraneCore/support/Error.h"

namespace veltrane {

class BuilderFeeIssue final : public Error {
public:
    enum class Case { authorizationRequired, changedContext, builderUnavailable, unverified, readFailed,
                      invalidConfiguration };

    static BuilderFeeIssue make(Case c);

    Case errorCase() const noexcept { return case_; }

private:
    BuilderFeeIssue(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

} // namespace veltrane
