#include "VeltraneApp/application/WorkspaceMenuBarController.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/design/WorkspaceBrand.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/platform/TrayBackend.h"
#include "VeltraneApp/shell/ConnectionStateText.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Settings.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"

namespace veltrane {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* label(double size, WorkspaceFontWeight weight, const QColor& color, double scale) {
    QLabel* made = plainTextLabel(nullptr);
    applyWorkspaceFont(made, size, weight, WorkspaceFontDesign::default_, scale);
    setTextColor(made, color);
    return made;
}

// The popover: a popup window at the item; it tells when it closes (a click elsewhere closes it). It
// is a window of its own to the desktop and to a screen reader, with its own title and name, and it
// holds the keyboard while open, so the quit command (Ctrl+Q) is taken here too.
class Popover final : public QWidget {
public:
    Popover(std::function<void()> closed, std::function<void()> quit)
        : QWidget(nullptr, Qt::Popup), closed_(std::move(closed)), quit_(std::move(quit)) {
        setObjectName(QStringLiteral("menuBarPopover"));
        setAttribute(Qt::WA_DeleteOnClose);
        const QString title = fromUtf8(L10n::Settings::menuBar());
        setWindowTitle(title);
        setAccessibleName(title);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Ctrl+Q also where the desktop's key scheme names no quit key.
        if (event->matches(QKeySequence::Quit) ||
            (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier)) {
            // The popover goes first; quitting then closes the windows.
            auto quit = quit_;
            close();
            if (quit) quit();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (auto closed = std::move(closed_)) closed();
    }

private:
    std::function<void()> closed_;
    std::function<void()> quit_;
};

} // namespace

MenuBarWorkspace::MenuBarWorkspace(Workspace& workspace, std::function<void(std::string_view)> onOpenWindow,
                                   ColorScheme scheme, double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), scheme_(scheme), scale_(scale) {
    setObjectName(QStringLiteral("menuBarWorkspace"));
    const Palette colors{scheme_, ColorSchemeContrast::standard};
    QPalette own = palette();
    own.setColor(QPalette::Window, colors.background());
    own.setColor(QPalette::WindowText, colors.text());
    setPalette(own);
    setAutoFillBackground(true);
    applyWorkspaceFont(this, 13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);

    auto* stack = new WorkspaceVStack(Qt::Alignment(), 14, scale_, this);
    applyWorkspacePadding(stack, workspaceAllEdges, 20, scale_);
    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_);
    icon_ = new CoinIcon(QString(), 20, scale_);
    header->add(icon_);
    title_ = label(13, WorkspaceFontWeight::semibold, colors.text(), scale_);
    title_->setObjectName(QStringLiteral("menuBarTitle"));
    header->add(title_);
    header->addStretch(1);
    state_ = label(10, WorkspaceFontWeight::regular, colors.muted(), scale_);
    state_->setObjectName(QStringLiteral("menuBarStreamState"));
    header->add(state_);
    stack->add(header);
    price_ = label(27, WorkspaceFontWeight::medium, colors.text(), scale_);
    price_->setObjectName(QStringLiteral("menuBarPrice"));
    stack->add(price_);
    account_ = label(11, WorkspaceFontWeight::regular, colors.muted(), scale_);
    account_->setObjectName(QStringLiteral("menuBarAccountLine"));
    stack->add(account_);
    for (const auto& [title, id] : {std::pair{L10n::Common::openWorkspace(), std::string("workspace")},
                                    std::pair{L10n::Common::quickExecution(), std::string("execution")}}) {
        auto* button = new SecondaryButton(fromUtf8(title), SecondaryButton::Size::regular, scheme_,
                                           ColorSchemeContrast::standard, scale_);
        button->setObjectName(QStringLiteral("open.") + fromUtf8(id));
        connect(button, &QAbstractButton::clicked, this, [onOpenWindow, id] {
            if (onOpenWindow) onOpenWindow(id);
        });
        stack->add(button);
    }
    setFixedWidth(qRound(workspaceLength(kWidth, scale_)));
    connect(&workspace_, &ChangeNotifier::changed, this, &MenuBarWorkspace::refresh);
    connect(&workspace_.market(), &ChangeNotifier::changed, this, &MenuBarWorkspace::refresh);
    connect(&workspace_.account(), &ChangeNotifier::changed, this, &MenuBarWorkspace::refresh);
    refresh();
}

QString MenuBarWorkspace::title() const { return title_->text(); }
QString MenuBarWorkspace::streamState() const { return state_->text(); }
QString MenuBarWorkspace::price() const { return price_->text(); }
QString MenuBarWorkspace::accountLine() const { return account_->text(); }
bool MenuBarWorkspace::showsIcon() const { return !icon_->isHidden(); }

void MenuBarWorkspace::refresh() {
    const MarketDataService& market = workspace_.market();
    const std::optional<Market>& selected = market.directory().selected();
    icon_->setVisible(selected.has_value());
    if (selected) icon_->setSymbol(fromUtf8(selected->isBuilderPerp() ? selected->coin : selected->symbol));
    title_->setText(selected ? fromUtf8(OutsideText::name(selected->title())) : QStringLiteral("VeltraneX"));
    state_->setText(fromUtf8(connectionStateText(market.status().connection())));
    std::string price(kUnavailableFigure);
    if (selected) {
        const auto& contexts = *market.directory().contexts();
        if (const auto found = contexts.find(selected->coin); found != contexts.end()) {
            const auto style = workspace_.preferences().string("numberFormatting");
            price = NumberDisplay{parseNumberFormattingStyle(style.value_or("")).value_or(NumberFormattingStyle::commaDot)}
                        .price(found->second.price());
        }
    }
    price_->setText(fromUtf8(price));
    const AccountService& account = workspace_.account();
    account_->setText(fromUtf8(L10n::VeltraneApp::positionsOpenOrders(std::to_string(account.positions().size()),
                                                                      std::to_string(account.orders().size()))));
}

