#pragma once

#include "VeltraneApp/design/StyledButton.h"

#include <functional>

class QVariantAnimation;

namespace veltrane {

// The order ticket's large submit button. While submitting or unlocking it shows a small spinning
// indicator and "Placing Order…" or "Unlocking…" in place of its title, and keeps its full colour
// even when its caller has disabled it. Hover and press feedback animate with Motion::fast unless
// reduce-motion is on.
class OrderSubmitButton : public StyledButton {
    Q_OBJECT
public:
    struct Look {
        QColor label;
        QColor fill;
        // Over the whole button, label included.
        QColor overlay;
        QColor border;
        // About the centre.
        double scale;
        bool operator==(const Look&) const = default;
    };

    struct State {
        bool isSubmitting = false;
        bool enabled = true;
        bool pressed = false;
        bool hovered = false;
        bool reduceMotion = false;
    };

    OrderSubmitButton(const QString& title, const QColor& color, ColorScheme scheme,
                      ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                      std::function<void()> action = {}, QWidget* parent = nullptr);
    ~OrderSubmitButton() override;

    void setTitle(const QString& title);
    void setColor(const QColor& color);
    void setSubmitting(bool isSubmitting);
    void setUnlocking(bool isUnlocking);
    // The desktop's reduce-motion preference; Qt has no reading of it, so the window passes it on.
    void setReduceMotion(bool reduceMotion);

    QString title() const { return title_; }
    bool isSubmitting() const { return isSubmitting_; }
    bool isUnlocking() const { return isUnlocking_; }
    bool isHovered() const { return hovered_; }
    // Whether the busy indicator is shown.
    bool showsIndicator() const { return isSubmitting_ || isUnlocking_; }

    // The label for the flags: submitting wins over unlocking.
    static QString labelFor(const QString& title, bool isSubmitting, bool isUnlocking);
    // The look once every animation has finished.
    static Look lookFor(const QColor& color, const State& state, const Palette& colors);
    Look targetLook() const;
    // The look drawn now (between two looks while an animation runs).
    Look look() const;
    // The hover and press animation, for tests and the gallery.
    const QVariantAnimation& feedbackAnimation() const { return *feedback_; }

protected:
    QFont labelFont() const override;
    QSizeF idealSize() const override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    State state() const;
    void refresh();
    void stateChanged();
    double indicatorSize() const;

    QString title_;
    QColor color_;
    bool isSubmitting_ = false;
    bool isUnlocking_ = false;
    bool reduceMotion_ = false;
    bool hovered_ = false;
    bool lastPressed_ = false;
    Look from_;
    Look to_;
    QVariantAnimation* feedback_;
    QVariantAnimation* spinner_;
};

} // namespace veltrane
