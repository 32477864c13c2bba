#include "VeltraneApp/assistant/AgentService.h"

#include <exception>
#include <utility>

#include <QString>

#include "VeltraneCore/assistant/AgentFailureText.h"
#include "VeltraneCore/assistant/AgentResponder.h"
#include "VeltraneApp/design/ActivityTime.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/venue/ReceiptClock.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

// What one started question carries into its task.
struct AgentService::Question {
    std::string text;
    AgentQuery query;
    std::optional<std::string> address;
    std::optional<TradeObservationWindow> observed;
    double askedAt = 0;
    std::optional<double> mark;
    std::function<void()> onComplete;
    boost::uuids::uuid token;
};

namespace {

// The answer of a reply that explains why there is none.
AgentReply failureReply(const std::string& question, std::string answer, std::optional<std::string> address,
                        std::string source, double now) {
    AgentReply reply;
    reply.id = uuidText(randomUUID());
    reply.question = question;
    reply.answer = std::move(answer);
    reply.accountAddress = std::move(address);
    reply.source = std::move(source);
    reply.startedAt = now;
    return reply;
}

// The responder travels in the frame, so the answer keeps it alive however long the reads take.
Task<AgentReply> respondWith(std::shared_ptr<AgentResponder> responder, std::string question, AgentQuery query,
                             std::optional<std::string> owner, std::optional<TradeObservationWindow> observed) {
    co_return co_await responder->respond(std::move(question), std::move(query), std::move(owner), std::move(observed));
}

} // namespace

AgentService::AgentService(std::shared_ptr<AgentReading> api) : AgentService(std::move(api), Options()) {}

AgentService::AgentService(std::shared_ptr<AgentReading> api, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock)
                                         : std::function<double()>(&ReceiptClock::now)),
      generation_(randomUUID()) {
    numbers_ = options.numbers;
    ownStore_ = options.settings;
    if (options.respond) {
        respond_ = std::move(options.respond);
        return;
    }
    const NumberFormattingPreferences* numbers = options.numbers;
    if (numbers == nullptr) {
        if (!ownStore_) ownStore_ = std::make_shared<InMemorySettingsStore>();
        ownNumbers_ = std::make_unique<NumberFormattingPreferences>(*ownStore_);
        numbers = ownNumbers_.get();
    }
    // The answers' times read as the tables beside them do. The formatter may run on the worker, so
    // it holds its own copies of the locale and zone.
    AgentResponder::TimeOfDay timeOfDay = [locale = options.locale, zone = options.zone](std::int64_t milliseconds) {
        return ActivityTime::timeWithSeconds(milliseconds, locale, zone).toStdString();
    };
    responder_ = std::make_shared<AgentResponder>(
        api_, options.clock ? std::move(options.clock) : Clock::system(), *numbers, TextCatalog::shared(),
        options.worker ? std::move(options.worker) : NetworkRuntime::shared().executor(), std::move(timeOfDay));
    respond_ = [responder = responder_](std::string question, AgentQuery query, std::optional<std::string> owner,
                                        std::optional<TradeObservationWindow> observed) {
        return respondWith(responder, std::move(question), std::move(query), std::move(owner), std::move(observed));
    };
}

// A running answer would end at its next resumption anyway (it holds the service weakly); cancelling it
// ends a read in flight at once.
AgentService::~AgentService() {
    if (task_) task_->cancel();
}

// The style the trader chose for every number on screen, as it is now: the settings may have changed it
// since the service was made, and a typed "3.800" must be read as the trader currently writes numbers.
NumberFormattingStyle AgentService::numberStyle() const {
    if (numbers_) return numbers_->selection();
    if (!ownStore_) return NumberFormattingStyle::commaDot;
    const auto stored = ownStore_->string(NumberFormattingPreferences::key);
    return stored ? parseNumberFormattingStyle(*stored).value_or(NumberFormattingStyle::commaDot)
                  : NumberFormattingStyle::commaDot;
}

