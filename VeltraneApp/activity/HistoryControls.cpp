/*
 * Builds the strip of controls for one kind of account history and keeps it in line with the
 * history service. build creates the widgets once, applyWorkspaceTextScale sizes them, and refresh
 * copies the service's state for kind_ into them. The picker and buttons only ask the service to
 * load or stop; the labels and button visibility follow at the next refresh. Caption and error are
 * ClampedLabels, which keep the whole text and cut it again when their width or font changes.
 */
#include "VeltraneApp/activity/HistoryControls.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 5 at a scale of 1.25 is 6.25 and gives
// 6, while 10 is 12.5 and gives 13.
int px(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

QString q(const std::string& text) { return QString::fromStdString(text); }

const QString kJoin = QStringLiteral(" \u00b7 ");

} // namespace

// MARK: Clamped label

ClampedLabel::ClampedLabel(int lines, QWidget* parent) : QLabel(parent), lines_(lines) {
    // Keeps Qt from reading markup into the text. Word wrap is off in the next line because clamp
    // puts in the line breaks itself.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout may ignore the width hint, so a long caption cannot force the panel wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::setFullText(const QString& text) {
    // The same text needs no new layout. An empty text goes through even when full_ is already
    // empty, as it is at the start.
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    setToolTip(text);
    relayout();
    // The number of lines may have changed, and an empty text has no height, so the parent layout
    // has to ask for the size again.
    updateGeometry();
}

// Wraps the text with QTextLayout and joins the lines with line breaks, which the label then draws
// as they are. For a limit of 2 and a text that wraps to three lines, the first line stays whole
// and the second receives all the rest, elided to the width.
QString ClampedLabel::clamp(const QString& text, const QFont& font, int width, int lines) {
    // Without a width nothing can be measured, so the text comes back uncut; a later resize cuts
    // it.
    if (text.isEmpty() || width <= 0) return text;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word where it must, so a long unbroken
    // word stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    int consumed = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        // Only the last permitted line with text left over is elided; a text that ends exactly on
        // that line is shown whole.
        if (i + 1 == lines && consumed < text.size()) {
            // The last line takes the rest, cut at its end.
            shown << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            consumed = static_cast<int>(text.size());
            break;
        }
        // Drops the blank that wrapping leaves at the end of a line.
        shown << part.trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

// Sets the base label's text directly, so full_ keeps the whole text for the next cut.
void ClampedLabel::relayout() { QLabel::setText(clamp(full_, font(), contentsRect().width(), lines_)); }

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Counts the line breaks that clamp put in: one break means two lines of height.
    const int lines = std::max<qsizetype>(1, text().count(QLatin1Char('\n')) + 1);
    // The width is measured on at most the first 80 characters.
    return {metrics.horizontalAdvance(full_.left(80)), full_.isEmpty() ? 0 : metrics.lineSpacing() * static_cast<int>(lines)};
}

// Width may shrink to nothing, but the height of the lines now shown is kept.
QSize ClampedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Cuts the text for the width asked about without changing what is shown, so a layout can try
// several widths.
int ClampedLabel::heightForWidth(int width) const {
    if (full_.isEmpty()) return 0;
    const QString shown = clamp(full_, font(), width, lines_);
    return QFontMetrics(font()).lineSpacing() * static_cast<int>(shown.count(QLatin1Char('\n')) + 1);
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Taken before the text is cut again. Geometry is updated only when the line count differs, so
    // a resize that keeps the same lines does not start another layout pass.
    const int before = static_cast<int>(text().count(QLatin1Char('\n')));
    relayout();
    if (static_cast<int>(text().count(QLatin1Char('\n'))) != before) updateGeometry();
}

void ClampedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Line breaks depend on the font's measures, so the old cut no longer fits.
    if (event->type() == QEvent::FontChange) relayout();
}

// MARK: Texts

