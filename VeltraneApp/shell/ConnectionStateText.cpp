/*
 * Maps a stream's connection state to its localised wording by a plain switch. A value outside the
 * five cases falls through to the offline text, so a reference is always returned.
 */
#include "VeltraneApp/shell/ConnectionStateText.h"

#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

const std::string& connectionStateText(ConnectionState state) {
    switch (state) {
    case ConnectionState::offline: return L10n::Common::offline();
    case ConnectionState::connecting: return L10n::Common::connecting2();
    case ConnectionState::live: return L10n::Common::live();
    case ConnectionState::reconnecting: return L10n::Common::reconnecting();
    case ConnectionState::stale: return L10n::Common::stale();
    }
    return L10n::Common::offline();
}

} // namespace veltrane
