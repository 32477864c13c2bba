/*
 * Offers the program's icon to a desktop tray over D-Bus. The constructor waits for the bus
 * gateway; serve() then exports the object, asks for a bus name and hands that name to the tray's
 * watcher, and named() turns the watcher's answer into registered or refused. The order matters: a
 * tray may read the item as soon as the watcher knows its name, so the object and the name must
 * exist by then. The adaptor answers those reads and passes clicks back to the item. Cleanup is
 * held in unregister_, which is replaced as more is acquired and run by the destructor.
 */
#include "VeltraneApp/platform/StatusNotifierItem.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QPointer>
#include <QtEndian>

#include <atomic>

#include <unistd.h>

#include "VeltraneApp/platform/DesktopBus.h"

namespace veltrane {

// One picture of the icon as the tray protocol carries it: ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    // Four bytes a pixel, row after row with no gaps: a 16 by 16 picture takes 1024 bytes.
    QByteArray pixels;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The item's tooltip: an icon name, its pictures, a title and a text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

// The order of the fields is the wire format: two 32-bit integers and a byte array, D-Bus
// signature (iiay). Changing a field's type or place changes the signature the tray sees.
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierPixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.pixels;
    out.endStructure();
    return out;
}

// Reads the fields in the order they are written. QtDBus needs both directions to register the
// type, even though the item itself only sends pictures.
const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierPixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.pixels;
    in.endStructure();
    return in;
}

// Goes out as (sa(iiay)ss); the pictures in the middle use the operator for a single pixmap.
QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

} // namespace veltrane

// The macro specialises a Qt template, so it has to stand outside the program's namespace, and
// before the adaptor's properties use the types.
Q_DECLARE_METATYPE(veltrane::StatusNotifierPixmap)
Q_DECLARE_METATYPE(veltrane::StatusNotifierToolTip)

namespace veltrane {

namespace {

// The sizes trays draw an item at; each gets a picture of its own.
constexpr int kPixmapSides[] = {16, 22, 24, 32, 48, 64};

// An icon without pictures gives an empty list, since a null image is skipped at each size.
StatusNotifierPixmaps pixmapsOf(const QIcon& icon) {
    StatusNotifierPixmaps pictures;
    for (const int side : kPixmapSides) {
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        // The size is taken from the image, not from the side asked for, because an icon may hand
        // back a picture of another size.
        StatusNotifierPixmap pixmap{image.width(), image.height(), {}};
        pixmap.pixels.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // A pixel is one 32-bit number in the machine's own order; 0xFF102030 must leave as
            // the bytes FF 10 20 30, whatever the processor.
            for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
        }
        pictures.push_back(std::move(pixmap));
    }
    return pictures;
}

// Counts the names asked for in this process, so that two items never ask for the same one.
std::atomic<int> itemCount{0};

} // namespace

// The item's interface on the bus: its properties and the tray's requests.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(veltrane::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(veltrane::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(veltrane::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(veltrane::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The pictures are rendered once here, so a tray that reads IconPixmap repeatedly costs no new
    // rendering. The item passes itself as host too, which makes it the adaptor's parent.
    StatusNotifierItemAdaptor(StatusNotifierItem* item, QObject* host)
        : QDBusAbstractAdaptor(host), item_(item), pixmaps_(pixmapsOf(item->icon())) {
        setAutoRelaySignals(false);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("veltranex"); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Empty, so that the tray falls back on the pictures in IconPixmap.
    QString iconName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return pixmaps_; }
    QString emptyName() const { return {}; }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {QString(), {}, item_->title(), QString()}; }
    bool itemIsMenu() const { return false; }
    // No menu of the tray's own: the item opens the program's pop-up.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public Q_SLOTS:
    // The slots are the interface's D-Bus methods, so their names and argument types belong to the
    // protocol and cannot be renamed freely.
    void Activate(int x, int y) { item_->activate(x, y); }
    void ContextMenu(int x, int y) { item_->contextMenu(x, y); }
    // Middle clicks and scrolling do nothing, but the methods exist so that a tray calling them
    // gets a normal reply and not an unknown-method error.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
    StatusNotifierPixmaps pixmaps_;
};

