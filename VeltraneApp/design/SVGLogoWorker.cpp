#include "VeltraneApp/design/SVGLogoWorker.h"

#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include "VeltraneCore/support/OneShot.h"

namespace veltrane::SVGLogoWorker {
namespace {

QThreadPool& worker() {
    // Lives to the end of the process. When the application's loop ends, jobs not started are dropped
    // and a running one is waited for, so none draws text while the application takes its fonts down.
    // Its thread never ends on its own: an idle thread that expired by itself could be ending just as
    // the process does, and the thread and its data then end outside the application's life. It ends
    // when the loop does, joined by waitForDone.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        if (auto* application = QCoreApplication::instance()) {
            QObject::connect(application, &QCoreApplication::aboutToQuit, [] {
                pool.clear();
                pool.waitForDone();
            });
        }
        return true;
    }();
    (void)configured;
    return pool;
}

// Runs `job()` on the worker and waits for its result. A waiter that is cancelled completes the
// OneShot first, so a job that has not started by then is skipped.
template <class T, class Job>
Task<T> onWorker(Job job) {
    OneShot<T> result;
    worker().start([result, job = std::move(job)]() mutable {
        if (result.isCompleted()) return;
        try {
            result.complete(job());
        } catch (...) {
            result.fail(std::current_exception());
        }
    });
    auto waiting = result.wait();
    co_return co_await std::move(waiting);
}

} // namespace

Task<SVGLogo> decode(QByteArray document, std::size_t byteLimit) {
    auto decoding = onWorker<SVGLogo>(
        [document = std::move(document), byteLimit] { return decodeSVGLogo(document, byteLimit); });
    co_return co_await std::move(decoding);
}

Task<QImage> render(SVGLogo logo, int pixels) {
    if (!logo) co_return QImage();
    if (QImage drawn = logo->cachedImage(pixels); !drawn.isNull()) co_return drawn;
    auto drawing = onWorker<QImage>([logo = std::move(logo), pixels] { return logo->image(pixels); });
    co_return co_await std::move(drawing);
}

} // namespace veltrane::SVGLogoWorker
