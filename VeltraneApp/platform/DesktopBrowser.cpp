#include "VeltraneApp/platform/DesktopBrowser.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantMap>

#include "VeltraneApp/platform/DesktopBus.h"

namespace veltrane {

namespace {

constexpr int kActivationTimeoutMilliseconds = 2000;

// "org.example.Browser.desktop" -> bus name "org.example.Browser", path "/org/example/Browser".
std::string busName(const std::string& desktopEntry) {
    const std::string suffix = ".desktop";
    if (desktopEntry.size() > suffix.size() && desktopEntry.ends_with(suffix)) {
        return desktopEntry.substr(0, desktopEntry.size() - suffix.size());
    }
    return desktopEntry;
}

std::string objectPath(const std::string& name) {
    std::string path = "/";
    for (char c : name) path += c == '.' ? '/' : (c == '-' ? '_' : c);
    return path;
}

class GIODesktopBrowser final : public DesktopBrowser {
public:
    std::optional<std::string> defaultBrowser() override {
        GAppInfo* info = g_app_info_get_default_for_uri_scheme("https");
        if (info == nullptr) return std::nullopt;
        const char* id = g_app_info_get_id(info);
        std::optional<std::string> out;
        if (id != nullptr) out = std::string(id);
        g_object_unref(info);
        return out;
    }

    bool open(const std::filesystem::path& file) override {
        GFile* handle = g_file_new_for_path(file.c_str());
        gchar* uri = g_file_get_uri(handle);
        g_object_unref(handle);
        GError* error = nullptr;
        // The file's address only: it carries no secret (the page address inside it never reaches a
        // command line).
        const gboolean opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
        g_free(uri);
        if (error != nullptr) g_error_free(error);
        return opened != FALSE;
    }

    void activate(const std::string& desktopEntry) override {
        GDesktopAppInfo* info = g_desktop_app_info_new(desktopEntry.c_str());
        if (info == nullptr) return;
        const bool activatable = g_desktop_app_info_get_boolean(info, "DBusActivatable") != FALSE;
        g_object_unref(info);
        if (!activatable) return;
        // The gateway, not a connection of GIO's own: opening one waits without end on a frozen bus,
        // and this runs on the main thread.
        activateApplication(DesktopBus::session(), desktopEntry);
    }
};

} // namespace

std::shared_ptr<DesktopBrowser> DesktopBrowser::system() { return std::make_shared<GIODesktopBrowser>(); }

void DesktopBrowser::activateApplication(DesktopBus& bus, const std::string& desktopEntry) {
    const auto connection = bus.connection();
    if (!connection) return;
    const std::string name = busName(desktopEntry);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(name), QString::fromStdString(objectPath(name)),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    // No platform data (an empty a{sv}).
    call << QVariantMap();
    // Only a running browser is brought forward; none is started for it.
    call.setAutoStartService(false);
    // The answer is not awaited: it would change nothing.
    (void)connection->asyncCall(call, kActivationTimeoutMilliseconds);
}

} // namespace veltrane
