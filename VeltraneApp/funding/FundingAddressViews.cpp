/*
 * Builds the funding widgets that show, take and copy an address, and a captioned frame for a
 * picker. The display and the field each own a copy button and push every new value into it, so
 * what is copied follows what is shown. The display measures its text with the helpers below,
 * because its height depends on how the address wraps at the current width. Changes of value, text
 * scale or size therefore end in a new fit. The field draws its own box through an event filter.
 */
#include "VeltraneApp/funding/FundingAddressViews.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneCore/text/l10n/AccountMenu.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {
namespace {

constexpr double kSymbolPoints = 12;
constexpr double kSymbolGap = 6;

struct Wrapped {
    double height = 0;
    int lines = 0;
};

// `text` in `font` laid out `width` pixels wide, broken anywhere (an address has no spaces to break at).
Wrapped wrapped(const QString& text, const QFont& font, double width) {
    // An empty text is measured as one space, so it still takes the height of a line.
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    Wrapped result;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A line is laid out when it gets its width, so its height may be read only afterwards.
        // The lower limit keeps the width positive when a layout offers nothing.
        line.setLineWidth(std::max(1.0, width));
        result.height += line.height();
        ++result.lines;
    }
    layout.endLayout();
    return result;
}

double wrappedHeight(const QString& text, const QFont& font, double width) { return wrapped(text, font, width).height; }

// The width an address is laid out in within `width`: all of it when the address fits on one line, else
// the width of as many lines balanced, so that a 42-character address breaks into two lines of 21 rather
// than one of 41 and a lone character below it.
double balancedWidth(const QString& text, const QFont& font, double width) {
    // The first pass only counts the lines; the text is then cut into that many nearly equal
    // slices. For 50 characters on 3 lines a slice is ceil(50 / 3) = 17, giving 17, 17 and 16.
    const int lines = wrapped(text, font, width).lines;
    if (text.isEmpty() || lines <= 1) return width;
    const QFontMetricsF metrics(font);
    const auto perLine = static_cast<qsizetype>(std::ceil(double(text.size()) / lines));
    double widest = 0;
    for (qsizetype at = 0; at < text.size(); at += perLine) {
        widest = std::max(widest, metrics.horizontalAdvance(text.mid(at, perLine)));
    }
    // Rounding up and one spare pixel keep a slice from breaking a character early; the result
    // still never exceeds the width on offer.
    return std::min(width, std::ceil(widest) + 1);
}

QFont addressFont(double scale) {
    return workspaceFont(14, WorkspaceFontWeight::bold, WorkspaceFontDesign::monospaced, scale);
}

} // namespace

