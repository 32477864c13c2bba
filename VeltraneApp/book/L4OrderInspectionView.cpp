/*
 * Builds the order-inspection sheet and keeps it in step with the inspection model and the book.
 * Data flows one way: the owner view works out an Inputs value from the gate, the directory and
 * the router, the content stores it, and the content's refresh() draws it together with the
 * model's state. User actions flow back as model setters or as a Step that runs as a coroutine on
 * the main executor. The model's changes redraw the content, while the book's changes make the
 * owner recompute the inputs. The model must exist before the content, which holds a reference to
 * it.
 */
#include "VeltraneApp/book/L4OrderInspectionView.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/BookSymbolButton.h"
#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/OrderInspection.h"

namespace veltrane {

namespace {

using Side = L4OrderIdentity::Side;
using Step = L4OrderInspectionContent::Step;

// Takes the scale before the design, so that callers wanting the default design can leave the last
// argument out.
QFont fontOf(double size, WorkspaceFontWeight weight, double scale,
             WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
    return workspaceFont(size, weight, design, scale);
}

QLabel* label(QWidget* parent, const QFont& font, const QColor& colour) {
    QLabel* made = plainTextLabel(parent);
    made->setFont(font);
    setTextColor(made, colour);
    return made;
}

// Takes its arguments by value: the coroutine's frame then holds its own copies, and nothing
// depends on the lambda that started it still being there after a suspension. A model destroyed
// before the task begins makes the pointer null, and the step ends without effect.
Task<void> runStep(QPointer<L4OrderInspectionModel> weak, Step step) {
    if (!weak) co_return;
    switch (step) {
    case Step::refresh:
        co_await weak->refresh();
        break;
    case Step::previous:
        co_await weak->previous();
        break;
    case Step::next:
        co_await weak->next();
        break;
    }
}

QString sideWord(Side side) { return bookText(side == Side::bid ? L10n::Common::bid() : L10n::Common::ask()); }

// The close button's picture.
class CloseSymbol final : public QWidget {
public:
    using QWidget::QWidget;

    // A square whose side is the font's pixel size, so the picture grows with the text size of the
    // font it is given.
    QSize sizeHint() const override {
        const int side = qRound(workspaceFontPixelSize(font()));
        return QSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is read from the palette at each paint, so a changed palette shows at the
        // next repaint without any state here.
        drawBookSymbol(painter, BookSymbol::close, rect(), font(), palette().color(QPalette::ButtonText));
    }
};

} // namespace

// refresh() uses both the label and the button, so it may run only after the two are made.
InspectionWalletCell::InspectionWalletCell(const std::string& address, BookViewEnvironment environment, QWidget* parent)
    : QWidget(parent), address_(address) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(qRound(6 * environment.scale));
    label_ = plainTextLabel(this);
    label_->setFont(fontOf(11, WorkspaceFontWeight::semibold, environment.scale, WorkspaceFontDesign::monospaced));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored drops the label's own width hint: a long address cannot widen the cell, and the
    // label takes what the button leaves over.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    button_ = new BookSymbolButton(BookSymbol::copy, 10, std::nullopt, std::nullopt, environment, this);
    button_->setAccessibleName(bookText(L10n::Common::copyAddress()));
    button_->setToolTip(plainToolTip(bookText(L10n::Common::copyAddress())));
    QObject::connect(button_, &QPushButton::clicked, this, [this] { copy(); });
    row->addWidget(label_, 1);
    row->addWidget(button_);
    refresh();
}

void InspectionWalletCell::setAddress(const std::string& address) {
    // The table sets the address of each reused cell at every redraw. Without this return, each
    // redraw would turn the checkmark back into the copy symbol.
    if (address == address_) return;
    address_ = address;
    copied_ = false;
    refresh();
}

// The checkmark is earned by reading the clipboard back, so a copy that did not take leaves the
// copy symbol in place. The clipboard is cleared first because it may already hold this very
// address, and an old copy would then pass the comparison even if the new one failed.
void InspectionWalletCell::copy() {
    const QString text = bookText(address_);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    copied_ = clipboard->text() == text;
    refresh();
}

