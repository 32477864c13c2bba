/*
 * Builds the footer's widgets once in the constructor and afterwards only changes their text,
 * colour and visibility. Notifications from the market status, the account and the event engine
 * all lead to refresh(), which reads the current state again instead of tracking what changed.
 * applyWorkspaceTextScale() sizes everything and ends in refresh(), which is also how the
 * constructor fills the bar for the first time. The free functions turn settings and states into a
 * checked link and display text, and ElidedLabel lets a long error shrink instead of widening the
 * window.
 */
#include "VeltraneApp/window/WorkspaceStatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/StatusDot.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/design/WorkspaceBrand.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/events/EventEngine.h"

namespace veltrane {

namespace {

constexpr double kFontSize = 10;
constexpr double kSpacing = 8;
constexpr double kHorizontalPadding = 18;
constexpr double kDotSize = 5;
constexpr double kSettingsIconSize = 12;
constexpr double kSettingsFrame = 20;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Plain ASCII ranges, so the answer does not depend on the locale and bytes of a UTF-8 sequence
// are refused.
bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A screen reader finds the footer by its status-bar role (and reads the connection states in it); a
// plain widget would be one more nameless filler.
QAccessibleInterface* statusBarAccessible(const QString& className, QObject* object) {
    // The name must match the one the meta-object reports, namespace included: renaming or moving
    // the class without changing this text loses the role.
    if (className == QLatin1String("veltrane::WorkspaceStatusBar") && object && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    }
    // Null means "not mine" and lets Qt go on to its other accessibility factories.
    return nullptr;
}

} // namespace

std::optional<QUrl> feedbackURL(const std::optional<std::string>& host) {
    // A DNS name in text form has at most 253 characters. Refusing the empty text here also makes
    // front() and back() below valid.
    if (!host || host->empty() || host->size() > 253) return std::nullopt;
    for (const char c : *host) {
        // One foreign character refuses the whole text; nothing is stripped or repaired. For
        // "a:80" the loop stops at the colon, so a port never reaches the URL.
        if (!hostCharacter(c)) return std::nullopt;
    }
    if (host->front() == '.' || host->front() == '-' || host->back() == '.' || host->back() == '-') return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Only ASCII is left at this point, so the Latin-1 conversion loses nothing. What the
    // character test lets through, such as two dots in a row, is left to the strict parsing; a
    // host it refuses is caught by the validity test below.
    url.setHost(QString::fromLatin1(host->data(), static_cast<qsizetype>(host->size())), QUrl::StrictMode);
    url.setPath(QStringLiteral("/support/"));
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

QString connectionLabel(ConnectionState state) {
    // There is no default case, so a compiler can warn when a new state has no label here. A value
    // outside the enumeration ends in the empty string below.
    switch (state) {
    case ConnectionState::offline: return text(L10n::Common::offline());
    case ConnectionState::connecting: return text(L10n::Common::connecting2());
    case ConnectionState::live: return text(L10n::Common::live());
    case ConnectionState::reconnecting: return text(L10n::Common::reconnecting());
    case ConnectionState::stale: return text(L10n::Common::stale());
    }
    return {};
}

QString coinList(const std::set<std::string>& coins) {
    QStringList names;
    // The set supplies both the order and the uniqueness: ETH, BTC and ETH again come out as "BTC,
    // ETH". An empty set gives an empty string.
    for (const std::string& coin : coins) names.push_back(text(coin));
    return names.join(QStringLiteral(", "));
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // As wide as the text when there is room, down to nothing when there is not.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& value) {
    // One line: whatever line breaks the text carries become spaces.
    QString line = value;
    // The replacement comes before the comparison, so a text with line breaks that is set again
    // still counts as unchanged. A "\r\n" pair becomes two spaces.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line == full_) return;
    full_ = line;
    // The label keeps the whole text, while paintEvent() draws the shortened one. The text is
    // therefore never lost when the label is narrow.
    setText(full_);
    setToolTip(QString());
    updateGeometry();
    update();
}

// Worked out from the current width on each call, so a resize needs no bookkeeping: the next paint
// simply cuts at another place.
QString ElidedLabel::shownText() const { return fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()); }

// A minimum width of 0 lets the layout squeeze this label; a plain QLabel without word wrap would
// ask for the width of its whole text.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

QSize ElidedLabel::sizeHint() const {
    // The spare pixel keeps rounding in the font metrics from cutting a text that has been given
    // its full preferred width.
    return QSize(fontMetrics().horizontalAdvance(full_) + 1, fontMetrics().height());
}

// The base class is not called, because QLabel would draw the uncut text as well.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

WorkspaceStatusBar::WorkspaceStatusBar(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast,
                                       double scale, Actions actions, QWidget* parent)
    : QWidget(parent), workspace_(workspace), colors_{scheme, contrast}, actions_(std::move(actions)) {
    // A function-local static runs its initializer once per process, so the factory is installed a
    // single time however many bars are made.
    static const bool accessible = [] {
        QAccessible::installFactory(statusBarAccessible);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("workspaceStatusBar"));
    // Read once, here: a host changed in the preferences later does not reach this bar. An
    // unusable host leaves the optional empty, which hides the button below.
    feedbackPage_ = feedbackURL(workspace_.preferences().string(std::string(feedbackHostKey)));
    setTextColor(this, colors_.muted());
    layout_ = new WorkspaceHStack(Qt::AlignVCenter, kSpacing, scale, this);

    brand_ = new WorkspaceBrand(true, scheme, scale, this);
    setTextColor(brand_, colors_.text());
    setTextColor(brand_->word(), colors_.text());

    settings_ = new QPushButton(this);
    settings_->setObjectName(QStringLiteral("settingsButton"));
    settings_->setFlat(true);
    settings_->setToolTip(text(L10n::Common::openSettings()));
    settings_->setAccessibleName(text(L10n::Common::settings()));
    settings_->setIcon(SymbolIcons::icon(QStringLiteral("gearshape"), colors_.muted()));
    setTextColor(settings_, colors_.muted());
    connect(settings_, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when it is called, so an action the owner left out has to
        // be skipped here.
        if (actions_.openSettings) actions_.openSettings();
    });