StatusNotifierItem::StatusNotifierItem(DesktopBus& bus, const QIcon& icon, const QString& title, QObject* parent)
    : QObject(parent), icon_(icon), title_(title) {
    // Runs once per process, before any property can be read: QtDBus cannot marshal these types
    // until they are registered.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
    // This change is signalled before the creator can connect to stateChanged, so the creator must
    // also look at state() after construction.
    if (bus.state() == DesktopBus::State::unavailable) {
        setState(State::refused);
        return;
    }
    QPointer<DesktopBus> gateway(&bus);
    bus.whenAvailable(this, [this](const QDBusConnection& connection) { serve(connection); });
    // A bus that stays silent past its limit offers no tray.
    connect(&bus, &DesktopBus::stateChanged, this, [this, gateway] {
        // Only a waiting item gives up here; one the watcher has already taken keeps its state.
        if (gateway && gateway->state() == DesktopBus::State::unavailable && state_ == State::waiting) {
            setState(State::refused);
        }
    });
}

// unregister_ is empty until serve() has exported the object, so an item that never got that far
// has nothing to undo.
StatusNotifierItem::~StatusNotifierItem() {
    if (unregister_) unregister_();
}

void StatusNotifierItem::activate(int x, int y) {
    if (onActivated) onActivated(QPoint(x, y));
}

void StatusNotifierItem::contextMenu(int x, int y) {
    // The item has one pop-up for either button.
    if (onActivated) onActivated(QPoint(x, y));
}

// The state is stored before the signal, so listeners read the new value; setting the same state
// again is silent.
void StatusNotifierItem::setState(State state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged();
}

void StatusNotifierItem::serve(const QDBusConnection& connection) {
    // Registering needs a non-const connection; the copy refers to the same underlying one.
    QDBusConnection bus = connection;
    // Attached before the export below, which publishes adaptors only and none of the item's own
    // slots or properties.
    adaptor_ = new StatusNotifierItemAdaptor(this, this);
    if (!bus.registerObject(QString::fromLatin1(kItemPath), this, QDBusConnection::ExportAdaptors)) {
        // Another item of this process holds the path on the shared connection.
        setState(State::refused);
        return;
    }
    // From here the destructor must take the object off the bus, even if no name is ever granted.
    unregister_ = [bus]() mutable { bus.unregisterObject(QString::fromLatin1(kItemPath)); };
    // A name of the item's own, asked for with a call that answers later (registerService would wait).
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++itemCount);
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("RequestName"));
    // The u suffix matters: RequestName takes an unsigned flag, and a plain int would be sent with
    // another signature.
    request << name << 4u;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
    // The watcher is a child of the item, so an answer arriving after the item is gone calls
    // nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus, name](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<unsigned> reply = *call;
        // 1: the primary owner.
        if (reply.isError() || reply.value() != 1) {
            setState(State::refused);
            return;
        }
        service_ = name;
        // Replaces the earlier cleanup with one that also gives the name back. The release is sent
        // without waiting for its reply, as the item is being destroyed.
        unregister_ = [bus, name]() mutable {
            bus.unregisterObject(QString::fromLatin1(kItemPath));
            QDBusMessage release = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
            release << name;
            bus.asyncCall(release);
        };
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherService),
            QStringLiteral("RegisterStatusNotifierItem"));
        registration << name;
        named(bus, registration);
    });
}

// Sends the registration and settles the state. A missing watcher, a refusal and a timeout all
// come back as an error reply, and so all end as refused.
void StatusNotifierItem::named(const QDBusConnection& connection, const QDBusMessage& registration) {
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(registration), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<> reply = *call;
        setState(reply.isError() ? State::refused : State::registered);
    });
}

} // namespace veltrane

#include "StatusNotifierItem.moc"
