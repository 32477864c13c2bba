/*
 * Builds the sidebar from top to bottom and keeps it in step with the workspace. Change
 * notifications and edits of the search text all lead to follow(), which gathers what the list
 * depends on into one ListInputs value and compares it with the one last shown. Equal inputs cost
 * a refresh of the visible rows; different ones rebuild the entries. Sizes and fonts take a
 * separate path through applyScale(). Both methods touch nearly all the child widgets, so the
 * constructor calls them last.
 */
#include "VeltraneApp/sidebar/SidebarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/sidebar/SidebarListView.h"
#include "VeltraneApp/sidebar/SidebarNavigationItem.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneCore/marketdata/MarketCollection.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString emptyText(SidebarScope scope, const std::string& query, bool watching) {
    // A query comes before the scope: text that matches nothing gives the same message in every
    // scope, while a query of blanks counts as none and falls through to the scope's own hint.
    // `watching` matters to positions and orders alone.
    if (!removingWhitespace(query).empty()) return text(L10n::Common::noMatchingMarkets());
    switch (scope) {
    case SidebarScope::favorites: return text(L10n::MarketViews::starAMarketOrDragItHere());
    case SidebarScope::markets: return text(L10n::Common::loadingMarkets());
    case SidebarScope::positions:
        return text(watching ? L10n::MarketViews::noListedPositionMarkets()
                             : L10n::MarketViews::watchAnAccountToSeePositionMarkets());
    case SidebarScope::orders:
        return text(watching ? L10n::MarketViews::noListedOrderMarkets()
                             : L10n::MarketViews::watchAnAccountToSeeOrderMarkets());
    case SidebarScope::recent: return text(L10n::MarketViews::recentlyOpenedMarketsAppearHere());
    }
    return {};
}

void paintBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Both roles are set because a plain widget fills itself with Window and a scroll area's
    // viewport with Base; this function serves both. Without auto-fill a child widget would not
    // paint the colour itself.
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

QColor SidebarView::background(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.09f, 0.098f, 0.105f) : QColor::fromRgbF(0.94f, 0.932f, 0.917f);
}

