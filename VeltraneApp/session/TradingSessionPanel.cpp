/*
 * Builds the widget tree for one trading session from the service's current state and turns button
 * presses into service calls. A change signal from the service leads to refresh, which makes a
 * whole new content widget, swaps it for the old one and deletes the old one later. The builder
 * methods read the service afresh and keep no widget pointers in the panel, so what lasts between
 * rebuilds is the content pointer, the id of the shown preview and whether its details are open. A
 * repeating timer takes a shorter path and only updates the expiry line in place. Click handlers
 * query the service again or hand it a closure, and the resulting change signal redraws the panel.
 */
#include "VeltraneApp/session/TradingSessionPanel.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/session/SessionExpiryText.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/TradingSessionPanel.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"

namespace veltrane {

namespace {

// The length is passed explicitly, so a zero byte inside the text does not cut it short. Bytes
// that are not valid UTF-8 become replacement characters rather than an error.
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Components run from 0 to 1, not from 0 to 255.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The neutral tint of rules and boxes: the text colour, a little stronger under increased contrast.
double ruleOpacity(ColorSchemeContrast contrast) { return contrast == ColorSchemeContrast::increased ? 0.3 : 0.075; }

// The label is returned without a parent, so the caller must put it in a layout or widget that
// takes it over.
QLabel* text(const QString& content, double size, WorkspaceFontWeight weight, const QColor& color, double scale,
             bool wraps = false, WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
    QLabel* label = plainTextLabel(nullptr);
    label->setText(content);
    label->setWordWrap(wraps);
    applyWorkspaceFont(label, size, weight, design, scale);
    setTextColor(label, color);
    return label;
}

// A one-line label that keeps its whole text for selection and accessibility but shows it shortened
// in the middle when the row is narrow.
class MiddleElidedLabel final : public QLabel {
public:
    // The accessible name is set once from the full text and is left alone by later shortening, so
    // assistive technology still gets the whole string.
    explicit MiddleElidedLabel(QString full) : full_(std::move(full)) {
        setTextFormat(Qt::PlainText);
        setAccessibleName(full_);
        setText(full_);
    }
    // Gives a fixed sample of seven characters as the least width. The base class would derive it
    // from the text currently set, which changes with each resize.
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("0x00…00")), QLabel::minimumSizeHint().height()}; }
    QString full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Shortening starts from full_ each time, never from the text on display, so characters
        // dropped in a narrow row come back when the row widens.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, event->size().width()));
    }

private:
    QString full_;
};

// The rounded, faintly tinted box behind the authorisation details.
class DetailsBox final : public QScrollArea {
public:
    DetailsBox(QColor fill) : fill_(std::move(fill)) {
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setWidgetResizable(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // A scroll area receives the paint events of its viewport here, so the painter has to open
        // on the viewport and not on the scroll area itself.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(viewport()->rect()), 6, 6);
        painter.fillPath(path, fill_);
        painter.end();
        QScrollArea::paintEvent(event);
    }

private:
    QColor fill_;
};

// A rule one point high across the width.
class Rule final : public QWidget {
public:
    explicit Rule(QColor color) : color_(std::move(color)) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// A free coroutine that takes the service as a parameter. The lambda that calls it is then no
// coroutine itself, so nothing here depends on a lambda's captures living on across a suspension.
Task<void> resumeByUser(TradingSessionService& service) { co_await service.resume(false); }

// The six durations the picker offers, in order, with their labels.
std::vector<std::pair<TradingAuthorizationDuration, std::string>> offeredDurations() {
    // The order of this list is the order of the picker's rows. A duration missing here cannot be
    // chosen, and if the service already holds such a value the picker shows no selection.
    return {
        {TradingAuthorizationDuration::hour, L10n::Common::value1Hour()},
        {TradingAuthorizationDuration::day, L10n::Common::value1Day()},
        {TradingAuthorizationDuration::week, L10n::Common::value7Days()},
        {TradingAuthorizationDuration::month, L10n::TradingSessionPersistence::value1Month30Days()},
        {TradingAuthorizationDuration::threeMonths, L10n::TradingSessionPersistence::value3Months90Days()},
        {TradingAuthorizationDuration::sixMonths, L10n::TradingSessionPersistence::value6Months180Days()},
    };
}

// A button label: a symbol and a text side by side.
QWidget* symbolLabel(const QString& symbol, const QString& title, const QColor& color, double size, double scale,
                     bool bold, bool symbolHidden, const QString& symbolName) {
    // The stretches at both ends keep the symbol and the words centred together. An empty symbol
    // leaves out the image, and the text is centred alone.
    auto* label = new QWidget;
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 6, scale, label);
    row->addStretch(1);
    if (!symbol.isEmpty()) {
        auto* image = new SymbolImage(symbol, size, color, scale);
        image->setObjectName(symbolName);
        if (symbolHidden) {
            // Decorative: the text says it all, so assistive technology is told nothing of it.
            image->setAccessibleName(QString());
            // A dynamic property has no effect in Qt by itself; it is a mark that other code can
            // read from the image.
            image->setProperty("accessibilityHidden", true);
        }
        row->add(image);
    }
    QLabel* words = text(title, size, bold ? WorkspaceFontWeight::bold : WorkspaceFontWeight::regular, color, scale);
    words->setObjectName(QStringLiteral("title"));
    row->add(words);
    row->addStretch(1);
    return label;
}

} // namespace