QString HistoryControls::periodTitle(AccountHistoryPeriod period) {
    switch (period) {
    case AccountHistoryPeriod::week:
        return catalogText(L10n::Labels::accountHistoryPeriodWeek());
    case AccountHistoryPeriod::month:
        return catalogText(L10n::Labels::accountHistoryPeriodMonth());
    case AccountHistoryPeriod::quarter:
        return catalogText(L10n::Labels::accountHistoryPeriodQuarter());
    // Leaves the switch for the return below, which also gives a title to a value outside the
    // named periods.
    case AccountHistoryPeriod::available:
        break;
    }
    return catalogText(L10n::Labels::accountHistoryPeriodAvailable());
}

QString HistoryControls::limitNote(AccountHistoryKind kind) {
    switch (kind) {
    case AccountHistoryKind::fills:
        return catalogText(L10n::Labels::fillHistoryLimit());
    case AccountHistoryKind::orders:
        return catalogText(L10n::Labels::orderHistoryLimit());
    default:
        return {};
    }
}

QString HistoryControls::scope(const AccountHistoryCursor& cursor) {
    const AccountHistoryWindow& window = cursor.window();
    const std::string end = ActivityTime::journalTime(window.end()).toStdString();
    QString text;
    // A start of 0 means the window has no lower bound. Printed as a time it would be a date
    // around 1970, so only the end is named.
    if (window.start() != 0) {
        text = ActivityTime::journalTime(window.start()) + QStringLiteral(" \u2013 ") + q(end);
    } else {
        text = catalogText(L10n::ActivityView::availableHistoryThrough(end));
    }
    // The coverage text is appended directly, so any blank or punctuation between the two has to
    // come from the catalog.
    switch (cursor.coverage()) {
    case AccountHistoryCoverage::more:
        text += catalogText(L10n::ActivityView::morePagesMayBeAvailable());
        break;
    case AccountHistoryCoverage::exhausted:
        text += catalogText(L10n::ActivityView::allReturnedPagesLoaded());
        break;
    case AccountHistoryCoverage::timestampBoundary: {
        const std::string boundary = ActivityTime::journalTime(cursor.nextStart()).toStdString();
        text += catalogText(L10n::ActivityView::theExchangePageCannotAdvanceBeyondCoverageIsIncomplete(boundary));
        break;
    }
    case AccountHistoryCoverage::capacity:
        // Plain digits, no grouping: the limit is a count, not a figure.
        text += catalogText(L10n::ActivityView::recordLimitReachedSelectAShorterRange(std::to_string(cursor.recordLimit())));
        break;
    }
    return text;
}

QString HistoryControls::caption(AccountHistoryKind kind, const AccountHistoryCursor* cursor) {
    // Collecting the parts first puts the joiner only between two of them. A kind without a limit
    // note shows the scope alone, and without a cursor the result is empty, which makes refresh
    // hide the label.
    QStringList parts;
    if (cursor) parts << scope(*cursor);
    if (const QString note = limitNote(kind); !note.isEmpty()) parts << note;
    return parts.join(kJoin);
}

// MARK: Controls

HistoryControls::HistoryControls(const ActivityContext& context, std::shared_ptr<Clock> clock, double scale,
                                 double contentInset, QWidget* parent)
    : QWidget(parent), context_(context), clock_(std::move(clock)), scale_(scale), inset_(contentInset) {
    setObjectName(QStringLiteral("historyControls"));
    // Has to come first, because scaling and refresh both use the widgets it creates.
    build();
    applyWorkspaceTextScale(scale_);
    refresh();
}

QColor HistoryControls::warningColor() const {
    return context_.colors().scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f)
                                                         : QColor::fromRgbF(0.52f, 0.36f, 0.13f);
}

// Looked up at each use and not kept. It may be null, so the callers test it; the pointer is
// borrowed.
AccountHistoryService* HistoryControls::service() const { return context_.pieces().services.account.history().get(); }

std::int64_t HistoryControls::now() const { return clock_->wallMilliseconds(); }

