#include "VeltraneApp/activity/BalanceTransferPanel.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVariantAnimation>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SegmentAccessible.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/window/AccountPanel.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/BalanceTransferPanel.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"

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

// Shows the top `progress` of its content: the content keeps its full height for the clip's width
// and is cut at the clip's bottom edge, so the section slides open rather than squeezing its controls.
class RevealClip final : public QWidget {
public:
    explicit RevealClip(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setContent(QWidget* content) {
        content_ = content;
        content_->setParent(this);
        place();
    }
    void setProgress(double progress) {
        progress_ = std::clamp(progress, 0.0, 1.0);
        updateGeometry();
        place();
    }

    // The content's whole height at `width`.
    int natural(int width) const {
        if (content_ == nullptr) return 0;
        const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
        return std::max(wanted, content_->minimumSizeHint().height());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return static_cast<int>(std::lround(progress_ * natural(width)));
    }
    QSize sizeHint() const override {
        const int width = content_ != nullptr ? content_->sizeHint().width() : 0;
        return {width, heightForWidth(std::max(width, this->width()))};
    }
    QSize minimumSizeHint() const override {
        return {content_ != nullptr ? content_->minimumSizeHint().width() : 0, 0};
    }

protected:
    bool event(QEvent* event) override {
        // The content's own layout changed (another section, a longer detail line).
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place() {
        if (content_ != nullptr) content_->setGeometry(0, 0, width(), natural(width()));
    }

    QWidget* content_ = nullptr;
    double progress_ = 0;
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

BalanceTransferPanel::BalanceTransferPanel(ActivityPieces pieces, Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), options_(std::move(options)) {
    setObjectName(QStringLiteral("balanceTransferPanel"));
    fonts_.setScale(options_.scale);
    build();
    const auto follow = [this](auto& service) { refreshes_.observe(dynamic_cast<QObject*>(&service)); };
    follow(pieces_.services.transfers);
    follow(pieces_.services.execution);
    follow(pieces_.services.session);
    refreshes_.observe(&pieces_.changes);
    refresh();
    applyWorkspaceTextScale(options_.scale);
}

WorkspaceTransfers& BalanceTransferPanel::service() const { return pieces_.services.transfers; }

void BalanceTransferPanel::build() {
    const Palette colors{options_.scheme, options_.contrast};
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    const double scale = options_.scale;
    // The rule, the header and the clip that reveals the section; the stack's spacing of 14 stands
    // before the header and, inside the clip, before and between the section's elements, so that the
    // whole gap opens and closes with the section.
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    stack_->setAlignment(Qt::AlignTop);

    rule_ = ticketSeparator(colors.text(), contrast, this);
    rule_->setObjectName(QStringLiteral("transferRule"));
    stack_->addWidget(rule_);
    ruleGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    stack_->addSpacerItem(ruleGap_);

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

    auto* clip = new RevealClip(this);
    clip->setObjectName(QStringLiteral("transferBody"));
    body_ = clip;
    sections_ = new QWidget;
    sections_->setObjectName(QStringLiteral("transferSections"));
    sectionStack_ = new QVBoxLayout(sections_);
    sectionStack_->setAlignment(Qt::AlignTop);
    clip->setContent(sections_);
    clip->hide();
    stack_->addWidget(body_);
    QWidget* const section = sections_;
    QBoxLayout* const sectionStack = sectionStack_;

    motion_ = new QVariantAnimation(this);
    motion_->setDuration(Motion::normal().durationMs);
    motion_->setEasingCurve(Motion::normal().curve);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setReveal(value.toDouble()); });
    connect(motion_, &QVariantAnimation::finished, this, [this] { setReveal(motion_->endValue().toDouble()); });

    // Edit section.
    QHBoxLayout* directions = nullptr;
    directionRow_ = row(directions, section);
    directionRow_->setObjectName(QStringLiteral("transferDirection"));
    spotToPerp_ = new QuietButton(qt(L10n::Common::spotPerp()), true, scheme, contrast, scale, directionRow_);
    spotToPerp_->setObjectName(QStringLiteral("spotToPerp"));
    perpToSpot_ = new QuietButton(qt(L10n::Common::perpSpot()), false, scheme, contrast, scale, directionRow_);
    perpToSpot_->setObjectName(QStringLiteral("perpToSpot"));
    // A choice of one: a screen reader hears which direction is chosen.
    markSegment(spotToPerp_, true);
    markSegment(perpToSpot_, false);
    directions->addWidget(spotToPerp_);
    directions->addWidget(perpToSpot_);
    directions->addStretch(1);
    connect(spotToPerp_, &QAbstractButton::clicked, this, [this] { service().setToPerp(true); });
    connect(perpToSpot_, &QAbstractButton::clicked, this, [this] { service().setToPerp(false); });
    sectionStack->addWidget(directionRow_);

    amount_ = new Field(qt(L10n::Common::amount()), qt(service().amount()), QStringLiteral("USDC"), scheme, contrast,
                        scale, nullptr, {}, section);
    amount_->setObjectName(QStringLiteral("transferAmount"));
    // The typed text goes to the service as it is; the service checks it when the preview is made.
    connect(amount_, &Field::valueEdited, this, [this](const QString& text) { service().setAmount(text.toStdString()); });
    sectionStack->addWidget(amount_);

    help_ = ticketLabel(fonts_, qt(L10n::BalanceTransferPanel::balancesAreCheckedBeforePreviewAndSubmissionYourMainWallet()),
                        10, WorkspaceFontWeight::regular, colors.muted(), section);
    help_->setObjectName(QStringLiteral("transferHelp"));
    help_->setWordWrap(true);
    sectionStack->addWidget(help_);

    preview_ = new QuietButton(qt(L10n::Common::previewTransfer()), true, scheme, contrast, scale, section);
    preview_->setObjectName(QStringLiteral("previewTransfer"));
    connect(preview_, &QAbstractButton::clicked, this, [this] { launch(Press::preview); });
    sectionStack->addWidget(preview_, 0, Qt::AlignLeft);

    // Review section. The amount's figures keep one digit width (its font follows the text scale).
    reviewAmount_ = new QLabel(section);
    reviewAmount_->setTextFormat(Qt::PlainText);
    setTextColor(reviewAmount_, colors.text());
    reviewAmount_->setObjectName(QStringLiteral("transferReviewAmount"));
    sectionStack->addWidget(reviewAmount_);
    QHBoxLayout* route = nullptr;
    routeRow_ = row(route, section);
    routeRow_->setObjectName(QStringLiteral("transferRoute"));
    reviewDirection_ = ticketLabel(fonts_, QString(), 12, WorkspaceFontWeight::regular, colors.muted(), routeRow_);
    reviewNetwork_ = ticketLabel(fonts_, QString(), 12, WorkspaceFontWeight::regular, colors.muted(), routeRow_);
    route->addWidget(reviewDirection_);
    route->addStretch(1);
    route->addWidget(reviewNetwork_);
    sectionStack->addWidget(routeRow_);
    reviewOwner_ = ticketLabel(fonts_, QString(), 10, WorkspaceFontWeight::regular, colors.muted(), section,
                               WorkspaceFontDesign::monospaced);
    reviewOwner_->setObjectName(QStringLiteral("transferReviewOwner"));
    reviewOwner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sectionStack->addWidget(reviewOwner_);
    confirm_ = new ActionButton(qt(L10n::BalanceTransferPanel::confirmTransferInWallet()), confirmColor(scheme), scheme,
                                scale, section);
    confirm_->setObjectName(QStringLiteral("confirmTransfer"));
    connect(confirm_, &QAbstractButton::clicked, this, [this] { launch(Press::confirm); });
    sectionStack->addWidget(confirm_);
    edit_ = new QuietButton(qt(L10n::Common::editTransfer()), false, scheme, contrast, scale, section);
    edit_->setObjectName(QStringLiteral("editTransfer"));
    // The amount and the direction stay as they were, so the form comes back filled in.
    connect(edit_, &QAbstractButton::clicked, this, [this] { service().clearPreview(); });
    sectionStack->addWidget(edit_, 0, Qt::AlignLeft);

    // Unverified section.
    warning_ = ticketLabel(fonts_, qt(L10n::BalanceTransferPanel::reviewTheAccountSBalancesAndTransferLogBeforeAnother()),
                           11, WorkspaceFontWeight::regular, warningColor(scheme), section);
    warning_->setObjectName(QStringLiteral("transferWarning"));
    warning_->setWordWrap(true);
    sectionStack->addWidget(warning_);
    acknowledge_ = new QuietButton(qt(L10n::BalanceTransferPanel::iCheckedBalancesAndTheAccountLog()), false, scheme,
                                   contrast, scale, section);
    acknowledge_->setObjectName(QStringLiteral("acknowledgeTransfer"));
    connect(acknowledge_, &QAbstractButton::clicked, this, [this] { service().acknowledgeReview(); });
    sectionStack->addWidget(acknowledge_, 0, Qt::AlignLeft);

    // The detail line: its height follows the text, its width the stack.
    detail_ = ticketLabel(fonts_, QString(), 10, WorkspaceFontWeight::regular, colors.muted(), section);
    detail_->setObjectName(QStringLiteral("transferDetail"));
    detail_->setWordWrap(true);
    sectionStack->addWidget(detail_);
}

BalanceTransferPanel::Section BalanceTransferPanel::section() const {
    if (service().preview()) return Section::review;
    return service().unknown() ? Section::unverified : Section::edit;
}

void BalanceTransferPanel::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
    const double target = expanded ? 1 : 0;
    // A toggle while the section moves turns it round from where it stands.
    motion_->stop();
    if (options_.reduceMotion) {
        setReveal(target);
        return;
    }
    {
        // Setting the ends recomputes the value at the old time; only the new run's values count.
        const QSignalBlocker quiet(motion_);
        motion_->setStartValue(reveal_);
        motion_->setEndValue(target);
    }
    motion_->start();
    setReveal(motion_->currentValue().toDouble());
}