// The dark scheme gets the lighter variant of each state colour so that it stands out from a dark
// background; amber and red follow the same pattern.
QColor TradingSessionPanel::green(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}
QColor TradingSessionPanel::amber(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}
QColor TradingSessionPanel::red(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.80, 0.52, 0.49) : rgb(0.66, 0.28, 0.24);
}

std::string TradingSessionPanel::badgeText(const TradingSessionService& service) {
    // active() is asked before the state because the two can disagree. With state() at active but
    // active() false, the switch below gives the inactive text, so the badge never claims a
    // session that cannot be used.
    if (service.active()) return L10n::Common::active();
    switch (service.state()) {
    case SessionState::active: return L10n::Common::inactive();
    case SessionState::inactive: return L10n::Labels::sessionStateInactive();
    case SessionState::prepared: return L10n::Labels::sessionStatePrepared();
    case SessionState::authorizing: return L10n::Labels::sessionStateAuthorizing();
    case SessionState::unverified: return L10n::Labels::sessionStateUnverified();
    case SessionState::expired: return L10n::Labels::sessionStateExpired();
    }
    // Reached only if the state holds a value outside the cases above; it gives such a value the
    // inactive text.
    return L10n::Labels::sessionStateInactive();
}

QColor TradingSessionPanel::statusColor(const TradingSessionService& service, ColorScheme scheme) {
    // Uses the same precedence as badgeText, so text and colour agree. A state of active with
    // active() false falls to the default and is red, like inactive and expired.
    if (service.active()) return green(scheme);
    switch (service.state()) {
    case SessionState::prepared:
    case SessionState::authorizing:
    case SessionState::unverified: return amber(scheme);
    default: return red(scheme);
    }
}

std::string TradingSessionPanel::authorizationData(const SessionApproval& approval) {
    try {
        JSONWriteOptions options;
        options.prettyPrinted = true;
        // Sorted keys give the same approval the same text on each redraw, so the lines do not
        // move while the user reads them.
        options.sortedKeys = true;
        options.escapeSlashes = false;
        return approval.typedData().write(options);
    } catch (const std::exception&) {
        return {};
    }
}