    dot_ = new StatusDot(this);
    state_ = plainTextLabel(this);
    separator_ = plainTextLabel(this);
    separator_->setText(QStringLiteral("·"));
    network_ = plainTextLabel(this);
    prices_ = plainTextLabel(this);
    setTextColor(prices_, colors_.caution());
    account_ = plainTextLabel(this);

    risk_ = new QPushButton(this);
    risk_->setObjectName(QStringLiteral("riskButton"));
    risk_->setFlat(true);
    risk_->setIcon(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), colors_.caution()));
    risk_->setToolTip(text(L10n::VeltraneApp::positionsWithin5OfLiquidation()));
    setTextColor(risk_, colors_.caution());
    connect(risk_, &QPushButton::clicked, this, [this] {
        // The tab is chosen before the panel is shown, so a hidden panel opens on the positions
        // and not on the tab used last.
        workspace_.panels().setActivity(ActivityTab::positions);
        workspace_.panels().setShowActivity(true);
    });

    riskIcon_ = new SymbolImage(QStringLiteral("clock"), kFontSize, colors_.caution(), scale, this);
    riskUnavailable_ = plainTextLabel(this);
    setTextColor(riskUnavailable_, colors_.caution());
    error_ = new ElidedLabel(this);
    setTextColor(error_, colors_.caution());

    feedback_ = new SecondaryButton(text(L10n::Common::sendFeedback()), SecondaryButton::Size::compact, scheme, contrast,
                                    scale, this);
    feedback_->setObjectName(QStringLiteral("feedbackLink"));
    feedback_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set only here: refresh() does not touch this button, since its page stays the same for the
    // life of the bar.
    feedback_->setVisible(feedbackPage_.has_value());
    connect(feedback_, &QPushButton::clicked, this, [this] {
        if (feedbackPage_ && actions_.openURL) actions_.openURL(*feedbackPage_);
    });

    lastUpdate_ = plainTextLabel(this);

    // The casts give the braced list one common element type, without which the loop does not
    // compile. The order of the list is the order on screen.
    for (QWidget* item : {static_cast<QWidget*>(brand_), static_cast<QWidget*>(settings_), static_cast<QWidget*>(dot_),
                          static_cast<QWidget*>(state_), static_cast<QWidget*>(separator_),
                          static_cast<QWidget*>(network_), static_cast<QWidget*>(prices_),
                          static_cast<QWidget*>(account_), static_cast<QWidget*>(risk_),
                          static_cast<QWidget*>(riskIcon_), static_cast<QWidget*>(riskUnavailable_)}) {
        layout_->add(item);
    }
    // The error sits before the stretch with a stretch factor of 0: it takes the width of its text
    // when there is room, and the stretch pushes the feedback button and the time to the trailing
    // edge.
    layout_->addWidget(error_, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
    layout_->add(feedback_);
    layout_->add(lastUpdate_);

    connect(&workspace_.windowPieces().status.notifier(), &ChangeNotifier::changed, this, &WorkspaceStatusBar::refresh);
    connect(&workspace_.account(), &ChangeNotifier::changed, this, &WorkspaceStatusBar::refresh);
    connect(&workspace_.events(), &ChangeNotifier::changed, this, &WorkspaceStatusBar::refresh);
    // Must stay last, since it reaches into the layout and the children made above.
    applyWorkspaceTextScale(scale);
}

