#include "VeltraneApp/application/SettingsWindow.h"

#include <cmath>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "VeltraneApp/design/KeyboardFocusMark.h"
#include "VeltraneApp/settings/NotificationSettingsView.h"
#include "VeltraneApp/settings/PrivacySettingsView.h"
#include "VeltraneApp/settings/GeneralSettingsView.h"
#include "VeltraneApp/shell/AppCrashReporting.h"
#include "VeltraneApp/settings/SettingsWindowContent.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

namespace veltrane {

SettingsWindow::SettingsWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                               boost::asio::any_io_executor main, ColorScheme scheme, double scale)
    : SceneWindow(QStringLiteral("settings"), scheme, scale), workspace_(workspace), preferences_(preferences),
      numbers_(numbers), main_(std::move(main)) {
    setWindowTitle(QString::fromStdString(L10n::Common::settings()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    enableCloseCommands();
    rebuildContent();
    scaleChanged();
}

SettingsWindow::~SettingsWindow() = default;

QSize SettingsWindow::sizeAt(double scale) {
    return {static_cast<int>(std::lround(kWidth * scale)), static_cast<int>(std::lround(kHeight * scale))};
}

QSize SettingsWindow::sizeAt(double scale, QSize available) {
    return sizeAt(scale).boundedTo(available);
}

QSize SettingsWindow::minimumSizeAt(double scale, QSize available) {
    const QSize smallest{static_cast<int>(std::lround(kMinimumWidth * scale)),
                         static_cast<int>(std::lround(kMinimumHeight * scale))};
    return smallest.boundedTo(available);
}

void SettingsWindow::scaleChanged() {
    // At 200 % the full size is taller than a 1080p screen: the window opens as large as the screen
    // allows and may be made smaller still, the panes scrolling their rows.
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize available = shown != nullptr ? shown->availableGeometry().size() : sizeAt(textScale());
    setMinimumSize(minimumSizeAt(textScale(), available));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(sizeAt(textScale(), available));
}

void SettingsWindow::rebuildContent() {
    // A change made in the old content may be what asks for the new one: it goes once its handler
    // has returned. A focused appearance choice keeps the focus in the new content, with the
    // keyboard's ring when it had it.
    bool appearanceFocused = false;
    if (content_ != nullptr && content_->general() != nullptr) appearanceFocused = content_->general()->appearanceHasFocus();
    const Qt::FocusReason reason = keyboardFocusMark(this) != nullptr ? Qt::OtherFocusReason : Qt::MouseFocusReason;
    QPointer<SettingsWindowContent> old = content_;
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    SettingsWindowContent::Options options;
    options.scheme = colorScheme();
    options.scale = textScale();
    options.main = main_;
    QPointer<Workspace> workspace(&workspace_);
    content_ = new SettingsWindowContent(
        preferences_, numbers_, workspace_.marketDataSettings(), workspace_.walletGate(),
        [workspace] {
            if (workspace) workspace->panels().resetPanelLayout();
        },
        options, this);
    layout()->addWidget(content_);
    NotificationViewOptions notificationOptions;
    notificationOptions.scheme = options.scheme;
    notificationOptions.contrast = options.contrast;
    notificationOptions.scale = options.scale;
    notificationOptions.main = main_;
    content_->setNotificationsPane(new NotificationSettingsView(workspace_.notifications(), workspace_.environment(),
                                                                std::move(notificationOptions)));
    // The shared crash-reporting choice exists once the program has set crash reporting up.
    if (CrashReportingPreferences* crash = AppCrashReporting::preferences()) {
        content_->setPrivacyPane(new PrivacySettingsView(*crash, {options.scheme, options.contrast, options.scale}));
    }
    if (GeneralSettingsView* general = content_->general()) {
        connect(general, &GeneralSettingsView::appearanceChanged, this, &SettingsWindow::settingsChanged);
        connect(general, &GeneralSettingsView::textSizeChanged, this, &SettingsWindow::settingsChanged);
        connect(general, &GeneralSettingsView::menuBarVisibleChanged, this, &SettingsWindow::settingsChanged);
        if (appearanceFocused) {
            // Only a shown control takes the focus, and the old content lets go of it as it goes: the
            // new content shows now, and its choice takes the focus now and again once the old is gone.
            content_->show();
            general->focusAppearance(reason);
            if (old) connect(old, &QObject::destroyed, general, [general, reason] { general->focusAppearance(reason); });
        }
    }
}

} // namespace veltrane
