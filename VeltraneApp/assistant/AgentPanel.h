#pragma once

// The assistant panel: the command overlay through which the user asks the local assistant one
// question at a time, reads its answer and turns a proposed position action into a prepared order.
// The panel owns only the question's text, the field's focus and the last preparation error; the
// answer and its actions belong to the assistant and the workspace. The answer is shown by the
// assistant's response surface, whose position context is derived again whenever the assistant, the
// account, the market catalog or the execution service changes (in place, the surface stays). Opening the panel
// marks a stale answer expired and focuses the field; closing it abandons a running question and keeps
// a shown answer. Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "VeltraneApp/assistant/AgentPieces.h"
#include "VeltraneApp/assistant/AgentPositionContext.h"
#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace veltrane {

class AgentResponseSurface;
class NumberFormattingPreferences;
class QuietButton;

class AgentPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kMaximumAnswerHeight = 360;

    // `now` reads the receipt clock (ReceiptClock::now when empty); `numbers` is the user's number style
    // (the one stored in the pieces' preference store when null) and must outlive the panel.
    AgentPanel(AgentPieces pieces, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
               QWidget* parent = nullptr, std::function<double()> now = {},
               const NumberFormattingPreferences* numbers = nullptr);
    ~AgentPanel() override;

    // The nine example prompts, in order, as shown and asked.
    static std::vector<std::string> examplePrompts();
    static QColor errorColor(ColorScheme scheme);

    // Asks the field's question unless it is blank or the assistant is busy.
    void ask();
    // Runs an action offered on `reply`: refused with a message when the reply is no longer current.
    void perform(AgentPositionCommand command, const AgentReply& reply);

    QLineEdit* field() const { return field_; }
    // The response surface of the shown reply; null while there is none.
    AgentResponseSurface* surface() const { return surface_; }
    const std::optional<std::string>& preparationError() const { return preparationError_; }
    // The panel's children by name, for the views that read them.
    QWidget* part(const QString& name) const;

    // The desktop's reduce-motion preference, passed on to the reply's command rows.
    void setReduceMotion(bool reduceMotion);

    void refresh();
    // Derives the shown reply's position context again and hands it to the surface.
    void refreshContext();
    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void fitAnswerArea();

    AgentPieces pieces_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    std::function<double()> now_;
    std::optional<std::string> preparationError_;
    std::optional<std::string> shownReplyID_;
    std::unique_ptr<NumberFormattingPreferences> ownNumbers_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    // What the shown content was built for: busy, and the reply's identifier.
    std::optional<std::pair<bool, std::optional<std::string>>> builtFor_;
    AgentResponseSurface* surface_ = nullptr;
    bool appeared_ = false;
    bool reduceMotion_ = false;
    QLineEdit* field_ = nullptr;
    QuietButton* send_ = nullptr;
    QWidget* headerControl_ = nullptr;
    QWidget* headerControlHost_ = nullptr;
    QScrollArea* answer_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace veltrane
