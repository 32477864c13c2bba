#pragma once

#include <exception>
#include <string>

namespace veltrane {

// Base of every error enumeration of the system. `what()` is the description the user sees, so it
// never carries a key, token or signature.
// Only its subclasses are thrown, each with its cases.
class Error : public std::exception {
public:
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

protected:
    explicit Error(std::string description) : description_(std::move(description)) {}

private:
    std::string description_;
};

// The one error a cancelled task ends with.
class CancellationError final : public Error {
public:
    CancellationError() : Error("The operation was cancelled") {}
};

// Misuse of the async kit, reported to the task that misused it instead of leaving it suspended.
class AsyncKitError final : public Error {
public:
    enum class Case { secondWaiter, clockStalled };

    // A second task waited on a OneShot that already had its waiter.
    static AsyncKitError secondWaiter() {
        return AsyncKitError(Case::secondWaiter, "A second task waited on a result that has its waiter");
    }
    // A task woken by virtual time did not run: its executor is driven by the thread that advanced.
    static AsyncKitError clockStalled() {
        return AsyncKitError(Case::clockStalled,
                             "A task woken by the manual clock did not run; drive its executor while advancing");
    }

    Case errorCase() const noexcept { return case_; }

private:
    AsyncKitError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

} // namespace veltrane