QColor WorkspaceStatusBar::marketDotColor() const { return dot_->color(); }

// An item that does not apply is hidden and may keep its old text, so visibility has to be set on
// every pass, in both directions. Safe to repeat: nothing here adds up from one call to the next.
void WorkspaceStatusBar::refresh() {
    const WindowPieces pieces = workspace_.windowPieces();
    const MarketStreamStatus& status = pieces.status;
    const MarketDirectory& directory = pieces.directory;
    const AccountService& account = workspace_.account();
    const EventEngine& events = workspace_.events();

    // Only a live stream gets the positive colour; offline, connecting, reconnecting and stale all
    // share the caution colour.
    dot_->setColor(status.connection() == ConnectionState::live ? colors_.positive()
                                                                                        : colors_.caution());
    state_->setText(connectionLabel(status.connection()));
    network_->setText(text(workspace_.environment() == NetworkEnvironment::testnet
                               ? L10n::Labels::networkEnvironmentTestnet()
                               : L10n::Labels::networkEnvironmentMainnet()));

    // The price stream has its own connection state, apart from that of the selected market, so
    // this warning can show beside a live dot.
    const bool pricesLive = directory.priceConnection() == ConnectionState::live;
    if (!pricesLive) prices_->setText(text(L10n::VeltraneApp::prices(connectionLabel(directory.priceConnection()).toStdString())));
    prices_->setVisible(!pricesLive);

    const bool watched = account.address().has_value();
    if (watched) {
        // A refused oversized update is said here, not only inside the account box: the stream waits
        // long before it asks again, and until then the account on show is the last one received.
        const bool refused = account.messageRefused();
        account_->setText(refused ? text(L10n::VeltraneApp::accountUpdateTooLarge())
                                  : text(L10n::VeltraneApp::account(connectionLabel(account.connection()).toStdString())));
        // Passing an empty string in the normal case removes the tooltip left from an earlier
        // refusal.
        account_->setToolTip(refused && account.error() ? text(*account.error()) : QString());
        // A live connection alone does not count as current: the account turns muted only when no
        // update was refused, a state has arrived and the position data is fresh.
        const bool current = !refused && account.state().has_value() && account.positionDataFresh();
        setTextColor(account_, current ? colors_.muted() : colors_.caution());
    }
    account_->setVisible(watched);

    const std::set<std::string>& risky = events.riskCoins();
    if (!risky.empty()) risk_->setText(text(L10n::VeltraneApp::risk(coinList(risky).toStdString())));
    risk_->setVisible(!risky.empty());

    const std::set<std::string>& unknown = events.unavailableRiskCoins();
    // Independent of the risk button above: both can show at once when some coins are close to
    // liquidation and others cannot be judged.
    if (!unknown.empty()) {
        riskUnavailable_->setText(text(L10n::Common::riskDataUnavailable()));
        riskUnavailable_->setToolTip(text(
            L10n::VeltraneApp::validPositionDataAndFreshAccountMarkSnapshotsAreRequired(coinList(unknown).toStdString())));
    }
    riskUnavailable_->setVisible(!unknown.empty());
    riskIcon_->setVisible(!unknown.empty());

    const std::optional<std::string>& error = status.error();
    // Clearing the text along with hiding the label keeps fullText() from returning an error that
    // is over.
    error_->setFullText(error ? text(*error) : QString());
    error_->setVisible(error.has_value());

    const std::optional<std::int64_t>& updated = status.lastUpdate();
    // The stamp moves with every frame of data, the text at most once a second: the local time is
    // worked out (a time-zone look-up) only when the second changes.
    if (updated && (!shownUpdateSecond_ || *shownUpdateSecond_ != *updated / 1000)) {
        // The stamp is in milliseconds. 1700000000200 and 1700000000900 both divide to 1700000000,
        // so the second one leaves the text alone; 1700000001000 gives 1700000001 and a new text.
        shownUpdateSecond_ = *updated / 1000;
        const QTime time = QDateTime::fromMSecsSinceEpoch(*updated).time();
        lastUpdate_->setText(QLocale::system().toString(time, QLocale::ShortFormat));
    }
    // Without a stamp the label is hidden but the remembered second stays, which is fine because
    // the label still holds the text made for it.
    lastUpdate_->setVisible(updated.has_value());
}

