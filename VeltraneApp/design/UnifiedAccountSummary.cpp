#include "VeltraneApp/design/UnifiedAccountSummary.h"

#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/shell/HoverHelpLabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

namespace veltrane {
namespace {

// A row title whose size hint is its text on one line: QLabel's own hint for wrapping text is a
// narrower, wrapped width, which would break a short title and cut a help label's dashed line short
// of it. It still wraps where the row gives it less.
template <class Label>
class RowTitle final : public Label {
public:
    using Label::Label;

    QSize sizeHint() const override {
        const QMargins margins = this->contentsMargins();
        const int line = this->fontMetrics()
                             .boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                           Qt::AlignLeft | Qt::TextWordWrap, this->text())
                             .width();
        const int width = line + margins.left() + margins.right() + 2 * this->margin();
        return {width, this->heightForWidth(width)};
    }
};

} // namespace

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
        QLabel* label = row.help ? static_cast<QLabel*>(
                                       new RowTitle<HoverHelpLabel>(title, QString::fromStdString(*row.help), this))
                                 : new RowTitle<QLabel>(title, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // The title takes its natural width (a help label's dashed line runs under the title only) and
        // gives way, wrapping, when the row is narrower; the spacer takes what is left.
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Maximum);
        label->setSizePolicy(policy);
        setTextColor(label, palette_.muted());
        QLabel* value = plainTextLabel(this);
        value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titles_[i] = label;
        values_[i] = value;

        // Aligned on the text: both labels share one font and sit at the row's top.
        auto* line = new WorkspaceHStack(Qt::AlignTop, 12, scale);
        line->add(label);
        line->addStretch(1);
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
