/*
 * Builds the notification settings widgets: a block of permission controls, a settings tab that
 * combines it with sound and category toggles, and a panel that shows it under a title. The
 * notification service holds the state; a click or toggle calls the service, and its changed
 * signal runs refresh, which copies the service's values back into the widgets. Enabling
 * notifications and reading the permission are coroutines spawned on the main executor, and the
 * permission block keeps their handles. Each constructor builds its widgets before it applies
 * fonts and colours, because the scaling methods dereference them.
 */
#include "VeltraneApp/settings/NotificationSettingsView.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/settings/SettingsPanePalette.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/NotificationViews.h"
#include "VeltraneCore/text/l10n/Settings.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Minimum as the vertical policy makes the size hint a lower bound, so a layout may stretch the
// label but shouldn't squeeze wrapped lines away.
QLabel* wrappingLabel(QWidget* parent) {
    QLabel* label = plainTextLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// An executor that holds nothing converts to false, so options that leave main unset fall back to
// the main thread's executor.
boost::asio::any_io_executor mainOf(const NotificationViewOptions& options) {
    return options.main ? options.main : boost::asio::any_io_executor(MainExecutor::main());
}

} // namespace

// Searches the executable path for GNOME's tool first, then KDE's, so with both installed GNOME's
// wins. Each program comes with the argument that opens its notifications page. With neither found
// the result is empty, and a block given that result as its settingsCommand keeps its settings
// button hidden.
std::optional<NotificationSettingsCommand> findNotificationSettingsCommand() {
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!gnome.isEmpty()) return NotificationSettingsCommand{gnome, {QStringLiteral("notifications")}};
    const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    if (!kde.isEmpty()) return NotificationSettingsCommand{kde, {QStringLiteral("kcm_notifications")}};
    return std::nullopt;
}

// MARK: The permission block

SystemNotificationControls::SystemNotificationControls(LocalNotificationService& service,
                                                       NetworkEnvironment environment, bool showsTitle,
                                                       NotificationViewOptions options, QWidget* parent)
    : QWidget(parent), service_(service), environment_(environment), options_(std::move(options)) {
    // The options parameter has been moved from by now, so the body reads options_ throughout.
    const double scale = options_.scale;
    // No alignment: the wrapping texts take the column's width (and so their full height); the
    // buttons and the toggle keep their own width at the leading edge.
    auto* stack = new WorkspaceVStack(Qt::Alignment(), spacing, scale, this);
    if (showsTitle) {
        heading_ = plainTextLabel(this);
        heading_->setText(text(L10n::Common::systemNotifications()));
        stack->add(heading_);
    }
    explanation_ = wrappingLabel(this);
    explanation_->setText(
        text(L10n::NotificationViews::orderSubmissionsExecutionsAndLiquidationsAppearInMacosNotificationCenter()));
    stack->add(explanation_);
    permission_ = wrappingLabel(this);
    stack->add(permission_);
    enable_ = new SecondaryButton(text(L10n::Common::enableMacosNotifications()), SecondaryButton::Size::compact,
                                  options_.scheme, options_.contrast, scale, this);
    stack->add(enable_);
    show_ = new WorkspaceCheckBox(text(L10n::Common::showMacosNotifications()), scale, this);
    show_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->add(show_);
    settings_ = new SecondaryButton(text(L10n::Common::openNotificationSettings()), SecondaryButton::Size::compact,
                                    options_.scheme, options_.contrast, scale, this);
    stack->add(settings_);
    test_ = new SecondaryButton(text(L10n::Common::sendTestNotification()), SecondaryButton::Size::compact,
                                options_.scheme, options_.contrast, scale, this);
    stack->add(test_);
    detail_ = wrappingLabel(this);
    // Lets the user select the service's detail text with the mouse and copy it.
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->add(detail_);

    // The coroutine may start after the click has returned, so it holds a guarded pointer that
    // turns null once the service is destroyed, and tests it before the call.
    QPointer<LocalNotificationService> weakService(&service_);
    connect(enable_, &QAbstractButton::clicked, this, [this, weakService] {
        // The handle is stored so that the destructor can cancel the task; finished handles stay
        // in the list until the next refreshPermission.
        tasks_.push_back(std::make_unique<TaskHandle>(TaskHandle::spawn(mainOf(options_), [weakService]() -> Task<void> {
            if (weakService) co_await weakService->enable();
        })));
    });
    connect(show_, &QCheckBox::toggled, this, [this](bool on) {
        // Passes on a real difference only: when the box already agrees with the service there is
        // nothing to write.
        if (on != service_.enabled()) service_.setEnabled(on);
    });
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (!options_.settingsCommand) return;
        // A launch callback in the options replaces starting the process, so a caller can receive
        // the command instead.
        if (options_.launch) {
            options_.launch(*options_.settingsCommand);
        } else {
            // Detached, so the settings program keeps running after this application exits.
            QProcess::startDetached(options_.settingsCommand->program, options_.settingsCommand->arguments);
        }
    });
    connect(test_, &QAbstractButton::clicked, this, [this] { service_.sendTest(environment_); });
    connect(&service_, &ChangeNotifier::changed, this, &SystemNotificationControls::refresh);
    // Back from the desktop's settings, the permission may have changed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Activation before the first show is ignored; showEvent makes the first permission
        // request.
        if (state == Qt::ApplicationActive && shownOnce_) refreshPermission();
    });
    refresh();
    applyWorkspaceTextScale(scale);
}

