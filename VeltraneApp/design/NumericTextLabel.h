#pragma once

// A plain-text label for a figure that changes in place (a market's price): when its text changes, the
// characters that differ roll upward, the old ones leaving at the top while the new ones rise from
// below, as a counter counting up; the characters that stay do not move. With reduced motion, while
// hidden, or when the whole figure is replaced, the new text shows at once. `text()` is always the new
// text. Main thread only.

#include <QLabel>
#include <QString>

class QVariantAnimation;

namespace veltrane {

class NumericTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit NumericTextLabel(QWidget* parent = nullptr);
    ~NumericTextLabel() override;

    // Shows `text`; `rolls` false replaces the figure at once (another market's price).
    void setNumericText(const QString& text, bool rolls = true);
    void setReduceMotion(bool reduceMotion);

    bool rolling() const;
    // The roll's progress, 0 to 1 (1 when no roll runs).
    double rollProgress() const;
    // The roll after `ms` milliseconds of its run.
    void advanceRoll(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* roll_ = nullptr;
    QString from_;
    bool reduceMotion_ = false;
};

} // namespace veltrane
