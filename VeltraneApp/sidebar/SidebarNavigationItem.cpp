/*
 * Draws one sidebar scope as a button and describes it to assistive technology. follow() copies
 * the selected state and the count from the workspace pieces into members; painting and the
 * accessible text read those copies, so a workspace change shows once follow() has run. A click
 * reaches choose(), which writes the scope to marketLists and follows again, and an accepted drop
 * ends in follow() too. Constructing an item also installs the accessibility factory that Qt asks
 * for its interface.
 */
#include "VeltraneApp/sidebar/SidebarNavigationItem.h"

#include <array>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/sidebar/MarketDragMime.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

// Lengths before scaling, shared by sizeHint() and paintEvent(), so a change has to suit both. At
// scale 1 the title starts at 8 + 12 + 18 + 9 = 47 from the item's left edge.
constexpr double kInset = 8;
constexpr double kPaddingX = 12;
constexpr double kPaddingY = 8;
constexpr double kSpacing = 9;
constexpr double kIconFrame = 18;

QFont titleFont(double scale) { return workspaceFont(12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale); }
QFont countFont(double scale) {
    return workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, scale);
}

QString symbolName(SidebarScope scope) {
    switch (scope) {
    case SidebarScope::favorites: return QStringLiteral("star");
    case SidebarScope::markets: return QStringLiteral("square.grid.2x2");
    case SidebarScope::positions: return QStringLiteral("chart.bar.xaxis");
    case SidebarScope::orders: return QStringLiteral("line.3.horizontal");
    case SidebarScope::recent: return QStringLiteral("clock");
    }
    return {};
}

// A count through the catalog's integer format.
QString countText(std::int64_t count) {
    // The entry is looked up once, at the first count, and the pointer is kept for later calls. If
    // the lookup gave null, counts are written as plain digits instead.
    static const TextEntry* const entry = L10n::findEntry("%lld");
    if (entry == nullptr) return QString::number(count);
    const std::array<TextArgument, 1> arguments{TextArgument(count)};
    return QString::fromStdString(TextCatalog::shared().formatted(*entry, arguments));
}

class NavigationAccessible : public QAccessibleWidget {
public:
    explicit NavigationAccessible(SidebarNavigationItem* item) : QAccessibleWidget(item, QAccessible::Button) {}
    // The name is built at each request from the item's current count, so it does not depend on
    // the name stored by setAccessibleName().
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return item()->accessibleText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        // Starts from the widget's own state so that focus, disabled and similar flags are kept.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = item()->selected();
        return s;
    }
    // Replaces the base class's list, so pressing is the one action offered. click() emits clicked
    // as the mouse does and thus ends in choose(); on a disabled button it does nothing.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) item()->click();
    }

private:
    SidebarNavigationItem* item() const { return static_cast<SidebarNavigationItem*>(widget()); }
};

QAccessibleInterface* navigationFactory(const QString& className, QObject* object) {
    // Qt passes the meta-object's class name, namespace included, so this literal must change
    // together with the class or its namespace. A null result lets Qt go on to other factories or
    // a base class.
    if (className == QLatin1String("veltrane::SidebarNavigationItem") && object != nullptr && object->isWidgetType()) {
        return new NavigationAccessible(static_cast<SidebarNavigationItem*>(object));
    }
    return nullptr;
}

} // namespace

void SidebarNavigationItem::installAccessibility() {
    // The initialiser of a function-local static runs once per process, so each item's constructor
    // can call this freely.
    static const bool installed = [] {
        QAccessible::installFactory(navigationFactory);
        return true;
    }();
    (void)installed;
}

