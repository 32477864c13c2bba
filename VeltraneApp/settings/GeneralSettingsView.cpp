#include "VeltraneApp/settings/GeneralSettingsView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <utility>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PickerAccessible.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/StyledButton.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/settings/SettingsPanePalette.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneApp/shell/WorkspaceTextSize.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Settings.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The appearance choices in the segmented picker's order, with their stored values.
struct AppearanceOption {
    const std::string& (*title)();
    const char* value;
};
const AppearanceOption kAppearanceOptions[] = {
    {&L10n::Common::dark, "dark"},
    {&L10n::Common::light, "light"},
    {&L10n::Common::system, "system"},
};

// A caption under a control: wraps within the content column and is never cut.
QLabel* caption(const std::string& title, QWidget* parent) {
    QLabel* label = plainTextLabel(parent);
    label->setText(text(title));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QComboBox* menuPicker(const std::string& accessibleName, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setAccessibleName(text(accessibleName));
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return picker;
}

// Rows stacked at the group spacing.
QWidget* rowGroup(std::initializer_list<SettingsRow*> rows, double scale, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* stack = new WorkspaceVStack(Qt::Alignment(), GeneralSettingsView::groupSpacing, scale, group);
    for (SettingsRow* row : rows) {
        row->setParent(group);
        stack->add(row);
    }
    return group;
}

// One of the appearance choices: a radio button of the pane's one exclusive group (so a screen reader
// tells one choice of three and the arrow keys move the choice), drawn as a segment. The chosen segment
// stands out as a raised fill with a heavier label, in either scheme; the focused one carries the
// toolkit's focus mark.
class AppearanceSegment : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

    void setLook(const Palette& colors, double scale) {
        colors_ = colors;
        scale_ = scale;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        const QFontMetricsF metrics(bold);
        const double padding = workspaceLength(4, scale_);
        return QSize(qCeil(metrics.horizontalAdvance(text()) + 4 * padding),
                     qCeil(metrics.height() + 2 * padding + 2));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void keyPressEvent(QKeyEvent* event) override {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        // Return chooses the focused segment, as Space does.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (!isChecked()) click();
            return;
        }
        // In a group of choices the arrows move the choice itself, whichever segment has the focus and
        // whether the segments lie in a row or not: the neighbour is chosen and focused at once.
        if (const int step = arrowStep(event->key()); step != 0 && modifiers == Qt::NoModifier) {
            chooseNeighbour(step);
            return;
        }
        QRadioButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = 5;
        fillRounded(painter, frame, radius, isChecked() ? colors_.raised() : colors_.surface());
        strokeInside(painter, frame, radius, 1, withOpacity(colors_.text(), isChecked() ? 0.45 : 0.16));
        QFont label = font();
        if (isChecked()) label.setWeight(QFont::DemiBold);
        painter.setFont(label);
        painter.setPen(isEnabled() ? colors_.text() : withOpacity(colors_.text(), 0.45));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rect().adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

private:
    // -1 for the segment before (to the left in a left-to-right row), +1 for the one after, 0 for a key
    // that is no arrow.
    int arrowStep(int key) const {
        const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        switch (key) {
        case Qt::Key_Left: return -forward;
        case Qt::Key_Right: return forward;
        case Qt::Key_Up: return -1;
        case Qt::Key_Down: return 1;
        default: return 0;
        }
    }

    // Chooses the nearest usable segment `step` away; at either end the choice stays.
    void chooseNeighbour(int step) {
        if (group() == nullptr) return;
        const QList<QAbstractButton*> members = group()->buttons();
        for (qsizetype i = members.indexOf(this) + step; i >= 0 && i < members.size(); i += step) {
            QAbstractButton* next = members[i];
            if (!next->isEnabled() || next->isHidden()) continue;
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            if (!next->isChecked()) next->click();
            return;
        }
    }

    Palette colors_;
    double scale_ = 1;
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

QAbstractButton* GeneralSettingsView::chosenOrFirstSegment() const {
    if (QAbstractButton* chosen = appearance_->checkedButton()) return chosen;
    const QList<QAbstractButton*> members = appearance_->buttons();
    return members.isEmpty() ? nullptr : members.front();
}

void GeneralSettingsView::keepTabStopOnChoice() {
    const QAbstractButton* stop = chosenOrFirstSegment();
    for (QAbstractButton* button : appearance_->buttons()) {
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool GeneralSettingsView::appearanceHasFocus() const {
    const QList<QAbstractButton*> members = appearance_->buttons();
    return std::any_of(members.begin(), members.end(), [](const QAbstractButton* button) { return button->hasFocus(); });
}

void GeneralSettingsView::focusAppearance(Qt::FocusReason reason) {
    if (QAbstractButton* target = chosenOrFirstSegment()) target->setFocus(reason);
}

void GeneralSettingsView::styleSegments(const Palette& colors, double scale) {
    const QFont label = workspaceFont(SettingsRow::labelFontSize, WorkspaceFontWeight::regular,
                                      WorkspaceFontDesign::default_, scale);
    for (QAbstractButton* button : appearance_->buttons()) {
        button->setFont(label);
        static_cast<AppearanceSegment*>(button)->setLook(colors, scale);
    }
}

GeneralSettingsView::GeneralSettingsView(SettingsStore& preferences, NumberFormattingPreferences& numbers,
                                         std::function<void()> onResetLayout, Options options, QWidget* parent)
    : QWidget(parent), preferences_(preferences), numbers_(numbers), onResetLayout_(std::move(onResetLayout)),
      options_(options) {
    const double scale = options_.scale;
    installPickerAccessible();
    form_ = new SettingsForm(scale, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form_);

    // Appearance: a segmented picker of three choices.
    appearanceRow_ = new SettingsRow(text(L10n::Common::appearance()), scale);
    auto* segments = new QWidget(appearanceRow_);
    segments->setAccessibleName(text(L10n::Common::appearance()));
    auto* segmentStack = new WorkspaceHStack(Qt::AlignVCenter, 0, scale, segments);
    appearance_ = new QButtonGroup(this);
    appearance_->setExclusive(true);
    for (const AppearanceOption& option : kAppearanceOptions) {
        auto* segment = new AppearanceSegment(text(option.title()), segments);
        segment->setAccessibleName(text(option.title()));
        segment->setProperty("appearance", QString::fromLatin1(option.value));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        appearance_->addButton(segment);
        segmentStack->add(segment, 1);
    }
    appearanceRow_->add(segments);
    appearanceSegments_ = segments;

    // Text size: one entry per size, labelled with its percentage (not localised).
    textSizeRow_ = new SettingsRow(text(L10n::Common::textSize()), scale);
    textSize_ = menuPicker(L10n::Common::textSize(), textSizeRow_);
    for (const WorkspaceTextSize size : allWorkspaceTextSizes) textSize_->addItem(text(title(size)));
    textSizeRow_->add(textSize_);
    textSizeCaption_ = caption(L10n::VeltraneApp::largerTextAlsoIncreasesRowHeightsAndPanelWidthsScroll(), textSizeRow_);
    textSizeRow_->add(textSizeCaption_);

    // Number format: one fixed sample per style, the same in every language.
    numberFormatRow_ = new SettingsRow(text(L10n::Settings::numberFormatting()), scale);
    numberFormat_ = menuPicker(L10n::Settings::numberFormatting(), numberFormatRow_);
    for (std::size_t i = 0; i < allNumberFormattingStyles.size(); ++i) {
        numberFormat_->addItem(numberFormatSample(static_cast<int>(i)));
    }
    numberFormatRow_->add(numberFormat_);
    numberFormatCaption_ = caption(L10n::Settings::numberFormattingExplanation(), numberFormatRow_);
    numberFormatRow_->add(numberFormatCaption_);

    form_->add(rowGroup({appearanceRow_, textSizeRow_, numberFormatRow_}, scale, form_));
    firstDivider_ = divider(form_);
    form_->add(firstDivider_);

    menuBarRow_ = new SettingsRow(text(L10n::Settings::menuBar()), scale);
    menuBar_ = new WorkspaceCheckBox(text(L10n::VeltraneApp::showMarketInMenuBar()), scale, menuBarRow_);
    menuBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // clickable where it is drawn
    menuBarRow_->add(menuBar_);

    workspaceRow_ = new SettingsRow(text(L10n::Settings::workspace()), scale);
    reset_ = new SecondaryButton(text(L10n::Common::resetPanelLayout()), SecondaryButton::Size::compact,
                                 options_.scheme, options_.contrast, scale, workspaceRow_);
    workspaceRow_->add(reset_);
    workspaceCaption_ =
        caption(L10n::VeltraneApp::marketsPanelsAndWindowPositionsAreSavedAutomaticallyForEach(), workspaceRow_);
    workspaceRow_->add(workspaceCaption_);

    form_->add(rowGroup({menuBarRow_, workspaceRow_}, scale, form_));
    secondDivider_ = divider(form_);
    form_->add(secondDivider_);

    // The network is stated, not chosen.
    networkRow_ = new SettingsRow(text(L10n::Common::network()), scale, form_);
    network_ = plainTextLabel(networkRow_);
    network_->setText(text(L10n::Common::mainnet()));
    network_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    networkRow_->add(network_);
    networkCaption_ = caption(L10n::Settings::mainnetOnly(), networkRow_);
    networkRow_->add(networkCaption_);
    form_->add(networkRow_);

    reload();

    // However the choice is made (a click, Space, the arrow keys, or a screen reader's action, which
    // toggles without clicking), the newly checked segment is the stored appearance.
    connect(appearance_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool checked) {
        if (!checked) return;
        keepTabStopOnChoice();
        if (reloading_) return;
        const QString value = button->property("appearance").toString();
        if (preferences_.string(appearanceKey) == value.toStdString()) return;
        preferences_.setString(appearanceKey, value.toStdString());
        Q_EMIT appearanceChanged(value);
    });
    connect(textSize_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(allWorkspaceTextSizes.size())) return;
        const QString raw = text(std::string(rawValue(allWorkspaceTextSizes[static_cast<std::size_t>(index)])));
        preferences_.setString(workspaceTextSizeKey, raw.toStdString());
        Q_EMIT textSizeChanged(raw);
    });
    connect(numberFormat_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(allNumberFormattingStyles.size())) return;
        // The preference writes nothing when the style is the one selected already.
        numbers_.select(allNumberFormattingStyles[static_cast<std::size_t>(index)]);
    });
    connect(menuBar_, &QCheckBox::toggled, this, [this](bool visible) {
        if (reloading_) return;
        preferences_.setString(menuBarVisibleKey, visible ? "true" : "false");
        Q_EMIT menuBarVisibleChanged(visible);
    });
    connect(reset_, &QPushButton::clicked, this, [this] {
        if (onResetLayout_) onResetLayout_();
    });
    // The picker follows a style chosen elsewhere.
    numbersSubscription_ = numbers_.subscribe([self = QPointer<GeneralSettingsView>(this)](NumberFormattingStyle) {
        if (self) self->reload();
    });

    applyWorkspaceTextScale(scale);
}

