/*
 * Shows and edits the market data source: the built-in L2 feed or one of the saved L4 profiles,
 * which can be added, given a new token or removed. The constructor builds the rows once, and
 * refresh() then sets their texts, visibility and enabled state from the service, the book gate,
 * the settings gate and the view's own selectedID_ and adding_. Field edits and change signals
 * lead back to refresh(), as do the button actions. An empty selectedID_ stands for the built-in
 * source, and picking an entry only moves selectedID_ until useSource() applies it. Adding,
 * replacing and removing run as coroutines on main_, which may finish after the pane is gone.
 */
#include "VeltraneApp/settings/MarketDataSettingsView.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketDataSettingsGate.h"
#include "VeltraneApp/marketdata/MarketDataSettingsService.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/settings/SettingsPanePalette.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/MarketDataSettings.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The source picker: a menu whose entries are shown on one line, cut in the middle when too long (the
// host and the port at both ends of an endpoint stay readable).
class SourcePicker final : public QComboBox {
public:
    explicit SourcePicker(QWidget* parent) : QComboBox(parent) {
        // With this policy the width follows the minimum contents length, not the longest entry,
        // so a long endpoint cannot stretch the pane.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(30);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // This covers the entries of the open list only; the closed box is cut by paintEvent().
        view()->setTextElideMode(Qt::ElideMiddle);
    }

protected:
    // Draws the box in two passes, frame first and label second, so that the label can be
    // shortened in between. Only the style option's copy of the text changes; the item itself
    // keeps the full endpoint.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The edit field is the part of the box left for text beside the arrow. It depends on the
        // style, so it is asked for at each paint.
        const QRect label = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, label.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A note under a control: wraps onto further lines rather than being cut, shown as plain text.
QLabel* noteLabel(QWidget* parent) {
    QLabel* label = plainTextLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A vertical policy of Minimum makes the size hint the lower bound, so the layout does not
    // squeeze wrapped lines out of view.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// A field for a token: masked, kept out of input-method prediction and history.
QLineEdit* tokenEntry(const QString& title, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    // Takes away the standard edit menu; the keyboard shortcuts for editing still work.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    return field;
}

// Controls side by side, centred on one line, hugging the left edge.
QWidget* buttonGroup(std::initializer_list<QWidget*> buttons, double scale, QWidget* parent) {
    // The buttons arrive with another parent and are moved into the group, which owns them from
    // then on. The stretch at the end takes up the spare width and so keeps them at the left.
    auto* group = new QWidget(parent);
    auto* stack = new WorkspaceHStack(Qt::AlignVCenter, MarketDataSettingsView::buttonSpacing, scale, group);
    for (QWidget* button : buttons) {
        button->setParent(group);
        stack->add(button);
    }
    stack->addStretch(1);
    return group;
}

} // namespace

// Creates both the add form and the token editor whatever the starting state, since refresh()
// merely shows or hides them. An unset options.selectedID means the source in use, not the
// built-in one, and an unset options.main falls back to the main executor. activeID() reads book_,
// so book_ has to be initialised before selectedID_.
MarketDataSettingsView::MarketDataSettingsView(MarketDataSettingsService& settings, MarketDataSettingsGate& gate,
                                               Options options, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      book_(settings.bookGate()),
      gate_(gate),
      main_(options.main ? options.main : boost::asio::any_io_executor(MainExecutor::main())),
      scheme_(options.scheme),
      contrast_(options.contrast),
      scale_(options.scale),
      selectedID_(options.selectedID ? options.selectedID : activeID()),
      adding_(options.adding) {
    const double scale = scale_;
    // Buttons start out as children of the view and get their place when a row or buttonGroup()
    // takes them.
    auto button = [&](const std::string& title) {
        return new SecondaryButton(text(title), SecondaryButton::Size::compact, scheme_, contrast_, scale, this);
    };

    form_ = new SettingsForm(scale, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form_);

    // Network and source.
    auto* group = new QWidget(form_);
    auto* groupStack = new WorkspaceVStack(Qt::Alignment(), groupSpacing, scale, group);
    auto* networkRow = new SettingsRow(text(L10n::Common::network()), scale, group);
    networkName_ = plainTextLabel(networkRow);
    networkName_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    networkRow->add(networkName_);
    groupStack->add(networkRow);

    auto* sourceRow = new SettingsRow(text(L10n::MarketDataSettings::source()), scale, group);
    picker_ = new SourcePicker(sourceRow);
    picker_->setAccessibleName(text(L10n::MarketDataSettings::source()));
    sourceRow->add(picker_);
    sourceExplanation_ = noteLabel(sourceRow);
    sourceRow->add(sourceExplanation_);
    useSource_ = button(L10n::MarketDataSettings::useSource());
    sourceRow->add(useSource_);
    connectionIssue_ = noteLabel(sourceRow);
    sourceRow->add(connectionIssue_);
    connectionRetry_ = button(L10n::Common::retry());
    sourceRow->add(connectionRetry_);
    groupStack->add(sourceRow);
    form_->add(group);

    divider_ = new QFrame(form_);
    divider_->setFrameShape(QFrame::NoFrame);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    form_->add(divider_);

    // The add-endpoint form.
    endpointRow_ = new SettingsRow(text(L10n::MarketDataSettings::endpoint()), scale, form_);
    endpoint_ = new QLineEdit(endpointRow_);
    endpoint_->setPlaceholderText(endpointPlaceholder(settings_.providerSuffix()));
    endpoint_->setAccessibleName(text(L10n::MarketDataSettings::endpoint()));
    endpoint_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    endpointRow_->add(endpoint_);
    form_->add(endpointRow_);

    tokenRow_ = new SettingsRow(text(L10n::MarketDataSettings::token()), scale, form_);
    token_ = tokenEntry(text(L10n::MarketDataSettings::token()), tokenRow_);
    tokenRow_->add(token_);
    credentialsExplanation_ = noteLabel(tokenRow_);
    credentialsExplanation_->setText(text(L10n::MarketDataSettings::credentialsExplanation()));
    tokenRow_->add(credentialsExplanation_);
    form_->add(tokenRow_);

    addButtonsRow_ = new SettingsRow(QString(), scale, form_);
    saveAndUse_ = button(L10n::MarketDataSettings::saveAndUseL4());
    cancel_ = button(L10n::Common::cancel());
    addButtonsRow_->add(buttonGroup({saveAndUse_, cancel_}, scale, addButtonsRow_));
    form_->add(addButtonsRow_);

    // The token editor of the chosen profile.
    newTokenRow_ = new SettingsRow(text(L10n::MarketDataSettings::newToken()), scale, form_);
    newToken_ = tokenEntry(text(L10n::MarketDataSettings::newToken()), newTokenRow_);
    newTokenRow_->add(newToken_);
    updateToken_ = button(L10n::MarketDataSettings::updateToken());
    removeSource_ = button(L10n::MarketDataSettings::removeSource());
    removeSource_->setRole(SecondaryButton::Role::destructive);
    newTokenRow_->add(buttonGroup({updateToken_, removeSource_}, scale, newTokenRow_));
    form_->add(newTokenRow_);

    addSourceRow_ = new SettingsRow(QString(), scale, form_);
    addSource_ = button(L10n::MarketDataSettings::addL4Source());
    addSourceRow_->add(addSource_);
    form_->add(addSourceRow_);

    // What the last operation failed with, and whether one runs.
    settingsIssueRow_ = new SettingsRow(QString(), scale, form_);
    settingsIssue_ = noteLabel(settingsIssueRow_);
    settingsIssueRow_->add(settingsIssue_);
    settingsRetry_ = button(L10n::Common::retry());
    settingsIssueRow_->add(settingsRetry_);
    form_->add(settingsIssueRow_);

    busyRow_ = new SettingsRow(QString(), scale, form_);
    progress_ = new QProgressBar(busyRow_);
    // An empty range of 0 to 0 makes the bar run without a percentage, as the length of an
    // operation is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(text(L10n::Common::loading()));
    busyRow_->add(progress_);
    form_->add(busyRow_);

    connect(picker_, qOverload<int>(&QComboBox::activated), this, &MarketDataSettingsView::choose);
    connect(useSource_, &QPushButton::clicked, this, &MarketDataSettingsView::useSource);
    // The refresh after the call shows the service's state at once instead of waiting for a change
    // signal.
    connect(connectionRetry_, &QPushButton::clicked, this, [this] {
        settings_.retryConnection();
        refresh();
    });
    connect(saveAndUse_, &QPushButton::clicked, this, &MarketDataSettingsView::saveAndUse);
    connect(cancel_, &QPushButton::clicked, this, &MarketDataSettingsView::cancelAdding);
    connect(updateToken_, &QPushButton::clicked, this, &MarketDataSettingsView::replaceToken);
    connect(removeSource_, &QPushButton::clicked, this, &MarketDataSettingsView::removeSource);
    connect(addSource_, &QPushButton::clicked, this, &MarketDataSettingsView::startAdding);
    connect(settingsRetry_, &QPushButton::clicked, this, [this] {
        settings_.reload();
        refresh();
    });
    // Each edit refreshes the pane because the save and update buttons depend on whether the
    // fields are empty. clearToken() therefore also triggers refresh() whenever it empties a field
    // that held text, so actions must expect a refresh in the middle of their steps.
    for (QLineEdit* field : {endpoint_, token_, newToken_}) {
        connect(field, &QLineEdit::textChanged, this, &MarketDataSettingsView::refresh);
    }
    // Three sources can change what the pane may show or allow: the service, the book gate and the
    // settings gate. A new input to refresh() needs its own connection here.
    connect(&settings_, &ChangeNotifier::changed, this, &MarketDataSettingsView::refresh);
    connect(&book_.notifier(), &ChangeNotifier::changed, this, &MarketDataSettingsView::refresh);
    connect(&gate_.gateChanges(), &ChangeNotifier::changed, this, &MarketDataSettingsView::refresh);

    // Both calls touch widgets from all the rows, so they come after the last one is created.
    applyFonts();
    refresh();
}

MarketDataSettingsView::~MarketDataSettingsView() = default;

// The contrast is fixed at standard, so the warnings keep the same colour whatever contrast_ is.
QColor MarketDataSettingsView::cautionColor(ColorScheme scheme) {
    return Palette{scheme, ColorSchemeContrast::standard}.caution();
}

QColor MarketDataSettingsView::destructiveColor(ColorScheme scheme) {
    return Palette{scheme, ColorSchemeContrast::standard}.negative();
}

// Builds the hint for the endpoint field around the given suffix: "-x" gives
// "your-endpoint-x:10000". An empty suffix gives no hint.
QString MarketDataSettingsView::endpointPlaceholder(const std::string& providerSuffix) {
    if (providerSuffix.empty()) return QString();
    return QStringLiteral("your-endpoint") + text(providerSuffix) + QStringLiteral(":10000");
}

// The profile in use, or nothing when the book has none. This is the same encoding as selectedID_,
// so the two can be compared directly.
std::optional<boost::uuids::uuid> MarketDataSettingsView::activeID() const {
    const auto& profile = book_.l4Profile();
    if (!profile) return std::nullopt;
    return profile->id;
}

// True only for a saved profile that the picker lists. It looks in pickerIDs_, not in the service,
// so the answer is as fresh as the last rebuildPicker(). Actions check it before they dereference
// selectedID_.
bool MarketDataSettingsView::hasSelectedProfile() const {
    return selectedID_ && std::find(pickerIDs_.begin(), pickerIDs_.end(), *selectedID_) != pickerIDs_.end();
}

// MARK: - Appearance

void MarketDataSettingsView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    applyFonts();
}

// Sets fonts and colours from the current scheme, contrast and scale. It can be called repeatedly,
// and a change of text scale does just that.
void MarketDataSettingsView::applyFonts() {
    const Palette colors{scheme_, contrast_};
    applySettingsPanePalette(this, colors);

    const auto font = [this](double size, WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
        return workspaceFont(size, WorkspaceFontWeight::regular, design, scale_);
    };
    // The view's own font comes first as the default for its children; the labels and the endpoint
    // field that need another one are set after it.
    setFont(font(networkFontSize));
    networkName_->setFont(font(networkFontSize));
    for (QLabel* note : {sourceExplanation_, credentialsExplanation_}) {
        note->setFont(font(noteFontSize));
        setTextColor(note, colors.muted());
    }
    for (QLabel* warning : {connectionIssue_, settingsIssue_}) {
        warning->setFont(font(noteFontSize));
        setTextColor(warning, cautionColor(scheme_));
    }
    endpoint_->setFont(font(endpointFontSize, WorkspaceFontDesign::monospaced));
    progress_->setFixedSize(qRound(workspaceLength(60, scale_)), qRound(workspaceLength(6, scale_)));
    applySettingsDividerPalette(divider_, colors);
}

// MARK: - State

void MarketDataSettingsView::rebuildPicker() {
    std::vector<boost::uuids::uuid> ids;
    std::vector<QString> texts;
    for (const MarketDataProfile& profile : settings_.profiles()) {
        ids.push_back(profile.id);
        texts.push_back(text(profile.configuration.authority()));
    }
    // refresh() runs on each keystroke, so the list is refilled only when a profile or its text
    // changed. The count check covers the first run without profiles, when both pairs of vectors
    // are empty and equal but the built-in entry is still to be added.
    if (ids != pickerIDs_ || texts != pickerTexts_ || picker_->count() == 0) {
        pickerIDs_ = std::move(ids);
        pickerTexts_ = std::move(texts);
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        picker_->addItem(text(L10n::MarketDataSettings::builtInL2()));
        for (const QString& entry : pickerTexts_) picker_->addItem(entry);
    }
    // With two profiles and the second one selected, the offset found is 1 and the index 2. A
    // selected profile that is no longer listed leaves -1, which shows no entry rather than a
    // wrong one.
    int index = -1;
    if (!selectedID_) {
        index = 0;
    } else {
        const auto found = std::find(pickerIDs_.begin(), pickerIDs_.end(), *selectedID_);
        if (found != pickerIDs_.end()) index = static_cast<int>(found - pickerIDs_.begin()) + 1;
    }
    if (picker_->currentIndex() != index) {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(index);
    }
}

// Recomputes the whole pane from current state, so callers need not know what changed. It never
// writes to the input fields, which would bring it back here through textChanged.
void MarketDataSettingsView::refresh() {
    const bool busy = settings_.busy();
    // Has to come before hasSelectedProfile(), which searches the ids stored here.
    rebuildPicker();
    const bool selected = hasSelectedProfile();
    // Two empty values are equal too: the built-in source is chosen and in use.
    const bool choiceInUse = selectedID_ == activeID();

    networkName_->setText(text(book_.environment() == NetworkEnvironment::testnet
                                   ? L10n::Labels::networkEnvironmentTestnet()
                                   : L10n::Labels::networkEnvironmentMainnet()));
    picker_->setEnabled(!busy);
    sourceExplanation_->setText(text(selected ? L10n::MarketDataSettings::l4Explanation()
                                              : L10n::MarketDataSettings::l2Explanation()));
    useSource_->setVisible(!adding_);
    // Nothing is left to apply when the choice is already the source in use.
    useSource_->setEnabled(!busy && !choiceInUse);

    const auto& connectionIssue = book_.l4ConnectionIssue();
    // The connection issue belongs to the source in use, so it is hidden while another one is
    // chosen or a new one is being entered.
    const bool showConnectionIssue = !adding_ && choiceInUse && connectionIssue.has_value();
    connectionIssue_->setText(showConnectionIssue ? text(connectionIssue->detail()) : QString());
    connectionIssue_->setVisible(showConnectionIssue);
    connectionRetry_->setVisible(showConnectionIssue);
    connectionRetry_->setEnabled(!busy);

    endpointRow_->setVisible(adding_);
    tokenRow_->setVisible(adding_);
    addButtonsRow_->setVisible(adding_);
    endpoint_->setEnabled(!busy);
    token_->setEnabled(!busy);
    // Tests only that there is some text; spaces count, and judging the content is left to the
    // service.
    saveAndUse_->setEnabled(!busy && !endpoint_->text().isEmpty() && !token_->text().isEmpty());
    cancel_->setEnabled(!busy);

    newTokenRow_->setVisible(!adding_ && selected);
    addSourceRow_->setVisible(!adding_);
    newToken_->setEnabled(!busy);
    updateToken_->setEnabled(!busy && !newToken_->text().isEmpty());
    removeSource_->setEnabled(!busy);
    addSource_->setEnabled(!busy);

    const auto& issue = settings_.issue();
    settingsIssueRow_->setVisible(issue.has_value());
    settingsIssue_->setText(issue ? text(title(*issue)) : QString());
    // An empty issue equals no enumerator, so the button is hidden both without an issue and with
    // any other one.
    settingsRetry_->setVisible(issue == MarketDataSettingsIssue::unreadableSettings);
    settingsRetry_->setEnabled(!busy);

    busyRow_->setVisible(busy);

    // Switches the whole pane on top of the states above. Qt keeps a child's own disabled state,
    // so a button disabled above stays so when the pane is enabled again.
    setEnabled(gate_.canRequestWalletOperation() && !gate_.presentationShowing());
}

void MarketDataSettingsView::clearToken() {
    // setText drops the field's undo history too, where clear() would keep the token as an undo step.
    token_->setText(QString());
    newToken_->setText(QString());
}

// Each showing starts from the source in use, so a choice that was made but not applied is
// dropped. The id is read after the reload to reflect its result.
void MarketDataSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    settings_.reload();
    selectedID_ = activeID();
    refresh();
}

