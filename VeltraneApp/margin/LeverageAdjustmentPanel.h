#pragma once

// The leverage editor of the workspace's sheet: one adjustment (the market, the wallet connection and
// the leverage the account held when the editor opened), a slider for the new value, and the progress
// and outcome of the update, which the execution service reports. The chosen value and whether
// Confirm was pressed are the panel's only state; everything else is drawn from the workspace and its
// services on every change (once per frame). Confirm runs the workspace's confirmation as a
// main-thread task the panel neither keeps nor cancels; only the disabled controls stop a repeated
// press. Cancel, Close and the close button go through the workspace's dismissal, which stops an
// update that is not yet being submitted. Outside texts (market titles, the execution detail) are
// plain text. Main thread only.

#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/execution/LeverageAdjustment.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"

class QLabel;

namespace veltrane {

class ActionButton;
class QuietButton;

// The editor's slider: its spoken value is "N times" rather than the bare number.
class LeverageSlider : public QSlider {
    Q_OBJECT
public:
    explicit LeverageSlider(QWidget* parent = nullptr);
    QString accessibleValueText() const;
};

class LeverageAdjustmentPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kWidth = 380;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Where the confirmation runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
    };

    // `value` starts at the adjustment's current leverage.
    LeverageAdjustmentPanel(MarginPieces pieces, LeverageAdjustment adjustment, Options options,
                            QWidget* parent = nullptr);
    ~LeverageAdjustmentPanel() override;

    const LeverageAdjustment& adjustment() const { return adjustment_; }
    double value() const { return value_; }
    bool attempted() const { return attempted_; }
    // The chosen leverage as a whole number.
    std::int64_t chosen() const;
    // The slider's upper bound: the market's maximum, but at least 2.
    static int sliderMaximum(std::int64_t maximum);
    // "Cross" and "Isolated" for those types in any letter case; any other type as the venue wrote it.
    static std::string modeText(const std::string& type);

    // Draws the workspace and its services as they are now.
    void refresh();

    // MARK: Parts, for tests and tools

    QLabel* titleLabel() const { return title_; }
    QuietButton* closeButton() const { return close_; }
    QLabel* marketLabel() const { return market_; }
    QLabel* modeLabel() const { return mode_; }
    QLabel* figureLabel() const { return figure_; }
    LeverageSlider* slider() const { return slider_; }
    QLabel* minimumLabel() const { return minimum_; }
    QLabel* maximumLabel() const { return maximum_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* detailLabel() const { return detail_; }
    QuietButton* leadingButton() const { return leading_; }
    QuietButton* refreshButton() const { return refresh_; }
    ActionButton* confirmButton() const { return confirm_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    // The workspace while it lives; null once it is gone.
    const MarginPieces* pieces() const { return workspaceAlive_ ? &pieces_ : nullptr; }
    void dismiss();
    void confirm();
    void refreshLeverage();

    MarginPieces pieces_;
    // The workspace is the notifier it announces its changes on: this clears when it goes.
    QPointer<QObject> workspaceAlive_;
    const LeverageAdjustment adjustment_;
    Options options_;
    boost::asio::any_io_executor main_;
    Palette colors_;
    double scale_ = 1;
    ScaledFonts fonts_;
    double value_ = 1;
    bool attempted_ = false;
    bool presenting_ = false;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};

    QLabel* title_ = nullptr;
    QuietButton* close_ = nullptr;
    QLabel* market_ = nullptr;
    QLabel* mode_ = nullptr;
    QLabel* figure_ = nullptr;
    LeverageSlider* slider_ = nullptr;
    QLabel* minimum_ = nullptr;
    QLabel* maximum_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* detail_ = nullptr;
    QuietButton* leading_ = nullptr;
    QuietButton* refresh_ = nullptr;
    ActionButton* confirm_ = nullptr;
};

// The workspace's sheet content for the leverage editor; null for any other presentation.
WorkspacePresentationView::ContentFactory leveragePresentations(boost::asio::any_io_executor main = {});

} // namespace veltrane
