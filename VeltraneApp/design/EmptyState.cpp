#include "VeltraneApp/design/EmptyState.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/design/SymbolIcons.h"

namespace veltrane {
namespace {

constexpr double iconPoints = 23;

int whole(double length) {
    return static_cast<int>(std::lround(length));
}

} // namespace

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& detail, ColorScheme scheme,
                       ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title), detail_(detail), colors_{scheme, contrast}, scale_(scale) {
    full_ = makeFull();
    compact_ = makeCompact();
    for (QWidget* root : {full_.root, compact_.root}) {
        root->setParent(this);
    }
    line_ = new QLabel(title_, this);
    line_->setTextFormat(Qt::PlainText);
    line_->setAlignment(Qt::AlignCenter);
    // The whole message for assistive technology, whatever the line has room for.
    line_->setAccessibleName(title_ + QStringLiteral(", ") + detail_);
    applyWorkspaceTextScale(scale);
}

QLabel* EmptyState::makeIcon() {
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    // Decoration only: the texts say everything.
    icon->setAccessibleName(QString());
    icon->setAccessibleDescription(QString());
    return icon;
}

QWidget* EmptyState::makeMessage(Parts& parts, Qt::Alignment alignment) {
    auto* message = new QWidget;
    auto* stack = new WorkspaceVStack(alignment, 6, scale_, message);
    parts.title = new QLabel(title_);
    parts.detail = new QLabel(detail_);
    for (QLabel* label : {parts.title, parts.detail}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment((alignment & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeading);
        stack->addWidget(label);
    }
    // One element for assistive technology, naming both texts.
    message->setAccessibleName(title_ + QStringLiteral(", ") + detail_);
    parts.message = message;
    return message;
}

EmptyState::Parts EmptyState::makeFull() {
    Parts parts;
    parts.root = new QWidget;
    auto* stack = new WorkspaceVStack(Qt::AlignHCenter, 10, scale_, parts.root);
    parts.icon = makeIcon();
    stack->add(parts.icon);
    QWidget* message = makeMessage(parts, Qt::AlignHCenter);
    // Centred by equal stretches, not by alignment: an aligned item gets its own hint's width, so its
    // texts would wrap narrower than the height asked for them, and the last lines would be cut.
    auto* centred = new QWidget;
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(message, 1);
    row->addStretch();
    stack->addWidget(centred);
    return parts;
}

EmptyState::Parts EmptyState::makeCompact() {
    Parts parts;
    parts.root = new QWidget;
    auto* outer = new QHBoxLayout(parts.root);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    auto* stack = new WorkspaceHStack(Qt::AlignVCenter, 12, scale_, row);
    parts.icon = makeIcon();
    stack->add(parts.icon);
    stack->addWidget(makeMessage(parts, Qt::AlignLeading), 1);
    // Centred by equal stretches rather than by alignment, so the row takes the width it may have
    // (up to its maximum) and its texts wrap at that width.
    outer->addStretch();
    outer->addWidget(row, 1);
    outer->addStretch();
    return parts;
}

void EmptyState::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    colors_ = Palette{scheme, contrast};
    restyle();
}

void EmptyState::restyle() {
    QPalette colors = palette();
    // `text` is the default colour of everything inside.
    colors.setColor(QPalette::WindowText, colors_.text());
    setPalette(colors);
    const double iconSize = workspaceLength(iconPoints, scale_);
    const QSize box(whole(iconSize), whole(iconSize));
    QPixmap pixmap;
    const QIcon themed = SymbolIcons::contains(symbol_) ? QIcon() : QIcon::fromTheme(symbol_);
    if (SymbolIcons::contains(symbol_)) {
        // Our own drawing first: the same on every desktop, already in `muted`.
        pixmap = SymbolIcons::pixmap(symbol_, colors_.muted(), iconSize, devicePixelRatioF());
    } else if (!themed.isNull()) {
        // The icon in `muted`: its shape, filled with the colour.
        pixmap = themed.pixmap(box);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colors_.muted());
    } else {
        // A desktop without that icon gets a plain ring in its place, so the layouts keep their shape.
        pixmap = QPixmap(box);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double line = 1.5;
        painter.setPen(QPen(colors_.muted(), line));
        painter.drawEllipse(QRectF(pixmap.rect()).adjusted(line, line, -line, -line));
    }
    for (Parts* parts : {&full_, &compact_}) {
        parts->icon->setPixmap(pixmap);
        parts->icon->setFixedSize(box);
        QPalette detail = parts->detail->palette();
        detail.setColor(QPalette::WindowText, colors_.muted());
        parts->detail->setPalette(detail);
    }
}