// A token that was typed but not submitted does not stay in the fields of a hidden pane.
void MarketDataSettingsView::hideEvent(QHideEvent* event) {
    clearToken();
    QWidget::hideEvent(event);
}

// MARK: - Actions

void MarketDataSettingsView::choose(int index) {
    std::optional<boost::uuids::uuid> chosen;
    if (index > 0 && static_cast<std::size_t>(index) <= pickerIDs_.size()) chosen = pickerIDs_[index - 1];
    // The picker also reports a pick of the entry already chosen. Returning here keeps the add
    // form open and the typed token in place.
    if (index < 0 || chosen == selectedID_) return;
    selectedID_ = chosen;
    // A token typed for one profile must not be submitted for the next one chosen.
    clearToken();
    adding_ = false;
    refresh();
}

void MarketDataSettingsView::useSource() {
    settings_.select(selectedID_);
    refresh();
}

// Hands endpoint and token to the service, and moves the choice to the new source once it was
// added.
void MarketDataSettingsView::saveAndUse() {
    // Both texts are copied before clearToken() empties the token field.
    std::string endpoint = endpoint_->text().toStdString();
    std::string token = token_->text().toStdString();
    clearToken();
    TaskHandle::spawn(main_, [task = settings_.add(std::move(endpoint), std::move(token)),
                              self = QPointer<MarketDataSettingsView>(this)]() mutable -> Task<void> {
        const bool added = co_await std::move(task);
        // The pane may be gone by now, so self is checked before any use. When nothing was added,
        // the form stays open with its endpoint, but the token has to be typed again.
        if (!self || !added) co_return;
        self->selectedID_ = self->activeID();
        self->adding_ = false;
        self->refresh();
    });
    refresh();
}

