/*
 * Loads brand icons in coroutines and shows them twice: in the small circle of the closed control
 * and in the menu rows. FundingIconPicker owns a FundingBrandIcon, a label and a menu; a new
 * selection or list flows through refreshLabel and rebuildMenu, while images arrive later through
 * startLoads. Both widgets ask the one shared loader, which keeps network logos but passes coin
 * symbols on to another source. Each load may outlive its widget, so it holds a QPointer and
 * checks for cancellation after its await, before it touches a member. With an empty executor
 * nothing loads, and the letter and the dashed circles stay.
 */
#include "VeltraneApp/funding/FundingIconPicker.h"

#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionToolButton>

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/design/PickerAccessible.h"
#include "VeltraneApp/design/BrandIconResources.h"
#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SymbolIcons.h"

namespace veltrane {
namespace {

// A bundled logo is small; anything larger is not one of ours.
constexpr std::size_t kBrandIconBytes = 256 * 1024;

// Device pixels along one side of an icon, rounded to nearest and never below 1: a ratio of 2
// gives 36, a ratio of 1.25 gives 22.5 and so 23.
int pixelsFor(double devicePixelRatio) {
    return std::max(1, static_cast<int>(std::lround(FundingIconLoader::kIconPoints * devicePixelRatio)));
}

// The pixel size is part of the key, as in "polygon@36", so screens of different density keep
// separate renderings of one logo.
QString cacheKey(const std::string& slug, int pixels) {
    return QString::fromStdString(slug) + QLatin1Char('@') + QString::number(pixels);
}

} // namespace

std::string fundingNetworkSlug(USDCSourceNetwork network) {
    switch (network) {
    case USDCSourceNetwork::optimism: return "optimism";
    case USDCSourceNetwork::polygon: return "polygon";
    case USDCSourceNetwork::worldChain: return "world-chain";
    case USDCSourceNetwork::xLayer: return "x-layer";
    default: break;
    }
    // The fallback works on ASCII only: each space becomes "-", A to Z become lower case, and
    // every other character passes through unchanged. The result must match a resource name, or
    // the network has no logo.
    std::string slug(rawValue(network));
    for (char& c : slug) {
        if (c == ' ') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return slug;
}

// MARK: Loader

FundingIconLoader::FundingIconLoader() : cache_(kCacheCount) {}

FundingIconLoader& FundingIconLoader::shared() {
    // Allocated once and never deleted, so the cache is not torn down during static destruction at
    // exit.
    static FundingIconLoader* loader = new FundingIconLoader();
    return *loader;
}

// Runs without suspending. Each failure returns before the insert, so a null image never takes a
// cache slot.
QImage FundingIconLoader::networkImage(const std::string& slug, double devicePixelRatio) {
    const int pixels = pixelsFor(devicePixelRatio);
    const QString key = cacheKey(slug, pixels);
    if (const QImage* cached = cache_.object(key)) return *cached;
    const auto data = BrandIconResources::data(QStringLiteral("network-") + QString::fromStdString(slug));
    if (!data) return {};
    const SVGLogo logo = decodeSVGLogo(*data, kBrandIconBytes, true);
    if (!logo) return {};
    QImage image = logo->image(pixels);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(devicePixelRatio);
    // The cache owns the new object and may delete it on a later insert. Callers therefore get a
    // QImage by value, which shares the pixels, and not a pointer into the cache. Each entry has
    // the default cost of 1, which makes the limit a count of images.
    cache_.insert(key, new QImage(image));
    return image;
}

// `source` is taken by value because the coroutine frame must own it across the awaits. A network
// key finishes without waiting; a coin key asks tokenImages_ when it is set and the coin-icon
// loader otherwise, and its result is not put in cache_.
Task<QImage> FundingIconLoader::image(FundingIconSource source, double devicePixelRatio) {
    if (source.kind == FundingIconSource::Kind::network) co_return networkImage(source.value, devicePixelRatio);
    const int pixels = pixelsFor(devicePixelRatio);
    QImage image;
    if (tokenImages_) {
        image = co_await tokenImages_(source.value, pixels);
    } else {
        const SVGLogo logo = co_await CoinIconLoader::shared().image(source.value);
        if (logo) image = logo->image(pixels);
    }
    // The ratio tells Qt that the pixels are dense: 36 pixels at ratio 2 lay out as 18 points.
    if (!image.isNull()) image.setDevicePixelRatio(devicePixelRatio);
    co_return image;
}

// MARK: Brand icon

FundingBrandIcon::FundingBrandIcon(FundingIconSource source, const QString& name, boost::asio::any_io_executor main,
                                   double scale, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), name_(name), main_(std::move(main)), scale_(scale) {
    setObjectName(QStringLiteral("fundingBrandIcon"));
    setAccessibleName(QString());
    // Clicks pass through to the widget below, so pressing the icon inside a picker still opens
    // the menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    applyWorkspaceTextScale(scale);
}

FundingBrandIcon::~FundingBrandIcon() { loading_.cancel(); }

// A hidden icon only records the new key, and showEvent loads it later. A changed name repaints at
// once because the fallback letter depends on it.
void FundingBrandIcon::setSource(FundingIconSource source, const QString& name) {
    const bool changed = source != source_;
    source_ = std::move(source);
    if (name != name_) {
        name_ = name;
        update();
    }
    if (changed && isVisible()) load();
}

// No load starts here; paintEvent stretches the image already held to the new bounds.
void FundingBrandIcon::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(18, 18), scale);
    updateGeometry();
    update();
}

