/*
 * Draws the market search overlay: a search field, column captions, a scrolling result list, a
 * catalogue warning with a retry button, and a footer. Typing, highlight moves, workspace changes
 * and market data changes all lead to refresh(), which searches the directory again, formats the
 * figures and refills a pool of reused rows. The arrow keys and Return reach the list through an
 * event filter on the search field, while clicks, the row's menu and screen readers go through the
 * row. Both ways end in the workspace's selection commands. build() must run before refresh(),
 * which uses its widgets.
 */
#include "VeltraneApp/window/MarketPalette.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/CommandPanelParts.h"
#include "VeltraneApp/design/MarketBadges.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/MarketSearch.h"

namespace veltrane {

namespace {

// The height counted for one result when the list is sized. It is not imposed on the row, which
// takes its height from its content.
constexpr double kRowHeight = 64;
// Bounds of the list before scaling: a single result (64) still gets 100, and from the seventh
// result on (448) the list stays at 400 and scrolls.
constexpr double kMinimumListHeight = 100;
constexpr double kMaximumListHeight = 400;
// These three widths are shared by the captions in build() and the figures in each row, so a
// change here moves both together.
constexpr double kPriceWidth = 120;
constexpr double kVolumeWidth = 75;
constexpr double kOpenInterestWidth = 110;

// The length is passed along, so a null byte inside the text does not end it.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

QLabel* label(const QString& text, double size, WorkspaceFontWeight weight, const QColor& color, double scale,
              QWidget* parent = nullptr) {
    QLabel* made = plainTextLabel(parent);
    made->setText(text);
    applyWorkspaceFont(made, size, weight, WorkspaceFontDesign::default_, scale);
    setTextColor(made, color);
    return made;
}

// The market button: the row's whole rectangle takes the click; its background marks the keyboard
// highlight.
class MarketButton final : public QWidget {
public:
    MarketButton(std::function<void()> click, std::function<void(const QPoint&)> menu, QWidget* parent)
        : QWidget(parent), click_(std::move(click)), menu_(std::move(menu)) {
        setObjectName(QStringLiteral("marketButton"));
        setCursor(Qt::PointingHandCursor);
    }
    // A fill with alpha 0 means no highlight, and paintEvent() then draws nothing.
    void setHighlight(const QColor& fill) {
        fill_ = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (fill_.alpha() == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(path, fill_);
    }
    // QWidget ignores a press by default, which would pass it on to the parent; accepting it keeps
    // the press with this button.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The click counts on release, and only for the left button with the pointer still inside,
        // so dragging off before letting go cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && click_) click_();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (menu_) menu_(event->globalPos());
    }

private:
    std::function<void()> click_;
    std::function<void(const QPoint&)> menu_;
    QColor fill_{Qt::transparent};
};

// The favourite star: a plain button 28 × 40 points.
class StarButton final : public QWidget {
public:
    StarButton(std::function<void()> click, QWidget* parent) : QWidget(parent), click_(std::move(click)) {
        setObjectName(QStringLiteral("favoriteStar"));
        setCursor(Qt::PointingHandCursor);
    }
    void setSymbol(const QString& name, const QColor& color) {
        name_ = name;
        color_ = color;
        update();
    }
    const QString& symbol() const { return name_; }
    // Lets the accessible interface run the same callback as a mouse click. It does not test
    // whether the widget is enabled; the caller does.
    void click() {
        if (click_) click_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The symbol takes 45% of the shorter side: for 28 × 40 that is 12.6.
        const double side = std::min(width(), height()) * 0.45;
        const QPixmap image = SymbolIcons::pixmap(name_, color_, side, devicePixelRatioF());
        if (image.isNull()) return;
        // The pixmap's size is in device pixels, the painter's coordinates are not. With a ratio
        // of 2, 26 pixels are 13 units, and centring them in a width of 28 starts at 7.5.
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && click_) click_();
    }

private:
    std::function<void()> click_;
    QString name_;
    QColor color_;
};

// The result list's box, which a screen reader sees as the list of the results.
class ResultList final : public QWidget {
public:
    ResultList() { setObjectName(QStringLiteral("marketResultList")); }
};

// A result is a list item named by its market, selected while highlighted, whose press opens the
// market as a click does; its star is a button whose press adds or removes the favourite.
class ResultAccessible final : public QAccessibleWidget {
public:
    explicit ResultAccessible(MarketPaletteRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QString text(QAccessible::Text kind) const override {
        // Read from the label, so the name follows whatever market fill() last put into this
        // reused row.
        if (kind == QAccessible::Name) return row()->title()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->highlighted();
        return state;
    }
    QStringList actionNames() const override {
        if (!row()->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // Enabled is tested again here, because an assistive tool can request an action without
        // reading actionNames() first.
        if (name == pressAction() && row()->isEnabled()) row()->open();
    }

private:
    // The cast holds because the constructor accepts nothing but a MarketPaletteRow.
    MarketPaletteRow* row() const { return static_cast<MarketPaletteRow*>(widget()); }
};

class StarAccessible final : public QAccessibleWidget {
public:
    explicit StarAccessible(StarButton* star) : QAccessibleWidget(star, QAccessible::Button) {}
    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) static_cast<StarButton*>(widget())->click();
    }
};

// Qt asks the installed factories with an object's class name and then those of its bases. Null
// means that this factory has no answer, so Qt goes on looking and other widgets keep their usual
// interface.
QAccessibleInterface* paletteAccessible(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    // The text must equal the meta-object's class name, namespace included: after a rename of
    // either, the rows would no longer be announced as list items.
    if (className == QLatin1String("veltrane::MarketPaletteRow")) {
        return new ResultAccessible(static_cast<MarketPaletteRow*>(object));
    }
    // The star and the list box have no meta-object of their own: asked as plain widgets.
    if (className != QLatin1String("QWidget")) return nullptr;
    // Any widget can arrive here under the base name QWidget, so the dynamic casts pick out the
    // two types meant.
    if (auto* star = dynamic_cast<StarButton*>(object)) return new StarAccessible(star);
    if (auto* list = dynamic_cast<ResultList*>(object)) return new QAccessibleWidget(list, QAccessible::List);
    return nullptr;
}

// Factories are registered for the whole process, so the first palette installs this one and later
// palettes find it in place.
void installPaletteAccessible() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(paletteAccessible); });
}

} // namespace

