/*
 * Builds one row of controls for a wallet account and keeps its expiry label current. The
 * constructor does most of the work: it creates the widgets from `inputs_`, connects their clicks,
 * lays them out and starts the timer. Afterwards `tick` redraws the expiry against the clock,
 * `copyAddress` swaps the copy symbol, and `applyWorkspaceTextScale` sets the fonts again.
 * `inputs_` is not changed after construction, so a different selection, expiry or enabled state
 * needs a new row.
 */
#include "VeltraneApp/wallet/AccountWalletRow.h"

#include <limits>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/text/l10n/AccountMenu.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

// Unscaled sizes: the scale is passed along with them wherever they are used.
constexpr double kSpacing = 6;
constexpr double kLabelSpacing = 8;
constexpr double kAddressSize = 13;
constexpr double kTagSize = 9;
constexpr double kExpirySize = 10;
constexpr double kMinimumGap = 12;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Whole seconds of the expiry in the locale's default numeric date and short time.
QString expiryDate(std::uint64_t validUntil) {
    // `validUntil` is in milliseconds; the division drops the fraction, so 1700000000999 gives
    // 1700000000 seconds. The cap keeps a huge value within what still fits a signed 64-bit count
    // once turned back into milliseconds.
    const std::uint64_t seconds = validUntil / 1000;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds < limit ? seconds : limit));
    return QLocale().toString(instant, QLocale::ShortFormat);
}

// The button gets no text of its own, only the symbol as its label. Callers keep the symbol's
// pointer, which is how `copyAddress` can change the picture later.
QuietButton* symbolButton(SymbolImage* symbol, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                          QWidget* parent) {
    auto* button = new QuietButton(QString(), false, scheme, contrast, scale, parent);
    button->setLabel(symbol);
    return button;
}

} // namespace

// Up to 10 characters come back whole, since the first six and last four would already cover them.
// A 42-character address becomes 11 characters: six, the ellipsis and four.
QString AccountWalletRow::shortAddress(const std::string& address) {
    const QString full = text(address);
    if (full.size() <= 10) return full;
    return full.left(6) + QChar(0x2026) + full.right(4);
}