// Cancels each task still in the list, since the block that started them is going away.
SystemNotificationControls::~SystemNotificationControls() {
    for (const auto& task : tasks_) task->cancel();
}

void SystemNotificationControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows skip the request; from then on the permission is read again when the application
    // becomes active.
    if (shownOnce_) return;
    shownOnce_ = true;
    refreshPermission();
}

void SystemNotificationControls::refreshPermission() {
    // Drops finished handles before adding another, so repeated activations don't make the list
    // grow without end.
    std::erase_if(tasks_, [](const std::unique_ptr<TaskHandle>& task) { return task->isFinished(); });
    QPointer<LocalNotificationService> weakService(&service_);
    tasks_.push_back(std::make_unique<TaskHandle>(TaskHandle::spawn(mainOf(options_), [weakService]() -> Task<void> {
        if (weakService) co_await weakService->refreshPermission();
    })));
}

// Derives every control's state from the service and writes nothing back, so it may run at any
// time. While the permission is undetermined the enable button shows and the toggle is hidden;
// once it is decided they swap. When denied, for example, the toggle is visible but disabled, the
// test button is disabled, and the settings button shows if a command exists.
void SystemNotificationControls::refresh() {
    const LocalNotificationPermission permission = service_.permission();
    const bool authorized = permission == LocalNotificationPermission::authorized;
    permission_->setText(text(title(permission)));
    const bool undetermined = permission == LocalNotificationPermission::notDetermined;
    enable_->setVisible(undetermined);
    enable_->setEnabled(!service_.busy());
    show_->setVisible(!undetermined);
    {
        // Without the blocker, setChecked would emit toggled and run the handler meant for the
        // user's clicks.
        const QSignalBlocker blocker(show_);
        show_->setChecked(service_.enabled());
    }
    show_->setEnabled(authorized);
    settings_->setVisible(options_.settingsCommand.has_value() &&
                          (authorized || permission == LocalNotificationPermission::denied));
    // A test needs all three: an idle service, notifications switched on and permission granted.
    test_->setEnabled(!service_.busy() && service_.enabled() && authorized);
    detail_->setVisible(service_.detail().has_value());
    detail_->setText(text(service_.detail().value_or("")));
}