std::shared_ptr<TaskHandle> AgentService::ask(const std::string& question, const SharedList<Market>& markets,
                                              const std::optional<Market>& selected,
                                              const std::optional<std::string>& address,
                                              AgentObservations observations, std::function<void()> onComplete) {
    if (*busy_) return nullptr;
    // The field never hands over more; a longer text is refused before any search runs over it.
    if (QString::fromUtf8(question.data(), static_cast<qsizetype>(question.size())).size() > kMaximumQuestionLength) {
        return nullptr;
    }

    // The answer's figures are written in the style the question was read in.
    const NumberFormattingStyle style = numberStyle();
    if (ownNumbers_) ownNumbers_->select(style);
    AgentQuery query;
    try {
        query = AgentQuery::parse(question, *markets, selected, style);
    } catch (...) {
        reply_.setChanged(failureReply(question, marketdata::describeFailure(std::current_exception()),
                                       std::nullopt, L10n::Common::localQueryParser(), receiptClock_()));
        tick(receiptClock_());
        if (onComplete) onComplete();
        return nullptr;
    }

    auto started = std::make_shared<Question>();
    if (query.tool.kind() == AgentTool::Case::largeTrades && query.market && observations.tradeWindow) {
        started->observed = observations.tradeWindow(query.market->coin);
    }
    if (query.market && observations.mark) started->mark = observations.mark(query.market->coin);
    started->text = question;
    started->query = std::move(query);
    started->address = address;
    started->askedAt = receiptClock_();
    started->onComplete = std::move(onComplete);
    generation_ = randomUUID();
    started->token = generation_;
    reply_.setChanged(std::nullopt);
    busy_.set(true);
    replyExpired_.set(false);

    task_ = std::make_shared<TaskHandle>(TaskHandle::spawn(
        main_, [weak = QPointer<AgentService>(this), respond = respond_, started] {
            return answer(weak, respond, started);
        }));
    return task_;
}

void AgentService::cancel(bool clear) {
    generation_ = randomUUID();
    if (task_) task_->cancel();
    task_.reset();
    busy_.set(false);
    if (clear) {
        reply_.setChanged(std::nullopt);
        replyExpired_.set(false);
    }
}

void AgentService::tick(double now) {
    const bool expired = reply_->has_value() && !(*reply_)->isFresh(now);
    replyExpired_.set(expired);
}

Task<void> AgentService::answer(QPointer<AgentService> weak, Respond respond, std::shared_ptr<Question> question) {
    if (!weak) co_return;

    std::optional<AgentReply> built;
    std::exception_ptr failure;
    try {
        auto answering = respond(question->text, question->query, question->address, question->observed);
        built = co_await std::move(answering);
    } catch (...) {
        failure = std::current_exception();
    }

    const bool cancelled = co_await isCancelled();
    AgentService* service = weak.data();
    if (service == nullptr) co_return;
    const bool current = service->generation_ == question->token;
    if (cancelled || !current) {
        // Dropped: the state belongs to a newer question, or cancel() already reset it.
        if (current) {
            service->busy_.set(false);
            service->task_.reset();
        }
        co_return;
    }

    if (failure) {
        built = failureReply(question->text, AgentFailureText::describe(failure, question->query.tool.kind()),
                             question->address,
                             L10n::Common::queryIncomplete(), service->receiptClock_());
    }
    built->startedAt = question->askedAt;
    if (question->query.tool.kind() != AgentTool::Case::risk) {
        const std::optional<std::string> replyCoin =
            built->position ? std::optional(built->position->coin) : std::nullopt;
        const std::optional<std::string> queryCoin =
            question->query.market ? std::optional(question->query.market->coin) : std::nullopt;
        // A position of another coin than the question's market gets no mark at all.
        built->positionMark = replyCoin == queryCoin ? question->mark : std::nullopt;
    }
    service->reply_.setChanged(std::move(*built));
    service->tick(service->receiptClock_());
    service->busy_.set(false);
    service->task_.reset();
    // Last, from a copy: the handler may release the service.
    if (const auto onComplete = std::move(question->onComplete)) onComplete();
}

} // namespace veltrane
