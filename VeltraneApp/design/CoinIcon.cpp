/*
 * Shows a coin's logo clipped to a circle, or a faint disc with placeholder text while there is no
 * logo to draw. Setting a symbol drops the old logo and loads the new one, at once if the loader
 * has it ready and otherwise in a task that also draws it at the current size. Painting uses the
 * drawing of the exact pixel size and, when that is missing, requests it and makes do with the
 * nearest one. Loading and drawing have separate task handles, and each task checks that its
 * result is still wanted before touching the widget.
 */
#include "VeltraneApp/design/CoinIcon.h"

#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneApp/design/SVGLogoWorker.h"
#include "VeltraneCore/design/CoinIconRules.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {
namespace {

// Decoration only: assistive technologies skip it.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* coinIconAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("veltrane::CoinIcon") && object && object->isWidgetType()) {
        return new HiddenAccessible(static_cast<QWidget*>(object));
    }
    // Null passes the question on, so other classes keep their usual accessible interface.
    return nullptr;
}

// The secondary foreground of the palette: the text colour at half strength.
QColor secondaryForeground(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(color.alphaF() * 0.5f);
    return color;
}

} // namespace

CoinIcon::CoinIcon(const QString& symbol, double size, double scale, QWidget* parent, CoinIconLoader* loader)
    : QWidget(parent),
      loader_(loader ? loader : &CoinIconLoader::shared()),
      size_(size),
      textScale_(scale),
      loading_(std::make_unique<TaskHandle>()),
      drawing_(std::make_unique<TaskHandle>()) {
    static std::once_flag installed;
    // A factory serves the whole process, so it is installed once, however many icons are created.
    std::call_once(installed, [] { QAccessible::installFactory(coinIconAccessible); });
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(size_, size_), textScale_);
    // Comes last because loading uses the loader, the size, the scale and both task handles.
    setSymbol(symbol);
}

CoinIcon::~CoinIcon() {
    // A task that still resumes afterwards finds its QPointer null and ends without touching the
    // widget.
    loading_->cancel();
    drawing_->cancel();
}

void CoinIcon::setSymbol(const QString& symbol) {
    // The generation test lets the first call through even when its symbol equals the initial
    // value; later calls with the same symbol keep the logo and any running task.
    if (symbol == symbol_ && generation_ != 0) {
        return;
    }
    symbol_ = symbol;
    placeholder_ = QString::fromStdString(coinIconPlaceholderText(symbol.toStdString()));
    // Dropped before loading, so the old logo is not painted under the new symbol.
    image_.reset();
    update();
    load();
}

void CoinIcon::applyWorkspaceTextScale(double scale) {
    // The logo is kept: the next paint looks for it at the new pixel size and requests that
    // drawing if needed.
    textScale_ = scale;
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(size_, size_), textScale_);
    update();
}

// Rounded up to cover the whole square: a scaled side of 22.5 at a pixel ratio of 1.5 is 33.75, so
// 34 pixels.
int CoinIcon::imagePixels() const { return qCeil(workspaceLength(size_, textScale_) * devicePixelRatioF()); }

QSize CoinIcon::sizeHint() const {
    const int side = qRound(workspaceLength(size_, textScale_));
    return {side, side};
}

void CoinIcon::load() {
    // The tasks of the previous symbol end here; whatever they still receive is dropped.
    loading_->cancel();
    *loading_ = TaskHandle();
    drawing_->cancel();
    *drawing_ = TaskHandle();
    // Zero means that no drawing is under way. A leftover size would make requestImage() ignore
    // the same size for the new logo.
    drawingPixels_ = 0;
    // Raised before the early returns below, so a symbol that starts no task still outdates the
    // earlier ones.
    const std::uint64_t generation = ++generation_;
    const std::string symbolText = symbol_.toStdString();
    if (!isValidCoinIconSymbol(symbolText)) {
        return;  // the loader has nothing for it
    }
    if (SVGLogo logo = loader_->immediateImage(symbolText)) {
        // The application's own logo is small: drawn here, so it shows at once. A downloaded one shows
        // the nearest size drawn so far until its own size is ready.
        if (logo->isBundled()) logo->image(imagePixels());
        image_ = std::move(logo);
        return;
    }
    QPointer<CoinIcon> self(this);
    // Copied to a local because the task may need the loader when the widget is already gone.
    CoinIconLoader* loader = loader_;
    *loading_ = TaskHandle::spawn(loader->executor(), [self, loader, generation, symbol = symbolText]() -> Task<void> {
        auto asking = loader->image(symbol);
        SVGLogo logo = co_await std::move(asking);
        const bool cancelled = co_await isCancelled();
        // The widget may have been destroyed or given another symbol during the wait, so this is
        // checked after each one, and the pointer before the generation read through it.
        if (cancelled || !self || self->generation_ != generation) {
            co_return;
        }
        // Shown once its image of this size is drawn, so the first paint has it.
        auto drawing = SVGLogoWorker::render(logo, self->imagePixels());
        co_await std::move(drawing);
        const bool cancelledWhileDrawing = co_await isCancelled();
        if (cancelledWhileDrawing || !self || self->generation_ != generation) {
            co_return;
        }
        self->image_ = std::move(logo);
        self->update();
    });
}

// Needs a logo in image_. Repeated paints at one size share a single drawing; a different size
// cancels the one under way and takes its place.
void CoinIcon::requestImage(int pixels) {
    if (drawingPixels_ == pixels) {
        return;
    }
    if (image_->isBundled()) {
        // Drawn on the spot, so the caller's second look in the cache can find it.
        image_->image(pixels);
        return;
    }
    drawing_->cancel();
    drawingPixels_ = pixels;
    QPointer<CoinIcon> self(this);
    *drawing_ = TaskHandle::spawn(loader_->executor(), [self, logo = image_, pixels]() -> Task<void> {
        auto drawing = SVGLogoWorker::render(logo, pixels);
        co_await std::move(drawing);
        const bool cancelled = co_await isCancelled();
        // Comparing logos rather than generations is enough here: the drawing belongs to this
        // logo, whatever led to it.
        if (cancelled || !self || self->image_ != logo) {
            co_return;
        }
        // Cleared before the repaint so that a later request for this size is not taken for one
        // still running.
        self->drawingPixels_ = 0;
        self->update();
    });
}

void CoinIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The exact scaled square, centred in the whole-pixel frame.
    const double side = workspaceLength(size_, textScale_);
    QRectF bounds(0, 0, side, side);
    bounds.moveCenter(QRectF(rect()).center());
    QPainterPath circle;
    circle.addEllipse(bounds);
    painter.setClipPath(circle);

    if (image_) {
        // The logo's image of this size, drawn once; until it is, the nearest one scaled.
        const int pixels = imagePixels();
        QImage picture = image_->cachedImage(pixels);
        if (picture.isNull()) {
            requestImage(pixels);
            picture = image_->cachedImage(pixels);
            if (picture.isNull()) picture = image_->nearestImage(pixels);
        }
        if (!picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(bounds, picture);
            return;
        }
    }

    // Also reached with a logo of which no drawing exists yet.
    QColor fill = secondaryForeground(palette());
    // With opaque text the disc ends at 6 % opacity: 0.5 from the secondary colour times 0.12.
    fill.setAlphaF(fill.alphaF() * 0.12f);
    painter.fillPath(circle, fill);
    if (placeholder_.isEmpty()) {
        return;
    }
    painter.setFont(workspaceFont(12, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, textScale_));
    painter.setPen(secondaryForeground(palette()));
    painter.drawText(bounds, Qt::AlignCenter, placeholder_);
}

} // namespace veltrane