// Without a context each text becomes the unavailable mark, and rises stays as the structure was
// constructed.
MarketPaletteFigures MarketPalette::figures(const Market& market, const AssetContext* context,
                                            const NumberFormattingPreferences& numbers) {
    MarketPaletteFigures figures;
    const std::string missing(kUnavailableFigure);
    if (context == nullptr) {
        figures.price = figures.change = figures.volume = figures.openInterest = figures.funding = missing;
        return figures;
    }
    const NumberDisplay display{numbers.selection()};
    figures.price = display.price(context->price());
    const double change = context->change();
    figures.change = Format::signedNumber(numbers, change, "%");
    // Written as a negation so that 0 and NaN count as rising; only a change below zero, such as
    // -0.4, takes the falling colour.
    figures.rises = !(change < 0);
    // The venue's decimal texts are read as decimals, never by the process locale (Qt sets it from the
    // desktop, and a comma-decimal locale would stop a C-library reader at the point).
    const auto finiteNumber = [](std::string_view text) -> std::optional<double> {
        const std::optional<Decimal> decimal = Decimal::parse(text);
        if (!decimal || decimal->isNaN()) return std::nullopt;
        const double value = decimal->toDouble();
        // A well-formed decimal can lie beyond the range of a double; it is then treated like a
        // text that cannot be read.
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    };
    // A volume that cannot be read is formatted as 0, while the funding below keeps the
    // unavailable mark in that case.
    figures.volume = Format::compact(numbers, finiteNumber(context->dayNtlVlm).value_or(0));
    figures.openInterest = market.kind == Market::Kind::perp ? Format::compact(numbers, context->oiUSD()) : missing;
    figures.funding = missing;
    if (context->funding) {
        if (const auto rate = finiteNumber(*context->funding)) {
            // The rate is a fraction: 0.000025 becomes 0.0025 percent. The product is tested again
            // because a finite rate near the top of the double range turns into infinity when
            // multiplied by 100.
            const double percent = *rate * 100;
            if (std::isfinite(percent)) figures.funding = display.number(percent, DigitRange{4, 4}) + "%";
        }
    }
    return figures;
}

