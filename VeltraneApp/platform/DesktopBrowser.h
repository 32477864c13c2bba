#pragma once

// The desktop's web browser as the wallet page needs it: which application the desktop opens web
// pages with, opening a local file with the desktop's handler for it, and bringing an application
// forward. Tests hold their own.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace veltrane {

class DesktopBus;

class DesktopBrowser {
public:
    virtual ~DesktopBrowser() = default;

    // The desktop entry of the default web browser ("chromium.desktop"); none when the desktop has none.
    virtual std::optional<std::string> defaultBrowser() = 0;
    // Opens the file with the desktop's handler for it; false when the desktop refused.
    virtual bool open(const std::filesystem::path& file) = 0;
    // Brings the application of the desktop entry forward over D-Bus when the entry is D-Bus
    // activatable and the application runs; otherwise does nothing. Never waits for the bus.
    virtual void activate(const std::string& desktopEntry) = 0;

    // The desktop's, through GIO, reaching the session bus through its gateway.
    static std::shared_ptr<DesktopBrowser> system();

    // Asks the running application of the desktop entry ("org.example.Browser.desktop") to come
    // forward, through the gateway `bus`: nothing is sent while the bus has not answered (or never
    // will), none is started for it, and nothing waits for its answer.
    static void activateApplication(DesktopBus& bus, const std::string& desktopEntry);
};

} // namespace veltrane