// The service is held by reference and must outlive the panel. The order in the body matters:
// refresh casts layout() to the box layout made here, so that layout has to exist before the first
// call.
TradingSessionPanel::TradingSessionPanel(TradingSessionService& service, bool showsHeading,
                                         std::optional<std::string> ownerAddress, std::function<void()> onEnableTrading,
                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), service_(service), showsHeading_(showsHeading), ownerAddress_(std::move(ownerAddress)),
      onEnableTrading_(std::move(onEnableTrading)), scheme_(scheme), contrast_(contrast), scale_(scale),
      clock_(clock ? std::move(clock) : Clock::system()) {
    setObjectName(QStringLiteral("tradingSessionPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    expiryTimer_ = new QTimer(this);
    expiryTimer_->setInterval(kExpiryInterval);
    connect(expiryTimer_, &QTimer::timeout, this, &TradingSessionPanel::refreshExpiry);
    expiryTimer_->start();
    // Passing this as the context ends the connection when the panel is destroyed, so a later
    // change in the service does not reach a dead panel.
    connect(&service_, &ChangeNotifier::changed, this, &TradingSessionPanel::refresh);
    refresh();
}

TradingSessionPanel::~TradingSessionPanel() = default;

// A clock before 1970 gives a negative number. Cast directly to unsigned it would become huge and
// make every authorisation look expired, so it is clamped to 0.
std::uint64_t TradingSessionPanel::now() const {
    const std::int64_t ms = clock_->wallMilliseconds();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool TradingSessionPanel::walletConnected() const { return service_.wallet().connection().has_value(); }

// Searches the current content at any depth and gives null if the name is absent. The pointer is
// good only until the next refresh, which replaces all these widgets, so look parts up again
// instead of keeping them.
QWidget* TradingSessionPanel::part(const QString& name) const {
    return content_ != nullptr ? content_->findChild<QWidget*>(name) : nullptr;
}

void TradingSessionPanel::refresh() {
    const Palette colors{scheme_, contrast_};
    const auto& preview = service_.preview();
    // A new preview opens its details again; the user's choice holds for the same one.
    if (preview && shownPreview_ != preview->id) detailsExpanded_ = true;
    shownPreview_ = preview ? std::optional(preview->id) : std::nullopt;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tradingSessionContent"));
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 14, scale_, content);

    if (showsHeading_) {
        auto* rule = new Rule(withOpacity(colors.text(), ruleOpacity(contrast_)));
        rule->setObjectName(QStringLiteral("headingRule"));
        stack->add(rule);
        auto* caption = new SectionCaption(qt(L10n::Common::manageSessionAuthorization2()), scheme_, contrast_, scale_);
        caption->setObjectName(QStringLiteral("heading"));
        stack->add(caption);
    }
    stack->add(buildStatusRow());

    // One section is chosen, and the order decides between states that hold together. A prepared
    // approval hides everything else, and a held authority comes before a pending revocation. In
    // that last case the controls are still drawn, but buildSessionControls disables them.
    if (preview) {
        stack->add(buildApprovalSection(*preview));
    } else if (const auto& authority = service_.authority()) {
        stack->add(buildAuthoritySection(*authority));
    } else if (service_.pendingRevocation()) {
        stack->add(buildRevocationCheck());
    } else {
        stack->add(buildSessionControls());
    }

    if (const auto& detail = service_.detail()) {
        // These three messages are recognised by comparing whole localised strings, so the service
        // must set its detail from the same text functions. If it used other wording, the message
        // would show up as a detail line.
        const bool suppressed = *detail == L10n::TradingSessionService::tradingEnabledAuthorizationIsSavedSecurelyOnThisMac() ||
                                *detail == L10n::TradingSessionService::localSigningEndedExchangeAuthorityExpiresAtTheDisplayedTime() ||
                                *detail == L10n::TradingSessionService::checkingSavedTradingAuthorization();
        if (!suppressed) {
            QLabel* line = text(qt(OutsideText::message(*detail)), 10, WorkspaceFontWeight::regular,
                                service_.state() == SessionState::unverified ? amber(scheme_) : colors.muted(), scale_,
                                true);
            line->setObjectName(QStringLiteral("detailLine"));
            stack->add(line);
        }
    }
    // While an approval is on screen, or a revocation waits for its check, lock and revoke are
    // left out so that no second operation can be started beside it.
    if (!preview && !service_.pendingRevocation()) stack->add(buildLockAndRevokeRow());

    // The old content may be running a click handler of its own: it goes once control is back.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Null only on the first call, made by the constructor. After being detached, the old tree is
    // no longer owned by the panel, and deleteLater is what frees it.
    if (content_ != nullptr) {
        layout->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = content;
    layout->addWidget(content_);
    // Has to come after content_ is set, because it searches that tree. It also gives a freshly
    // built expiry line its right colour, as the builder makes it green regardless of the time.
    refreshExpiry();
}

QWidget* TradingSessionPanel::buildStatusRow() {
    const Palette colors{scheme_, contrast_};
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("statusRow"));
    auto* layout = new WorkspaceHStack(Qt::AlignBaseline, std::nullopt, scale_, row);
    // The address given to the constructor wins; the authority's owner is the fallback. With
    // neither, a stretch takes the space so that the badge stays at the right edge.
    std::optional<std::string> address = ownerAddress_;
    if (!address && service_.authority()) address = service_.authority()->owner;
    if (address) {
        auto* label = new MiddleElidedLabel(qt(*address));
        label->setObjectName(QStringLiteral("ownerAddress"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        applyWorkspaceFont(label, 14, WorkspaceFontWeight::bold, WorkspaceFontDesign::monospaced, scale_);
        setTextColor(label, colors.text());
        // Ignored means the address length does not influence the row's width. The label takes
        // what the badge leaves over and shortens its text to fit.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->add(label, 1);
    } else {
        layout->addStretch(1);
    }
    QLabel* badge = plainTextLabel(nullptr);
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setText(qt(badgeText(service_)));
    QFont font = workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale_);
    applyWorkspaceTracking(font, 1, scale_);
    badge->setFont(font);
    setTextColor(badge, statusColor(service_, scheme_));
    layout->add(badge);
    return row;
}

QWidget* TradingSessionPanel::buildExpiryLine(std::uint64_t validUntil) {
    QLabel* line = text(qt(L10n::TradingSessionPanel::expiresAt(sessionExpiryText(validUntil))), 11,
                        WorkspaceFontWeight::bold, green(scheme_), scale_);
    line->setObjectName(QStringLiteral("expiryLine"));
    // The raw instant travels with the label, so refreshExpiry can work from the widget alone and
    // need not know whether a preview or an authority supplied it.
    line->setProperty("validUntil", QVariant::fromValue<qulonglong>(validUntil));
    return line;
}

void TradingSessionPanel::refreshExpiry() {
    if (content_ == nullptr) return;
    const std::uint64_t time = now();
    // Finds nothing when the current section has no expiry line, as with a revocation or without
    // an authority, and the loop is then skipped.
    for (QLabel* line : content_->findChildren<QLabel*>(QStringLiteral("expiryLine"))) {
        const auto validUntil = line->property("validUntil").toULongLong();
        line->setText(qt(L10n::TradingSessionPanel::expiresAt(sessionExpiryText(validUntil))));
        // The instant itself counts as expired: with validUntil at 5000, a time of 4999 is green
        // and 5000 is red. Between service changes the colour can lag by up to one timer interval.
        // The badge and the renewal notice are not touched here and change only on a refresh.
        setTextColor(line, time < validUntil ? green(scheme_) : red(scheme_));
    }
}

QWidget* TradingSessionPanel::buildApprovalSection(const SessionApproval& preview) {
    const Palette colors{scheme_, contrast_};
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("approvalSection"));
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 14, scale_, section);

    QLabel* title = text(qt(preview.revoking ? L10n::Common::revokeSessionAuthority()
                                             : L10n::TradingSessionPanel::authorizeATradingSession()),
                         16, WorkspaceFontWeight::medium, colors.text(), scale_);
    title->setObjectName(QStringLiteral("approvalTitle"));
    stack->add(title);

    auto* network = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_);
    network->add(text(qt(L10n::Common::network()), 12, WorkspaceFontWeight::medium, colors.muted(), scale_));
    network->addStretch(1);
    QLabel* networkName = text(qt(preview.environment == NetworkEnvironment::testnet
                                      ? L10n::Labels::networkEnvironmentTestnet()
                                      : L10n::Labels::networkEnvironmentMainnet()),
                               12, WorkspaceFontWeight::medium, colors.text(), scale_);
    networkName->setObjectName(QStringLiteral("networkName"));
    network->add(networkName);
    stack->add(network);

    // The disclosure of the typed data the wallet signs.
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("authorizationDetailsToggle"));
    toggle->setText(qt(L10n::Common::authorizationDetails()));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    // Set before the toggled signal is connected below, so restoring the stored choice does not
    // run the handler.
    toggle->setChecked(detailsExpanded_);
    toggle->setIcon(SymbolIcons::icon(detailsExpanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                      colors.text()));
    applyWorkspaceFont(toggle, 12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
    setTextColor(toggle, colors.text());
    stack->add(toggle);
    // The fill is the rule tint at three tenths of its strength: 0.075 becomes 0.0225, and 0.3
    // under increased contrast becomes 0.09.
    auto* box = new DetailsBox(withOpacity(colors.text(), ruleOpacity(contrast_) * 0.3));
    box->setObjectName(QStringLiteral("authorizationDetails"));
    box->setFixedHeight(qRound(workspaceLength(kDetailsHeight, scale_)));
    QLabel* data = text(qt(authorizationData(preview)), 10, WorkspaceFontWeight::regular, colors.muted(), scale_, false,
                        WorkspaceFontDesign::monospaced);
    data->setObjectName(QStringLiteral("authorizationData"));
    data->setTextInteractionFlags(Qt::TextSelectableByMouse);
    data->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const int padding = qRound(workspaceLength(10, scale_));
    data->setContentsMargins(padding, padding, padding, padding);
    data->setAutoFillBackground(false);
    box->setWidget(data);
    box->setVisible(detailsExpanded_);
    stack->add(box);
    // Toggling changes the widgets in place instead of calling refresh, which would build a new
    // section and lose the scroll position. Storing the choice in detailsExpanded_ carries it over
    // to the next rebuild.
    connect(toggle, &QToolButton::toggled, this, [this, box, toggle, colors](bool open) {
        detailsExpanded_ = open;
        box->setVisible(open);
        toggle->setIcon(SymbolIcons::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                          colors.text()));
    });

    // A revocation shows a note on what the wallet will remove and has no expiry line, while an
    // enabling approval shows until when it would hold.
    if (preview.revoking) {
        QLabel* note = text(qt(L10n::TradingSessionPanel::yourWalletWillRemoveTheApiWalletNamedVeltranexLocal()), 11,
                            WorkspaceFontWeight::regular, colors.muted(), scale_, true);
        note->setObjectName(QStringLiteral("revocationNote"));
        stack->add(note);
    } else {
        stack->add(buildExpiryLine(preview.validUntil));
        QLabel* note = text(qt(L10n::TradingSessionPanel::approveOnceInYourWalletThisMacSecurelySavesThe()), 11,
                            WorkspaceFontWeight::regular, colors.muted(), scale_, true);
        note->setObjectName(QStringLiteral("approvalNote"));
        stack->add(note);
    }

    // Read once, so that the button's text, colour and enabled state agree with each other. They
    // change again only when the service announces a change and the section is rebuilt.
    const bool busy = service_.busy();
    auto* approve = new ActionButton(qt(busy ? L10n::Common::awaitingApproval() : L10n::Common::approveInWallet()),
                                     busy ? amber(scheme_) : green(scheme_), scheme_, scale_);
    approve->setObjectName(QStringLiteral("approveInWallet"));
    approve->setEnabled(!busy);
    connect(approve, &QAbstractButton::clicked, this, [this] {
        // The closure captures the service and not the panel, so an operation that runs on does
        // not depend on the panel still existing. The other managed operations in this class are
        // passed the same way.
        service_.performManagedOperation([&service = service_] { return service.authorize(false); });
    });
    stack->add(approve);

    auto* cancel = new ActionButton(qt(L10n::Common::cancel()), red(scheme_), scheme_, scale_);
    cancel->setObjectName(QStringLiteral("cancelApproval"));
    // Cancelling has its own condition, separate from busy, so it can stay available while the
    // approve button is already waiting for the wallet.
    const bool cancellable = service_.canCancelApproval();
    cancel->setEnabled(cancellable);
    auto* fade = new QGraphicsOpacityEffect(cancel);
    fade->setOpacity(cancellable ? 1.0 : 0.45);
    // The button takes ownership of the effect. The fade makes the disabled state visible and is
    // fixed at build time, like the enabled flag.
    cancel->setGraphicsEffect(fade);
    connect(cancel, &QAbstractButton::clicked, this, [this] { service_.cancelPendingApproval(); });
    stack->add(cancel);
    return section;
}