// Clamps first and scales afterwards, so the bounds grow with the text. At scale 1.5, 3 rows (192)
// give 288, no rows give 150, and 10 rows (640, cut to 400) give 600.
double MarketPalette::listHeight(std::size_t rows, double scale) {
    const double height = std::clamp(static_cast<double>(rows) * kRowHeight, kMinimumListHeight, kMaximumListHeight);
    return scale * height;
}

// The dark scheme takes the lighter shade and the light scheme the darker one, so the figure
// stands out from its background; fallColor() and warningColor() follow the same rule.
QColor MarketPalette::riseColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor MarketPalette::fallColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.80, 0.52, 0.49) : rgb(0.66, 0.28, 0.24);
}

QColor MarketPalette::warningColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}

MarketPalette::MarketPalette(Workspace& workspace, const NumberFormattingPreferences& numbers, ColorScheme scheme,
                             ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), numbers_(numbers), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setObjectName(QStringLiteral("marketPalette"));
    installPaletteAccessible();
    build();
    // A change of either source runs the whole refresh(), search included.
    connect(&workspace_, &ChangeNotifier::changed, this, &MarketPalette::refresh);
    connect(&workspace_.windowPieces().market, &ChangeNotifier::changed, this, &MarketPalette::refresh);
    refresh();
}

MarketPalette::~MarketPalette() {
    // Each press of the retry button left a handle here; a reload still under way is told to stop
    // when the palette goes.
    for (const TaskHandle& reload : reloads_) reload.cancel();
}

std::vector<Market> MarketPalette::results() const {
    const auto& markets = *workspace_.windowPieces().directory.markets();
    // Held in a variable because the string_view given to the search points into these bytes.
    const QByteArray query = query_.toUtf8();
    std::vector<Market> found = MarketSearch::results(std::string_view(query.constData(), static_cast<std::size_t>(query.size())),
                                                      std::span<const Market>(markets.data(), markets.size()));
    // Cut after the search, so the first matches in the search's own order remain. The rows, the
    // arrow keys and Return all work on this same shortened list.
    if (found.size() > kMaximumRows) found.resize(kMaximumRows);
    return found;
}

std::vector<MarketPaletteRow*> MarketPalette::rows() const {
    std::vector<MarketPaletteRow*> visible;
    for (MarketPaletteRow* row : rows_) {
        // isHidden() tells whether the row itself was hidden, whatever the state of its parents;
        // isVisible() would be false for every row while the palette is not on screen.
        if (!row->isHidden()) visible.push_back(row);
    }
    return visible;
}

