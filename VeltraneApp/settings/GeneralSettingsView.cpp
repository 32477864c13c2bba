#include "settings/GeneralSettingsView.h"

#include <utility>

namespace veltrane {

GeneralSettingsView::GeneralSettingsView(SettingsStore& preferences, NumberFormattingPreferences& numbers,
                                         std::function<void()> onResetLayout, Options options, QWidget* parent)
    : QWidget(parent), preferences_(preferences), numbers_(numbers), onResetLayout_(std::move(onResetLayout)),
      options_(options) {}

GeneralSettingsView::~GeneralSettingsView() = default;

void GeneralSettingsView::reload() {}

QString GeneralSettingsView::numberFormatSample(int) { return {}; }

void GeneralSettingsView::applyWorkspaceTextScale(double scale) { options_.scale = scale; }

} // namespace veltrane