QWidget* TradingSessionPanel::buildAuthoritySection(const SessionApproval& authority) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("authoritySection"));
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 14, scale_, section);
    stack->add(buildExpiryLine(authority.validUntil));
    const bool expired = service_.state() == SessionState::expired;
    // Expired is tested first for the wording, so if renewal is also due the user reads that the
    // authorisation has ended, not that it will end soon.
    if (service_.renewalDue() || expired) {
        QLabel* notice = text(qt(expired ? L10n::TradingSessionPanel::authorizationExpiredRenewToContinueTrading()
                                         : L10n::TradingSessionPanel::authorizationExpiresSoonChooseADurationToRenew()),
                              11, WorkspaceFontWeight::regular, amber(scheme_), scale_, true);
        notice->setObjectName(QStringLiteral("renewalNotice"));
        stack->add(notice);
    }
    stack->add(buildSessionControls());
    // Offered only when the state is unverified and nothing is running. Unlike the revocation
    // check, it disappears while the service is busy instead of being disabled.
    if (service_.state() == SessionState::unverified && !service_.busy()) {
        auto* check = new QuietButton(qt(L10n::Common::checkRegistration()), true, scheme_, contrast_, scale_);
        check->setObjectName(QStringLiteral("checkRegistration"));
        connect(check, &QAbstractButton::clicked, this, [this] {
            service_.performManagedOperation([&service = service_] { return service.check(); });
        });
        stack->add(check);
    }
    return section;
}

