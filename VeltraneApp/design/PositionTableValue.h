#pragma once

// A cell of the account tables: a value and, optionally, a secondary detail (a profit with its return
// on equity). Both stay on one line while that fits the cell; otherwise the value stands over the
// detail, the detail smaller and muted. Text shrinks to 70 % of its size before it is cut, and never
// wraps. The texts come from the caller already formatted and are drawn as plain text; the tooltip
// and the accessible name carry the whole value.

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

namespace veltrane {

class PositionTableValue : public QWidget, public WorkspaceTextScaled {
public:
    static constexpr double primarySize = 11;
    static constexpr double secondarySize = 10;
    static constexpr double lineSpacing = 2;
    static constexpr double minimumScale = 0.7;

    // `color`, when given, replaces the palette's colours of both lines.
    PositionTableValue(QString text, std::optional<QString> detail, QString separator, std::optional<QColor> color,
                       Palette palette, double scale, QWidget* parent = nullptr);

    // The whole value: text, then separator and detail when there is a detail.
    QString fullText() const;
    // Whether the value and its detail are stacked at the current width.
    bool stacked() const { return stackedAt(width()); }
    bool stackedAt(int width) const;
    // What each line shows at the current width (the second is empty on one line).
    QString primaryLine() const;
    QString secondaryLine() const;
    QColor primaryColor() const;
    QColor secondaryColor() const;
    // The primary line's font at the current width, after shrinking to fit.
    QFont primaryFont() const;

    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font(double size) const;
    // The one-line form's ideal width.
    double joinedWidth() const;
    QFont fitted(const QString& line, double size, double width) const;

    QString text_;
    std::optional<QString> detail_;
    QString separator_;
    std::optional<QColor> color_;
    Palette palette_;
    double scale_ = 1;
};

} // namespace veltrane
