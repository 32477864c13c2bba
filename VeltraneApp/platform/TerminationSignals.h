#pragma once

// The system's requests that the program end: SIGTERM (the desktop session ending, `kill`), SIGINT
// (Ctrl+C in a terminal) and SIGHUP (the terminal going away). Each becomes one `requested` signal on
// the main thread, so that the program quits the way its Quit command does (state saved, windows
// closed, status 0) instead of being cut off; the handler itself only writes a byte into a pipe. One
// object per process; its end restores the default handling. Main thread only.

#include <QObject>

class QSocketNotifier;

namespace veltrane {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool installed() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void requested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace veltrane