void HistoryControls::build() {
    const Palette& colors = context_.colors();
    auto* column = new QVBoxLayout(this);

    rowScroll_ = new QScrollArea(this);
    rowScroll_->setObjectName(QStringLiteral("historyControlsRow"));
    rowScroll_->setFrameShape(QFrame::NoFrame);
    rowScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rowScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport when there is room and scrolls sideways when its minimum width no
    // longer fits.
    rowScroll_->setWidgetResizable(true);
    QPalette clear = rowScroll_->palette();
    clear.setColor(QPalette::Window, colors.background());
    clear.setColor(QPalette::Base, colors.background());
    rowScroll_->setPalette(clear);
    rowScroll_->viewport()->setAutoFillBackground(false);
    // Has no parent yet; setWidget below hands it to the scroll area, which then owns it.
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(0, 0, 0, 0);

    rangeLabel_ = plainTextLabel(row_);
    rangeLabel_->setText(catalogText(L10n::Common::range()));
    setTextColor(rangeLabel_, colors.text());
    range_ = new QComboBox(row_);
    range_->setObjectName(QStringLiteral("historyRange"));
    range_->setAccessibleName(catalogText(L10n::Common::range()));
    range_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The period is stored as item data, and refresh finds the entry by that value, so it depends
    // on neither the titles nor their order.
    for (AccountHistoryPeriod period : allAccountHistoryPeriods) {
        range_->addItem(periodTitle(period), static_cast<int>(period));
    }
    rangeLabel_->setBuddy(range_);
    // The picker and the busy bar take the panel's scheme, not the application's.
    QPalette scheme = range_->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        scheme.setColor(role, colors.background());
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        scheme.setColor(role, colors.text());
    }
    range_->setPalette(scheme);
    // This signal is sent only for a user's choice, not for setCurrentIndex. Selecting the
    // service's period in refresh therefore does not start another load.
    connect(range_, &QComboBox::activated, this, [this](int index) {
        AccountHistoryService* history = service();
        if (!history || index < 0) return;
        const auto period = static_cast<AccountHistoryPeriod>(range_->itemData(index).toInt());
        history->load(kind_, period, true, now());
    });

    busy_ = new QProgressBar(row_);
    busy_->setObjectName(QStringLiteral("historyLoading"));
    // An empty range puts the bar in its busy mode, which shows movement and no percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setPalette(scheme);
    stop_ = new QuietButton(catalogText(L10n::Common::stop()), false, colors.scheme, colors.contrast, scale_, row_);
    stop_->setObjectName(QStringLiteral("historyStop"));
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (AccountHistoryService* history = service()) history->stop(kind_);
    });

    refreshButton_ = new QuietButton(QString(), false, colors.scheme, colors.contrast, scale_, row_);
    refreshButton_->setObjectName(QStringLiteral("historyRefresh"));
    refreshIcon_ = new SymbolImage(QStringLiteral("arrow.clockwise"), 12, colors.text(), scale_);
    refreshButton_->setLabel(refreshIcon_);
    // The button shows only an icon, so the tooltip and the accessible name have to say what it
    // does.
    refreshButton_->setToolTip(catalogText(L10n::Common::refresh()));
    refreshButton_->setAccessibleName(catalogText(L10n::Common::refresh()));
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] {
        // Refresh names no period, unlike the range picker, but passes the same true flag; the
        // paging button passes false.
        if (AccountHistoryService* history = service()) history->load(kind_, std::nullopt, true, now());
    });

    paging_ = new QuietButton(catalogText(L10n::Common::loadMore()), false, colors.scheme, colors.contrast, scale_, row_);
    paging_->setObjectName(QStringLiteral("historyPaging"));
    // Serves both titles of the button: refresh switches between them, while the request stays the
    // same.
    connect(paging_, &QAbstractButton::clicked, this, [this] {
        if (AccountHistoryService* history = service()) history->load(kind_, std::nullopt, false, now());
    });

    count_ = plainTextLabel(row_);
    count_->setObjectName(QStringLiteral("historyCount"));
    setTextColor(count_, colors.muted());

    line->addWidget(rangeLabel_);
    line->addWidget(range_);
    line->addWidget(busy_);
    line->addWidget(stop_);
    line->addWidget(refreshButton_);
    line->addWidget(paging_);
    line->addWidget(count_);
    // Takes up the spare width, so the controls stay together at the leading edge.
    line->addStretch(1);
    rowScroll_->setWidget(row_);
    column->addWidget(rowScroll_);

    caption_ = new ClampedLabel(2, this);
    caption_->setObjectName(QStringLiteral("historyCaption"));
    setTextColor(caption_, colors.muted());
    column->addWidget(caption_);
    error_ = new ClampedLabel(2, this);
    error_->setObjectName(QStringLiteral("historyError"));
    setTextColor(error_, warningColor());
    column->addWidget(error_);
}

