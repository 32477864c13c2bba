/*
 * Turns the result rows of a submitted batch into a fixed column of labels: a title, the owner and
 * then one block per row, all built in the constructor. The static functions hold the wording and
 * the amber decisions and need no widget; the constructor calls them for each row. Rows and owner
 * are moved into members before any label is made, and the labels are filled from those members. A
 * later change of text scale goes through the fonts object the labels were made with, so nothing
 * is rebuilt.
 */
#include "VeltraneApp/protection/ProtectionResultsView.h"

#include <QLabel>

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/ProtectionPanel.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Keyboard selection needs its own flag beside the mouse one, so that the text can also be
// selected without a pointer.
void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

} // namespace

std::string ProtectionResultsView::roleLabel(ProtectionRole role) {
    switch (role) {
    case ProtectionRole::entry: return L10n::Labels::protectionRoleEntry();
    case ProtectionRole::takeProfit: return L10n::Labels::protectionRoleTakeProfit();
    case ProtectionRole::stopLoss: return L10n::Labels::protectionRoleStopLoss();
    }
    // The switch has no default, so a compiler that checks enum switches can point out a role
    // added later; a value without a case gives an empty label.
    return {};
}

std::string ProtectionResultsView::lifecycle(const OrderLifecycle& lifecycle) {
    switch (lifecycle.kind()) {
    case OrderLifecycle::Kind::open: return L10n::Common::open();
    case OrderLifecycle::Kind::filled: return L10n::Common::filled();
    case OrderLifecycle::Kind::triggered: return L10n::Common::triggeredExecutionPending();
    // From here on the lifecycle's own text is joined straight to the localized prefix, so any
    // separator between the two has to be part of the prefix.
    case OrderLifecycle::Kind::canceled: return L10n::Common::canceled2() + lifecycle.text();
    case OrderLifecycle::Kind::rejected: return L10n::Common::rejected3() + lifecycle.text();
    case OrderLifecycle::Kind::unrecognized: return L10n::Common::unverified2() + lifecycle.text();
    }
    return {};
}

std::string ProtectionResultsView::status(const ProtectionLegStatus& status) {
    using Kind = ProtectionLegStatus::Kind;
    // A missing order id becomes 0, because the texts for resting, filled and observed legs need a
    // number.
    const std::uint64_t oid = status.orderID().value_or(0);
    switch (status.kind()) {
    case Kind::resting: return L10n::ProtectionPanel::acceptedOrder(oid);
    case Kind::filled: return L10n::ProtectionPanel::filledAt(status.size(), status.price(), oid);
    case Kind::waiting:
        // Only the exact text "waitingForFill" selects the parent-fill wording; any other waiting
        // text gets the mark-trigger wording.
        return status.text() == "waitingForFill" ? L10n::ProtectionPanel::awaitingParentFillExchangeReported()
                                                 : L10n::ProtectionPanel::awaitingMarkTriggerExchangeReported();
    case Kind::rejected: return L10n::Common::rejected2() + status.text();
    case Kind::observed:
        // With order id 42 and an open lifecycle this gives the open text followed by " · #42".
        // Without a lifecycle the first part is empty and the id still appears.
        return (status.lifecycle() ? lifecycle(*status.lifecycle()) : std::string()) + " · #" + std::to_string(oid);
    case Kind::unknown: return L10n::Common::unverified() + status.text();
    }
    return {};
}

bool ProtectionResultsView::statusWarns(const ProtectionLegStatus& status) {
    return status.failed() || status.unverified();
}

bool ProtectionResultsView::originalWarns(const std::optional<ProtectionLegStatus>& status) {
    if (!status) return true;
    using Kind = ProtectionLegStatus::Kind;
    switch (status->kind()) {
    case Kind::resting:
    case Kind::waiting:
    case Kind::unknown: return true;
    // Both outcomes are final for the replaced order, so nothing of it is left that could still
    // trigger beside its replacement.
    case Kind::filled:
    case Kind::rejected: return false;
    case Kind::observed: {
        // An observed status without a lifecycle is taken as open, so a missing detail warns
        // instead of passing as settled. Triggered warns too, since its execution is still
        // pending.
        const auto kind = status->lifecycle() ? status->lifecycle()->kind() : OrderLifecycle::Kind::open;
        return kind == OrderLifecycle::Kind::open || kind == OrderLifecycle::Kind::triggered;
    }
    }
    return true;
}

