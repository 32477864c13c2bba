#pragma once

// One running workstation per user. Which launch runs is decided by the instance lock (InstanceLock);
// the instance then listens on a local socket in the user's runtime folder ($XDG_RUNTIME_DIR, which
// only the user may enter), itself open to the user only; a later launch connects, sends "activate"
// and ends, and the instance brings its window forward. Nothing else travels: the listener reads at
// most a few bytes of each connection, acts only on the exact word and drops anything else, and keeps
// only a few connections open at a time. Main thread only (activateRunning: any thread, no Qt
// application needed).

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace veltrane {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The one message a later launch may send.
    static constexpr char kActivate[] = "activate";
    // Connections read at the same time; more wait in the listen queue until these end.
    static constexpr int kMaximumConnections = 4;
    // How long one connection may take to deliver its word before it is dropped.
    static constexpr int kConnectionTimeoutMilliseconds = 2000;

    // The socket in the user's runtime folder; empty when there is no usable runtime folder.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Sends "activate" to the instance listening on the path; true when one took it. Waits at most
    // about `timeoutMilliseconds` for room in the listener's queue.
    static bool activateRunning(const QString& socketPath, int timeoutMilliseconds = 1000);

    // Starts listening (user-only). A socket left behind by an instance that ended is replaced; one
    // that another instance answers on is not. False when this process cannot listen.
    bool listen();
    bool listening() const;
    const QString& socketPath() const { return socketPath_; }

Q_SIGNALS:
    // A later launch asked for the application to come forward.
    void activationRequested();

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_;
    int open_ = 0;
};

} // namespace veltrane
