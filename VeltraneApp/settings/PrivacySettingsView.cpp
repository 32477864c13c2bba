/*
 * Builds a settings pane with one check box and two wrapped explanations, and ties the box to the
 * preference object passed in. A user's toggle is written to the preference and then read back
 * through refresh, so the box ends up showing what the preference holds. The text-scale method is
 * also the step that sets fonts and colours, which is why the constructor ends by calling it.
 */
#include "VeltraneApp/settings/PrivacySettingsView.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/settings/SettingsPanePalette.h"
#include "VeltraneApp/shell/CrashReportingController.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneCore/text/l10n/Privacy.h"

namespace veltrane {

namespace {

QLabel* explanationLabel(const std::string& text, QWidget* parent) {
    QLabel* label = plainTextLabel(parent);
    label->setText(QString::fromStdString(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The vertical policy makes the height hint a minimum, so a layout does not squeeze the label
    // below the height it asks for.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

PrivacySettingsView::PrivacySettingsView(CrashReportingPreferences& preferences, Options options, QWidget* parent)
    : QWidget(parent), preferences_(preferences), options_(options) {
    form_ = new SettingsForm(options_.scale, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form_);
    row_ = new SettingsRow(QString::fromStdString(L10n::Privacy::crashReports()), options_.scale, form_);
    share_ = new WorkspaceCheckBox(QString::fromStdString(L10n::Privacy::shareCrashReports()), options_.scale, row_);
    share_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->add(share_);
    explanation_ = explanationLabel(L10n::Privacy::crashReportsExplanation(), row_);
    row_->add(explanation_);
    restart_ = explanationLabel(L10n::Privacy::restartExplanation(), row_);
    row_->add(restart_);
    form_->add(row_);
    // The lambda reads the preference again after writing it, so if the preference reports another
    // value than the one clicked, the box goes back to it.
    connect(share_, &QCheckBox::toggled, this, [this](bool on) {
        preferences_.setEnabled(on);
        refresh();
    });
    refresh();
    applyWorkspaceTextScale(options_.scale);
}

PrivacySettingsView::~PrivacySettingsView() = default;

void PrivacySettingsView::refresh() {
    // Without the blocker, a setChecked that changes the box would emit toggled and run the
    // constructor's lambda, writing the preference from a call that is only meant to show it.
    const QSignalBlocker blocker(share_);
    share_->setChecked(preferences_.enabled());
}

void PrivacySettingsView::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    applySettingsPanePalette(this, colors);
    setFont(workspaceFont(SettingsRow::labelFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    applySettingsCheckBoxStyle(share_, colors, scale);
    for (QLabel* label : {explanation_, restart_}) {
        label->setFont(workspaceFont(captionFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
        setTextColor(label, colors.muted());
    }
}

} // namespace veltrane