void SystemNotificationControls::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    // The heading exists only when the block was built with showsTitle.
    if (heading_ != nullptr) {
        heading_->setFont(workspaceFont(headlineFontSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale));
        setTextColor(heading_, colors.text());
    }
    for (QLabel* caption : {explanation_, permission_, detail_}) {
        caption->setFont(workspaceFont(captionFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
        setTextColor(caption, colors.muted());
    }
    show_->setFont(workspaceFont(SettingsRow::labelFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    applySettingsCheckBoxStyle(show_, colors, scale);
}

// MARK: The Notifications tab

NotificationSettingsView::NotificationSettingsView(LocalNotificationService& service, NetworkEnvironment environment,
                                                   NotificationViewOptions options, QWidget* parent)
    : QWidget(parent), service_(service), options_(options) {
    const double scale = options_.scale;
    form_ = new SettingsForm(scale, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form_);

    systemRow_ = new SettingsRow(text(L10n::Common::systemNotifications()), scale, form_);
    // Passes false for showsTitle because the row already carries the same title. The options go
    // in as a copy, so the block keeps its own scale.
    controls_ = new SystemNotificationControls(service_, environment, false, options, systemRow_);
    systemRow_->add(controls_);
    form_->add(systemRow_);
    divider_ = new QFrame(form_);
    // With no frame drawn, the divider is a filled strip one pixel high, coloured by the palette
    // set in applyWorkspaceTextScale.
    divider_->setFrameShape(QFrame::NoFrame);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    form_->add(divider_);

    soundRow_ = new SettingsRow(text(L10n::Settings::sound()), scale, form_);
    sound_ = new WorkspaceCheckBox(text(L10n::Common::playASound()), scale, soundRow_);
    sound_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    soundRow_->add(sound_);
    form_->add(soundRow_);

    categoriesRow_ = new SettingsRow(text(L10n::Settings::notifyAbout()), scale, form_);
    // Toggles are appended in the order of kLocalMessageCategories; refresh pairs them with
    // categories by index, so both must keep that order.
    for (LocalMessageCategory category : kLocalMessageCategories) {
        auto* toggle = new WorkspaceCheckBox(text(title(category)), scale, categoriesRow_);
        toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Tags the toggle with its category's raw value, which identifies it independently of the
        // translated label. The length is passed explicitly, so the data needs no terminator.
        toggle->setProperty("category", QString::fromLatin1(rawValue(category).data(), static_cast<int>(rawValue(category).size())));
        categoriesRow_->add(toggle);
        categoryToggles_.push_back(toggle);
        // Captures category by value, as the loop variable is gone by the time the toggle is used.
        connect(toggle, &QCheckBox::toggled, this, [this, category](bool on) {
            if (on != service_.categories().contains(category)) service_.setCategory(category, on);
        });
    }
    form_->add(categoriesRow_);

    connect(sound_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != service_.sound()) service_.setSound(on);
    });
    connect(&service_, &ChangeNotifier::changed, this, &NotificationSettingsView::refresh);
    refresh();
    applyWorkspaceTextScale(scale);
}

NotificationSettingsView::~NotificationSettingsView() = default;

void NotificationSettingsView::refresh() {
    {
        // Blocked for the same reason as in the permission block: a programmatic change must not
        // reach setSound or, below, setCategory.
        const QSignalBlocker blocker(sound_);
        sound_->setChecked(service_.sound());
    }
    for (std::size_t i = 0; i < categoryToggles_.size(); ++i) {
        const QSignalBlocker blocker(categoryToggles_[i]);
        categoryToggles_[i]->setChecked(service_.categories().contains(kLocalMessageCategories[i]));
    }
    controls_->refresh();
}

void NotificationSettingsView::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    applySettingsPanePalette(this, colors);
    applySettingsDividerPalette(divider_, colors);
    setFont(workspaceFont(SettingsRow::labelFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    applySettingsCheckBoxStyle(sound_, colors, scale);
    for (QCheckBox* toggle : categoryToggles_) applySettingsCheckBoxStyle(toggle, colors, scale);
}

// MARK: The notifications panel

NotificationsPanel::NotificationsPanel(LocalNotificationService& service, NetworkEnvironment environment,
                                       NotificationViewOptions options, QWidget* parent)
    : QWidget(parent), options_(options) {
    stack_ = new WorkspaceVStack(Qt::Alignment(), spacing, options_.scale, this);
    title_ = plainTextLabel(this);
    title_->setText(text(L10n::Common::notifications()));
    stack_->add(title_);
    controls_ = new SystemNotificationControls(service, environment, true, options, this);
    stack_->add(controls_);
    // The stretch takes up spare height, keeping the title and controls at the top.
    stack_->addStretch(1);
    applyWorkspaceTextScale(options_.scale);
}

NotificationsPanel::~NotificationsPanel() = default;

void NotificationsPanel::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    applySettingsPanePalette(this, colors);
    // The qualified name is required: the local padding is already in scope in its own initializer
    // and would otherwise hide the class constant.
    const int padding = qRound(workspaceLength(NotificationsPanel::padding, scale));
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->applyWorkspaceTextScale(scale);
    title_->setFont(workspaceFont(titleFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    setTextColor(title_, colors.text());
}

} // namespace veltrane
