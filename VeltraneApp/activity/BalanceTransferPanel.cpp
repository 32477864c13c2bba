#include "activity/BalanceTransferPanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "design/ActionButton.h"
#include "design/Field.h"
#include "design/Palette.h"
#include "design/PlainTextLabel.h"
#include "design/QuietButton.h"
#include "design/SymbolIcons.h"
#include "execution/WorkspaceExecution.h"
#include "session/WorkspaceTradingSession.h"
#include "support/TaskHandle.h"
#include "text/l10n/BalanceTransferPanel.h"
#include "text/l10n/Common.h"
#include "text/l10n/Labels.h"
#include "wallet/WorkspaceWallet.h"
#include "workspace/AccountPanel.h"
#include "workspace/Workspace.h"
#include "workspace/services/BalanceTransferService.h"

namespace veltrane {

namespace {

QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The header: a plain button whose label is the row of widgets in its layout, sized by that row.
class HeaderButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() != nullptr ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }

protected:
    // The row's own widgets draw the label; the plain style draws nothing behind it.
    void paintEvent(QPaintEvent*) override {}
};

// A row of its own widget, vertically centred, with the platform's spacing.
QWidget* row(QHBoxLayout*& layout, QWidget* parent) {
    auto* made = new QWidget(parent);
    layout = new QHBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignVCenter);
    return made;
}

} // namespace

QColor BalanceTransferPanel::confirmColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor BalanceTransferPanel::warningColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}

BalanceTransferPanel::BalanceTransferPanel(Workspace& workspace, Options options, QWidget* parent)
    : QWidget(parent), workspace_(workspace), options_(std::move(options)) {
    setObjectName(QStringLiteral("balanceTransferPanel"));
    fonts_.setScale(options_.scale);
    build();
    const auto follow = [this](auto& service) { refreshes_.observe(dynamic_cast<QObject*>(&service)); };
    follow(workspace_.transfers());
    follow(workspace_.execution());
    follow(workspace_.session());
    refreshes_.observe(&workspace_);
    refresh();
    applyWorkspaceTextScale(options_.scale);
}

WorkspaceTransfers& BalanceTransferPanel::service() const { return workspace_.transfers(); }