QLabel* fundingText(const QString& text, double size, const QColor& color, double scale, QWidget* parent) {
    QLabel* label = plainTextLabel(parent);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(workspaceFont(size, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    setTextColor(label, color);
    // The height follows the width (the layouts ask heightForWidth). A vertical policy that never
    // shrinks would make the label's own hint its least height: that hint wraps the text at a width of
    // the toolkit's choosing, narrower than the sheet's column, so a scroll area holding it would count
    // the content lines taller than they are and show a scroll bar for nothing.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

// MARK: Symbol button

FundingSymbolButton::FundingSymbolButton(const QString& text, const QString& symbol, ColorScheme scheme,
                                         ColorSchemeContrast contrast, double scale, QWidget* parent)
    : SecondaryButton(text, Size::compact, scheme, contrast, scale, parent), symbol_(symbol) {
    // The base constructor ran before symbol_ was set, so the layout is asked to take the size
    // again.
    updateGeometry();
}

void FundingSymbolButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    // A repaint is enough: every symbol is given the same square, so the size does not depend on
    // which one is shown.
    update();
}

// Label, gap, symbol and the padding on both sides, but not below the minimum size. If the scaled
// gap and symbol are 6 and 12, a label 40 wide needs 58 before padding. Without text the gap is
// dropped, so the symbol sits alone.
QSizeF FundingSymbolButton::idealSize() const {
    const Metrics m = metricsFor(Size::compact);
    const double s = textScale();
    const QSizeF label = labelSize();
    const double symbol = workspaceLength(kSymbolPoints, s);
    const double gap = text().isEmpty() ? 0 : workspaceLength(kSymbolGap, s);
    const double width = label.width() + gap + symbol + 2 * workspaceLength(m.horizontalPadding, s);
    const double height = std::max(label.height(), symbol) + 2 * workspaceLength(m.verticalPadding, s);
    return {std::max(width, workspaceLength(m.minimumWidth, s)), std::max(height, workspaceLength(m.minimumHeight, s))};
}

void FundingSymbolButton::paintEvent(QPaintEvent*) {
    const Metrics m = metricsFor(Size::compact);
    const Look l = look();
    const double s = textScale();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(l.opacity);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, m.radius, l.fill);
    strokeInside(painter, bounds, m.radius, l.borderWidth, l.border);
    // The same sums as in idealSize(); change both together, or the content will no longer fit the
    // room reserved for it.
    const double symbol = workspaceLength(kSymbolPoints, s);
    const double gap = text().isEmpty() ? 0 : workspaceLength(kSymbolGap, s);
    const double contentWidth = labelSize().width() + gap + symbol;
    // Label and symbol are centred as one block. In bounds 100 wide, content of 40 + 6 + 12 = 58
    // starts at 50 - 29 = 21 and the symbol at 21 + 46 = 67.
    double x = bounds.center().x() - contentWidth / 2;
    if (!text().isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(l.label);
        // The extra pixel guards the last glyph against rounding. It is not added to x below, so
        // the symbol keeps its place.
        const QRectF textRect(x, bounds.top(), labelSize().width() + 1, bounds.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        x += labelSize().width() + gap;
    }
    const QPixmap image = SymbolIcons::pixmap(symbol_, l.label, symbol, devicePixelRatioF());
    if (!image.isNull()) painter.drawPixmap(QPointF(x, bounds.center().y() - symbol / 2), image);
    // Back to full opacity first, so that the focus mark does not fade with a dimmed look.
    painter.setOpacity(1);
    drawFocus(painter);
}

// MARK: Copy button

FundingAddressCopyButton::FundingAddressCopyButton(const QString& value, ColorScheme scheme,
                                                   ColorSchemeContrast contrast, double scale, QWidget* parent)
    : FundingSymbolButton(QString(), QStringLiteral("doc.on.doc"), scheme, contrast, scale, parent), value_(value) {
    setObjectName(QStringLiteral("fundingCopyButton"));
    setToolTip(QString::fromStdString(L10n::Common::copyAddress()));
    connect(this, &QPushButton::clicked, this, [this] { copy(); });
    // Sets the enabled state, symbol and accessible name for the starting value, since setValue()
    // does so only on a change.
    refresh();
}

bool FundingAddressCopyButton::copyable(const QString& value) {
    // Blank text and a lone em dash count as no address. The format is not checked, so any other
    // text can be copied.
    return !value.trimmed().isEmpty() && value != QStringLiteral("\u2014");
}

void FundingAddressCopyButton::setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    // The checkmark vouches for the value that was copied, so a new value takes it away. Setting
    // the same value again returns above and keeps it.
    copied_ = false;
    refresh();
}

void FundingAddressCopyButton::copy() {
    if (!copyable(value_)) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool took = false;
    if (clipboard != nullptr) {
        // Cleared first so that the read-back below means something: if the same address were left
        // from an earlier copy and setText had no effect, the comparison would still succeed.
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(value_, QClipboard::Clipboard);
        // Some platforms, such as X11, also have a selection that is pasted with the middle
        // button. It is filled too, but does not count towards success.
        if (clipboard->supportsSelection()) clipboard->setText(value_, QClipboard::Selection);
        // Success is judged by what the clipboard now holds, so a refused write shows no
        // checkmark.
        took = clipboard->text(QClipboard::Clipboard) == value_;
    }
    copied_ = took;
    refresh();
}

void FundingAddressCopyButton::refresh() {
    setEnabled(copyable(value_));
    setSymbol(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    // With no address yet the button is named for what it copies, never "Copy " and a blank.
    setAccessibleName(QString::fromStdString(copyable(value_) ? L10n::AccountMenu::copy(value_.toStdString())
                                                              : L10n::Common::copyAddress()));
}

// MARK: Address display

FundingAddressDisplay::FundingAddressDisplay(const QString& title, const QString& value, ColorScheme scheme,
                                             ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), value_(value), scale_(scale) {
    setObjectName(QStringLiteral("fundingAddressDisplay"));
    const Palette colors{scheme, contrast};
    auto* stack = new WorkspaceVStack(Qt::AlignLeft, 6, scale, this);
    title_ = fundingText(title, 11, colors.muted(), scale, this);
    stack->addWidget(title_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 8, scale);
    address_ = new QTextEdit(this);
    address_->setObjectName(QStringLiteral("fundingAddressText"));
    address_->setReadOnly(true);
    address_->setAcceptRichText(false);
    address_->setFrameStyle(QFrame::NoFrame);
    // Neither scroll bar is needed, because fitAddress() makes the box as tall as the wrapped
    // text.
    address_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address_->setWordWrapMode(QTextOption::WrapAnywhere);
    // The helpers measure bare text, so a document margin would add height they do not count and
    // cut off the last line.
    address_->document()->setDocumentMargin(0);
    address_->viewport()->setAutoFillBackground(false);
    address_->setStyleSheet(QStringLiteral("background: transparent;"));
    address_->setFont(addressFont(scale));
    QPalette text = address_->palette();
    text.setColor(QPalette::Text, colors.text());
    address_->setPalette(text);
    address_->setPlainText(value_);
    // The keyboard can select in it, so it is a focus stop: named by its caption.
    address_->setAccessibleName(title);
    address_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    copy_ = new FundingAddressCopyButton(value_, scheme, contrast, scale, this);
    row->addWidget(address_, 1);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    stack->addLayout(row);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Must come last: the fit reads the title, the address box and the copy button.
    fitAddress();
}

void FundingAddressDisplay::setValue(const QString& value) {
    if (value == value_) return;
    // Stored before the fit, which measures value_ and not the text in the box.
    value_ = value;
    address_->setPlainText(value_);
    copy_->setValue(value_);
    fitAddress();
}

void FundingAddressDisplay::applyWorkspaceTextScale(double scale) {
    // Scale and fonts are set before the fit, which uses both for its measurements.
    scale_ = scale;
    title_->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    address_->setFont(addressFont(scale));
    fitAddress();
}

void FundingAddressDisplay::fitAddress() {
    // Before the first layout the box has no useful width, so 300 stands in until resizeEvent()
    // fits it again.
    const int width = address_->width() > 10 ? address_->width() : 300;
    const double lineWidth = balancedWidth(value_, address_->font(), width);
    address_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // The box wraps at whole pixels, so the height below is measured at the same rounded-down
    // width. Measuring at 178.6 while wrapping at 178 could miss a line.
    address_->setLineWrapColumnOrWidth(static_cast<int>(std::floor(lineWidth)));
    const int height = static_cast<int>(std::ceil(wrappedHeight(value_, address_->font(), std::floor(lineWidth))));
    address_->setFixedHeight(std::max(1, height));
    // The whole block at this width: a layout that sizes by height-for-width never squeezes it.
    const int block = static_cast<int>(std::ceil(title_->sizeHint().height() + workspaceLength(6, scale_) +
                                                 std::max(height, copy_->sizeHint().height())));
    setMinimumHeight(block);
    updateGeometry();
}

// Answers for a width the widget may not have yet, without changing anything. The button and the
// row's gap of 8 come off first: with a button 40 wide at scale 1, 380 leaves 332 for the address.
// The 8 here and the 6 below repeat the constructor's spacings and must change with them.
int FundingAddressDisplay::heightForWidth(int width) const {
    const double copyWidth = copy_->sizeHint().width() + workspaceLength(8, scale_);
    const double available = std::max(1.0, width - copyWidth);
    const double addressHeight =
        wrappedHeight(value_, address_->font(), std::floor(balancedWidth(value_, address_->font(), available)));
    const double rowHeight = std::max<double>(addressHeight, copy_->sizeHint().height());
    // Caption, gap and the taller of address and button: 14 + 6 + max(34, 28) gives 54.
    return static_cast<int>(std::ceil(title_->sizeHint().height() + workspaceLength(6, scale_) + rowHeight));
}

QSize FundingAddressDisplay::sizeHint() const {
    const int width = this->width() > 10 ? this->width() : 380;
    return {width, heightForWidth(width)};
}

void FundingAddressDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Another width can change the number of lines, and the address box has a fixed height that
    // would not follow by itself.
    fitAddress();
}

// MARK: Address field

FundingAddressField::FundingAddressField(const QString& title, const QString& placeholder, const QString& value,
                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         QWidget* parent)
    : QWidget(parent), scheme_(scheme), contrast_(contrast) {
    setObjectName(QStringLiteral("fundingAddressField"));
    const Palette colors{scheme, contrast};
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 8, scale, this);
    title_ = fundingText(title, 11, colors.muted(), scale, this);
    stack->addWidget(title_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 8, scale);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("fundingAddressBox"));
    box_->installEventFilter(this);
    auto* boxLayout = new QHBoxLayout(box_);
    applyWorkspacePadding(boxLayout, workspaceAllEdges, 12, scale);
    input_ = new QLineEdit(box_);
    input_->setFrame(false);
    input_->setMaxLength(kAddressCharacters);
    input_->setPlaceholderText(placeholder);
    input_->setAccessibleName(title);
    input_->setFont(addressFont(scale));
    // The box draws its own focus border, so the native macOS ring is turned off.
    input_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette inputColors = input_->palette();
    inputColors.setColor(QPalette::Base, Qt::transparent);
    inputColors.setColor(QPalette::Text, colors.text());
    inputColors.setColor(QPalette::PlaceholderText, colors.muted());
    input_->setPalette(inputColors);
    input_->setText(value.left(kAddressCharacters));
    input_->installEventFilter(this);
    boxLayout->addWidget(input_);
    // Starts from the input's text and not from the argument, so a value cut to the limit is
    // copied as shown.
    copy_ = new FundingAddressCopyButton(input_->text(), scheme, contrast, scale, this);
    row->addWidget(box_, 1);
    row->addWidget(copy_);
    stack->addLayout(row);
    // textChanged also fires for setText(), which keeps the button in step with values set by
    // code. textEdited fires only for the user's edits, so setValue() does not call onEdit and an
    // owner that writes the value back starts no loop.
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) { copy_->setValue(text); });
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onEdit) onEdit(text.toStdString());
    });
}

