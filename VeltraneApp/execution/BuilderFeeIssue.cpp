/*
 * Pairs an issue case with its catalog text at construction, so that every issue made here carries
 * the description belonging to its case.
 */
#include "VeltraneApp/execution/BuilderFeeIssue.h"

#include "VeltraneCore/text/l10n/BuilderFees.h"

namespace veltrane {

namespace {

const std::string& describe(BuilderFeeIssue::Case c) {
    using C = BuilderFeeIssue::Case;
    switch (c) {
    case C::authorizationRequired:
        return L10n::BuilderFees::approvalRequired();
    case C::changedContext:
        return L10n::BuilderFees::changedContext();
    case C::builderUnavailable:
        return L10n::BuilderFees::builderUnavailable();
    case C::unverified:
        return L10n::BuilderFees::unverified();
    case C::readFailed:
        return L10n::BuilderFees::readFailed();
    // Leaves the switch for the return below, which also gives a value outside the enumerators a
    // text.
    case C::invalidConfiguration:
        break;
    }
    return L10n::BuilderFees::invalidConfiguration();
}

} // namespace

BuilderFeeIssue BuilderFeeIssue::make(Case c) { return BuilderFeeIssue(c, describe(c)); }

} // namespace veltrane