SidebarView::SidebarView(const SidebarPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                         ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), pieces_(pieces), numbers_(numbers), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setObjectName(QStringLiteral("sidebar"));
    paintBackground(this, background(scheme));
    const Palette colors{scheme, contrast};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The widgets below are made without a parent. They become children of this view when their
    // layout joins the main one, and Qt deletes them with it; the members are plain pointers that
    // own nothing.
    header_ = new QHBoxLayout;
    caption_ = new SectionCaption(text(L10n::Common::markets()), scheme, contrast, scale);
    header_->addWidget(caption_);
    header_->addStretch(1);
    find_ = new QuietButton(QString(), false, scheme, contrast, scale);
    find_->setObjectName(QStringLiteral("sidebarFindMarket"));
    plus_ = new SymbolImage(QStringLiteral("plus"), 12, colors.text(), scale);
    find_->setLabel(plus_);
    // A tooltip that looks like markup would be shown as rich text, so the plain text is converted
    // first and appears literally.
    find_->setToolTip(Qt::convertFromPlainText(text(L10n::Common::findAMarket())));
    find_->setAccessibleName(text(L10n::Common::findAMarket()));
    connect(find_, &QAbstractButton::clicked, this, [this] { pieces_.router.setOverlay(Overlay::markets); });
    header_->addWidget(find_);
    layout->addLayout(header_);

    itemsLayout_ = new QVBoxLayout;
    itemsLayout_->setContentsMargins(0, 0, 0, 0);
    itemsLayout_->setSpacing(0);
    for (const SidebarScope scope : kVisibleSidebarScopes) {
        auto* item = new SidebarNavigationItem(pieces_, scope, scheme, contrast, scale);
        items_.push_back(item);
        itemsLayout_->addWidget(item);
    }
    layout->addLayout(itemsLayout_);

    searchRow_ = new QHBoxLayout;
    magnifier_ = new SymbolImage(QStringLiteral("magnifyingglass"), 11, colors.muted(), scale);
    searchRow_->addWidget(magnifier_);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("sidebarSearch"));
    search_->setFrame(false);
    QPalette fieldPalette = search_->palette();
    // A transparent base lets the sidebar's background show through the field.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, colors.muted());
    fieldPalette.setColor(QPalette::PlaceholderText, colors.muted());
    search_->setPalette(fieldPalette);
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchRow_->addWidget(search_, 1);
    // Each edit filters at once. follow() uses the list, the stale caption and the watch button,
    // which are made further down, so the field's text must not be set before they exist.
    connect(search_, &QLineEdit::textChanged, this, [this] { follow(); });
    layout->addLayout(searchRow_);

    staleLayout_ = new QVBoxLayout;
    stale_ = new QLabel(text(L10n::Common::lastAccountSnapshot()));
    stale_->setObjectName(QStringLiteral("sidebarStaleCaption"));
    stale_->setTextFormat(Qt::PlainText);
    QPalette stalePalette = stale_->palette();
    stalePalette.setColor(QPalette::WindowText, colors.caution());
    stale_->setPalette(stalePalette);
    staleLayout_->addWidget(stale_);
    layout->addLayout(staleLayout_);

    // The clock is moved into the list, so the constructor's `clock` is empty from here on.
    list_ = new SidebarListView(pieces_, numbers_, std::move(clock), scheme, contrast, scale);
    paintBackground(list_->viewport(), background(scheme));
    // The stretch gives the list all the height the other parts leave over.
    layout->addWidget(list_, 1);

    watchLayout_ = new QHBoxLayout;
    watch_ = new QuietButton(text(L10n::Common::watchAnAccount()), false, scheme, contrast, scale);
    watch_->setObjectName(QStringLiteral("sidebarWatchAccount"));
    connect(watch_, &QAbstractButton::clicked, this, [this] { pieces_.router.setOverlay(Overlay::account); });
    watchLayout_->addWidget(watch_);
    layout->addLayout(watchLayout_);

    // With this view as the receiver, Qt drops the connections when the view is destroyed.
    connect(&pieces_.changes, &ChangeNotifier::changed, this, &SidebarView::follow);
    connect(&pieces_.marketDirectory.notifier(), &ChangeNotifier::changed, this, &SidebarView::follow);
    connect(&pieces_.account, &ChangeNotifier::changed, this, &SidebarView::follow);
    // The first follow() finds no shown inputs and so always fills the list, which also sets
    // shownInputs_ for the code that reads it afterwards.
    applyScale();
    follow();
}

SidebarView::~SidebarView() = default;

void SidebarView::setReduceMotion(bool reduceMotion) { list_->setReduceMotion(reduceMotion); }

// The scale is absolute, not a factor on the previous one, so repeated calls do not add up. Texts
// and entries do not depend on it, hence no follow().
void SidebarView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    applyScale();
}

void SidebarView::applyScale() {
    const double s = scale_;
    // Rounds to the nearest whole pixel after scaling: 15 points at a scale of 1.25 are 18.75 and
    // become 19.
    const auto px = [s](double points) { return static_cast<int>(std::lround(points * s)); };
    header_->setContentsMargins(px(15), px(13), px(15), 0);
    header_->setSpacing(px(8));
    searchRow_->setContentsMargins(px(12), px(24), px(12), px(12));
    searchRow_->setSpacing(px(8));
    search_->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s));
    stale_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s));
    staleLayout_->setContentsMargins(px(15), 0, px(15), px(8));
    watchLayout_->setContentsMargins(px(8), 0, px(8), 0);
    caption_->applyWorkspaceTextScale(s);
    find_->applyWorkspaceTextScale(s);
    plus_->applyWorkspaceTextScale(s);
    magnifier_->applyWorkspaceTextScale(s);
    watch_->applyWorkspaceTextScale(s);
    for (auto* item : items_) item->setScale(s);
    list_->setScale(s);
}

