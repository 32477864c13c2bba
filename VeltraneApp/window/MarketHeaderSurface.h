#pragma once

// One market header: the market button (coin icon, title, chevron, badges) that opens the market
// palette, the price and 24-hour change in large type, and the statistics row (24h volume, and for a
// perpetual the open interest and hourly funding, then the oracle price), which keeps only what fits
// the width: the oracle goes first, then the open interest and funding, the volume stays. It knows no
// service: it draws the market and context it is given. The market title comes from outside and is
// shown as plain text. Main thread only.

#include <functional>
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/NumericTextLabel.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Market.h"

class QAbstractButton;
class QLabel;

namespace veltrane {

class CoinIcon;
class CoinIconLoader;
class MarketBadges;
class MarketStatisticsRow;
class Metric;
class NumberFormattingPreferences;
class SymbolImage;

class MarketHeaderSurface : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // The texts of a header ("—" for each figure that cannot be shown).
    struct Figures {
        QString title;
        QString price;
        QString change;
        // The change is drawn in the falling colour.
        bool falling = false;
        QString volume;
        // Present for a perpetual market only.
        std::optional<QString> openInterest;
        std::optional<QString> funding;
        QString oracle;

        bool operator==(const Figures&) const = default;
    };
    static Figures figures(const std::optional<Market>& market, const std::optional<AssetContext>& context,
                           const NumberFormattingPreferences& numbers);

    // Which statistics fit: all, all but the oracle, or the volume alone.
    enum class Statistics { all, withoutOracle, volumeOnly };

    // The header's own colours (the scheme's; the contrast changes none of them).
    static QColor background(ColorScheme scheme);
    static QColor rising(ColorScheme scheme);
    static QColor falling(ColorScheme scheme);
    static constexpr double kHeight = 88;

    MarketHeaderSurface(std::optional<Market> market, std::optional<AssetContext> context,
                        std::function<void()> onOpen, NumberFormattingPreferences& numbers, ColorScheme scheme,
                        ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1,
                        QWidget* parent = nullptr, CoinIconLoader* coinIcons = nullptr);
    ~MarketHeaderSurface() override;

    // Shows another market or context; only the texts that changed are set again.
    void setValues(std::optional<Market> market, std::optional<AssetContext> context);
    const std::optional<Market>& market() const { return market_; }
    const std::optional<AssetContext>& context() const { return context_; }
    const Figures& shownFigures() const { return figures_; }
    Statistics statistics() const;

    QAbstractButton* marketButton() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    NumericTextLabel* priceLabel() const { return price_; }
    // Less motion: the price shows a new figure at once.
    void setReduceMotion(bool reduceMotion);
    QLabel* changeLabel() const { return change_; }
    CoinIcon* coinIcon() const { return icon_; }
    MarketBadges* badges() const { return badges_; }
    Metric* volumeMetric() const { return volume_; }
    Metric* openInterestMetric() const { return openInterest_; }
    Metric* fundingMetric() const { return funding_; }
    Metric* oracleMetric() const { return oracle_; }

    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the header has closed its padding and left the coin icon out for want of width.
    bool compact() const { return compact_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitWidth();
    void applyScale();

    NumberFormattingPreferences& numbers_;
    std::optional<Market> market_;
    std::optional<AssetContext> context_;
    std::function<void()> onOpen_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    Figures figures_;
    QAbstractButton* button_ = nullptr;
    CoinIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    SymbolImage* chevron_ = nullptr;
    MarketBadges* badges_ = nullptr;
    NumericTextLabel* price_ = nullptr;
    QLabel* change_ = nullptr;
    CoinIconLoader* coinIcons_ = nullptr;
    // The price and the change below it.
    QWidget* marketColumn_ = nullptr;
    bool compact_ = false;
    MarketStatisticsRow* statisticsRow_ = nullptr;
    Metric* volume_ = nullptr;
    Metric* openInterest_ = nullptr;
    Metric* funding_ = nullptr;
    Metric* oracle_ = nullptr;
};

} // namespace veltrane
