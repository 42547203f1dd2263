#include "platform/win32/image_info_win.h"

#include <windows.h>

#include "platform/wim_expanded_size.h"
#include "platform/win32/folder_ops_win.h"

namespace qw::win32 {

std::optional<uint64_t> Win32ImageInfo::ExpandedBytes(const std::string& imageFile) {
    HANDLE file = CreateFileW(LongPathForm(imageFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const RangeRead read = [file](uint64_t offset, size_t length) -> std::optional<std::string> {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return std::nullopt;
        std::string bytes(length, '\0');
        size_t done = 0;
        while (done < length) {
            DWORD got = 0;
            const size_t left = length - done;
            const DWORD ask = static_cast<DWORD>(left < (1u << 20) ? left : (1u << 20));
            if (!::ReadFile(file, bytes.data() + done, ask, &got, nullptr) || got == 0) return std::nullopt;
            done += got;
        }
        return bytes;
    };
    const auto total = WimImageTotalBytes(read);
    CloseHandle(file);
    return total;
}

}  // namespace qw::win32