QSize FundingBrandIcon::sizeHint() const {
    const int side = static_cast<int>(std::lround(workspaceLength(18, scale_)));
    return {side, side};
}

void FundingBrandIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

// Cancels the previous load first, so at most one load is current. The ratio includes the text
// scale: on a screen of ratio 2 at scale 1.5 the image is 18 * 3 = 54 pixels wide.
void FundingBrandIcon::load() {
    loading_.cancel();
    if (!main_) return;
    QPointer<FundingBrandIcon> self(this);
    const FundingIconSource source = source_;
    const double ratio = devicePixelRatioF() * scale_;
    loading_ = TaskHandle::spawn(main_, [self, source, ratio]() -> Task<void> {
        QImage image = co_await FundingIconLoader::shared().image(source, ratio);
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
        // `self` is tested first, as the widget may be gone. The key is compared because setSource
        // on a hidden icon cancels nothing, so a load for the old key can still end here.
        if (!self || self->source_ != source) co_return;
        // A null image is stored too: when the new key has no image, the old logo goes and the
        // letter takes its place.
        self->image_ = std::move(image);
        self->update();
    });
}

void FundingBrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath circle;
    circle.addEllipse(bounds);
    // The clip must be set before drawing, as it cuts the corners off a square logo.
    painter.setClipPath(circle);
    if (!image_.isNull()) {
        painter.drawImage(bounds, image_);
        return;
    }
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.12f);
    painter.fillPath(circle, faint);
    const QString letter = fallbackLetter();
    if (letter.isEmpty()) return;
    painter.setFont(workspaceFont(11, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale_));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(bounds, Qt::AlignCenter, letter);
}

// MARK: Picker