// Starts from the stored address and not from the label's text, which may already be shortened. A
// label with no width yet gets the full text, since there is nothing to cut it to.
void InspectionWalletCell::refresh() {
    const QString text = bookText(address_);
    // Cut in the middle when the column is narrow; the whole address stays in the tooltip.
    const int room = std::max(0, label_->width());
    label_->setText(room > 0 ? label_->fontMetrics().elidedText(text, Qt::ElideMiddle, room) : text);
    label_->setToolTip(plainToolTip(text));
    button_->setSymbol(copied_ ? BookSymbol::checkmark : BookSymbol::copy);
}

// Makes the fixed widgets once; later redraws change only their text, visibility and enabled
// state, and fill the table. The order in which widgets are added to the column is the order on
// the sheet, and hidden ones take no room there.
L4OrderInspectionContent::L4OrderInspectionContent(L4OrderInspectionModel& model, BookViewEnvironment environment,
                                                   const NumberFormattingPreferences& numbers,
                                                   boost::asio::any_io_executor main, QWidget* parent)
    : QWidget(parent), model_(model), environment_(environment), numbers_(numbers), main_(std::move(main)) {
    // Tests the member, since the parameter has already been moved from.
    if (!main_) main_ = MainExecutor::main();
    const double s = environment.scale;
    const Palette palette{environment.scheme, environment.contrast};
    setFont(fontOf(13, WorkspaceFontWeight::regular, s));
    setFixedWidth(qRound(sheetWidth));

    auto* column = new QVBoxLayout(this);
    // The qualifier is needed: the local variable hides the class constant from its own
    // initialiser on, so a bare name would read the variable before it has a value. At scale 1.5
    // the margin is 24 * 1.5 = 36.
    const int inset = qRound(this->inset * s);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(qRound(12 * s));

    // Header: title and subtitle, then the close button.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(qRound(4 * s));
    title_ = label(this, fontOf(18, WorkspaceFontWeight::semibold, s), palette.text());
    title_->setText(bookText(L10n::OrderInspection::title()));
    subtitle_ = label(this, fontOf(11, WorkspaceFontWeight::regular, s), palette.muted());
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles);
    header->addStretch(1);
    close_ = new QuietButton(QString(), true, environment.scheme, environment.contrast, s, this);
    close_->setLabel(new CloseSymbol());
    close_->setAccessibleName(bookText(L10n::Common::closePanel()));
    // The callback is looked up at the click, so the latest one given to setInputs() runs. Before
    // the first setInputs() it is empty and the click does nothing.
    QObject::connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    header->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Query: side, price and refresh.
    query_ = new QWidget(this);
    auto* query = new QHBoxLayout(query_);
    query->setContentsMargins(0, 0, 0, 0);
    query->setSpacing(qRound(12 * s));
    // Segment 0 is bid and segment 1 is ask. The selection handler below and refresh() use the
    // same mapping, so the three must change together.
    side_ = new SegmentedPicker(bookText(L10n::Common::side()), {sideWord(Side::bid), sideWord(Side::ask)},
                                model.side() == Side::bid ? 0 : 1, s, query_);
    side_->setFixedWidth(qRound(pickerWidth * s));
    side_->onSelect = [this](int index) { model_.setSide(index == 0 ? Side::bid : Side::ask); };
    price_ = new QLineEdit(query_);
    price_->setPlaceholderText(bookText(L10n::Common::price()));
    price_->setFont(fontOf(12, WorkspaceFontWeight::regular, s, WorkspaceFontDesign::monospaced));
    price_->setText(bookText(model.price()));
    // textEdited fires for the user's typing only, not for setText(), so a price written by
    // refresh() is not sent back to the model.
    QObject::connect(price_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.setPrice(text.toStdString()); });
    QObject::connect(price_, &QLineEdit::returnPressed, this, [this] { start(Step::refresh); });
    refresh_ = new SecondaryButton(bookText(L10n::Common::refresh()), SecondaryButton::Size::compact,
                                   environment.scheme, environment.contrast, s, query_);
    QObject::connect(refresh_, &QPushButton::clicked, this, [this] { start(Step::refresh); });
    query->addWidget(side_);
    query->addWidget(price_, 1);
    query->addWidget(refresh_);
    column->addWidget(query_);

    // Result: the placeholder, or the page's summary, snapshot line and table.
    placeholder_ = label(this, fontOf(12, WorkspaceFontWeight::regular, s), palette.muted());
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setMinimumHeight(qRound(placeholderHeight * s));
    column->addWidget(placeholder_);
    summary_ = new QWidget(this);
    auto* summary = new QHBoxLayout(summary_);
    summary->setContentsMargins(0, 0, 0, 0);
    const QFont summaryFont = fontOf(12, WorkspaceFontWeight::medium, s);
    summarySide_ = label(summary_, summaryFont, palette.text());
    summaryLevel_ = label(summary_, summaryFont, palette.text());
    summary->addWidget(summarySide_);
    summary->addStretch(1);
    summary->addWidget(summaryLevel_);
    column->addWidget(summary_);
    snapshot_ = label(this, fontOf(11, WorkspaceFontWeight::regular, s), palette.muted());
    column->addWidget(snapshot_);
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({bookText(L10n::OrderInspection::orderID()), bookText(L10n::Common::wallet()),
                                       bookText(L10n::Common::size())});
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are filled by index. With sorting on, setting an item could move its row while the rest
    // of it is still being filled, and row i would no longer be orders[i].
    table_->setSortingEnabled(false);
    table_->horizontalHeader()->setMinimumSectionSize(70);
    table_->setColumnWidth(0, 110);
    table_->setColumnWidth(1, 280);
    table_->setColumnWidth(2, 90);
    // At 100 % the sheet leaves 620 - 2 * 24 = 572 points for the table and the three widths add
    // up to 480, so the size column is stretched over the remainder.
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setFixedHeight(qRound(tableHeight * s));
    column->addWidget(table_);
    empty_ = label(this, fontOf(12, WorkspaceFontWeight::regular, s), palette.muted());
    empty_->setText(bookText(L10n::OrderInspection::empty()));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(qRound(placeholderHeight * s));
    column->addWidget(empty_);

    issue_ = label(this, fontOf(11, WorkspaceFontWeight::regular, s), BookColors::warning(environment.scheme));
    issue_->setWordWrap(true);
    column->addWidget(issue_);

    // Navigation.
    auto* navigation = new QHBoxLayout();
    navigation->setSpacing(qRound(10 * s));
    previous_ = new SecondaryButton(bookText(L10n::OrderInspection::previousPage()), SecondaryButton::Size::compact,
                                    environment.scheme, environment.contrast, s, this);
    QObject::connect(previous_, &QPushButton::clicked, this, [this] { start(Step::previous); });
    pageSummary_ = label(this, fontOf(11, WorkspaceFontWeight::regular, s), palette.muted());
    progress_ = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator, as a read has no measurable progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(qRound(48 * s), qRound(6 * s));
    progress_->setAccessibleName(bookText(L10n::Common::loading()));
    next_ = new SecondaryButton(bookText(L10n::OrderInspection::nextPage()), SecondaryButton::Size::compact,
                                environment.scheme, environment.contrast, s, this);
    QObject::connect(next_, &QPushButton::clicked, this, [this] { start(Step::next); });
    navigation->addWidget(previous_);
    navigation->addWidget(pageSummary_);
    navigation->addStretch(1);
    navigation->addWidget(progress_);
    navigation->addWidget(next_);
    column->addLayout(navigation);

    footnote_ = label(this, fontOf(10, WorkspaceFontWeight::regular, s), palette.muted());
    footnote_->setText(bookText(L10n::OrderInspection::orderingExplanation()));
    footnote_->setWordWrap(true);
    column->addWidget(footnote_);
    column->addStretch(1);

    // With the content as context object, the connection ends when the content is destroyed.
    QObject::connect(&model_, &ChangeNotifier::changed, this, [this] { refresh(); });
    // This first drawing uses the default inputs, in which nothing can be read: the query is
    // disabled and the issue line reports a changed context until setInputs() is called.
    refresh();
}

