#pragma once

// The one-line footer of the main workspace window. From left to right: the brand, the settings
// button, the selected market stream's state and the network, warnings about the price and account
// streams, the button for positions close to liquidation, a note when that risk cannot be judged, the
// market stream's error (plain text on one line), and at the trailing edge the feedback link and the
// time of the last market update. It reads the workspace's services; its actions open the Settings
// window, the positions tab of the activity panel and the feedback page. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QLabel>
#include <QUrl>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/marketdata/ConnectionState.h"

class QPushButton;

namespace veltrane {

class SecondaryButton;
class SettingsStore;
class StatusDot;
class SymbolImage;
class Workspace;
class WorkspaceBrand;

// The status bar's settings key of the product web site's host (no default: no feedback link).
inline constexpr std::string_view feedbackHostKey = "feedbackHost";

// The feedback page of the host: "https://<host>/support/". None for a missing or empty host, or for a
// text that is not a plain host name (a scheme, path, user, port or anything beyond letters, digits,
// dots and hyphens), so a setting can never point the link at something else.
std::optional<QUrl> feedbackURL(const std::optional<std::string>& host);

// "Offline", "Connecting", "Live", "Reconnecting", "Stale".
QString connectionLabel(ConnectionState state);
// Sorted ascending, joined with ", ".
QString coinList(const std::set<std::string>& coins);

// A one-line label that cuts its text with "…" to the width it is given instead of growing.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
};

class WorkspaceStatusBar : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Actions {
        // Opens (or brings forward) the Settings window.
        std::function<void()> openSettings;
        // Opens a web page in the user's browser.
        std::function<void(const QUrl&)> openURL;
    };

    WorkspaceStatusBar(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                       Actions actions, QWidget* parent = nullptr);

    static constexpr double kHeight = 34;

    WorkspaceBrand* brand() const { return brand_; }
    QPushButton* settingsButton() const { return settings_; }
    StatusDot* marketDot() const { return dot_; }
    QColor marketDotColor() const;
    QLabel* marketState() const { return state_; }
    QLabel* network() const { return network_; }
    QLabel* prices() const { return prices_; }
    QLabel* accountState() const { return account_; }
    QPushButton* riskButton() const { return risk_; }
    QLabel* riskUnavailable() const { return riskUnavailable_; }
    ElidedLabel* error() const { return error_; }
    SecondaryButton* feedbackLink() const { return feedback_; }
    const std::optional<QUrl>& feedbackPage() const { return feedbackPage_; }
    QLabel* lastUpdate() const { return lastUpdate_; }

    // Reads the services again (the services' changes call it).
    void refresh();
    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Workspace& workspace_;
    Palette colors_;
    Actions actions_;
    std::optional<QUrl> feedbackPage_;
    WorkspaceHStack* layout_;
    WorkspaceBrand* brand_;
    QPushButton* settings_;
    StatusDot* dot_;
    QLabel* state_;
    QLabel* separator_;
    QLabel* network_;
    QLabel* prices_;
    QLabel* account_;
    QPushButton* risk_;
    SymbolImage* riskIcon_;
    QLabel* riskUnavailable_;
    ElidedLabel* error_;
    SecondaryButton* feedback_;
    QLabel* lastUpdate_;
    // The second of the stamp the last-update text was made for.
    std::optional<std::int64_t> shownUpdateSecond_;
};

} // namespace veltrane
