#pragma once

// The collapsible "Transfer USDC" section of the account panel: direction and amount, a preview read
// from the venue, the reviewed transfer with its wallet confirmation, and, after a transfer whose
// outcome could not be verified, a warning with an acknowledgement in place of the form. A view over
// the workspace's transfer service: it keeps only whether it is expanded (collapsed when made, never
// stored); everything else follows the service on each of its changes. The header opens and closes
// the section with the shared 0.22 s ease-in-out, at once when the desktop asks for less motion. The
// service's texts (venue errors among them) are shown as plain text. Main thread only.

#include <functional>

#include <boost/asio/any_io_executor.hpp>

#include <QColor>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVariantAnimation;

namespace veltrane {

class ActionButton;
class Field;
class QuietButton;
class SymbolImage;
class WorkspaceTransfers;

class BalanceTransferPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Where the preview and confirmation run (the main thread's executor).
        boost::asio::any_io_executor main;
        // The desktop asks for less motion: the section opens and closes at once.
        bool reduceMotion = false;
    };

    // The section the panel shows while expanded.
    enum class Section { edit, review, unverified };

    BalanceTransferPanel(ActivityPieces pieces, Options options, QWidget* parent = nullptr);

    static QColor confirmColor(ColorScheme scheme);
    static QColor warningColor(ColorScheme scheme);

    bool expanded() const { return expanded_; }
    // Toggles the section, animated unless motion is reduced; `expanded()` follows at once.
    Q_INVOKABLE void setExpanded(bool expanded);
    Section section() const;

    // Callable by name, so a host that cannot see this type can pass the desktop's preference on.
    Q_INVOKABLE void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return options_.reduceMotion; }
    // How much of the section shows, 0 (closed) to 1 (open).
    double reveal() const { return reveal_; }
    // The opening and closing animation (stopped when none runs); its current time can be set.
    QVariantAnimation* motion() const { return motion_; }
    // The clip that reveals the section, and the section's own stack inside it.
    QWidget* body() const { return body_; }
    QWidget* sections() const { return sections_; }

    // Follows the service now (also done after each change it and its neighbours announce).
    void refresh();
    void applyWorkspaceTextScale(double scale) override;

    // The parts, for the views and tests that read them.
    QPushButton* header() const { return header_; }
    SymbolImage* chevron() const { return chevron_; }
    QuietButton* spotToPerp() const { return spotToPerp_; }
    QuietButton* perpToSpot() const { return perpToSpot_; }
    Field* amountField() const { return amount_; }
    QuietButton* previewButton() const { return preview_; }
    QLabel* reviewAmount() const { return reviewAmount_; }
    QLabel* reviewDirection() const { return reviewDirection_; }
    QLabel* reviewNetwork() const { return reviewNetwork_; }
    QLabel* reviewOwner() const { return reviewOwner_; }
    ActionButton* confirmButton() const { return confirm_; }
    QuietButton* editButton() const { return edit_; }
    QLabel* warning() const { return warning_; }
    QuietButton* acknowledgeButton() const { return acknowledge_; }
    QLabel* detail() const { return detail_; }

private:
    enum class Press { preview, confirm };

    void build();
    void launch(Press press);
    void setReveal(double reveal);
    WorkspaceTransfers& service() const;

    ActivityPieces pieces_;
    Options options_;
    bool expanded_ = false;
    double reveal_ = 0;
    ScaledFonts fonts_;
    QBoxLayout* stack_ = nullptr;
    QSpacerItem* ruleGap_ = nullptr;
    QWidget* rule_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* sections_ = nullptr;
    QBoxLayout* sectionStack_ = nullptr;
    QVariantAnimation* motion_ = nullptr;
    QPushButton* header_ = nullptr;
    QLabel* title_ = nullptr;
    SymbolImage* chevron_ = nullptr;
    QWidget* directionRow_ = nullptr;
    QuietButton* spotToPerp_ = nullptr;
    QuietButton* perpToSpot_ = nullptr;
    Field* amount_ = nullptr;
    QLabel* help_ = nullptr;
    QuietButton* preview_ = nullptr;
    QLabel* reviewAmount_ = nullptr;
    QWidget* routeRow_ = nullptr;
    QLabel* reviewDirection_ = nullptr;
    QLabel* reviewNetwork_ = nullptr;
    QLabel* reviewOwner_ = nullptr;
    ActionButton* confirm_ = nullptr;
    QuietButton* edit_ = nullptr;
    QLabel* warning_ = nullptr;
    QuietButton* acknowledge_ = nullptr;
    QLabel* detail_ = nullptr;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};
};

// The account panel with this transfer panel in its connected view, for the workspace's sheet;
// `reduceMotion` tells, when the panel is made, whether the desktop asks for less motion.
WorkspacePresentationView::ContentFactory accountPresentations(boost::asio::any_io_executor main,
                                                               std::function<bool()> reduceMotion = {});

} // namespace veltrane
