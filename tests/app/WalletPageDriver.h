#pragma once

// The headless-chromium reviewer of tests/browser/wallet_page_reviewer.mjs, started when the wallet
// service asks the desktop to open the wallet page: it connects a test wallet holding a known key and
// reviews every request the page shows. What it saw and did is read back from its output file once it
// has ended.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/support/Bytes.h"
#include "tests/support/TestPaths.h"

namespace veltrane::test {

inline std::filesystem::path browserFolder() {
    return std::filesystem::path(testsFolder()) / "browser";
}

class WalletPageDriver {
public:
    explicit WalletPageDriver(Bytes key) : key_(std::move(key)) {
        output_ = std::filesystem::temp_directory_path() /
                  ("wallet-page-reviewer-" + std::to_string(::getpid()) + "-" + std::to_string(++count()) + ".txt");
    }
    ~WalletPageDriver() {
        finish();
        std::error_code ignored;
        std::filesystem::remove(output_, ignored);
    }
    WalletPageDriver(const WalletPageDriver&) = delete;
    WalletPageDriver& operator=(const WalletPageDriver&) = delete;

    // Empty when the browser and its driver are installed; the reason otherwise.
    static std::string missing() {
        const char* chromium = std::getenv("VT_CHROMIUM");
        if (!std::filesystem::exists(chromium ? chromium : "/usr/bin/chromium")) {
            return "chromium is not installed; run scripts/install-deps";
        }
        if (!std::filesystem::exists(browserFolder() / "node_modules" / "puppeteer-core")) {
            return "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";
        }
        return {};
    }

    // The browser's open: starts the reviewer on the launch file (the key reaches it only through its
    // environment, for as long as it takes to start it).
    void open(const std::filesystem::path& launchFile) {
        if (driver_) return;
        ::setenv("VT_TEST_WALLET_KEY", hex(key_).c_str(), 1);
        const std::string command = "node '" + (browserFolder() / "wallet_page_reviewer.mjs").string() + "' '" +
                                    launchFile.string() + "' > '" + output_.string() + "'";
        driver_ = ::popen(command.c_str(), "w");
        ::unsetenv("VT_TEST_WALLET_KEY");
    }
    bool started() const { return driver_ != nullptr; }

    // Ends the reviewer (its standard input closes) and whether it ended well.
    bool finish() {
        if (!driver_) return finished_;
        const int status = ::pclose(driver_);
        driver_ = nullptr;
        finished_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return finished_;
    }

    // The rest of every output line that starts with `prefix` and a blank, in order.
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> found;
        std::ifstream in(output_);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(prefix + " ", 0) == 0) found.push_back(line.substr(prefix.size() + 1));
        }
        return found;
    }

private:
    static int& count() {
        static int n = 0;
        return n;
    }

    Bytes key_;
    std::filesystem::path output_;
    FILE* driver_ = nullptr;
    bool finished_ = false;
};

} // namespace veltrane::test
