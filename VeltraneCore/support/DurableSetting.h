#pragma once

// The record an operation keeps before its request leaves (an order, a transfer, a withdrawal, a margin
// change, a batch of protection legs) must be on disk first, and a flush to disk can take half a second
// on a busy machine. The write runs where a slow disk holds up nobody, and the operation waits for it
// while the main thread goes on.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// Stores `value` under `key` with the store's durable write on `worker` (where the caller is when the
// worker is empty) and resumes the caller on its own executor with the store's answer: true once the
// value survives a crash. What the store throws reaches the caller.
Task<bool> storeDurably(std::shared_ptr<SettingsStore> store, boost::asio::any_io_executor worker, std::string key,
                        std::string value);

// The same for an operation of a service that may end while the disk works: when the service has gone
// (`alive` false) once the write is done, or the wait is cancelled, the record is withdrawn, since its
// request never leaves, and the wait ends as cancelled.
Task<bool> storeDurablyWhileAlive(std::shared_ptr<bool> alive, std::shared_ptr<SettingsStore> store,
                                  boost::asio::any_io_executor worker, std::string key, std::string value);

// Forgets the record an operation stored and then did not act on, after the writes already queued on
// `worker` and only while the key still holds that operation's `value`: a newer operation's record,
// written meanwhile, stays. Does not wait.
void withdrawDurable(std::shared_ptr<SettingsStore> store, boost::asio::any_io_executor worker, std::string key,
                     std::string value);

} // namespace veltrane