void BalanceTransferPanel::setReduceMotion(bool reduceMotion) {
    options_.reduceMotion = reduceMotion;
    if (reduceMotion && motion_->state() != QAbstractAnimation::Stopped) {
        motion_->stop();
        setReveal(expanded_ ? 1 : 0);
    }
}

void BalanceTransferPanel::setReveal(double reveal) {
    reveal_ = reveal;
    static_cast<RevealClip*>(body_)->setProgress(reveal);
    // Closed all the way, the section leaves the layout (and the keyboard's focus chain).
    body_->setVisible(expanded_ || reveal > 0);
    updateGeometry();
}

void BalanceTransferPanel::refresh() {
    const WorkspaceTransfers& transfers = service();
    const Palette colors{options_.scheme, options_.contrast};
    const bool busy = transfers.busy();
    // An order being placed or a session operation holds the wallet: no preview or confirmation then.
    const bool walletTaken = pieces_.services.execution.busy() || pieces_.services.session.busy();
    const Section shown = section();

    chevron_->setName(expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    // The section's elements follow the service whether or not it is open; the clip shows them.
    const auto showIn = [&](Section section, std::initializer_list<QWidget*> widgets) {
        for (QWidget* widget : widgets) widget->setVisible(shown == section);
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
    detail_->setVisible(detail.has_value());
    detail_->setText(detail ? qt(*detail) : QString());
    setTextColor(detail_, transfers.unknown() ? warningColor(options_.scheme) : colors.muted());
    updateGeometry();
}

void BalanceTransferPanel::launch(Press press) {
    // Not kept: the press's work ends on its own, whether or not the panel is still there. The service
    // refuses an overlapping start.
    // The workspace's notifier is the workspace itself: while it lives, so does the view of it.
    (void)TaskHandle::spawn(options_.main, [press, alive = QPointer<ChangeNotifier>(&pieces_.changes),
                                            service = &pieces_.services.transfers]() -> Task<void> {
        if (!alive) co_return;
        WorkspaceTransfers& transfers = *service;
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
    reviewAmount_->setFont(monospacedDigitFont(25, WorkspaceFontWeight::medium, scale));
    const int spacing = qRound(workspaceLength(14, scale));
    ruleGap_->changeSize(0, spacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
    stack_->invalidate();
    sectionStack_->setSpacing(spacing);
    sectionStack_->setContentsMargins(0, spacing, 0, 0);
    header_->updateGeometry();
    updateGeometry();
}

// MARK: Presentation

WorkspacePresentationView::ContentFactory accountPresentations(boost::asio::any_io_executor main,
                                                               std::function<bool()> reduceMotion) {
    return [main, reduceMotion](const WorkspacePresentationView::Workspaces& workspaces,
                                const WorkspacePresentation& presentation,
                                const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation.value);
        if (panel == nullptr || panel->overlay != Overlay::account) return nullptr;
        const ColorScheme scheme = context.scheme;
        const ColorSchemeContrast contrast = context.contrast;
        // The pieces are copied: the account panel makes its transfer panel later.
        auto makeTransfer = [pieces = workspaces.activity, main, scheme, contrast,
                             reduceMotion](double scale) -> QWidget* {
            BalanceTransferPanel::Options options;
            options.scheme = scheme;
            options.contrast = contrast;
            options.scale = scale;
            options.main = main;
            options.reduceMotion = reduceMotion && reduceMotion();
            return new BalanceTransferPanel(pieces, std::move(options));
        };
        // The account panel is the workspace's own view and takes the whole workspace.
        return new AccountPanel(workspaces.whole, context.scheme, context.contrast, context.scale, nullptr,
                                std::move(makeTransfer));
    };
}

} // namespace veltrane
