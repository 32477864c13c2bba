#pragma once

// Included by a source file whose coroutines GCC 12 inlines: it pairs Asio's coroutine-frame
// allocator (aligned_alloc, released by its own operator delete) wrongly when it inlines a frame, and
// warns about a mismatch that is not there. The warning stays on everywhere else (Clang keeps it on
// in these files too), so a real mismatch still shows.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