WorkspaceMenuBarController::WorkspaceMenuBarController(std::shared_ptr<TrayBackend> backend,
                                                       std::function<ColorScheme()> systemScheme, QObject* parent)
    : QObject(parent), backend_(backend ? std::move(backend) : std::make_shared<SystemTrayBackend>()),
      systemScheme_(std::move(systemScheme)) {}

WorkspaceMenuBarController::~WorkspaceMenuBarController() { closePopover(); }

QIcon WorkspaceMenuBarController::itemIcon() {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        BannerBrandIcon::draw(painter, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void WorkspaceMenuBarController::configure(Workspace* workspace, bool visible, double textScale,
                                           const std::string& appearance,
                                           std::function<void(std::string_view)> onOpenWindow) {
    if (!visible) {
        closePopover();
        workspace_ = nullptr;
        onOpenWindow_ = nullptr;
        item_.reset();
        return;
    }
    if (!item_) {
        item_ = backend_->makeItem(itemIcon(), QStringLiteral("VeltraneX"));
        if (item_) item_->onActivated = [this](QPoint reported) { togglePopover(reported); };
    }
    // An open popover never keeps showing an old configuration.
    closePopover();
    workspace_ = workspace;
    scale_ = textScale;
    appearance_ = appearance;
    onOpenWindow_ = std::move(onOpenWindow);
}

bool WorkspaceMenuBarController::configured() const { return workspace_ != nullptr; }

QPoint WorkspaceMenuBarController::popoverPosition(QPoint reported, const QRect& item, std::optional<QPoint> cursor,
                                                  QSize size, const std::vector<QRect>& areas) {
    const auto areaAt = [&areas](QPoint point) -> std::optional<QRect> {
        for (const QRect& area : areas) {
            if (area.contains(point)) return area;
        }
        return std::nullopt;
    };
    QPoint anchor;
    // Where the popover goes when it opens upwards: above this line.
    int above = 0;
    if (reported != QPoint(0, 0)) {
        anchor = reported;
        above = reported.y();
    } else if (!item.isEmpty()) {
        anchor = QPoint(item.left(), item.bottom() + 1);
        above = item.top();
    } else if (cursor && areaAt(*cursor)) {
        anchor = *cursor;
        above = cursor->y();
    } else {
        if (areas.empty()) return QPoint(0, 0);
        const QRect& area = areas.front();
        return QPoint(area.left() + std::max(0, (area.width() - size.width()) / 2),
                      area.top() + std::max(0, (area.height() - size.height()) / 2));
    }
    const std::optional<QRect> on = areaAt(anchor);
    if (!on && areas.empty()) return anchor;
    // A place the tray reports off every screen's available area (on a panel that the area leaves
    // out): the screen whose area lies nearest.
    QRect area = on.value_or(areas.front());
    if (!on) {
        long nearest = -1;
        for (const QRect& candidate : areas) {
            const int dx = std::max({candidate.left() - anchor.x(), 0, anchor.x() - candidate.right()});
            const int dy = std::max({candidate.top() - anchor.y(), 0, anchor.y() - candidate.bottom()});
            const long distance = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy;
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                area = candidate;
            }
        }
    }
    QPoint position = anchor;
    position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    // An item at the bottom of the screen opens its popover upwards.
    if (position.y() + size.height() > area.bottom() + 1) position.setY(above - size.height());
    position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return position;
}

void WorkspaceMenuBarController::togglePopover(QPoint reported) {
    if (!item_ || workspace_ == nullptr) return;
    if (popover_ != nullptr) {
        closePopover();
        return;
    }
    const ColorScheme scheme =
        preferredColorScheme(appearance_).value_or(systemScheme_ ? systemScheme_() : ColorScheme::light);
    auto* popover = new Popover(
        [this] {
            popover_ = nullptr;
            content_ = nullptr;
        },
        quit_);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<WorkspaceMenuBarController> self(this);
    content_ = new MenuBarWorkspace(*workspace_, [self](std::string_view id) {
        if (!self) return;
        // The popover closes first, then the window comes forward.
        auto open = self->onOpenWindow_;
        self->closePopover();
        if (open) open(id);
    }, scheme, scale_);
    layout->addWidget(content_);
    popover_ = popover;
    popover->adjustSize();
    std::vector<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
    }
    // The whole window, with any frame the platform gives it, stays on the screen.
    popover->winId();
    const QSize whole = popover->frameGeometry().size().expandedTo(popover->size());
    popover->move(popoverPosition(reported, item_->geometry(), QCursor::pos(), whole, areas));
    popover->show();
}

void WorkspaceMenuBarController::closePopover() {
    if (popover_ == nullptr) return;
    QWidget* open = popover_;
    popover_ = nullptr;
    content_ = nullptr;
    open->close();
}

MenuBarWorkspaceRegistration::MenuBarWorkspaceRegistration(WorkspaceMenuBarController& owner,
                                                           std::function<Configuration()> read,
                                                           std::function<void(std::string_view)> onOpenWindow,
                                                           QObject* parent)
    : QObject(parent), owner_(&owner), read_(std::move(read)), onOpenWindow_(std::move(onOpenWindow)) {
    update();
}

void MenuBarWorkspaceRegistration::update() {
    if (owner_ == nullptr || !read_) return;
    Configuration configuration = read_();
    if (last_ == configuration) return;
    last_ = configuration;
    owner_->configure(configuration.workspace, configuration.visible, configuration.scale, configuration.appearance,
                      onOpenWindow_);
}

} // namespace veltrane