// The owner's model is a member and goes before its child widgets do, so by the time this
// destructor runs there the model reference is dead and must not be used.
L4OrderInspectionContent::~L4OrderInspectionContent() = default;

// Inputs and callback are replaced together and drawn at once; the owner calls this at each of its
// own refreshes, so nothing here may assume that the inputs have changed.
void L4OrderInspectionContent::setInputs(Inputs inputs, std::function<void()> onClose) {
    inputs_ = std::move(inputs);
    onClose_ = std::move(onClose);
    refresh();
}

// Only a weak pointer goes into the task, because the sheet and its model may be gone before the
// executor gets to it.
void L4OrderInspectionContent::start(Step step) {
    TaskHandle::spawn(main_, [weak = QPointer<L4OrderInspectionModel>(&model_), step]() { return runStep(weak, step); });
}

// Null when the row has no wallet cell yet or does not exist; refresh() uses that to decide
// between reusing a cell and making one.
InspectionWalletCell* L4OrderInspectionContent::walletCell(int row) const {
    return qobject_cast<InspectionWalletCell*>(table_->cellWidget(row, 1));
}

QString L4OrderInspectionContent::issueText() const {
    using Issue = L4OrderInspectionModel::Issue;
    // The order of the tests matters. The owner never sets canRead without contextCurrent, so a
    // changed context fails both tests, and asking canRead first would report it as merely
    // unavailable. The model's own issue comes last, shown only while the book can be read.
    if (!inputs_.contextCurrent) return bookText(L10n::OrderInspection::changedContext());
    if (!inputs_.canRead) return bookText(L10n::OrderInspection::unavailable());
    if (!model_.issue()) return QString();
    switch (*model_.issue()) {
    case Issue::invalidPrice:
        return bookText(L10n::OrderInspection::invalidPrice());
    case Issue::changedContext:
        return bookText(L10n::OrderInspection::changedContext());
    case Issue::changedLevel:
        return bookText(L10n::OrderInspection::changedLevel());
    case Issue::unavailable:
        return bookText(L10n::OrderInspection::unavailable());
    }
    // The switch has no default, so a value outside its four cases ends here and shows no line.
    return QString();
}

