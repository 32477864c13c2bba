#pragma once

// The assistant panel: the command overlay through which the user asks the local assistant one
// question at a time, reads its answer and turns a proposed position action into a prepared order.
// The panel owns only the question's text, the field's focus and the last preparation error; the
// answer and its actions belong to the assistant and the workspace. The answer is shown in the
// response surface's slot, as plain text until the assistant's own surface exists. Opening the panel
// marks a stale answer expired and focuses the field; closing it abandons a running question and keeps
// a shown answer. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "design/ColorScheme.h"
#include "shell/WorkspaceTypography.h"
#include "workspace/services/AgentReply.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace veltrane {

class QuietButton;
class Workspace;

class AgentPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kMaximumAnswerHeight = 360;

    // `now` reads the receipt clock (ReceiptClock::now when empty).
    AgentPanel(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
               QWidget* parent = nullptr, std::function<double()> now = {});
    ~AgentPanel() override;

    // The nine example prompts, in order, as shown and asked.
    static std::vector<std::string> examplePrompts();
    static QColor errorColor(ColorScheme scheme);

    // Asks the field's question unless it is blank or the assistant is busy.
    void ask();
    // Runs an action offered on `reply`: refused with a message when the reply is no longer current.
    void perform(AgentPositionCommand command, const AgentReply& reply);

    QLineEdit* field() const { return field_; }
    const std::optional<std::string>& preparationError() const { return preparationError_; }
    // The panel's children by name, for the views that read them.
    QWidget* part(const QString& name) const;

    void refresh();
    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();

    Workspace& workspace_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    std::function<double()> now_;
    std::optional<std::string> preparationError_;
    std::optional<std::string> shownReplyID_;
    bool appeared_ = false;
    QLineEdit* field_ = nullptr;
    QuietButton* send_ = nullptr;
    QWidget* headerControl_ = nullptr;
    QWidget* headerControlHost_ = nullptr;
    QScrollArea* answer_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace veltrane