QWidget* TradingSessionPanel::buildRevocationCheck() {
    auto* check = new QuietButton(qt(L10n::Common::checkRevocation()), true, scheme_, contrast_, scale_);
    check->setObjectName(QStringLiteral("checkRevocation"));
    check->setEnabled(!service_.busy());
    connect(check, &QAbstractButton::clicked, this, [this] {
        // The same service operation as the registration check; the service decides what is
        // checked from its own state.
        service_.performManagedOperation([&service = service_] { return service.check(); });
    });
    return check;
}

QWidget* TradingSessionPanel::buildSessionControls() {
    const Palette colors{scheme_, contrast_};
    auto* controls = new QWidget;
    controls->setObjectName(QStringLiteral("sessionControls"));
    // Disabling the container disables the picker and the primary button inside it, so neither
    // needs conditions of its own. All four must hold: not busy, device unlocked, no revocation
    // pending and a wallet connected.
    controls->setEnabled(!service_.busy() && !service_.deviceLocked() && !service_.pendingRevocation() &&
                         walletConnected());
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 12, scale_, controls);
    const bool hasAuthority = service_.authority().has_value();

    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 10, scale_);
    QLabel* label = text(qt(L10n::Common::authorizationDuration()), 12, WorkspaceFontWeight::regular, colors.muted(),
                         scale_);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->add(label);
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("durationPicker"));
    picker->setAccessibleName(qt(L10n::Common::authorizationDuration()));
    applyWorkspaceFont(picker, 12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
    for (const auto& [duration, title] : offeredDurations()) {
        // The raw value is stored as an unsigned 64-bit number, and the lookup below wraps the
        // service's duration in the same type so that the two compare equal.
        picker->addItem(qt(title), QVariant::fromValue<qulonglong>(rawValue(duration)));
    }
    // If the service's duration is not among the offered ones, findData gives -1 and the picker
    // shows no choice. The service's value stays as it is until the user picks a row.
    const int chosen = picker->findData(QVariant::fromValue<qulonglong>(service_.duration()));
    picker->setCurrentIndex(chosen);
    // The activated signal fires only on a choice by the user, so setting the index above does not
    // write back to the service and start another refresh.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        service_.setDuration(picker->itemData(index).toULongLong());
    });
    row->add(picker, 1);
    // The primary button is placed once: beside the picker when there is an authority to renew,
    // otherwise below the explanation, so that a first-time user reads it before pressing.
    if (hasAuthority) row->add(buildPrimaryButton());
    stack->add(row);

    if (!hasAuthority) {
        QLabel* explanation = text(qt(L10n::TradingSessionPanel::chooseHowLongToEnableTradingForThisWalletApprove()), 11,
                                   WorkspaceFontWeight::regular, colors.muted(), scale_, true);
        explanation->setObjectName(QStringLiteral("enableExplanation"));
        stack->add(explanation);
        stack->add(buildPrimaryButton());
    }
    return controls;
}

