#include "settings/SettingsWindowContent.h"

#include <QTabWidget>

#include "settings/GeneralSettingsView.h"
#include "settings/MarketDataSettingsView.h"

namespace veltrane {

SettingsWindowContent::SettingsWindowContent(SettingsStore& preferences, NumberFormattingPreferences&,
                                             MarketDataSettingsService&, MarketDataSettingsGate&,
                                             std::function<void()>, Options options, QWidget* parent)
    : QWidget(parent), preferences_(preferences), options_(options), tabs_(new QTabWidget(this)) {}

SettingsWindowContent::~SettingsWindowContent() = default;

SettingsSection SettingsWindowContent::section() const { return SettingsSection::general; }
void SettingsWindowContent::setSection(SettingsSection) {}
QScrollArea* SettingsWindowContent::scrollArea(SettingsSection) const { return nullptr; }
QWidget* SettingsWindowContent::pane(SettingsSection) const { return nullptr; }
void SettingsWindowContent::setNotificationsPane(QWidget* pane) { delete pane; }
void SettingsWindowContent::setPrivacyPane(QWidget* pane) { delete pane; }
void SettingsWindowContent::applyWorkspaceTextScale(double scale) { options_.scale = scale; }

} // namespace veltrane