// Creates the widgets at the current scale and leaves the results, warning and count to refresh().
// It runs from the constructor and again after a change of text scale, when the earlier widgets
// and layout must already be gone.
void MarketPalette::build() {
    const Palette colors{scheme_, contrast_};
    auto* root = new WorkspaceVStack(Qt::Alignment(), 0, scale_, this);

    // Search row.
    auto* searchBox = new QWidget;
    auto* search = new WorkspaceHStack(Qt::AlignVCenter, 13, scale_, searchBox);
    applyWorkspacePadding(search, workspaceAllEdges, 22, scale_);
    search->add(new SymbolImage(QStringLiteral("magnifyingglass"), 18, colors.muted(), scale_));
    field_ = commandField(QStringLiteral("marketSearchField"), fromUtf8(L10n::CommandPanels::findYourNextMarket()), 18,
                          scheme_, contrast_, scale_);
    field_->setAccessibleName(fromUtf8(L10n::Common::findAMarket()));
    // The focus stays in the field while the arrows and Return act on the list, so its key presses
    // pass through eventFilter() first.
    field_->installEventFilter(this);
    // Typing puts the highlight back on the first result even if the matches stay the same, a case
    // in which refresh() alone would keep it.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        index_ = 0;
        refresh();
    });
    search->add(field_, 1);
    auto* close = new QuietButton(QStringLiteral("ESC"), false, scheme_, contrast_, scale_);
    close->setObjectName(QStringLiteral("closeMarketSearch"));
    close->setToolTip(fromUtf8(L10n::CommandPanels::closeMarketSearchEscape()));
    close->setAccessibleName(fromUtf8(L10n::Common::closeMarketSearch()));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (workspace_.router().overlay()) workspace_.router().setOverlay(std::nullopt);
    });
    search->add(close);
    root->addWidget(searchBox);

    auto* divider = new QWidget;
    divider->setObjectName(QStringLiteral("paletteDivider"));
    divider->setFixedHeight(qRound(workspaceLength(1, scale_)));
    // The line is the widget's own background: without this the Window colour set below would not
    // be painted.
    divider->setAutoFillBackground(true);
    QPalette dividerColors = divider->palette();
    QColor line = colors.text();
    // Increased contrast makes the line four times as opaque, 0.3 against 0.075.
    line.setAlphaF(contrast_ == ColorSchemeContrast::increased ? 0.3f : 0.075f);
    dividerColors.setColor(QPalette::Window, line);
    divider->setPalette(dividerColors);
    root->addWidget(divider);

    // Column captions.
    auto* headerBox = new QWidget;
    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, headerBox);
    const QMarginsF horizontal = workspacePadding(workspaceHorizontalEdges, 22, scale_);
    const QMarginsF vertical = workspacePadding(workspaceVerticalEdges, 14, scale_);
    header->setContentsMargins(qRound(horizontal.left()), qRound(vertical.top()), qRound(horizontal.right()),
                               qRound(vertical.bottom()));
    header->add(new SectionCaption(fromUtf8(L10n::Common::market()), scheme_, contrast_, scale_));
    header->addStretch(1);
    // The order here must match the order in which the row's constructor adds its figures: price
    // with change, volume, then open interest with funding.
    for (const auto& [title, width] : {std::pair{L10n::Common::price24h(), kPriceWidth},
                                       std::pair{L10n::Common::volume(), kVolumeWidth},
                                       std::pair{L10n::Common::oiFunding(), kOpenInterestWidth}}) {
        auto* caption = new SectionCaption(fromUtf8(title), scheme_, contrast_, scale_);
        caption->setAlignment(Qt::AlignCenter);
        caption->setFixedWidth(qRound(workspaceLength(width, scale_)));
        header->add(caption);
    }
    root->addWidget(headerBox);

    // Result list.
    list_ = makeColumnScroll(QStringLiteral("marketResults"));
    listContent_ = new ResultList;
    listContent_->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(listContent_);
    listLayout->setSpacing(3);  // does not follow the text size
    const QMarginsF listPadding = workspacePadding(workspaceHorizontalEdges, 8, scale_);
    listLayout->setContentsMargins(qRound(listPadding.left()), 0, qRound(listPadding.right()), 0);
    // Stays the last item, since refresh() inserts rows in front of it. It takes up the spare
    // height when a few rows do not fill the minimum, which keeps them at the top.
    listLayout->addStretch(1);
    list_->setWidget(listContent_);
    root->addWidget(list_);

    empty_ = label(fromUtf8(L10n::Common::noMatchingMarkets()), 12, WorkspaceFontWeight::regular, colors.muted(), scale_);
    empty_->setObjectName(QStringLiteral("noMatchingMarkets"));
    empty_->setAlignment(Qt::AlignCenter);
    const QMarginsF emptyPadding = workspacePadding(workspaceAllEdges, std::nullopt, scale_);
    empty_->setContentsMargins(qRound(emptyPadding.left()), qRound(emptyPadding.top()), qRound(emptyPadding.right()),
                               qRound(emptyPadding.bottom()));
    root->addWidget(empty_);

    warning_ = label({}, 11, WorkspaceFontWeight::regular, warningColor(scheme_), scale_);
    warning_->setObjectName(QStringLiteral("catalogWarning"));
    warning_->setWordWrap(true);
    warning_->setContentsMargins(qRound(horizontal.left()), 0, qRound(horizontal.right()), 0);
    root->addWidget(warning_);
    retry_ = new QuietButton(fromUtf8(L10n::Common::retryMarketDirectory()), false, scheme_, contrast_, scale_);
    retry_->setObjectName(QStringLiteral("retryMarketDirectory"));
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // One reload per press; the service applies only the reply of its newest reload.
        const WindowPieces pieces = workspace_.windowPieces();
        // The task may start after the service is gone. The notifier stands in for it here: the
        // QPointer turns null when that object is destroyed, and it is tested before requests is
        // used.
        QPointer<ChangeNotifier> alive(&pieces.market);
        MarketDataRequests* requests = &pieces.requests;
        reloads_.push_back(TaskHandle::spawn(MainExecutor::main(), [alive, requests]() -> Task<void> {
            if (alive) co_await requests->reloadCatalog(std::nullopt);
        }));
    });
    root->addWidget(retry_, 0, Qt::AlignHCenter);

    // Footer.
    auto* footerBox = new QWidget;
    auto* footer = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, footerBox);
    applyWorkspacePadding(footer, workspaceAllEdges, 18, scale_);
    footer->add(label(fromUtf8(L10n::Common::navigate()), 10, WorkspaceFontWeight::regular, colors.muted(), scale_));
    footer->add(label(fromUtf8(L10n::Common::openMarket2()), 10, WorkspaceFontWeight::regular, colors.muted(), scale_));
    footer->addStretch(1);
    count_ = label({}, 10, WorkspaceFontWeight::regular, colors.muted(), scale_);
    count_->setObjectName(QStringLiteral("catalogCount"));
    footer->add(count_);
    root->addWidget(footerBox);
}

