#pragma once

// The compact card of the position an assistant reply was computed from: coin and side with leverage,
// unrealized profit and loss, and position value, size and liquidation distance. It only shows its
// readout; setReadout() updates the texts and colours in place.

#include <QColor>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/design/PositionReadout.h"

class QLabel;

namespace veltrane {

class CoinIcon;
class Metric;
class NumberFormattingPreferences;

// A one-line figure that shrinks to fit its width, down to a least fraction of its size, and only then
// is cut off with an ellipsis.
class FittedFigureLabel final : public QWidget {
    Q_OBJECT

public:
    FittedFigureLabel(QFont font, double minimumScale, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // The font the text is drawn in at the current width, and the text as drawn.
    QFont shownFont() const;
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    double minimumScale_;
    QString text_;
    QColor color_;
};

class AgentPositionSummary final : public QWidget {
    Q_OBJECT

public:
    AgentPositionSummary(const PositionReadout& readout, const NumberFormattingPreferences& numbers,
                         ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setReadout(const PositionReadout& readout);
    const PositionReadout& readout() const { return readout_; }

    // Fixed colours per scheme (the contrast setting leaves them alone).
    static QColor gainColor(ColorScheme scheme);
    static QColor lossColor(ColorScheme scheme);

    // "LONG 5×", "SHORT", "—".
    static QString sideText(const PositionReadout& readout);
    // The distance with one decimal and "%", or "—".
    static QString distanceText(const PositionReadout& readout, const NumberFormattingPreferences& numbers);
    QColor pnlColor() const;
    QColor distanceColor() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* sideLabel() const { return side_; }
    FittedFigureLabel* pnlLabel() const { return pnl_; }
    Metric* positionMetric() const { return position_; }
    Metric* sizeMetric() const { return size_; }
    Metric* distanceMetric() const { return distance_; }
    CoinIcon* coinIcon() const { return icon_; }

private:
    PositionReadout readout_;
    const NumberFormattingPreferences& numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    CoinIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* side_ = nullptr;
    FittedFigureLabel* pnl_ = nullptr;
    Metric* position_ = nullptr;
    Metric* size_ = nullptr;
    Metric* distance_ = nullptr;
};

} // namespace veltrane
