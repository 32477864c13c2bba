#include "design/UnifiedAccountSummary.h"

#include "design/PlainTextLabel.h"
#include "shell/HoverHelpLabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

namespace veltrane {
UnifiedAccountSummary::UnifiedAccountSummary(UnifiedAccountReadout readout, bool fresh,
                                             NumberFormattingPreferences& numberStyle, Palette palette, double scale,
                                             QWidget* parent)
    : QWidget(parent), readout_(std::move(readout)), fresh_(fresh), numberStyle_(numberStyle), palette_(palette) {
    setTextColor(this, palette_.text());
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    content_ = UnifiedAccountSummaryContent::make(readout_, fresh_, numberStyle_.selection());

    auto* stack = new WorkspaceVStack(Qt::AlignLeft, 12, scale, this);
    for (std::size_t i = 0; i < content_.rows.size(); ++i) {
        const auto& row = content_.rows[i];
        const QString title = QString::fromStdString(row.title);
        QLabel* label = row.help ? new HoverHelpLabel(title, QString::fromStdString(*row.help), this)
                                 : new QLabel(title, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        setTextColor(label, palette_.muted());
        QLabel* value = plainTextLabel(this);
        value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titles_[i] = label;
        values_[i] = value;

        // Aligned on the text: both labels share one font and sit at the row's top.
        auto* line = new WorkspaceHStack(Qt::AlignTop, 12, scale);
        line->add(label, 1);
        line->addStretch(0);
        line->add(value);
        stack->add(line);
    }
    stack->addStretch(1);

    // Formats again when the user picks another number style; the view may be gone by then.
    QPointer<UnifiedAccountSummary> self(this);
    subscription_ = numberStyle_.subscribe([self](NumberFormattingStyle) {
        if (self) self->present();
    });
    applyWorkspaceTextScale(scale);
    present();
}

UnifiedAccountSummary::~UnifiedAccountSummary() { numberStyle_.unsubscribe(subscription_); }

void UnifiedAccountSummary::setReadout(UnifiedAccountReadout readout, bool fresh) {
    readout_ = std::move(readout);
    fresh_ = fresh;
    present();
}

double UnifiedAccountSummary::opacity() const {
    return static_cast<const QGraphicsOpacityEffect*>(graphicsEffect())->opacity();
}

void UnifiedAccountSummary::present() {
    using Tone = UnifiedAccountSummaryContent::Tone;
    content_ = UnifiedAccountSummaryContent::make(readout_, fresh_, numberStyle_.selection());
    for (std::size_t i = 0; i < content_.rows.size(); ++i) {
        const auto& row = content_.rows[i];
        values_[i]->setText(QString::fromStdString(row.value));
        setTextColor(values_[i], row.tone == Tone::negative   ? palette_.negative()
                           : row.tone == Tone::positive ? palette_.positive()
                                                        : palette_.text());
    }
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(fresh_ ? 1.0 : staleOpacity);
}

void UnifiedAccountSummary::applyWorkspaceTextScale(double scale) {
    const QFont font = workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        titles_[i]->setFont(font);
        values_[i]->setFont(font);
    }
}

} // namespace veltrane
