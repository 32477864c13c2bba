#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace veltrane {

// Replaces the file at `path` as a whole with `bytes`: a new file beside it (never one that exists,
// never through a link) with `mode` from its creation, flushed to disk, then renamed over it. A crash
// leaves the old file or the new one, never a mix. False, with nothing left behind and the old file
// untouched, when any step fails (a missing folder included).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The same, for a file that must survive a crash once this returns: the new file gets exactly `mode`
// (whatever the umask) before a byte is written, and after the rename the folder is flushed too, so
// the new name is on disk. The error of the step that failed (none on success); when only the
// folder's flush failed, the new file is in place, which `inPlace` (when given) then says.
std::error_code replaceFileDurably(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                   bool* inPlace = nullptr);

} // namespace veltrane