FundingIconPicker::FundingIconPicker(const QString& title, std::vector<Choice> choices, int selected,
                                     boost::asio::any_io_executor main, ColorScheme scheme,
                                     ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QToolButton(parent), choices_(std::move(choices)), selected_(selected), main_(std::move(main)), scheme_(scheme),
      contrast_(contrast), scale_(scale) {
    // Marked before anything asks for its accessibility interface, which is made once.
    setPickerSelection(this, selected_);
    setObjectName(QStringLiteral("fundingIconPicker"));
    setAccessibleName(title);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu_ = makeSchemeMenu(this);
    menu_->setObjectName(QStringLiteral("fundingIconMenu"));
    setMenu(menu_);
    auto* row = new QHBoxLayout(this);
    // Stands in for an index outside the list, giving an empty name and icon key. It is a named
    // local because `current` is a reference that may bind to it.
    const Choice none{};
    const Choice& current = selected_ >= 0 && selected_ < static_cast<int>(choices_.size())
                                ? choices_[static_cast<std::size_t>(selected_)]
                                : none;
    icon_ = new FundingBrandIcon(current.icon, QString::fromStdString(current.name), main_, scale, this);
    name_ = plainTextLabel(this);
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(name_, Palette{scheme, contrast}.text());
    row->addWidget(icon_);
    row->addWidget(name_, 1);
    // These three calls come last: they use the layout, name_, icon_ and menu_, which must all
    // exist by now.
    applyWorkspaceTextScale(scale);
    rebuildMenu();
    refreshLabel();
}

FundingIconPicker::~FundingIconPicker() { cancelLoads(); }

// Keeps list order and repeats, so two entries with the same key start two loads.
std::vector<FundingIconSource> FundingIconPicker::keys() const {
    std::vector<FundingIconSource> all;
    all.reserve(choices_.size());
    for (const Choice& choice : choices_) all.push_back(choice.icon);
    return all;
}

void FundingIconPicker::setSelected(int index) {
    if (index == selected_) return;
    selected_ = index;
    refreshLabel();
}

void FundingIconPicker::setChoices(std::vector<Choice> choices, int selected) {
    // Both comparisons need the old list, so they run before the move. Order counts: swapping two
    // entries with different icons changes the keys and restarts the loads, while a new name alone
    // rebuilds the menu and lets the running loads finish.
    const bool sameKeys = [&] {
        if (choices.size() != choices_.size()) return false;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].icon != choices_[i].icon) return false;
        }
        return true;
    }();
    const bool same = choices == choices_;
    choices_ = std::move(choices);
    selected_ = selected;
    if (!same) rebuildMenu();
    refreshLabel();
    if (!sameKeys) {
        cancelLoads();
        if (isVisible()) startLoads();
    }
}

void FundingIconPicker::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    name_->setFont(workspaceFont(13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    // The cast relies on the constructor having installed a QHBoxLayout. Before scaling, the right
    // margin is 10 + 10 + 6 = 26, the same 26 that sizeHint adds.
    if (auto* row = static_cast<QHBoxLayout*>(layout())) {
        row->setSpacing(qRound(workspaceLength(8, scale)));
        // The name stops a gap before the chevron.
        row->setContentsMargins(qRound(workspaceLength(10, scale)), 0,
                                chevronInset() + chevronSide() + qRound(workspaceLength(6, scale)), 0);
    }
    setMinimumHeight(qRound(workspaceLength(30, scale)));
    updateGeometry();
}

QSize FundingIconPicker::sizeHint() const {
    const QSize label = name_->sizeHint();
    // Icon 18, gap 8, left margin 10 and right margin 26 make 62 before scaling, to which the
    // name's width is added.
    return {qRound(workspaceLength(18 + 8 + 10 + 26, scale_)) + label.width(),
            std::max(qRound(workspaceLength(30, scale_)), label.height() + 8)};
}

int FundingIconPicker::chevronSide() const { return qRound(workspaceLength(10, scale_)); }

int FundingIconPicker::chevronInset() const { return qRound(workspaceLength(10, scale_)); }

// Paints the frame and chevron only; the icon and name are child widgets that draw themselves.
// With a side and inset of 10, a control 200 wide and 30 high gets its chevron at x 180, y 10.
void FundingIconPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    MenuPickerButton::paintFrame(option, painter, this);
    const QColor ink = MenuPickerButton::chevronInk(Palette{scheme_, contrast_}.muted(), isEnabled());
    const int side = chevronSide();
    const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.down"), ink, side, devicePixelRatioF());
    if (!chevron.isNull()) painter.drawPixmap(QPoint(width() - chevronInset() - side, (height() - side) / 2), chevron);
}