QWidget* TradingSessionPanel::buildPrimaryButton() {
    const Palette colors{scheme_, contrast_};
    const bool busy = service_.busy();
    const bool hasAuthority = service_.authority().has_value();
    // Busy comes first, so a running operation shows the waiting text whether it enables or
    // renews. The symbol appears only for a renewal that can be started now.
    const std::string title = busy ? L10n::Common::awaitingApproval()
                              : hasAuthority ? L10n::Common::renewAuthorization()
                                             : L10n::Common::enableTrading();
    auto* button = new QuietButton(QString(), true, scheme_, contrast_, scale_);
    button->setObjectName(QStringLiteral("primaryAction"));
    button->setAccessibleName(qt(title));
    const QColor color = busy ? amber(scheme_) : colors.text();
    button->setLabel(symbolLabel(hasAuthority && !busy ? QStringLiteral("touchid") : QString(), qt(title), color, 12,
                                 scale_, false, true, QStringLiteral("touchidIcon")));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [this] {
        // The authority is looked up again at the press rather than taken from build time. Without
        // an authority the callback replaces the service call; with no callback set, enabling goes
        // through enableOrRenew, the same path as renewing.
        if (!service_.authority() && onEnableTrading_) {
            onEnableTrading_();
            return;
        }
        service_.performManagedOperation([&service = service_] { return service.enableOrRenew(false); });
    });
    return button;
}