std::string ProtectionResultsView::title(const std::vector<ProtectionResultRow>& rows) {
    // One failed leg decides the title, whatever the others report. An unverified leg that has not
    // failed leaves the plain title even though its own line is amber, and so does an empty list.
    for (const auto& row : rows) {
        if (row.status.failed()) return L10n::Common::reviewBatchResults();
    }
    return L10n::Common::orderResults();
}

ProtectionResultsView::ProtectionResultsView(std::vector<ProtectionResultRow> rows, std::string owner,
                                             ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                             QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), owner_(std::move(owner)), colors_{scheme, contrast} {
    // The initializers have moved `rows` and `owner` away, so the body has to read `rows_` and
    // `owner_` instead of the parameters.
    setObjectName(QStringLiteral("protectionResults"));
    fonts_.setScale(scale);
    const QColor amber = colors_.caution();
    auto* column = new WorkspaceVStack({}, 14, scale, this);
    title_ = ticketLabel(fonts_, qt(title(rows_)), 22, WorkspaceFontWeight::medium, colors_.text(), this);
    title_->setWordWrap(true);
    column->add(title_);
    ownerLabel_ = ticketLabel(fonts_, qt(owner_), 11, WorkspaceFontWeight::regular, colors_.text(), this,
                              WorkspaceFontDesign::monospaced);
    ownerLabel_->setObjectName(QStringLiteral("protectionResultsOwner"));
    ownerLabel_->setWordWrap(true);
    makeSelectable(ownerLabel_);
    column->add(ownerLabel_);

    for (const auto& row : rows_) {
        // The block belongs to this view through Qt's parent tree. The label pointers copied into
        // `labels_` own nothing and must not be deleted through it.
        auto* block = new QWidget(this);
        auto* stack = new WorkspaceVStack({}, 5, scale, block);
        RowLabels labels;
        labels.role = ticketLabel(fonts_, qt(roleLabel(row.role)), 13, WorkspaceFontWeight::medium, colors_.text(), block);
        stack->add(labels.role);
        labels.status = ticketLabel(fonts_, qt(status(row.status)), 12, WorkspaceFontWeight::regular,
                                    statusWarns(row.status) ? amber : colors_.text(), block);
        labels.status->setWordWrap(true);
        stack->add(labels.status);
        labels.client = ticketLabel(fonts_, qt(L10n::Common::clientOrder() + row.clientID), 10,
                                    WorkspaceFontWeight::regular, colors_.text(), block, WorkspaceFontDesign::monospaced);
        labels.client->setWordWrap(true);
        makeSelectable(labels.client);
        stack->add(labels.client);
        if (row.originalOID) {
            // An original with an id but no status reads as not checked, and originalWarns()
            // answers the same missing value with amber, so text and colour agree.
            const std::string state =
                row.originalStatus ? status(*row.originalStatus) : L10n::Common::notChecked();
            labels.original = ticketLabel(fonts_, qt(L10n::ProtectionPanel::original(*row.originalOID) + state), 11,
                                          WorkspaceFontWeight::regular,
                                          originalWarns(row.originalStatus) ? amber : colors_.muted(), block);
            labels.original->setWordWrap(true);
            stack->add(labels.original);
        }
        column->add(block);
        // Pushed once per row in the order of `rows_`, so index i means the same leg in both
        // lists.
        labels_.push_back(labels);
    }
    // Comes last, when all the labels exist; later scale changes take the same path.
    applyWorkspaceTextScale(scale);
}

void ProtectionResultsView::applyWorkspaceTextScale(double scale) { fonts_.apply(scale); }

} // namespace veltrane