void FundingAddressField::setValue(const QString& value) {
    const QString capped = value.left(kAddressCharacters);
    // Compared after capping, because setText() moves the cursor to the end and drops the undo
    // history. Writing back what the user has just typed leaves both alone.
    if (capped != input_->text()) input_->setText(capped);
}

QString FundingAddressField::value() const { return input_->text(); }

void FundingAddressField::applyWorkspaceTextScale(double scale) {
    title_->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    input_->setFont(addressFont(scale));
    applyWorkspacePadding(box_->layout(), workspaceAllEdges, 12, scale);
}

bool FundingAddressField::eventFilter(QObject* watched, QEvent* event) {
    // Focus belongs to the input but is drawn on the box around it, so the box has to be
    // repainted. The event is not consumed here and goes on to the base class.
    if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        box_->update();
    } else if (watched == box_ && event->type() == QEvent::Paint) {
        const Palette colors{scheme_, contrast_};
        QPainter painter(box_);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = box_->rect();
        fillRounded(painter, bounds, 7, withOpacity(colors.text(), 0.045));
        if (focused_) strokeInside(painter, bounds, 7, 2, box_->palette().color(QPalette::Highlight));
        // Consumes the paint event, so the box does not paint itself over this. The input is a
        // child widget with a transparent base, and is painted on top afterwards.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: Picker field

FundingPickerField::FundingPickerField(const QString& title, QWidget* content, ColorScheme scheme,
                                       ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("fundingPickerField"));
    const Palette colors{scheme, contrast};
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 8, scale, this);
    title_ = fundingText(title, 11, colors.muted(), scale, this);
    stack->addWidget(title_);
    // As a child, the content is deleted together with this field. It is used at once, so it must
    // not be null.
    content_->setParent(this);
    // Stretches the content across the field but keeps its own vertical policy.
    content_->setSizePolicy(QSizePolicy::Expanding, content_->sizePolicy().verticalPolicy());
    stack->addWidget(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FundingPickerField::applyWorkspaceTextScale(double scale) {
    // Only the caption is rescaled here; content_ is not touched.
    title_->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

} // namespace veltrane
