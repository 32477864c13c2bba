#pragma once

namespace veltrane {

// The process-wide clock in which receipts are stamped and ages, deadlines and staleness measured.
// It reads the boot-time clock, which never goes backwards, ignores changes of the wall clock and
// keeps counting while the machine sleeps. Readings are comparable only within one process run.
class ReceiptClock {
public:
    ReceiptClock() = delete;

    // Seconds since the first call anywhere in the process (so the first call gives about 0).
    // Never less than an earlier reading. Safe from any thread.
    static double now() noexcept;
};

} // namespace veltrane