// Redraws the whole sheet from the inputs and the model, so it can run at any time and in any
// state. Without a page the placeholder shows; with one, the summary and snapshot lines show, plus
// either the table or the empty-page line.
void L4OrderInspectionContent::refresh() {
    const double s = environment_.scale;
    const bool busy = model_.busy();
    subtitle_->setText(bookText(inputs_.unit) + QStringLiteral(" \u00b7 ") +
                       bookText(inputs_.environment == NetworkEnvironment::mainnet
                                    ? L10n::Labels::networkEnvironmentMainnet()
                                    : L10n::Labels::networkEnvironmentTestnet()));
    close_->setEnabled(inputs_.canClose);

    query_->setEnabled(!busy && inputs_.canRead);
    side_->setSelected(model_.side() == Side::bid ? 0 : 1);
    // Writing the field moves the cursor to its end and clears the selection. Skipping an equal
    // text keeps the cursor where it is when a redraw comes while the user types in the middle of
    // a price.
    if (price_->text().toStdString() != model_.price()) price_->setText(bookText(model_.price()));

    const auto& page = model_.page();
    placeholder_->setVisible(!page);
    // The loading text is seen only while there is no page. A page the model still holds during a
    // read stays visible, and the progress bar alone shows the work.
    placeholder_->setText(bookText(busy ? L10n::Common::loadingOrderDetails() : L10n::OrderInspection::emptyState()));
    summary_->setVisible(page.has_value());
    snapshot_->setVisible(page.has_value());
    const bool hasOrders = page && !page->page.orders.empty();
    table_->setVisible(hasOrders);
    empty_->setVisible(page && page->page.orders.empty());
    if (page) {
        // Side and price come from the page's own target and not from the query fields, which the
        // user can edit after the page was read.
        const Side side = page->target.side();
        const QColor sideColour = BookColors::side(side, environment_.scheme);
        const NumberDisplay display{numbers_.selection()};
        summarySide_->setText(sideWord(side) + QStringLiteral(" \u00b7 ") +
                              bookText(display.significant(page->target.price(), {1, 38})));
        setTextColor(summarySide_, sideColour);
        summaryLevel_->setText(bookText(L10n::OrderInspection::levelSummary(
            page->page.totalOrderCount, display.significant(page->page.totalSize, {1, 38}), inputs_.unit)));
        snapshot_->setText(bookText(L10n::OrderInspection::snapshotBlock(std::to_string(page->page.height))));

        const auto& orders = page->page.orders;
        // The row count is set before filling. Going from 3 orders to 5 keeps the wallet cells of
        // rows 0 to 2 and adds rows 3 and 4 without cells, which the loop then supplies; going
        // down removes the surplus rows.
        table_->setRowCount(static_cast<int>(orders.size()));
        const QFont digits = fontOf(13, WorkspaceFontWeight::regular, s, WorkspaceFontDesign::monospaced);
        for (std::size_t i = 0; i < orders.size(); ++i) {
            const int row = static_cast<int>(i);
            const L4Order& order = orders[i];
            auto* oid = new QTableWidgetItem(QString::number(order.identity().oid()));
            oid->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            oid->setFont(digits);
            // The table owns its items and deletes the one it replaces, so fresh order-id and size
            // items at each redraw do not pile up.
            table_->setItem(row, 0, oid);
            // Cells are kept by row, not by order. A cell whose row now shows another address
            // forgets its copy; one with the same address keeps its checkmark.
            if (auto* cell = walletCell(row)) {
                cell->setAddress(order.identity().user());
            } else {
                table_->setCellWidget(row, 1, new InspectionWalletCell(order.identity().user(), environment_));
            }
            // The clamp bounds the number of decimals before it is narrowed to int: 8 stays 8, -1
            // becomes 0 and 50 becomes 38.
            auto* size = new QTableWidgetItem(bookText(Format::bookQuantity(
                numbers_, order.size(), static_cast<int>(std::clamp<std::int64_t>(inputs_.sizeDecimals, 0, 38)))));
            size->setFlags(Qt::ItemIsEnabled);
            size->setFont(digits);
            size->setForeground(sideColour);
            table_->setItem(row, 2, size);
        }
    } else {
        table_->setRowCount(0);
    }

    const QString issue = issueText();
    issue_->setText(issue);
    issue_->setVisible(!issue.isEmpty());

    // Going back needs an earlier page in the model's history as well as leave to navigate; going
    // forward is decided by the model in one question. Neither is possible while the book cannot
    // be read.
    previous_->setEnabled(inputs_.canRead && model_.canNavigate() && !model_.history().empty());
    next_->setEnabled(inputs_.canRead && model_.canGoForward());
    pageSummary_->setVisible(page.has_value());
    if (page) {
        pageSummary_->setText(bookText(L10n::OrderInspection::pageSummary(
            model_.pageNumber(), static_cast<std::int64_t>(page->page.orders.size()))));
    }
    progress_->setVisible(busy);
}