// Brings the widgets into line with the current query, market data, favourites and highlight.
// There is no partial update: every caller gets the whole pass.
void MarketPalette::refresh() {
    const std::vector<Market> found = results();
    std::vector<std::string> coins;
    coins.reserve(found.size());
    for (const Market& market : found) coins.push_back(market.coin);
    // The coins in their order tell whether the list itself changed. A new price leaves them
    // equal, so highlight and scroll position stay; a market added, gone or moved resets both,
    // since the old index could now mean another market.
    if (coins != shownCoins_) {
        shownCoins_ = std::move(coins);
        index_ = 0;
        list_->verticalScrollBar()->setValue(0);
    }
    const auto& contexts = *workspace_.windowPieces().directory.contexts();
    const auto& favorites = workspace_.marketLists().favorites();
    auto* listLayout = static_cast<QVBoxLayout*>(listContent_->layout());
    // Rows are made when first needed and then reused: if 10 results shrink to 3, seven rows are
    // hidden and wait for the next wider search.
    while (rows_.size() < found.size()) {
        auto* row = new MarketPaletteRow(workspace_, scheme_, contrast_, scale_);
        // The position is read before push_back(), so it equals the number of existing rows, the
        // slot just ahead of the stretch.
        listLayout->insertWidget(static_cast<int>(rows_.size()), row);
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        MarketPaletteRow* row = rows_[i];
        if (i >= found.size()) {
            row->hide();
            continue;
        }
        const Market& market = found[i];
        // A market without a context is still listed; figures() receives null and fills in the
        // unavailable mark.
        const auto context = contexts.find(market.coin);
        row->fill(market, figures(market, context == contexts.end() ? nullptr : &context->second, numbers_),
                  favorites.contains(market.coin), i == index_);
        row->setVisible(true);
    }
    list_->setFixedHeight(qRound(listHeight(found.size(), scale_)));
    empty_->setVisible(found.empty());
    const auto& warning = workspace_.windowPieces().directory.catalogWarning();
    // The message and its retry button appear and disappear together; without a warning the hidden
    // label keeps its last text.
    warning_->setVisible(warning.has_value());
    retry_->setVisible(warning.has_value());
    if (warning) warning_->setText(fromUtf8(OutsideText::message(*warning)));
    count_->setText(fromUtf8(L10n::CommandPanels::markets(static_cast<std::int64_t>(workspace_.windowPieces().directory.markets().size()))));
}

void MarketPalette::setIndex(std::size_t index) {
    if (index == index_) return;
    index_ = index;
    refresh();
    // Passes index_ and not the argument, because refresh() sets it to 0 if the results changed in
    // the meantime. It has to follow refresh(), which may itself scroll to the top.
    scrollToRow(index_);
}

void MarketPalette::scrollToRow(std::size_t row) {
    // When nothing matches, index_ is 0 while the row there is hidden or was never made; both
    // cases end here.
    if (row >= rows_.size() || rows_[row]->isHidden()) return;
    list_->ensureWidgetVisible(rows_[row], 0, 0);
}

