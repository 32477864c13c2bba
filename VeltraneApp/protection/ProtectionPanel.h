#pragma once

// The take-profit / stop-loss panel of the workspace's sheet: a thin view over the workspace's
// protection service. It shows the kept results when there are any, else the reviewed batch, else the
// editor of the prepared batch (or a hint when nothing is prepared), with the service's status line
// and "Done". It keeps no state of its own: every change of the service or of the workspace's gates
// is drawn again (once per frame), and presses become calls on the service or the workspace. The one
// task it owns is the load of the position's replaceable orders, started each time it is shown and
// cancelled when it is hidden; previews, confirmations and checks run as independent main-thread
// tasks, and only the service's `busy` (which disables the controls) stops a repeated press. Outside
// texts (the status line, market titles, venue messages) are plain text. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/OpenOrder.h"

class QComboBox;
class QLabel;
class QScrollArea;

namespace veltrane {

class ActionButton;
class Field;
class NumberFormattingPreferences;
class ProtectionPreviewSummary;
class ProtectionResultsView;
class ProtectionService;
class QuietButton;
class TaskHandle;

// Two quiet buttons of which one is chosen; the group carries the picker's label as its accessible name.
class ProtectionChoice : public QWidget {
    Q_OBJECT
public:
    ProtectionChoice(const QString& label, const QString& firstTitle, const QString& secondTitle, ColorScheme scheme,
                     ColorSchemeContrast contrast, double scale, std::function<void(bool chosenSecond)> choose,
                     QWidget* parent = nullptr);
    void setSecond(bool chosenSecond);
    bool second() const { return second_; }
    QuietButton* firstButton() const { return first_; }
    QuietButton* secondButton() const { return secondButton_; }

private:
    QuietButton* first_;
    QuietButton* secondButton_;
    bool second_ = false;
};

// One leg's trigger price, its execution and, for limit execution, its limit price.
struct ProtectionTriggerEditor {
    QWidget* widget = nullptr;
    Field* trigger = nullptr;
    ProtectionChoice* execution = nullptr;
    Field* limit = nullptr;
};

class ProtectionPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kWidth = 570;
    static constexpr double kMaximumHeight = 620;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // The number style of fee amounts and risk figures; one read from the workspace's store when null.
        const NumberFormattingPreferences* numbers = nullptr;
        // Where the panel's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
    };

    // Which block the panel shows below its header.
    enum class State { results, preview, placeholder, editor };

    ProtectionPanel(ProtectionPieces pieces, Options options, QWidget* parent = nullptr);
    ~ProtectionPanel() override;

    // Draws the service and the workspace's gates as they are now.
    void refresh();
    State state() const { return state_; }

    // Whether the take-profit (`tp`) or stop-loss execution picker is locked: always for originals
    // given with the batch, never while a pair is created, and for a chosen original while a pair is
    // modified (a replacement keeps its original's execution).
    static bool originalExecution(const ProtectionService& service, bool tp);
    // "#12 · 3300" (or "#12 · —" without a trigger price): an original picker's item.
    static std::string originalTitle(const OpenOrder& order);

    // MARK: Parts, for tests and tools

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* column() const { return column_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* networkLabel() const { return network_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QLabel* statusLabel() const { return status_; }
    QuietButton* doneButton() const { return done_; }
    // The editor.
    QWidget* editor() const { return editor_; }
    QLabel* marketLabel() const { return market_; }
    QLabel* entryLabel() const { return entry_; }
    QLabel* entryNote() const { return entryNote_; }
    QLabel* linkedLabel() const { return linked_; }
    ProtectionChoice* modePicker() const { return mode_; }
    QLabel* createNote() const { return createNote_; }
    QWidget* selectors() const { return selectors_; }
    QComboBox* takeProfitOriginals() const { return tpOriginals_; }
    QComboBox* stopLossOriginals() const { return slOriginals_; }
    QLabel* modifyNote() const { return modifyNote_; }
    const ProtectionTriggerEditor& takeProfitEditor() const { return tp_; }
    const ProtectionTriggerEditor& stopLossEditor() const { return sl_; }
    ActionButton* previewButton() const { return preview_; }
    // The reviewed batch.
    QWidget* previewBlock() const { return previewBlock_; }
    ProtectionPreviewSummary* summary() const { return summary_; }
    ActionButton* confirmButton() const { return confirm_; }
    QuietButton* editButton() const { return edit_; }
    // The kept results.
    QWidget* resultsBlock() const { return resultsBlock_; }
    ProtectionResultsView* resultsView() const { return results_; }
    QuietButton* checkButton() const { return check_; }
    QuietButton* viewOrdersButton() const { return viewOrders_; }
    QuietButton* reviewButton() const { return review_; }
    // The order load the panel runs while shown; null before the first show.
    const TaskHandle* orderLoad() const { return load_.get(); }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProtectionService* service() const;
    void buildEditor();
    ProtectionTriggerEditor triggerEditor(const std::string& role, bool tp);
    void originalSelectors();
    void presentEditor(ProtectionService& service, bool canExecute);
    void presentPreview(ProtectionService& service, bool canExecute);
    void presentResults(ProtectionService& service);
    void presentOriginals(QComboBox* picker, const std::vector<OpenOrder>& orders, bool takeProfit,
                          const std::optional<std::int64_t>& selected);
    void presentTrigger(ProtectionTriggerEditor& editor, const std::string& trigger, TriggerExecution execution,
                        const std::string& limit, bool locked);
    // Starts the press's work as a main-thread task the panel does not keep.
    enum class Press { preview, confirm, check };
    void launch(Press press);
    void viewOriginalOrders();

    ProtectionPieces pieces_;
    Options options_;
    std::unique_ptr<NumberFormattingPreferences> ownNumbers_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    boost::asio::any_io_executor main_;
    Palette colors_;
    double scale_ = 1;
    ScaledFonts fonts_;
    State state_ = State::placeholder;
    bool presenting_ = false;
    std::unique_ptr<TaskHandle> load_;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* network_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* status_ = nullptr;
    QuietButton* done_ = nullptr;

    QWidget* editor_ = nullptr;
    QLabel* market_ = nullptr;
    QWidget* entryBlock_ = nullptr;
    QLabel* entry_ = nullptr;
    QLabel* entryNote_ = nullptr;
    QLabel* linked_ = nullptr;
    QWidget* modeBlock_ = nullptr;
    ProtectionChoice* mode_ = nullptr;
    QLabel* createNote_ = nullptr;
    QWidget* selectors_ = nullptr;
    QComboBox* tpOriginals_ = nullptr;
    QComboBox* slOriginals_ = nullptr;
    QLabel* modifyNote_ = nullptr;
    ProtectionTriggerEditor tp_;
    ProtectionTriggerEditor sl_;
    ActionButton* preview_ = nullptr;

    QWidget* previewBlock_ = nullptr;
    ProtectionPreviewSummary* summary_ = nullptr;
    ActionButton* confirm_ = nullptr;
    QuietButton* edit_ = nullptr;

    QWidget* resultsBlock_ = nullptr;
    ProtectionResultsView* results_ = nullptr;
    QuietButton* check_ = nullptr;
    QuietButton* viewOrders_ = nullptr;
    QuietButton* review_ = nullptr;
};

// The workspace's sheet content for the protection overlay; null for any other presentation.
WorkspacePresentationView::ContentFactory protectionPresentations(boost::asio::any_io_executor main = {});

} // namespace veltrane
