/*
 * Gives the catalog text for the order enums and joins kind and trigger execution into one title.
 * The overloads share the name localizedTitle, so the argument's type picks the vocabulary, and
 * the execution title is built from two of them. The OrderIntent overload passes its two fields
 * on, which keeps both forms in step.
 */
#include "VeltraneCore/design/OrderLabels.h"

#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {

std::string localizedTitle(OrderKind kind) {
    switch (kind) {
        case OrderKind::market: return L10n::Labels::orderKindMarket();
        case OrderKind::limit: return L10n::Labels::orderKindLimit();
        case OrderKind::stop: return L10n::Labels::orderKindStop();
        case OrderKind::takeProfit: return L10n::Labels::orderKindTakeProfit();
    }
    // Reached for a value outside the enumerators, which gives an empty label. The switch has no
    // default, so a compiler that checks enum switches can point out a kind without a case.
    return {};
}

std::string localizedTitle(TriggerExecution execution) {
    // A value other than limit reads as market, so a further execution would need its own branch
    // here.
    return execution == TriggerExecution::limit ? L10n::Labels::triggerExecutionLimit()
                                                : L10n::Labels::triggerExecutionMarket();
}

std::string localizedTitle(TimeInForce timeInForce) {
    switch (timeInForce) {
        case TimeInForce::gtc: return L10n::Labels::timeInForceGtc();
        case TimeInForce::ioc: return L10n::Labels::timeInForceIoc();
        case TimeInForce::postOnly: return L10n::Labels::timeInForcePostOnly();
    }
    return {};
}

std::string localizedTitle(PositionIntentPurpose purpose) {
    switch (purpose) {
        case PositionIntentPurpose::close: return L10n::Labels::positionIntentPurposeClose();
        case PositionIntentPurpose::protect: return L10n::Labels::positionIntentPurposeProtect();
        case PositionIntentPurpose::reverse: return L10n::Labels::positionIntentPurposeReverse();
    }
    return {};
}

std::string localizedTitle(ProtectionSizing sizing) {
    return sizing == ProtectionSizing::entirePosition ? L10n::Labels::protectionSizingEntirePosition()
                                                      : L10n::Labels::protectionSizingFixed();
}

std::string localizedExecutionTitle(OrderKind kind, TriggerExecution execution) {
    // A kind that is not conditional ignores the execution: a limit order with a market execution
    // is still titled by its kind alone, while a stop with that execution gets both labels.
    if (!isConditional(kind)) return localizedTitle(kind);
    return L10n::Labels::conditionalExecution(localizedTitle(kind), localizedTitle(execution));
}

std::string localizedExecutionTitle(const OrderIntent& intent) {
    return localizedExecutionTitle(intent.kind, intent.triggerExecution);
}

} // namespace veltrane