QWidget* TradingSessionPanel::buildLockAndRevokeRow() {
    const Palette colors{scheme_, contrast_};
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lockAndRevokeRow"));
    // This covers both columns: a button enabled below still cannot be pressed while the row is
    // disabled.
    row->setEnabled(!service_.busy() && walletConnected());
    auto* columns = new WorkspaceHStack(Qt::AlignTop, 10, scale_, row);
    // Captures the local variables by reference, which holds because it is called only within this
    // method. The trailing stretch keeps button and caption at the top when the other column's
    // caption is longer.
    const auto column = [&](QuietButton* button, const std::string& caption, const QString& name) {
        auto* holder = new QWidget;
        holder->setObjectName(name);
        auto* stack = new WorkspaceVStack(Qt::Alignment(), 8, scale_, holder);
        button->setMinimumHeight(qRound(workspaceLength(18, scale_)));
        stack->add(button);
        stack->add(text(qt(caption), 10, WorkspaceFontWeight::regular, colors.muted(), scale_, true));
        stack->addStretch(1);
        columns->add(holder, 1);
    };

    const bool active = service_.active();
    // The column appears if there is something to lock or unlock, but the button needs more. With
    // an authority held, active false and canResume() false, it is visible yet disabled.
    if (service_.authority() || service_.canResume()) {
        auto* lock = new QuietButton(QString(), true, scheme_, contrast_, scale_);
        lock->setObjectName(QStringLiteral("lockOrUnlock"));
        const std::string title = active ? L10n::Common::lockTrading() : L10n::Common::unlockSavedAuthorization();
        lock->setAccessibleName(qt(title));
        lock->setLabel(symbolLabel(active ? QStringLiteral("lock") : QStringLiteral("touchid"), qt(title), colors.text(),
                                   12, scale_, false, false, QStringLiteral("lockIcon")));
        lock->setEnabled(!service_.deviceLocked() && (active || service_.canResume()));
        connect(lock, &QAbstractButton::clicked, this, [this] {
            // The session may have changed since the button was drawn, so the press acts on the
            // present state. Locking is a direct call, while unlocking goes through a managed
            // operation.
            if (service_.active()) {
                service_.end();
                return;
            }
            service_.performManagedOperation([&service = service_] { return resumeByUser(service); });
        });
        column(lock, L10n::TradingSessionPanel::lockExplanation(), QStringLiteral("lockColumn"));
    }

    auto* revoke = new QuietButton(QString(), true, scheme_, contrast_, scale_);
    revoke->setObjectName(QStringLiteral("revoke"));
    revoke->setAccessibleName(qt(L10n::Common::revokeAuthorization()));
    revoke->setLabel(symbolLabel(QStringLiteral("xmark.shield"), qt(L10n::Common::revokeAuthorization()), red(scheme_),
                                 12, scale_, true, false, QStringLiteral("revokeIcon")));
    // No authority is required for this button, so revocation can be prepared even when none is
    // held locally. The press only prepares; a preview with its revoking flag set is then drawn by
    // buildApprovalSection, where the wallet approval is requested.
    connect(revoke, &QAbstractButton::clicked, this, [this] {
        service_.performManagedOperation([&service = service_] { return service.prepareRevocation(); });
    });
    column(revoke, L10n::TradingSessionPanel::revokeExplanation(), QStringLiteral("revokeColumn"));
    return row;
}

void TradingSessionPanel::applyWorkspaceTextScale(double scale) {
    // Sizes are fixed into fonts and lengths when the widgets are built, so a new scale needs a
    // full rebuild. An unchanged scale returns early and spares the user a lost scroll position or
    // an open picker closing.
    if (scale == scale_) return;
    scale_ = scale;
    refresh();
}

} // namespace veltrane