// Sizes are worked out from the unscaled constants each time, so repeated calls do not compound
// the scale.
void WorkspaceStatusBar::applyWorkspaceTextScale(double scale) {
    layout_->applyWorkspaceTextScale(scale);
    applyWorkspacePadding(layout_, workspaceHorizontalEdges, kHorizontalPadding, scale);
    applyWorkspaceFrame(this, WorkspaceFrame{std::nullopt, std::nullopt, std::nullopt, kHeight, kHeight, kHeight},
                        scale);
    applyWorkspaceFont(this, kFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    brand_->applyWorkspaceTextScale(scale);
    applyWorkspaceFrame(settings_, WorkspaceFrame::fixed(kSettingsFrame, kSettingsFrame), scale);
    // The symbol at the size of a 12-point font, in the 20-point square that takes the clicks.
    const int icon = qRound(workspaceLength(kSettingsIconSize, scale));
    settings_->setIconSize(QSize(icon, icon));
    const int riskIcon = qRound(workspaceLength(kFontSize, scale));
    risk_->setIconSize(QSize(riskIcon, riskIcon));
    riskIcon_->applyWorkspaceTextScale(scale);
    applyWorkspaceFrame(dot_, WorkspaceFrame::fixed(kDotSize, kDotSize), scale);
    // Digits of the update time keep their width as the time changes.
    lastUpdate_->setFont(workspaceFont(kFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, scale));
    feedback_->applyWorkspaceTextScale(scale);
    refresh();
}

void WorkspaceStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A widget paints before its children, so the fill lies beneath the labels and buttons.
    painter.fillRect(rect(), colors_.surface());
}

} // namespace veltrane