void MarketDataSettingsView::cancelAdding() {
    adding_ = false;
    clearToken();
    // Needed even after clearToken(), which triggers no refresh when the token fields were already
    // empty.
    refresh();
}

// Submits the new token for the chosen profile. The coroutine holds no pointer to the view, so it
// needs no check that the pane still exists.
void MarketDataSettingsView::replaceToken() {
    if (!hasSelectedProfile()) return;
    std::string token = newToken_->text().toStdString();
    clearToken();
    // The id is read here, before the task runs, so a later choice in the picker does not redirect
    // the token.
    TaskHandle::spawn(main_, [task = settings_.replaceToken(*selectedID_, std::move(token))]() mutable -> Task<void> {
        co_await std::move(task);
    });
    refresh();
}

// Removes the chosen profile. After a removal the choice falls back to whatever source is then in
// use; otherwise it stays where it was.
void MarketDataSettingsView::removeSource() {
    if (!hasSelectedProfile()) return;
    TaskHandle::spawn(main_, [task = settings_.remove(*selectedID_),
                              self = QPointer<MarketDataSettingsView>(this)]() mutable -> Task<void> {
        bool removed = false;
        try {
            removed = co_await std::move(task);
        } catch (...) {
            // The token field is emptied on failure as well, then the exception goes on to whoever
            // runs the task.
            if (self) self->clearToken();
            throw;
        }
        if (!self) co_return;
        // Set before clearToken(), whose refresh would otherwise still look for the removed
        // profile.
        if (removed) self->selectedID_ = self->activeID();
        self->clearToken();
        self->refresh();
    });
    refresh();
}

void MarketDataSettingsView::startAdding() {
    adding_ = true;
    // Cancelling leaves the endpoint text in its hidden field, so it is emptied here for a fresh
    // form.
    endpoint_->clear();
    clearToken();
    refresh();
}

} // namespace veltrane