GeneralSettingsView::~GeneralSettingsView() { numbers_.unsubscribe(numbersSubscription_); }

void GeneralSettingsView::reload() {
    reloading_ = true;
    const std::string appearance = preferences_.string(appearanceKey).value_or("system");
    // A stored value that is none of the three (it reads as dark) selects no segment.
    appearance_->setExclusive(false);
    for (QAbstractButton* button : appearance_->buttons()) {
        button->setChecked(button->property("appearance").toString().toStdString() == appearance);
    }
    appearance_->setExclusive(true);
    keepTabStopOnChoice();

    const auto size = parseWorkspaceTextSize(preferences_.string(workspaceTextSizeKey).value_or(""))
                          .value_or(WorkspaceTextSize::standard);
    for (std::size_t i = 0; i < allWorkspaceTextSizes.size(); ++i) {
        if (allWorkspaceTextSizes[i] == size) textSize_->setCurrentIndex(static_cast<int>(i));
    }

    const NumberFormattingStyle style = numbers_.selection();
    for (std::size_t i = 0; i < allNumberFormattingStyles.size(); ++i) {
        if (allNumberFormattingStyles[i] == style) numberFormat_->setCurrentIndex(static_cast<int>(i));
    }

    menuBar_->setChecked(preferences_.string(menuBarVisibleKey) == "true");
    reloading_ = false;
}