SidebarNavigationItem::SidebarNavigationItem(const SidebarPieces& pieces, SidebarScope scope, ColorScheme scheme,
                                             ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QAbstractButton(parent), pieces_(pieces), scope_(scope), scheme_(scheme), contrast_(contrast),
      scale_(scale) {
    installAccessibility();
    // fromUtf8() receives a bare pointer and reads up to a null character, so the text behind
    // rawValue() has to be null-terminated.
    setObjectName(QStringLiteral("sidebarScope") + QString::fromUtf8(rawValue(scope).data()));
    setAcceptDrops(true);
    // Tab reaches the item, but a click does not take the keyboard focus away from where it is,
    // such as the search field.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, &SidebarNavigationItem::choose);
    follow();
}

QString SidebarNavigationItem::titleOf(SidebarScope scope) {
    switch (scope) {
    case SidebarScope::favorites: return QString::fromStdString(L10n::Labels::sidebarScopeFavorites());
    case SidebarScope::markets: return QString::fromStdString(L10n::Labels::sidebarScopeMarkets());
    case SidebarScope::positions: return QString::fromStdString(L10n::Labels::sidebarScopePositions());
    case SidebarScope::orders: return QString::fromStdString(L10n::Labels::sidebarScopeOrders());
    case SidebarScope::recent: return QString::fromStdString(L10n::Labels::sidebarScopeRecent());
    }
    return {};
}

QString SidebarNavigationItem::accessibleText() const {
    // The test is for a count being present, not for its value: zero positions still read as the
    // title followed by ", 0".
    return count_ ? title() + QStringLiteral(", ") + countText(*count_) : title();
}

void SidebarNavigationItem::follow() {
    const bool selected = pieces_.marketLists.sidebarScope() == scope_;
    std::optional<std::int64_t> count;
    if (scope_ == SidebarScope::positions) count = static_cast<std::int64_t>(pieces_.account.positions().size());
    if (scope_ == SidebarScope::orders) count = static_cast<std::int64_t>(pieces_.account.orders().size());
    // SidebarView calls this on every change it hears of, so an unchanged item stops here without
    // layout or repaint. A new item that is neither selected nor counted stops here too, and its
    // name then comes from NavigationAccessible.
    if (selected == selected_ && count == count_) return;
    selected_ = selected;
    count_ = count;
    setAccessibleName(accessibleText());
    updateGeometry();
    update();
}

void SidebarNavigationItem::setScale(double scale) {
    scale_ = scale;
    updateGeometry();
    update();
}

void SidebarNavigationItem::choose() {
    // Choosing the current scope writes nothing.
    if (!veltrane::isVisible(scope_) || pieces_.marketLists.sidebarScope() == scope_) return;
    // follow() refreshes this item at once; the item that was current before loses its selected
    // look when its own follow() runs.
    pieces_.marketLists.setSidebarScope(scope_);
    follow();
}

// The count has no share in the width: when there is one, paintEvent() takes its room from the
// title, which is elided. Both lengths are rounded up so that fractional text sizes are not cut.
QSize SidebarNavigationItem::sizeHint() const {
    const double height = QFontMetricsF(titleFont(scale_)).height() + 2 * kPaddingY * scale_;
    const double width = 2 * (kInset + kPaddingX) * scale_ + kIconFrame * scale_ + kSpacing * scale_ +
                         QFontMetricsF(titleFont(scale_)).horizontalAdvance(title()) + 4 * scale_;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void SidebarNavigationItem::paintEvent(QPaintEvent*) {
    const Palette colors{scheme_, contrast_};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed label fades as every sidebar button does.
    painter.setOpacity(!isEnabled() ? 0.45 : isDown() ? 0.6 : 1.0);
    const QRectF plate = QRectF(rect()).adjusted(kInset * scale_, 0, -kInset * scale_, 0);
    QPainterPath path;
    path.addRoundedRect(plate, 6, 6);
    painter.fillPath(path, withOpacity(colors.text(), plateOpacity()));

    const QColor ink = selected_ || targeted() ? colors.text() : colors.muted();
    const QRectF content = plate.adjusted(kPaddingX * scale_, kPaddingY * scale_, -kPaddingX * scale_, -kPaddingY * scale_);
    const double iconSize = workspaceLength(12, scale_);
    const QRectF iconFrame(content.left(), content.top(), kIconFrame * scale_, content.height());
    const QPixmap symbol = SymbolIcons::pixmap(symbolName(scope_), ink, iconSize, devicePixelRatioF());
    if (!symbol.isNull()) {
        // The target is in logical units and the source in the pixmap's own pixels, so a denser
        // pixmap on a high-resolution screen still fills the same square.
        painter.drawPixmap(QRectF(iconFrame.center().x() - iconSize / 2, iconFrame.center().y() - iconSize / 2, iconSize,
                                  iconSize),
                           symbol, QRectF(symbol.rect()));
    }
    painter.setPen(ink);
    QRectF titleRect = content.adjusted(iconFrame.width() + kSpacing * scale_, 0, 0, 0);
    // The count goes first because its width decides what is left for the title: a number 12 wide
    // at scale 1 moves the title's right edge in by 12 + 4 = 16.
    if (count_) {
        painter.setFont(countFont(scale_));
        const QString number = countText(*count_);
        painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, number);
        titleRect.setRight(titleRect.right() - QFontMetricsF(countFont(scale_)).horizontalAdvance(number) - 4 * scale_);
    }
    painter.setFont(titleFont(scale_));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(titleFont(scale_)).elidedText(title(), Qt::ElideRight, titleRect.width()));
}

void SidebarNavigationItem::dragEnterEvent(QDragEnterEvent* event) {
    // Only Favorites takes markets; the other items neither light up nor take the drop.
    if (scope_ != SidebarScope::favorites || !MarketDragMime::offers(event->mimeData())) {
        event->ignore();
        return;
    }
    targeted_ = true;
    update();
    event->acceptProposedAction();
}

void SidebarNavigationItem::dragLeaveEvent(QDragLeaveEvent* event) {
    targeted_ = false;
    update();
    event->accept();
}

void SidebarNavigationItem::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, whether or
    // not the drop is taken.
    targeted_ = false;
    update();
    const auto references =
        scope_ == SidebarScope::favorites ? MarketDragMime::references(event->mimeData()) : std::nullopt;
    // The references are read only once known to be present. Unreadable data, another scope or a
    // refusal by dropIntoFavorites() all leave the event ignored, so the drag source learns that
    // nothing was taken.
    if (!references || !pieces_.marketLists.dropIntoFavorites(*references, std::nullopt, false, false)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    follow();
}

} // namespace veltrane