// Searches again instead of reading a row, so Return opens what matches at this moment. With no
// match the bounds test leaves the selection alone.
void MarketPalette::choose() {
    const std::vector<Market> found = results();
    if (index_ >= found.size()) return;
    workspace_.selectionCommands().select(found[index_]);
}

// Returning true consumes the key before the line edit sees it. Everything else, such as letters
// and Escape, takes its normal way.
bool MarketPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Down) {
                const std::size_t count = results().size();
                // Stops at the last result: with 5 results and index 4, min(5, 4) stays 4. The
                // test of count keeps count - 1 from wrapping round when nothing matches.
                setIndex(std::min(index_ + 1, count > 0 ? count - 1 : 0));
                return true;
            }
            if (key->key() == Qt::Key_Up) {
                // The index is unsigned, so taking 1 from 0 would give a huge value; Up on the
                // first row stays there.
                setIndex(index_ > 0 ? index_ - 1 : 0);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                choose();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MarketPalette::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing can start at once, and the arrow keys work too, since the event filter watches this
    // field alone.
    field_->setFocus();
}

void MarketPalette::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    // Every length of the palette follows the text size: build it again, keeping the query.
    const QString query = query_;
    const std::size_t index = index_;
    // The old layout has to go as well, because a widget holds one layout and build() installs a
    // new one. The rows are deleted along with the list that contains them, so rows_ must be
    // emptied before refresh() reads it.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    rows_.clear();
    shownCoins_.clear();
    build();
    // A non-empty query emits textChanged, which resets index_ and refreshes. An empty one changes
    // nothing in the new field, so the refresh() below is what fills the list.
    field_->setText(query);
    refresh();
    // With shownCoins_ emptied, the refresh above took the results for new ones and set index_ to
    // 0. Restored only now, the index survives the second refresh(), which finds the same coins
    // and moves the highlight back.
    index_ = index;
    refresh();
}

// Star and button sit side by side, neither inside the other, so a click on the star does not open
// the market. The texts stay empty until fill() runs.
MarketPaletteRow::MarketPaletteRow(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast,
                                   double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), scheme_(scheme), contrast_(contrast) {
    setObjectName(QStringLiteral("marketPaletteRow"));
    const Palette colors{scheme_, contrast_};
    // The figures line up from row to row: the desktop's sans fonts set digits at one width.
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 0, scale, this);
    // The callbacks read market_ when they run, not when they are made, so a reused row acts on
    // the market it holds by then.
    auto* star = new StarButton([this] { workspace_.marketLists().toggleFavorite(market_.coin); }, nullptr);
    star->setFixedSize(qRound(workspaceLength(28, scale)), qRound(workspaceLength(40, scale)));
    star_ = star;
    row->add(star_);

    auto* button = new MarketButton([this] { open(); },
                                    [this](const QPoint& at) {
                                        QMenu menu;
                                        // An entry's place in this list is the number
                                        // runMenuEntry() receives, so a new entry needs the same
                                        // place in both methods.
                                        const QStringList entries = menuEntries();
                                        for (int i = 0; i < entries.size(); ++i) {
                                            menu.addAction(entries[i], this, [this, i] { runMenuEntry(i); });
                                        }
                                        // exec() returns once the menu has closed, which is why
                                        // the menu can live on the stack.
                                        menu.exec(at);
                                    },
                                    nullptr);
    button_ = button;
    auto* content = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale, button);
    // This 14 and the list's own padding of 8 add up to the 22 of the caption row, so the right
    // edges of the figures and of their captions follow the same inset.
    const QMarginsF h = workspacePadding(workspaceHorizontalEdges, 14, scale);
    const QMarginsF v = workspacePadding(workspaceVerticalEdges, 13, scale);
    content->setContentsMargins(qRound(h.left()), qRound(v.top()), qRound(h.right()), qRound(v.bottom()));

    auto* nameBox = new QWidget;
    // Mouse events pass through this box, the figure boxes and the volume label to the button, so
    // press, release and menu are handled in one place.
    nameBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* name = new WorkspaceVStack(Qt::AlignLeft, 5, scale, nameBox);
    title_ = label({}, 13, WorkspaceFontWeight::semibold, colors.text(), scale);
    title_->setObjectName(QStringLiteral("marketTitle"));
    name->add(title_);
    badges_ = new MarketBadges(Market{}, scheme_, contrast_, scale);
    name->add(badges_);
    content->add(nameBox);
    content->addStretch(1);

    // Makes a fixed-width column of two right-aligned labels and hands them back through the
    // references. The members are therefore null until the call, and their object names are set
    // afterwards.
    const auto figureColumn = [&](double width, QLabel*& top, QLabel*& bottom, const QColor& bottomColor) {
        auto* box = new QWidget;
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFixedWidth(qRound(workspaceLength(width, scale)));
        auto* column = new WorkspaceVStack(Qt::AlignRight, 5, scale, box);
        top = label({}, 11, WorkspaceFontWeight::regular, colors.text(), scale);
        bottom = label({}, 11, WorkspaceFontWeight::regular, bottomColor, scale);
        for (QLabel* part : {top, bottom}) {
            part->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            column->add(part);
        }
        content->add(box);
    };
    figureColumn(kPriceWidth, price_, change_, colors.text());
    volume_ = label({}, 11, WorkspaceFontWeight::regular, colors.muted(), scale);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volume_->setFixedWidth(qRound(workspaceLength(kVolumeWidth, scale)));
    volume_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->add(volume_);
    figureColumn(kOpenInterestWidth, openInterest_, funding_, colors.muted());
    price_->setObjectName(QStringLiteral("price"));
    change_->setObjectName(QStringLiteral("change"));
    volume_->setObjectName(QStringLiteral("volume"));
    openInterest_->setObjectName(QStringLiteral("openInterest"));
    funding_->setObjectName(QStringLiteral("funding"));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badges_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button takes all the width that the fixed-size star leaves, which makes the rest of the
    // row clickable.
    row->add(button_, 1);
}