void EmptyState::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    line_->setFont(workspaceFont(13, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
    for (Parts* parts : {&full_, &compact_}) {
        parts->title->setFont(workspaceFont(13, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
        parts->detail->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
        for (QObject* child : parts->root->findChildren<QObject*>()) {
            if (auto* scaled = dynamic_cast<WorkspaceTextScaled*>(child)) {
                scaled->applyWorkspaceTextScale(scale);
            }
        }
    }
    full_.message->setMaximumWidth(whole(workspaceLength(340, scale)));
    applyWorkspacePadding(full_.root->layout(), workspaceAllEdges, 24, scale);
    QWidget* row = compact_.message->parentWidget();
    row->setMaximumWidth(whole(workspaceLength(460, scale)));
    applyWorkspacePadding(row->layout(), workspaceAllEdges, 12, scale);
    restyle();
    updateGeometry();
    place();
}

int EmptyState::neededHeight(QWidget* content, int width) const {
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

QSize EmptyState::sizeHint() const {
    return full_.root->sizeHint();
}

QSize EmptyState::minimumSizeHint() const {
    return QSize(0, 0);
}

void EmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void EmptyState::place() {
    const int width = this->width();
    const int height = this->height();
    const int fullHeight = neededHeight(full_.root, width);
    const int compactHeight = neededHeight(compact_.root, width);
    const QFontMetrics metrics(line_->font());
    // The label's own height for one line (its font's height and the label's leading).
    const int lineHeight = std::max(metrics.height(), line_->sizeHint().height());
    if (fullHeight <= height) {
        layout_ = Layout::full;
    } else if (compactHeight <= height) {
        layout_ = Layout::compact;
    } else if (lineHeight <= height && width > 0) {
        layout_ = Layout::line;
    } else {
        layout_ = Layout::none;
    }
    full_.root->setVisible(layout_ == Layout::full);
    compact_.root->setVisible(layout_ == Layout::compact);
    line_->setVisible(layout_ == Layout::line);
    // At its ideal height, centred in the whole pane.
    if (layout_ == Layout::full) {
        full_.root->setGeometry(0, (height - fullHeight) / 2, width, fullHeight);
    } else if (layout_ == Layout::compact) {
        compact_.root->setGeometry(0, (height - compactHeight) / 2, width, compactHeight);
    } else if (layout_ == Layout::line) {
        const int inset = std::min(whole(workspaceLength(12, scale_)), width / 4);
        line_->setText(metrics.elidedText(title_, Qt::ElideRight, std::max(0, width - 2 * inset)));
        line_->setGeometry(inset, (height - lineHeight) / 2, std::max(0, width - 2 * inset), lineHeight);
    }
}

QLabel* EmptyState::visibleIcon() const {
    switch (layout_) {
    case Layout::full: return full_.icon;
    case Layout::compact: return compact_.icon;
    case Layout::line:
    case Layout::none: return nullptr;
    }
    return nullptr;
}

QLabel* EmptyState::visibleTitle() const {
    switch (layout_) {
    case Layout::full: return full_.title;
    case Layout::compact: return compact_.title;
    case Layout::line: return line_;
    case Layout::none: return nullptr;
    }
    return nullptr;
}

} // namespace veltrane
