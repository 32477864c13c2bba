/*
 * Builds the watch-only account form and keeps its error line and Add button in step with the
 * typed address. Edits, change notices from the host and add attempts all lead to refresh, which
 * works out both states again from the field, attempted_ and the host's answer, so validity is not
 * cached. The Add button and the Return key share one path, which records the attempt, redraws and
 * only then calls the host. Host callbacks are optional and tested before use. Fonts and padding
 * go through one scaling method, at construction and on later text-scale changes.
 */
#include "VeltraneApp/wallet/WatchWalletPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/text/l10n/AccountService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WatchWallet.h"

namespace veltrane {

namespace {

// These are sizes before scaling; the current scale is handed to the workspace helpers along with
// them.
constexpr double kSpacing = 18;
constexpr double kPadding = 25;
constexpr double kTitleSize = 16;
constexpr double kExplanationSize = 12;
constexpr double kFieldSize = 14;
constexpr double kErrorSize = 11;

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// Trimming and lower-casing come first, so a pasted " 0XAB..." with a trailing line break is
// judged as "0xab...".
bool WatchWalletPanel::isValidAddress(const QString& address) {
    const QByteArray lowered = address.trimmed().toLower().toUtf8();
    // The view does not copy the bytes, so lowered has to be a named local that outlives the call.
    return Address::isValid(std::string_view(lowered.constData(), static_cast<std::size_t>(lowered.size())));
}

// The child pointers have no initial values, and applyScale and refresh use them as well as the
// panel's layout. Both calls therefore stay at the end, after every widget exists.
WatchWalletPanel::WatchWalletPanel(WalletPanelHost host, ColorScheme scheme, ColorSchemeContrast contrast,
                                   double scale, QWidget* parent)
    : QWidget(parent), host_(std::move(host)), colors_{scheme, contrast} {
    setObjectName(QStringLiteral("watchWalletPanel"));
    auto* stack = new WorkspaceVStack({}, kSpacing, scale, this);

    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    title_ = plainTextLabel(this);
    title_->setText(text(L10n::WatchWallet::title()));
    // The sheet's name, which its container says as the sheet takes the keyboard.
    setAccessibleName(title_->text());
    setTextColor(title_, colors_.text());
    auto* close = new SecondaryButton(QString(), SecondaryButton::Size::compact, scheme, contrast, scale, this);
    close->setObjectName(QStringLiteral("closePanel"));
    auto* xmark = new SymbolImage(QStringLiteral("xmark"), 11, colors_.text(), scale, close);
    auto* closeLayout = new QVBoxLayout(close);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->addWidget(xmark, 0, Qt::AlignCenter);
    // The button has an empty text and shows only a symbol, so assistive technology needs this
    // name.
    close->setAccessibleName(text(L10n::Common::closePanel()));
    close_ = close;
    header->add(title_);
    header->addStretch(1);
    header->add(close_);
    stack->add(header);

    explanation_ = plainTextLabel(this);
    explanation_->setText(text(L10n::WatchWallet::explanation()));
    explanation_->setWordWrap(true);
    setTextColor(explanation_, colors_.muted());
    stack->add(explanation_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("walletAddress"));
    field_->setPlaceholderText(text(L10n::WatchWallet::address()));
    field_->setAccessibleName(text(L10n::WatchWallet::address()));
    QPalette fieldColors = field_->palette();
    fieldColors.setColor(QPalette::Base, colors_.surface());
    fieldColors.setColor(QPalette::Text, colors_.text());
    fieldColors.setColor(QPalette::PlaceholderText, colors_.muted());
    field_->setPalette(fieldColors);
    stack->add(field_);

    error_ = plainTextLabel(this);
    error_->setObjectName(QStringLiteral("addressError"));
    // The text is set once; refresh only shows or hides the label.
    error_->setText(text(L10n::AccountService::enterA42CharacterEthereumAddress()));
    setTextColor(error_, walletWarningAmber(scheme));
    stack->add(error_);

    auto* footer = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    cancel_ = new SecondaryButton(text(L10n::Common::cancel()), SecondaryButton::Size::regular, scheme, contrast,
                                  scale, this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    add_ = new ActionButton(text(L10n::WatchWallet::add()), walletAccentGreen(scheme), scheme, scale, this);
    add_->setObjectName(QStringLiteral("addWallet"));
    footer->add(cancel_, 1);
    footer->add(add_, 1);
    stack->add(footer);
    stack->addStretch(1);

    const auto dismiss = [this] {
        if (host_.dismiss) host_.dismiss();
    };
    connect(close_, &QPushButton::clicked, this, dismiss);
    connect(cancel_, &QPushButton::clicked, this, dismiss);
    connect(add_, &QPushButton::clicked, this, &WatchWalletPanel::add);
    // Return in the field adds, whatever the button's state: the workspace refuses what it must.
    connect(field_, &QLineEdit::returnPressed, this, &WatchWalletPanel::add);
    // textChanged also fires when the text is set from code, so the button state follows such
    // changes too.
    connect(field_, &QLineEdit::textChanged, this, &WatchWalletPanel::refresh);
    // Whether the host allows a wallet operation can change without an edit, so its notices redraw
    // the panel as well.
    if (host_.changes != nullptr) connect(host_.changes, &ChangeNotifier::changed, this, &WatchWalletPanel::refresh);

    applyScale(scale);
    // Sets the opening state: the empty field is invalid, so Add is disabled, and the error stays
    // hidden because nothing was attempted.
    refresh();
}

bool WatchWalletPanel::valid() const { return isValidAddress(field_->text()); }

// The attempt is recorded before the redraw, so the first invalid try already shows the error. The
// host call comes last because it can close the panel, and nothing here reads the panel
// afterwards.
void WatchWalletPanel::add() {
    attempted_ = true;
    refresh();
    if (!valid()) return;
    // As typed: the wallet service trims and lower-cases it. Its answer is the workspace's to act on.
    if (host_.addWatchOnlyWallet) host_.addWatchOnlyWallet(field_->text().toStdString());
}

void WatchWalletPanel::refresh() {
    const bool isValid = valid();
    // After the first attempt the line follows the text. With 41 characters typed it shows; the
    // 42nd, completing a valid address, hides it, and deleting a character brings it back.
    error_->setVisible(attempted_ && !isValid);
    // A host without this callback places no restriction, so validity alone decides.
    const bool canRequest = host_.canRequestWalletOperation ? host_.canRequestWalletOperation() : true;
    add_->setEnabled(isValid && canRequest);
}

void WatchWalletPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is requested on showing, not in the constructor, because the widget is not yet visible
    // there; each later showing focuses the field again.
    field_->setFocus(Qt::OtherFocusReason);
}

// Values are derived from the constants each time, not from the current fonts, so repeated scale
// changes do not add up.
void WatchWalletPanel::applyScale(double scale) {
    applyWorkspacePadding(layout(), workspaceAllEdges, kPadding, scale);
    title_->setFont(workspaceFont(kTitleSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale));
    explanation_->setFont(
        workspaceFont(kExplanationSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    field_->setFont(workspaceFont(kFieldSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::monospaced, scale));
    error_->setFont(workspaceFont(kErrorSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

void WatchWalletPanel::applyWorkspaceTextScale(double scale) { applyScale(scale); }

} // namespace veltrane
