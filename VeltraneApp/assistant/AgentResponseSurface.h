#pragma once

// The view of one assistant reply: the question, why the position commands are unavailable (when they
// are), the position summary, the metric grid, where the data came from, the answer and the position
// commands. It keeps no state and does no work of its own: a command only calls `onCommand`, which the
// host carries out. The host derives the context whenever it draws; setContext() follows a change in
// place (texts, colours and enabled flags) without building the surface again.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "VeltraneApp/assistant/AgentPositionContext.h"
#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/assistant/AgentReply.h"

class QGridLayout;
class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace veltrane {

class AgentCommandRow;
class AgentPositionSummary;
class NumberFormattingPreferences;

class AgentResponseSurface final : public QWidget {
    Q_OBJECT

public:
    using OnCommand = std::function<void(AgentPositionCommand)>;

    AgentResponseSurface(AgentReply reply, std::optional<AgentPositionContext> context, OnCommand onCommand,
                         const NumberFormattingPreferences& numbers, ColorScheme scheme, ColorSchemeContrast contrast,
                         double scale, QWidget* parent = nullptr);
    ~AgentResponseSurface() override;

    const AgentReply& reply() const { return reply_; }
    const std::optional<AgentPositionContext>& context() const { return context_; }
    void setContext(std::optional<AgentPositionContext> context);

    // The metrics the grid shows: with a context, those the summary shows are left out.
    static std::vector<AgentMetric> detailMetrics(const AgentReply& reply, bool hasContext);
    // The source, then " · " and the address shortened to its first 6 and last 4 characters.
    static std::string sourceCaption(const AgentReply& reply);

    // The caution amber of explanations and failures (fixed per scheme; the contrast leaves it alone).
    static QColor cautionColor(ColorScheme scheme);

    // The desktop's reduce-motion preference, passed on to the command rows.
    void setReduceMotion(bool reduceMotion);

    // The parts, for the views and tests that read them (absent parts are null or hidden).
    QLabel* questionLabel() const { return question_; }
    QLabel* explanationLabel() const { return explanation_; }
    AgentPositionSummary* summary() const { return summary_; }
    QWidget* metricGrid() const { return grid_; }
    QLabel* sourceLabel() const { return source_; }
    QTextEdit* answerView() const { return answer_; }
    const std::vector<AgentCommandRow*>& commandRows() const { return rows_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        AgentPositionCommand command;
        bool prepares;
    };

    void buildPositionParts();
    void buildGrid();
    void fitAnswer();
    void applyEnablement();

    AgentReply reply_;
    std::optional<AgentPositionContext> context_;
    OnCommand onCommand_;
    const NumberFormattingPreferences& numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool reduceMotion_ = false;

    QVBoxLayout* stack_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* explanation_ = nullptr;
    AgentPositionSummary* summary_ = nullptr;
    QWidget* grid_ = nullptr;
    QLabel* source_ = nullptr;
    QTextEdit* answer_ = nullptr;
    QWidget* commands_ = nullptr;
    std::vector<AgentCommandRow*> rows_;
    std::vector<Row> rowCommands_;
};

} // namespace veltrane