// Positions and orders stay empty in the inputs of scopes that do not list them. A changed
// position under Favorites therefore leaves the inputs equal and does not rebuild the list, while
// the item counts are still updated below.
void SidebarView::follow() {
    const SidebarScope scope = pieces_.marketLists.sidebarScope();
    const MarketDirectory& directory = pieces_.marketDirectory;
    const AccountService& account = pieces_.account;
    const bool positionsScope = scope == SidebarScope::positions;
    // Only the lists that show them read the account's positions and orders.
    ListInputs inputs{scope,
                      directory.markets(),
                      pieces_.marketLists.favorites(),
                      pieces_.marketLists.favoriteOrder(),
                      pieces_.marketLists.recent(),
                      positionsScope ? account.positions() : std::vector<Position>(),
                      scope == SidebarScope::orders ? account.orders() : SharedList<OpenOrder>(),
                      search_->text().toStdString(),
                      account.address().has_value()};
    const bool favorites = scope == SidebarScope::favorites;
    if (shownInputs_ && *shownInputs_ == inputs) {
        // Prices and marks move every frame; only the rows whose texts or plate they changed redraw.
        list_->refreshRows();
    } else {
        std::vector<Market> visible =
            MarketCollection::markets(scope, *inputs.catalog, inputs.favorites, inputs.recent, inputs.positions,
                                      *inputs.orders, inputs.query, inputs.favoriteOrder);
        // The message is settled before `visible` is moved into the list. It is none as soon as
        // there is one market, which also clears an earlier message.
        emptyMessage_ =
            visible.empty() ? std::optional<QString>(emptyText(scope, inputs.query, inputs.watching)) : std::nullopt;
        // Rows slide only when the favourite order itself changed under a shown Favorites list.
        const bool slide = favorites && shownOrder_ && *shownOrder_ != inputs.favoriteOrder;
        // Overwritten only after `slide` has compared the old order. Any other scope resets it, so
        // coming back to Favorites does not slide, whereas A, B turning into B, A while Favorites
        // is shown does.
        shownOrder_ = favorites ? std::optional(inputs.favoriteOrder) : std::nullopt;
        // The third argument asks for the closing drop zone, which Favorites gets even when it has
        // no rows, so that a first market can be dropped there.
        list_->showEntries(std::move(visible), emptyMessage_, favorites, slide);
        // Moved last, since the calls above still read `inputs`. From here on the code has to use
        // shownInputs_, which is set after either branch.
        shownInputs_ = std::move(inputs);
    }

    for (auto* item : items_) item->follow();
    const QString filterCaption =
        text(L10n::MarketViews::filterScope(SidebarNavigationItem::titleOf(scope).toStdString()));
    search_->setPlaceholderText(filterCaption);
    // A screen reader does not read a placeholder as the field's name.
    if (search_->accessibleName() != filterCaption) search_->setAccessibleName(filterCaption);
    // The list is named by the scope it lists ("Favorites", "Markets", ...).
    const QString listCaption = SidebarNavigationItem::titleOf(scope);
    // Setting a name notifies assistive technology, and follow() runs often, so an unchanged name
    // is left alone.
    if (list_->accessibleName() != listCaption) list_->setAccessibleName(listCaption);
    // The caption needs positions to refer to: two positions whose data is no longer fresh, or
    // that come without an account state, show it; an empty list hides it whatever the freshness.
    const bool stale = positionsScope && !shownInputs_->positions.empty() &&
                       (!account.positionDataFresh() || !account.state());
    stale_->setVisible(stale);
    // Offered in the two scopes that need an account, as long as no address is set. The same
    // `watching` value picks their empty message, so hint and button agree.
    watch_->setVisible((positionsScope || scope == SidebarScope::orders) && !shownInputs_->watching);
}

} // namespace veltrane