void BalanceTransferPanel::build() {
    const Palette colors{options_.scheme, options_.contrast};
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    const double scale = options_.scale;
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setAlignment(Qt::AlignTop);

    rule_ = ticketSeparator(colors.text(), contrast, this);
    rule_->setObjectName(QStringLiteral("transferRule"));
    stack_->addWidget(rule_);

    // The header toggles the section; its label is a row of the title and the chevron.
    header_ = new HeaderButton(this);
    header_->setObjectName(QStringLiteral("transferHeader"));
    header_->setFlat(true);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setAccessibleName(qt(L10n::Common::transferUsdc()));
    QHBoxLayout* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    title_ = ticketLabel(fonts_, qt(L10n::Common::transferUsdc()), 12, WorkspaceFontWeight::medium, colors.text(),
                         header_);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    chevron_ = new SymbolImage(QStringLiteral("chevron.down"), 10, colors.text(), scale, header_);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(chevron_);
    connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    stack_->addWidget(header_);

    // Edit section.
    QHBoxLayout* directions = nullptr;
    directionRow_ = row(directions, this);
    directionRow_->setObjectName(QStringLiteral("transferDirection"));
    spotToPerp_ = new QuietButton(qt(L10n::Common::spotPerp()), true, scheme, contrast, scale, directionRow_);
    spotToPerp_->setObjectName(QStringLiteral("spotToPerp"));
    perpToSpot_ = new QuietButton(qt(L10n::Common::perpSpot()), false, scheme, contrast, scale, directionRow_);
    perpToSpot_->setObjectName(QStringLiteral("perpToSpot"));
    directions->addWidget(spotToPerp_);
    directions->addWidget(perpToSpot_);
    directions->addStretch(1);
    connect(spotToPerp_, &QAbstractButton::clicked, this, [this] { service().setToPerp(true); });
    connect(perpToSpot_, &QAbstractButton::clicked, this, [this] { service().setToPerp(false); });
    stack_->addWidget(directionRow_);

    amount_ = new Field(qt(L10n::Common::amount()), qt(service().amount()), QStringLiteral("USDC"), scheme, contrast,
                        scale, nullptr, {}, this);
    amount_->setObjectName(QStringLiteral("transferAmount"));
    // The typed text goes to the service as it is; the service checks it when the preview is made.
    connect(amount_, &Field::valueEdited, this, [this](const QString& text) { service().setAmount(text.toStdString()); });
    stack_->addWidget(amount_);

    help_ = ticketLabel(fonts_, qt(L10n::BalanceTransferPanel::balancesAreCheckedBeforePreviewAndSubmissionYourMainWallet()),
                        10, WorkspaceFontWeight::regular, colors.muted(), this);
    help_->setObjectName(QStringLiteral("transferHelp"));
    help_->setWordWrap(true);
    stack_->addWidget(help_);

    preview_ = new QuietButton(qt(L10n::Common::previewTransfer()), true, scheme, contrast, scale, this);
    preview_->setObjectName(QStringLiteral("previewTransfer"));
    connect(preview_, &QAbstractButton::clicked, this, [this] { launch(Press::preview); });
    stack_->addWidget(preview_, 0, Qt::AlignLeft);

    // Review section.
    reviewAmount_ = ticketLabel(fonts_, QString(), 25, WorkspaceFontWeight::medium, colors.text(), this);
    reviewAmount_->setObjectName(QStringLiteral("transferReviewAmount"));
    stack_->addWidget(reviewAmount_);
    QHBoxLayout* route = nullptr;
    routeRow_ = row(route, this);
    routeRow_->setObjectName(QStringLiteral("transferRoute"));
    reviewDirection_ = ticketLabel(fonts_, QString(), 12, WorkspaceFontWeight::regular, colors.muted(), routeRow_);
    reviewNetwork_ = ticketLabel(fonts_, QString(), 12, WorkspaceFontWeight::regular, colors.muted(), routeRow_);
    route->addWidget(reviewDirection_);
    route->addStretch(1);
    route->addWidget(reviewNetwork_);
    stack_->addWidget(routeRow_);
    reviewOwner_ = ticketLabel(fonts_, QString(), 10, WorkspaceFontWeight::regular, colors.muted(), this,
                               WorkspaceFontDesign::monospaced);
    reviewOwner_->setObjectName(QStringLiteral("transferReviewOwner"));
    reviewOwner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(reviewOwner_);
    confirm_ = new ActionButton(qt(L10n::BalanceTransferPanel::confirmTransferInWallet()), confirmColor(scheme), scheme,
                                scale, this);
    confirm_->setObjectName(QStringLiteral("confirmTransfer"));
    connect(confirm_, &QAbstractButton::clicked, this, [this] { launch(Press::confirm); });
    stack_->addWidget(confirm_);
    edit_ = new QuietButton(qt(L10n::Common::editTransfer()), false, scheme, contrast, scale, this);
    edit_->setObjectName(QStringLiteral("editTransfer"));
    // The amount and the direction stay as they were, so the form comes back filled in.
    connect(edit_, &QAbstractButton::clicked, this, [this] { service().clearPreview(); });
    stack_->addWidget(edit_, 0, Qt::AlignLeft);

    // Unverified section.
    warning_ = ticketLabel(fonts_, qt(L10n::BalanceTransferPanel::reviewTheAccountSBalancesAndTransferLogBeforeAnother()),
                           11, WorkspaceFontWeight::regular, warningColor(scheme), this);
    warning_->setObjectName(QStringLiteral("transferWarning"));
    warning_->setWordWrap(true);
    stack_->addWidget(warning_);
    acknowledge_ = new QuietButton(qt(L10n::BalanceTransferPanel::iCheckedBalancesAndTheAccountLog()), false, scheme,
                                   contrast, scale, this);
    acknowledge_->setObjectName(QStringLiteral("acknowledgeTransfer"));
    connect(acknowledge_, &QAbstractButton::clicked, this, [this] { service().acknowledgeReview(); });
    stack_->addWidget(acknowledge_, 0, Qt::AlignLeft);

    // The detail line: its height follows the text, its width the stack.
    detail_ = ticketLabel(fonts_, QString(), 10, WorkspaceFontWeight::regular, colors.muted(), this);
    detail_->setObjectName(QStringLiteral("transferDetail"));
    detail_->setWordWrap(true);
    stack_->addWidget(detail_);
}