// The row may have shown another market before, so every text, colour, tooltip and name that
// depends on the market is set again.
void MarketPaletteRow::fill(const Market& market, const MarketPaletteFigures& figures, bool favorite,
                            bool highlighted) {
    const Palette colors{scheme_, contrast_};
    highlighted_ = highlighted;
    QColor fill = colors.text();
    fill.setAlphaF(0.07f);
    // The members are base-class pointers. The static casts in this method rely on the constructor
    // having stored a MarketButton, a MarketBadges and a StarButton in them.
    static_cast<MarketButton*>(button_)->setHighlight(highlighted ? fill : QColor(Qt::transparent));
    // Kept in the row because the results in refresh() are gone when that call ends, while clicks
    // come later.
    market_ = market;
    favorite_ = favorite;
    title_->setText(fromUtf8(OutsideText::name(market.title())));
    static_cast<MarketBadges*>(badges_)->setMarket(market);
    price_->setText(fromUtf8(figures.price));
    change_->setText(fromUtf8(figures.change));
    setTextColor(change_, figures.rises ? MarketPalette::riseColor(scheme_) : MarketPalette::fallColor(scheme_));
    volume_->setText(fromUtf8(figures.volume));
    openInterest_->setText(fromUtf8(figures.openInterest));
    funding_->setText(fromUtf8(figures.funding));
    auto* star = static_cast<StarButton*>(star_);
    star->setSymbol(favorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                    favorite ? colors.text() : colors.muted());
    star->setToolTip(fromUtf8(favorite ? L10n::Common::removeFromFavorites() : L10n::Common::addToFavorites()));
    star->setAccessibleName(fromUtf8((favorite ? L10n::Common::removeFavorite() : L10n::Common::favorite()) + market.coin));
}

// The mouse click, the menu and the screen reader's press all end here, in the same command that
// choose() uses for Return.
void MarketPaletteRow::open() { workspace_.selectionCommands().select(market_); }

// The first text follows favorite_ as fill() last set it, so it names the change that the toggle
// will make.
QStringList MarketPaletteRow::menuEntries() const {
    return {fromUtf8(favorite_ ? L10n::Common::removeFromFavorites() : L10n::Common::addToFavorites()),
            fromUtf8(L10n::Common::openMarket())};
}

// Position 0 toggles the favourite and 1 opens the market; any other number does nothing.
void MarketPaletteRow::runMenuEntry(int position) {
    if (position == 0) {
        workspace_.marketLists().toggleFavorite(market_.coin);
    } else if (position == 1) {
        open();
    }
}

} // namespace veltrane