AccountWalletRow::AccountWalletRow(Inputs inputs, std::shared_ptr<Clock> clock, ColorScheme scheme,
                                   ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), clock_(clock ? std::move(clock) : Clock::system()),
      colors_{scheme, contrast} {
    setObjectName(QStringLiteral("accountWalletRow"));
    const QString address = text(inputs_.entry.address);
    stack_ = new WorkspaceHStack(Qt::AlignVCenter, kSpacing, scale, this);

    // 1. Selection: the active mark, the short address and, for an account without a live wallet, its tag.
    auto* label = new QWidget;
    auto* labelStack = new WorkspaceHStack(Qt::AlignVCenter, kLabelSpacing, scale, label);
    mark_ = new SymbolImage(inputs_.isActive ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                            kAddressSize, inputs_.isActive ? walletAccentGreen(scheme) : colors_.muted(), scale);
    address_ = plainTextLabel(nullptr);
    address_->setText(shortAddress(inputs_.entry.address));
    setTextColor(address_, colors_.text());
    labelStack->add(mark_);
    labelStack->add(address_);
    // `readOnly_` stays null for a connected wallet, so code that touches the tag must check it
    // first, as `applyFonts` does.
    if (!inputs_.entry.connected) {
        readOnly_ = plainTextLabel(nullptr);
        readOnly_->setText(text(L10n::Common::readOnly()));
        setTextColor(readOnly_, colors_.muted());
        labelStack->add(readOnly_);
    }
    labelStack->addStretch(1);
    select_ = new QuietButton(QString(), inputs_.isActive, scheme, contrast, scale, this);
    select_->setObjectName(QStringLiteral("selectionButton"));
    select_->setLabel(label);
    // `operationsEnabled` gates selection and disconnection only; copying stays possible while
    // operations are blocked.
    select_->setEnabled(inputs_.operationsEnabled);
    select_->setToolTip(text(inputs_.entry.connected ? L10n::AccountMenu::use(inputs_.entry.address)
                                                     : L10n::AccountMenu::viewReconnectThisWalletToTrade(
                                                           inputs_.entry.address)));
    // The label shows the shortened address, so the accessible name carries the full one, plus the
    // current-wallet text for the active row.
    select_->setAccessibleName(inputs_.isActive ? address + text(L10n::Common::currentWallet()) : address);
    connect(select_, &QPushButton::clicked, this, [this] {
        // Calling an empty `std::function` throws, so a row built without this callback ignores
        // the click.
        if (inputs_.select) inputs_.select();
    });

    // 2. Copy.
    copySymbol_ = new SymbolImage(QStringLiteral("doc.on.doc"), kAddressSize, colors_.muted(), scale);
    copy_ = symbolButton(copySymbol_, scheme, contrast, scale, this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setToolTip(text(L10n::Common::copyAddress()));
    // An empty address would leave the per-address phrase without its subject, so the general one
    // is used.
    copy_->setAccessibleName(text(inputs_.entry.address.empty() ? L10n::Common::copyAddress()
                                                                : L10n::AccountMenu::copy(inputs_.entry.address)));
    connect(copy_, &QPushButton::clicked, this, &AccountWalletRow::copyAddress);
    // A row rebuilt by the menu shows the earlier checkmark from the start, without writing the
    // clipboard again.
    copied_ = inputs_.copied;
    if (copied_) copySymbol_->setName(QStringLiteral("checkmark"));

    // 4. The expiry; its tooltip is fixed when the row is built.
    expiry_ = plainTextLabel(nullptr);
    expiry_->setObjectName(QStringLiteral("expiry"));
    // The tooltip gives the absolute date, which does not depend on the current time, so `tick`
    // has no need to renew it.
    if (const auto until = inputs_.expiry.validUntil) {
        expiry_->setToolTip(text(L10n::AccountMenu::tradingAuthorizationExpires(expiryDate(*until).toStdString())));
    } else {
        expiry_->setToolTip(text(L10n::AccountMenu::thisWalletHasNoSavedTradingAuthorization()));
    }

    // 5. Disconnect, shown for every entry.
    disconnectSymbol_ = new SymbolImage(QStringLiteral("rectangle.portrait.and.arrow.right"), kAddressSize,
                                        colors_.muted(), scale);
    disconnect_ = symbolButton(disconnectSymbol_, scheme, contrast, scale, this);
    disconnect_->setObjectName(QStringLiteral("disconnectButton"));
    disconnect_->setEnabled(inputs_.operationsEnabled);
    disconnect_->setToolTip(text(L10n::AccountMenu::disconnectWalletTradingAuthorizationStaysSavedRevokeItInManage()));
    disconnect_->setAccessibleName(text(L10n::AccountMenu::disconnect(inputs_.entry.address)));
    connect(disconnect_, &QPushButton::clicked, this, [this] {
        if (inputs_.disconnect) inputs_.disconnect();
    });

    // The selection takes the room the row has, so the address is never cut; the expiry keeps at least
    // the gap from the copy button.
    select_->setSizePolicy(QSizePolicy::Expanding, select_->sizePolicy().verticalPolicy());
    stack_->add(select_, 1);
    stack_->add(copy_);
    stack_->addSpacing(qRound(workspaceLength(kMinimumGap, scale)));
    stack_->add(expiry_);
    stack_->add(disconnect_);

    timeline_ = new QTimer(this);
    timeline_->setInterval(kTickMilliseconds);
    connect(timeline_, &QTimer::timeout, this, &AccountWalletRow::tick);
    timeline_->start();
    // Fonts go first because `tick` reads the label's current font and changes only its weight.
    // The direct call to `tick` fills in the expiry now; otherwise the label would stay empty
    // until the first timeout, 30 seconds later.
    applyFonts(scale);
    tick();
}

void AccountWalletRow::tick() {
    const std::int64_t wall = clock_->wallMilliseconds();
    // Zero and negative clock readings become 0. Cast directly, -1 would wrap to the largest
    // unsigned value and make every authorization look expired.
    drawnAt_ = wall > 0 ? static_cast<std::uint64_t>(wall) : 0;
    const auto& until = inputs_.expiry.validUntil;
    expiry_->setText(text(inputs_.expiry.text(drawnAt_)));
    QFont font = expiry_->font();
    font.setWeight(until ? QFont::Bold : QFont::Normal);
    expiry_->setFont(font);
    // Muted without an expiry, green before it, red from the exact millisecond on: with an expiry
    // of 60000, 59999 is green and 60000 is red. As this is evaluated only on a tick, the change
    // to red can show up to one interval late.
    const QColor color = !until ? colors_.muted()
                         : drawnAt_ < *until ? walletAccentGreen(colors_.scheme)
                                             : walletLossRed(colors_.scheme);
    setTextColor(expiry_, color);
}

void AccountWalletRow::copyAddress() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString address = text(inputs_.entry.address);
    // Clearing first keeps the read-back below honest: if the same address was already on the
    // clipboard and the new write failed, the old text would otherwise pass for a successful copy.
    clipboard->clear();
    clipboard->setText(address);
    // Done only when the clipboard reads the address back.
    copied_ = clipboard->text() == address;
    // A failed repeat brings the copy symbol back, even if an earlier copy had set the checkmark.
    copySymbol_->setName(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

void AccountWalletRow::applyFonts(double scale) {
    address_->setFont(workspaceFont(kAddressSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, scale));
    if (readOnly_ != nullptr) {
        readOnly_->setFont(workspaceFont(kTagSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    }
    // The weight follows the same rule as in `tick`. If the two differed, changing the text scale
    // would alter the label's weight until the next tick.
    expiry_->setFont(workspaceFont(kExpirySize,
                                   inputs_.expiry.validUntil ? WorkspaceFontWeight::bold : WorkspaceFontWeight::regular,
                                   WorkspaceFontDesign::default_, scale));
}

// Sets the fonts again on the existing labels, then tells the parent layout that the row's size
// hint may have changed.
void AccountWalletRow::applyWorkspaceTextScale(double scale) {
    applyFonts(scale);
    updateGeometry();
}

} // namespace veltrane