QString GeneralSettingsView::numberFormatSample(int styleIndex) {
    // An ordinary space in the last one, as typed.
    static const char* const samples[] = {"1,234.56", "1.234,56", "1234,56", "1 234,56"};
    if (styleIndex < 0 || styleIndex >= 4) return QString();
    return QString::fromLatin1(samples[styleIndex]);
}

void GeneralSettingsView::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    const Palette colors{options_.scheme, options_.contrast};
    applySettingsPanePalette(this, colors);
    for (QFrame* line : {firstDivider_, secondDivider_}) applySettingsDividerPalette(line, colors);

    const auto font = [scale](double size, WorkspaceFontWeight weight = WorkspaceFontWeight::regular,
                              WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
        return workspaceFont(size, weight, design, scale);
    };
    setFont(font(SettingsRow::labelFontSize));
    for (QLabel* note : {textSizeCaption_, numberFormatCaption_, workspaceCaption_, networkCaption_}) {
        note->setFont(font(captionFontSize));
        setTextColor(note, colors.muted());
    }
    network_->setFont(font(networkFontSize, WorkspaceFontWeight::semibold));
    numberFormat_->setFont(font(SettingsRow::labelFontSize, WorkspaceFontWeight::regular,
                                WorkspaceFontDesign::monospaced));
    applyWorkspaceFrame(appearanceSegments_, WorkspaceFrame::fixed(appearanceWidth, std::nullopt), scale);
    styleSegments(colors, scale);
    // The check box's style sheet holds the font it had when it was styled: it is given the new one.
    menuBar_->setFont(font(SettingsRow::labelFontSize));
    applySettingsCheckBoxStyle(menuBar_, colors, scale);
    applyWorkspaceFrame(textSize_, WorkspaceFrame::fixed(pickerWidth, std::nullopt), scale);
    applyWorkspaceFrame(numberFormat_, WorkspaceFrame::fixed(pickerWidth, std::nullopt), scale);
    // A new scale comes from a stored text size that may have been set elsewhere (the text-size
    // commands): the picker shows the size in use.
    reload();
}

} // namespace veltrane