void HistoryControls::applyWorkspaceTextScale(double scale) {
    // Sizes are worked out from the unscaled figures each time, so repeated calls do not add up
    // rounding errors.
    scale_ = scale;
    // The cast holds because build installs a QVBoxLayout on this widget.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(px(5, scale));
    column->setContentsMargins(px(inset_, scale), px(8, scale), px(inset_, scale), px(8, scale));
    row_->layout()->setSpacing(px(10, scale));
    rowScroll_->setFixedHeight(px(32, scale));
    const QFont font = workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    for (QWidget* widget : std::initializer_list<QWidget*>{rangeLabel_, range_, caption_, error_}) widget->setFont(font);
    // Digits of one width keep the label from jittering as the count changes.
    count_->setFont(monospacedDigitFont(10, WorkspaceFontWeight::regular, scale));
    busy_->setFixedSize(px(40, scale), px(6, scale));
    for (QuietButton* button : {stop_, refreshButton_, paging_}) button->applyWorkspaceTextScale(scale);
    refreshIcon_->applyWorkspaceTextScale(scale);
}

void HistoryControls::setKind(AccountHistoryKind kind) {
    kind_ = kind;
    refresh();
}

void HistoryControls::refresh() {
    const AccountHistoryService* history = service();
    // Without a service a default state stands in, so the rest of the method needs no special
    // case. The local copy also keeps the cursor alive while the raw pointer below is used.
    const AccountHistoryReadState state = history ? history->state(kind_) : AccountHistoryReadState{};
    const AccountHistoryCursor* cursor = state.cursor.get();

    const int index = range_->findData(static_cast<int>(state.period));
    // The index is -1 when the picker has no entry for the period, which clears the selection.
    if (index != range_->currentIndex()) range_->setCurrentIndex(index);
    busy_->setVisible(state.loading);
    stop_->setVisible(state.loading);
    refreshButton_->setVisible(!state.loading);
    // Offered only between loads and while the cursor reports more pages. An error without such a
    // cursor shows no paging button, and Refresh is then the way to try again.
    const bool paging = !state.loading && cursor && cursor->coverage() == AccountHistoryCoverage::more;
    paging_->setVisible(paging);
    if (paging) {
        paging_->setText(catalogText(state.error ? L10n::Common::retry() : L10n::Common::loadMore()));
        paging_->setAccessibleName(paging_->text());
    }
    const std::int64_t records = cursor ? static_cast<std::int64_t>(cursor->records().size()) : 0;
    count_->setText(catalogText(L10n::ActivityView::records(records)));

    const QString captionText = caption(kind_, cursor);
    caption_->setFullText(captionText);
    caption_->setVisible(!captionText.isEmpty());
    const QString errorText = state.error ? QString::fromStdString(OutsideText::message(*state.error)) : QString();
    error_->setFullText(errorText);
    error_->setVisible(state.error.has_value());
}

} // namespace veltrane
