/*
 * Builds the tabbed content of a window and keeps the selected tab in step with the settings
 * store. The constructor creates one scroll area per section, each holding a pane above a stretch,
 * then restores the stored tab and only afterwards starts listening for changes. From then on a
 * tab switch, by the user or through setSection, passes through the same currentChanged handler,
 * which stores the section and emits sectionChanged. Panes set later take the place of the first
 * item in a tab's layout, and lookups read that same item.
 */
#include "VeltraneApp/settings/SettingsWindowContent.h"

#include <QLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/settings/GeneralSettingsView.h"
#include "VeltraneApp/settings/MarketDataSettingsView.h"
#include "VeltraneApp/settings/SettingsPanePalette.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketDataSettings.h"
#include "VeltraneCore/text/l10n/Privacy.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString tabTitle(SettingsSection section) {
    switch (section) {
    case SettingsSection::general: return text(L10n::Common::general());
    case SettingsSection::marketData: return text(L10n::MarketDataSettings::tabTitle());
    case SettingsSection::notifications: return text(L10n::Common::notifications());
    case SettingsSection::privacy: return text(L10n::Privacy::title());
    }
    return QString();
}

// Tab index and enumerator value are the same number only because the tabs are added in
// allSettingsSections order and that array follows the enum: privacy is 3 in both. Reordering one
// without the other would open the wrong tab.
int indexOf(SettingsSection section) { return static_cast<int>(section); }

// What a tab's scroll view holds: the pane at the top, the rest of the height left empty below it.
QWidget* paneHolder(QWidget* pane) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pane);
    layout->addStretch(1);
    return holder;
}

// The new pane takes the old one's layout item position, so it stays at index 0 above the stretch.
// replaceWidget hands back the old layout item, which the caller must delete, and leaves the old
// widget alive as the holder's child, so that is deleted separately. The pane passed in must not
// be the one already in place, since that one is destroyed here.
void replacePane(QScrollArea* scroll, QWidget* pane) {
    QWidget* holder = scroll->widget();
    QLayout* layout = holder->layout();
    QWidget* previous = layout->itemAt(0)->widget();
    pane->setParent(holder);
    delete layout->replaceWidget(previous, pane);
    delete previous;
    // Changing a widget's parent hides it, so the pane has to be shown again when its tab is
    // already on screen.
    pane->show();
}

} // namespace

SettingsWindowContent::SettingsWindowContent(SettingsStore& preferences, NumberFormattingPreferences& numbers,
                                             MarketDataSettingsService& marketDataSettings,
                                             MarketDataSettingsGate& gate, std::function<void()> onResetLayout,
                                             Options options, QWidget* parent)
    : QWidget(parent), preferences_(preferences), options_(std::move(options)), tabs_(new QTabWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setDocumentMode(true);
    // Its tab bar is the Tab stop (the toolkit makes the tab widget one too, handing the focus on); the
    // reader still names the group of tabs.
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->setAccessibleName(QString::fromStdString(L10n::Common::settings()));

    GeneralSettingsView::Options general{options_.scheme, options_.contrast, options_.scale};
    // The panes are created without a parent; they get their owner in the loop below, when the
    // holder's layout and then the scroll area take them in.
    general_ = new GeneralSettingsView(preferences, numbers, std::move(onResetLayout), general);
    MarketDataSettingsView::Options market;
    market.scheme = options_.scheme;
    market.contrast = options_.contrast;
    market.scale = options_.scale;
    market.main = options_.main;
    marketData_ = new MarketDataSettingsView(marketDataSettings, gate, std::move(market));

    for (const SettingsSection section : allSettingsSections) {
        // Each pane scrolls vertically when the window is too small for it, and takes the tab's width.
        auto* scroll = new QScrollArea(tabs_);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setFrameShape(QFrame::NoFrame);
        QWidget* pane = nullptr;
        switch (section) {
        case SettingsSection::general: pane = general_; break;
        case SettingsSection::marketData: pane = marketData_; break;
        // An empty widget still occupies item 0 of the layout, so pane() and replacePane() find
        // something there before a real pane is set.
        case SettingsSection::notifications:
        case SettingsSection::privacy: pane = new QWidget; break;
        }
        scroll->setWidget(paneHolder(pane));
        tabs_->addTab(scroll, tabTitle(section));
    }

    // Missing and unknown text both fall back to General: "privacy" selects tab 3, while "Privacy"
    // parses to nothing and selects tab 0.
    const auto stored = parseSettingsSection(preferences_.string(settingsSectionKey).value_or(""));
    tabs_->setCurrentIndex(indexOf(stored.value_or(SettingsSection::general)));
    // Connected after the tabs are added and the stored one is selected. Adding the first tab
    // already emits currentChanged with index 0, so an earlier connection would overwrite the
    // stored section with "general" before it was read.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The tab widget reports -1 when it has no current tab, which must not be used as an array
        // index.
        if (index < 0 || index >= static_cast<int>(allSettingsSections.size())) return;
        const SettingsSection section = allSettingsSections[static_cast<std::size_t>(index)];
        preferences_.setString(settingsSectionKey, std::string(rawValue(section)));
        Q_EMIT sectionChanged(section);
    });

    applyWorkspaceTextScale(options_.scale);
}

SettingsWindowContent::~SettingsWindowContent() = default;

SettingsSection SettingsWindowContent::section() const {
    const int index = tabs_->currentIndex();
    if (index < 0 || index >= static_cast<int>(allSettingsSections.size())) return SettingsSection::general;
    return allSettingsSections[static_cast<std::size_t>(index)];
}

// Storing happens in the currentChanged handler, so asking for the tab that is already current
// writes nothing and emits nothing.
void SettingsWindowContent::setSection(SettingsSection section) { tabs_->setCurrentIndex(indexOf(section)); }

QScrollArea* SettingsWindowContent::scrollArea(SettingsSection section) const {
    return qobject_cast<QScrollArea*>(tabs_->widget(indexOf(section)));
}

// Relies on the layout built by paneHolder: item 0 is the pane and item 1 the stretch.
QWidget* SettingsWindowContent::pane(SettingsSection section) const {
    return scrollArea(section)->widget()->layout()->itemAt(0)->widget();
}

void SettingsWindowContent::setNotificationsPane(QWidget* pane) {
    replacePane(scrollArea(SettingsSection::notifications), pane);
}

void SettingsWindowContent::setPrivacyPane(QWidget* pane) { replacePane(scrollArea(SettingsSection::privacy), pane); }

void SettingsWindowContent::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    applySettingsPanePalette(this, colors);
    setFont(workspaceFont(fontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    // sizeHint depends on the scale stored above, so the parent layout has to be told that the
    // hint may have changed.
    updateGeometry();
}

QSize SettingsWindowContent::sizeHint() const {
    return {qRound(workspaceLength(width, options_.scale)), qRound(workspaceLength(height, options_.scale))};
}

} // namespace veltrane
