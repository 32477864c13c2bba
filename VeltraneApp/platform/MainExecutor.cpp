/*
 * Carries work from any thread into Qt's event queue: `post` wraps a job in a JobEvent addressed
 * to one shared JobReceiver on the application's thread, whose `event` runs it there. The event
 * owns its job, so an event that Qt discards undelivered destroys the job without running it.
 */
#include "VeltraneApp/platform/MainExecutor.h"

#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace veltrane {

namespace {

class JobEvent final : public QEvent {
public:
    explicit JobEvent(std::unique_ptr<MainExecutor::Job> job) : QEvent(type()), job_(std::move(job)) {}

    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    void run() {
        // Taken out of the event first, so the job is destroyed as this function returns rather
        // than with the event.
        auto job = std::move(job_);
        job->run();
    }

private:
    std::unique_ptr<MainExecutor::Job> job_;
};

// Receives the posted work on the main thread.
class JobReceiver final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == JobEvent::type()) {
            static_cast<JobEvent*>(event)->run();
            return true;
        }
        return QObject::event(event);
    }
};

class MainContext final : public boost::asio::execution_context {};

MainContext& context() {
    static auto* shared = new MainContext();  // lives to the end of the process (see the header)
    return *shared;
}

JobReceiver* receiver() {
    static std::mutex mutex;
    static JobReceiver* shared = nullptr;
    // First posts may race from several threads, so the receiver is made and moved under the lock.
    // moveToThread must be called on the object's current thread, here the one that just made it.
    std::lock_guard lock(mutex);
    if (shared == nullptr) {
        shared = new JobReceiver();
        shared->moveToThread(QCoreApplication::instance()->thread());
    }
    return shared;
}

} // namespace

MainExecutor MainExecutor::main() { return MainExecutor(); }

boost::asio::execution_context& MainExecutor::query(boost::asio::execution::context_t) const noexcept {
    return context();
}

bool MainExecutor::isMainThread() {
    const auto* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void MainExecutor::post(std::unique_ptr<Job> job) {
    if (QCoreApplication::instance() == nullptr) return;  // no loop to run it: dropped, as at shutdown
    QCoreApplication::postEvent(receiver(), new JobEvent(std::move(job)));
}

} // namespace veltrane