void FundingIconPicker::refreshLabel() {
    const Choice none{};
    const Choice& current = selected_ >= 0 && selected_ < static_cast<int>(choices_.size())
                                ? choices_[static_cast<std::size_t>(selected_)]
                                : none;
    const QString name = QString::fromStdString(current.name);
    name_->setText(name);
    icon_->setSource(current.icon, name);
    setAccessibleDescription(name);
    setPickerSelection(this, selected_);
}

// Builds all actions anew from choices_ and images_, so stored images show at once, even after a
// change of list. The action's data records which icon it got, and showsImage reads that.
void FundingIconPicker::rebuildMenu() {
    menu_->clear();
    const QColor muted = Palette{scheme_, contrast_}.muted();
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        const Choice& choice = choices_[i];
        QAction* action = menu_->addAction(QString::fromStdString(choice.name));
        const auto found = images_.find(choice.icon);
        if (found != images_.end()) {
            action->setIcon(QIcon(QPixmap::fromImage(found->second)));
            action->setData(QStringLiteral("image"));
        } else {
            action->setIcon(SymbolIcons::icon(QStringLiteral("circle.dashed"), muted));
            action->setData(QStringLiteral("circle.dashed"));
        }
        const int index = static_cast<int>(i);
        // Choosing an entry only reports its index. selected_ and the label stay as they are until
        // the owner calls setSelected or setChoices.
        connect(action, &QAction::triggered, this, [this, index] {
            if (onSelect) onSelect(index);
        });
    }
}

bool FundingIconPicker::showsImage(int index) const {
    const auto actions = menu_->actions();
    if (index < 0 || index >= actions.size()) return false;
    return actions[index]->data().toString() == QStringLiteral("image");
}

// Finished handles stay in loads_ until cancelLoads, so its size alone would count too many.
int FundingIconPicker::loadsRunning() const {
    int running = 0;
    for (const TaskHandle& load : loads_) running += load.isFinished() ? 0 : 1;
    return running;
}

void FundingIconPicker::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    startLoads();
}

void FundingIconPicker::hideEvent(QHideEvent* event) {
    cancelLoads();
    QToolButton::hideEvent(event);
}

void FundingIconPicker::cancelLoads() {
    for (const TaskHandle& load : loads_) load.cancel();
    loads_.clear();
}

// Cancelling first keeps a repeated show from doubling the loads. Keys that already have an image
// are loaded again, at the present pixel ratio.
void FundingIconPicker::startLoads() {
    cancelLoads();
    if (!main_) return;
    QPointer<FundingIconPicker> self(this);
    const double ratio = devicePixelRatioF();
    for (const FundingIconSource& key : keys()) {
        loads_.push_back(TaskHandle::spawn(main_, [self, key, ratio]() -> Task<void> {
            QImage image = co_await FundingIconLoader::shared().image(key, ratio);
            // A load of a list that changed, or of a picker that hid, stores nothing.
            const auto state = co_await boost::asio::this_coro::cancellation_state;
            if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
            // Unlike the closed control's icon, a null result is dropped here, so an image stored
            // earlier for the key stays.
            if (image.isNull() || !self) co_return;
            // The menu keeps its own 18-point copy; the shared image keeps its size.
            QImage copy = image.scaled(QSize(1, 1) * std::lround(18 * ratio), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
            // At ratio 2 the copy fits in 36 x 36 pixels, and this line makes that 18 points in
            // the menu.
            copy.setDevicePixelRatio(ratio);
            // The image goes in before the rebuild, which looks it up by key. Every arriving image
            // rebuilds the whole menu.
            self->images_[key] = std::move(copy);
            self->rebuildMenu();
        }));
    }
}

} // namespace veltrane