// The owner.

struct L4OrderInspectionView::Opening {
    // Empty until the view is first shown. Holding the handle in this private struct keeps the
    // task header out of the class's own header.
    std::optional<TaskHandle> refresh;
};

L4OrderInspectionView::L4OrderInspectionView(const BookPieces& pieces, L4OrderInspectionTarget target,
                                             const NumberFormattingPreferences& numbers, Options options,
                                             QWidget* parent)
    : QWidget(parent), pieces_(pieces), target_(std::move(target)), options_(std::move(options)),
      opening_(std::make_unique<Opening>()) {
    if (!options_.main) options_.main = MainExecutor::main();
    // The loader captures the service's address and not the view, so a request never reaches back
    // into the view.
    MarketDataRequests* service = &pieces_.marketRequests;
    model_ = std::make_unique<L4OrderInspectionModel>(
        target_, [service](L4OrderInspectionRequest request) { return service->inspectOrders(std::move(request)); },
        options_.frames ? *options_.frames : FrameChanges::main());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The content is a child widget, so Qt deletes it; the plain pointer only refers to it.
    content_ = new L4OrderInspectionContent(*model_, options_.environment, numbers, options_.main, this);
    column->addWidget(content_);
    // Either notifier leads to the same full recomputation, so it does not matter which of them
    // fires first or whether both do.
    for (ChangeNotifier* notifier : {&pieces_.bookGate.notifier(), &pieces_.changes}) {
        QObject::connect(notifier, &ChangeNotifier::changed, this, [this] { refresh(); });
    }
    // As the view is not shown yet, this call only fills the content and records the first context
    // and reading flags.
    refresh();
}

