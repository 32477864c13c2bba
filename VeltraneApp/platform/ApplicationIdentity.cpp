#include "VeltraneApp/platform/ApplicationIdentity.h"

#ifndef VT_APPLICATION_VERSION
#error "the build defines VT_APPLICATION_VERSION for this file"
#endif

#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace veltrane {

std::string applicationVersion() { return VT_APPLICATION_VERSION; }

namespace {

// The NT_GNU_BUILD_ID note among the program's loaded PT_NOTE segments. The first object the loader
// lists is the program itself.
int findBuildID(dl_phdr_info* info, std::size_t, void* data) {
    auto& result = *static_cast<std::string*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) continue;
        const auto* cursor = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
        const unsigned char* const end = cursor + header.p_memsz;
        while (end - cursor >= static_cast<std::ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, cursor, sizeof note);
            const std::size_t nameSize = (note.n_namesz + 3u) & ~std::size_t{3};
            const std::size_t descriptorSize = (note.n_descsz + 3u) & ~std::size_t{3};
            const unsigned char* name = cursor + sizeof note;
            const unsigned char* descriptor = name + nameSize;
            if (nameSize > static_cast<std::size_t>(end - name) ||
                descriptorSize > static_cast<std::size_t>(end - descriptor)) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                static constexpr char kDigits[] = "0123456789abcdef";
                for (ElfW(Word) b = 0; b < note.n_descsz; ++b) {
                    result += kDigits[descriptor[b] >> 4];
                    result += kDigits[descriptor[b] & 0xf];
                }
                return 1;
            }
            cursor = descriptor + descriptorSize;
        }
    }
    return 1;  // only the program itself is asked
}

} // namespace

std::string applicationBuildID() {
    static const std::string buildID = [] {
        std::string found;
        dl_iterate_phdr(findBuildID, &found);
        return found;
    }();
    return buildID;
}

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

} // namespace

std::optional<std::filesystem::path> applicationDataFolder() {
    std::optional<std::filesystem::path> data = absoluteVariable("XDG_DATA_HOME");
    if (!data) {
        const auto home = absoluteVariable("HOME");
        if (!home) return std::nullopt;
        data = *home / ".local" / "share";
    }
    return *data / kApplicationName;
}

} // namespace veltrane
