#pragma once

// The small badges under a market's name: "SPOT" for a spot pair; the maximum leverage ("20×") of a
// perpetual and, for a perpetual deployed by a builder exchange, that exchange's name. They sit in one
// row, or stacked when the row does not fit the width given. The exchange name comes from outside and
// is shown as plain text. Main thread only.

#include <string>
#include <vector>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/venue/Market.h"

class QLabel;

namespace veltrane {

class MarketBadges : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    MarketBadges(const Market& market, ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard,
                 double scale = 1, QWidget* parent = nullptr);

    // The badge texts of a market, in order.
    static std::vector<std::string> badges(const Market& market);

    void setMarket(const Market& market);
    const Market& market() const { return market_; }
    std::vector<QLabel*> labels() const { return labels_; }
    // Whether the badges are stacked (the row did not fit).
    bool stacked() const { return stacked_; }

    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void arrange();
    QSize rowSize() const;
    QSize stackSize() const;

    Market market_;
    Palette colors_;
    double scale_ = 1;
    std::vector<QLabel*> labels_;
    bool stacked_ = false;
};

} // namespace veltrane