BalanceTransferPanel::Section BalanceTransferPanel::section() const {
    if (service().preview()) return Section::review;
    return service().unknown() ? Section::unverified : Section::edit;
}

void BalanceTransferPanel::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
}

void BalanceTransferPanel::refresh() {
    const WorkspaceTransfers& transfers = service();
    const Palette colors{options_.scheme, options_.contrast};
    const bool busy = transfers.busy();
    // An order being placed or a session operation holds the wallet: no preview or confirmation then.
    const bool walletTaken = workspace_.execution().busy() || workspace_.session().busy();
    const Section shown = section();

    chevron_->setName(expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    const auto showIn = [&](Section section, std::initializer_list<QWidget*> widgets) {
        for (QWidget* widget : widgets) widget->setVisible(expanded_ && shown == section);
    };
    showIn(Section::edit, {directionRow_, amount_, help_, preview_});
    showIn(Section::review, {reviewAmount_, routeRow_, reviewOwner_, confirm_, edit_});
    showIn(Section::unverified, {warning_, acknowledge_});

    // Edit.
    spotToPerp_->setSelected(transfers.toPerp());
    perpToSpot_->setSelected(!transfers.toPerp());
    directionRow_->setEnabled(!busy);
    if (amount_->value() != qt(transfers.amount())) amount_->setValue(qt(transfers.amount()));
    amount_->setEnabled(!busy);
    preview_->setText(qt(busy ? L10n::Common::checkingBalance() : L10n::Common::previewTransfer()));
    preview_->setEnabled(!busy && !walletTaken);

    // Review.
    if (const auto& intent = transfers.preview()) {
        reviewAmount_->setText(qt(intent->amount() + " USDC"));
        reviewDirection_->setText(qt(intent->toPerp() ? L10n::Common::spotPerp() : L10n::Common::perpSpot()));
        reviewNetwork_->setText(qt(intent->environment() == NetworkEnvironment::testnet
                                       ? L10n::Labels::networkEnvironmentTestnet()
                                       : L10n::Labels::networkEnvironmentMainnet()));
        reviewOwner_->setText(qt(intent->owner()));
    }
    confirm_->setText(qt(busy ? L10n::Common::awaitingWallet() : L10n::BalanceTransferPanel::confirmTransferInWallet()));
    confirm_->setEnabled(!busy && !walletTaken);
    edit_->setEnabled(!busy);

    // Unverified.
    acknowledge_->setEnabled(!busy);

    const auto& detail = transfers.detail();
    detail_->setVisible(expanded_ && detail.has_value());
    detail_->setText(detail ? qt(*detail) : QString());
    setTextColor(detail_, transfers.unknown() ? warningColor(options_.scheme) : colors.muted());
    updateGeometry();
}

void BalanceTransferPanel::launch(Press press) {
    // Not kept: the press's work ends on its own, whether or not the panel is still there. The service
    // refuses an overlapping start.
    (void)TaskHandle::spawn(options_.main, [press, workspace = QPointer<Workspace>(&workspace_)]() -> Task<void> {
        if (!workspace) co_return;
        WorkspaceTransfers& transfers = workspace->transfers();
        if (press == Press::preview) {
            co_await transfers.makePreview();
        } else {
            co_await transfers.confirm();
        }
    });
}

void BalanceTransferPanel::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    fonts_.apply(scale);
    stack_->setSpacing(qRound(workspaceLength(14, scale)));
    header_->updateGeometry();
    updateGeometry();
}

// MARK: Presentation

WorkspacePresentationView::ContentFactory accountPresentations(boost::asio::any_io_executor main) {
    return [main](Workspace& workspace, const WorkspacePresentation& presentation,
                  const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation.value);
        if (panel == nullptr || panel->overlay != Overlay::account) return nullptr;
        const ColorScheme scheme = context.scheme;
        const ColorSchemeContrast contrast = context.contrast;
        auto makeTransfer = [&workspace, main, scheme, contrast](double scale) -> QWidget* {
            BalanceTransferPanel::Options options;
            options.scheme = scheme;
            options.contrast = contrast;
            options.scale = scale;
            options.main = main;
            return new BalanceTransferPanel(workspace, std::move(options));
        };
        return new AccountPanel(workspace, context.scheme, context.contrast, context.scale, nullptr,
                                std::move(makeTransfer));
    };
}

} // namespace veltrane