// Cancels the opening refresh and stops the model while both members still exist. The destructor
// has to be defined here, where Opening is a complete type, because the unique pointer deletes it.
L4OrderInspectionView::~L4OrderInspectionView() {
    if (opening_->refresh) opening_->refresh->cancel();
    model_->stop();
}

std::optional<Market> L4OrderInspectionView::market() const {
    const MarketDirectory& directory = pieces_.marketDirectory;
    const std::string& coin = target_.market().coin();
    for (const Market& market : directory.markets()) {
        if (market.coin == coin) return market;
    }
    const auto& selected = directory.selected();
    if (selected && selected->coin == coin && selected->assetID == target_.market().assetID()) return selected;
    return std::nullopt;
}

// Computes the inputs, hands them to the content, then compares them with those of the previous
// call. With no market found, the unit falls back to the target's coin and sizes to 8 decimals.
void L4OrderInspectionView::refresh() {
    MarketBookGate& gate = pieces_.bookGate;
    const auto found = market();
    L4OrderInspectionContent::Inputs inputs;
    inputs.environment = target_.market().environment();
    inputs.unit = found ? found->symbol : target_.market().coin();
    inputs.sizeDecimals = found ? found->sizeDecimals : 8;
    inputs.contextCurrent = gate.isL4ConnectionCurrent(target_.market(), target_.source(), target_.connectionID());
    inputs.canRead = inputs.contextCurrent && gate.canInspectL4Orders();
    inputs.canClose = !pieces_.router.presentationDismissDisabled();
    // Both flags are copied out because the inputs are moved into the content below and are still
    // needed for the comparison.
    const bool contextCurrent = inputs.contextCurrent;
    const bool canRead = inputs.canRead;
    OrderInspectionRouting* router = &pieces_.router;
    const boost::uuids::uuid id = target_.id();
    // The closure holds the router and the target's id instead of the view, so it names this
    // inspection alone when it asks for dismissal.
    content_->setInputs(std::move(inputs), [router, id] { router->dismissOrderInspection(id); });

    // Once shown, every turn of the book to a changed context or an unreadable one is told to the model.
    if (shown_) {
        // Only a turn from true to false is reported; a context that stays lost is not told again
        // at each redraw.
        if (lastContextCurrent_ && !contextCurrent) model_->contextChanged();
        if (lastCanRead_ && !canRead) {
            // Reading stopped, and the gate is asked why. If the connection is still the target's
            // own, only the book became unreadable: flags going from current and readable to
            // current and unreadable give bookUnavailable().
            if (gate.isL4ConnectionCurrent(target_.market(), target_.source(), target_.connectionID())) {
                model_->bookUnavailable();
            } else {
                model_->contextChanged();
            }
        }
    }
    // Stored even before the view is shown, so that the first comparison starts from the latest
    // known state.
    lastContextCurrent_ = contextCurrent;
    lastCanRead_ = canRead;
}

void L4OrderInspectionView::showEvent(QShowEvent*) {
    // Only the first show does anything. The flag is set before refresh() so that a context lost
    // between construction and showing is already reported to the model by that call, ahead of the
    // opening read.
    if (shown_) return;
    shown_ = true;
    refresh();
    opening_->refresh = TaskHandle::spawn(options_.main, [weak = QPointer<L4OrderInspectionModel>(model_.get())]() {
        return runStep(weak, Step::refresh);
    });
}

// Ends the work in the same order as the destructor, which may follow later and repeat both steps.
void L4OrderInspectionView::hideEvent(QHideEvent* event) {
    // A minimised window hides its sheet for a while; only a sheet that goes away stops the model.
    if (event->spontaneous()) return;
    // The sheet went away: the opening refresh ends and no read lands any more.
    if (opening_->refresh) opening_->refresh->cancel();
    model_->stop();
}

} // namespace veltrane
