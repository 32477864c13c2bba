#pragma once

// The isolated-margin panel of the workspace's sheet: a thin view over the workspace's margin
// service. It shows the result review while an outcome is unverified, else the review surface of a
// prepared adjustment with its confirmation, else the form (direction, amount, preview), with the
// service's status line below. It keeps no state of its own: every change of the service, of the
// workspace's other wallet operations and of the watched account is drawn again (once per frame), and
// presses become calls on the service or the workspace. Previews and confirmations run as main-thread
// tasks the panel neither keeps nor cancels; only the service's `busy` (which disables the controls)
// stops a repeated press. Closing the panel by any means drops a pending preview through the service.
// Outside texts (the status line, market titles, coins) are plain text. Main thread only.

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include <QPointer>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"

class QLabel;
class QScrollArea;

namespace veltrane {

class ActionButton;
class Field;
class IsolatedMarginReviewSurface;
class IsolatedMarginService;
class NumberFormattingPreferences;
class QuietButton;

class IsolatedMarginPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kWidth = 570;
    static constexpr double kMaximumHeight = 620;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // The number style of the review's amounts; one read from the workspace's store when null.
        const NumberFormattingPreferences* numbers = nullptr;
        // Where the panel's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
    };

    // Which block the panel shows below its header; the service alone decides.
    enum class State { review, preview, form };

    IsolatedMarginPanel(MarginPieces pieces, Options options, QWidget* parent = nullptr);
    ~IsolatedMarginPanel() override;

    // Draws the service and the workspace's gates as they are now.
    void refresh();
    State state() const { return state_; }
    // The shared guard of the preview and confirm buttons: no margin, order, transfer or session work
    // running, and the connected wallet's address is the watched one (both absent count as equal).
    static bool walletOperationAllowed(const WalletServices& services);

    // MARK: Parts, for tests and tools

    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* headerLabel() const { return header_; }
    QuietButton* doneButton() const { return done_; }
    QLabel* statusLabel() const { return status_; }
    // The result review.
    QWidget* reviewBlock() const { return reviewBlock_; }
    QLabel* reviewCoinLabel() const { return reviewCoin_; }
    QLabel* reviewOwnerLabel() const { return reviewOwner_; }
    QLabel* reviewWarning() const { return reviewWarning_; }
    QuietButton* viewPositionsButton() const { return viewPositions_; }
    QuietButton* reviewedButton() const { return reviewed_; }
    // The prepared adjustment.
    QWidget* previewBlock() const { return previewBlock_; }
    IsolatedMarginReviewSurface* surface() const { return surface_; }
    ActionButton* confirmButton() const { return confirm_; }
    QuietButton* editButton() const { return edit_; }
    // The form.
    QWidget* formBlock() const { return formBlock_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* directionRow() const { return direction_; }
    QuietButton* addButton() const { return add_; }
    QuietButton* removeButton() const { return remove_; }
    Field* amountField() const { return amount_; }
    QLabel* noteLabel() const { return note_; }
    QuietButton* previewButton() const { return preview_; }
    QuietButton* stopButton() const { return stop_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The workspace while it lives; null once it is gone.
    const MarginPieces* pieces() const { return workspaceAlive_ ? &pieces_ : nullptr; }
    IsolatedMarginService* service() const;
    void presentReview(IsolatedMarginService& service);
    void presentPreview(IsolatedMarginService& service, bool allowed);
    void presentForm(IsolatedMarginService& service, bool allowed);
    enum class Press { preview, confirm };
    void launch(Press press);
    void viewPositions();
    // The panel is going away: a pending preview or preparation is dropped (not a confirmation).
    void closed();

    MarginPieces pieces_;
    // The workspace is the notifier it announces its changes on: this clears when it goes.
    QPointer<QObject> workspaceAlive_;
    Options options_;
    std::unique_ptr<NumberFormattingPreferences> ownNumbers_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    boost::asio::any_io_executor main_;
    Palette colors_;
    double scale_ = 1;
    ScaledFonts fonts_;
    State state_ = State::form;
    bool presenting_ = false;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* header_ = nullptr;
    QuietButton* done_ = nullptr;
    QLabel* status_ = nullptr;

    QWidget* reviewBlock_ = nullptr;
    QLabel* reviewCoin_ = nullptr;
    QLabel* reviewOwner_ = nullptr;
    QLabel* reviewWarning_ = nullptr;
    QuietButton* viewPositions_ = nullptr;
    QuietButton* reviewed_ = nullptr;

    QWidget* previewBlock_ = nullptr;
    IsolatedMarginReviewSurface* surface_ = nullptr;
    ActionButton* confirm_ = nullptr;
    QuietButton* edit_ = nullptr;

    QWidget* formBlock_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* direction_ = nullptr;
    QuietButton* add_ = nullptr;
    QuietButton* remove_ = nullptr;
    Field* amount_ = nullptr;
    QLabel* note_ = nullptr;
    QuietButton* preview_ = nullptr;
    QuietButton* stop_ = nullptr;
};

// The workspace's sheet content for the margin overlay; null for any other presentation.
WorkspacePresentationView::ContentFactory marginPresentations(boost::asio::any_io_executor main = {});

} // namespace veltrane
