#pragma once

// A private D-Bus daemon started by a test in a temporary folder, listening only there and starting no
// services; the test connects to it as often as it likes and owns names there as fake services.

#include <string>
#include <vector>

#include <QByteArray>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace veltrane::test {

// A private bus daemon in a temporary folder, listening only there and starting no services.
class PrivateBus {
public:
    PrivateBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty() || !folder_.isValid()) {
            failure_ = "dbus-daemon is not installed (scripts/install-deps installs it)";
            return;
        }
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                     "  <type>session</type>\n  <listen>unix:dir=" +
                     QDir::toNativeSeparators(folder_.path()).toUtf8() +
                     "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        config.close();
        daemon_.start(program, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens.
        daemon_.setReadChannel(QProcess::StandardOutput);
        while (!address_.contains('\n') && daemon_.waitForReadyRead(10'000)) {
            address_ += daemon_.readAllStandardOutput();
        }
        address_ = address_.trimmed();
        if (address_.isEmpty()) failure_ = "the private bus did not start";
    }

    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }

    // A new connection of its own to the bus.
    QDBusConnection connect() {
        const QString name = QStringLiteral("vt-private-bus-%1").arg(++connectionCount());
        names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromUtf8(address_), name);
    }

    const std::string& failure() const { return failure_; }
    // Where the bus listens, for programs the test starts on it.
    QString address() const { return QString::fromUtf8(address_); }

private:
    static int& connectionCount() {
        static int count = 0;
        return count;
    }

    QTemporaryDir folder_;
    QProcess daemon_;
    QByteArray address_;
    std::string failure_;
    std::vector<QString> names_;
};

} // namespace veltrane::test
