#pragma once

// The observable object behind the assistant panel. It answers one typed question at a time: the parser
// maps the text to a tool and a market, one main-thread task builds the answer from venue reads, and
// the result is published as one reply that stays actionable for 15 seconds from the question. It
// holds no history: a new question replaces the previous reply.
//
// Confined to the main thread. The task holds the service weakly and carries the generation token it
// was started under; ask() and cancel() replace the token, and the task re-checks it after every
// suspension, so a cancelled or superseded answer is never published and never resets the state of a
// newer question.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLocale>
#include <QTimeZone>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/assistant/AgentQuery.h"
#include "VeltraneCore/assistant/AgentReading.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class AgentResponder;
class Clock;
class NumberFormattingPreferences;
class SettingsStore;

class AgentService final : public ChangeNotifier, public WorkspaceAgent {
    Q_OBJECT

public:
    // Builds the answer of a parsed question: the question, the query, the owner address and the
    // observed trade window.
    using Respond = std::function<Task<AgentReply>(std::string question, AgentQuery query,
                                                   std::optional<std::string> owner,
                                                   std::optional<TradeObservationWindow> observed)>;

    struct Options {
        // Where the answer task runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // Receipt-clock seconds; ReceiptClock::now when empty.
        std::function<double()> receiptClock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The wall clock of the answers; the system clock when null.
        std::shared_ptr<Clock> clock;
        // The user's number style for the answers' figures and for reading the numbers of a question.
        // Must outlive the service. When null, the style stored in `settings` (commaDot without
        // settings), read again at every question.
        const NumberFormattingPreferences* numbers = nullptr;
        std::shared_ptr<SettingsStore> settings;
        // Where the large-trade summary runs; the shared network runtime when empty.
        boost::asio::any_io_executor worker;
        // The trader's time style for the answers' times, those of the activity tables: the locale's
        // 12- or 24-hour clock in this zone.
        QLocale locale = QLocale::system();
        QTimeZone zone = QTimeZone::systemTimeZone();
        // Replaces the tool answers over `api` (tests).
        Respond respond;
    };

    explicit AgentService(std::shared_ptr<AgentReading> api);
    AgentService(std::shared_ptr<AgentReading> api, Options options);
    ~AgentService() override;
    AgentService(const AgentService&) = delete;
    AgentService& operator=(const AgentService&) = delete;

    // MARK: Published

    // The reply on screen; none before the first question and after a clearing cancel.
    const std::optional<AgentReply>& reply() const override { return *reply_; }
    // A question is being answered.
    bool busy() const override { return *busy_; }
    // A reply is shown and it is no longer fresh.
    bool replyExpired() const override { return *replyExpired_; }

    // MARK: Operations

    std::shared_ptr<TaskHandle> ask(const std::string& question, const SharedList<Market>& markets,
                                    const std::optional<Market>& selected, const std::optional<std::string>& address,
                                    AgentObservations observations, std::function<void()> onComplete) override;
    void cancel(bool clear) override;
    void tick(double now) override;

    // The token of the latest ask or cancel.
    const boost::uuids::uuid& generation() const { return generation_; }
    // The running answer task; null when none runs.
    const std::shared_ptr<TaskHandle>& task() const { return task_; }

private:
    struct Question;

    static Task<void> answer(QPointer<AgentService> weak, Respond respond, std::shared_ptr<Question> question);
    NumberFormattingStyle numberStyle() const;

    const std::shared_ptr<AgentReading> api_;
    const boost::asio::any_io_executor main_;
    const std::function<double()> receiptClock_;
    const NumberFormattingPreferences* numbers_ = nullptr;
    std::shared_ptr<SettingsStore> ownStore_;
    std::unique_ptr<NumberFormattingPreferences> ownNumbers_;
    std::shared_ptr<AgentResponder> responder_;
    Respond respond_;

    // Every assignment of the reply is announced; the flags only when they change.
    Published<std::optional<AgentReply>> reply_{*this, std::nullopt, Announce::always};
    Published<bool> busy_{*this, false};
    Published<bool> replyExpired_{*this, false};

    std::shared_ptr<TaskHandle> task_;
    boost::uuids::uuid generation_;
};

} // namespace veltrane
