/*
 * Binds the download engine's functions at run time and prepares the fixed-layout records passed
 * to it. Binding collects the library and its addresses in locals and stores them only when the
 * required ones are found. Task records are cleared first, then filled with text converted from
 * UTF-8 to UTF-16, and cleared again if a text does not fit.
 */
#include "catalogue/xldl.h"

#include <cstring>

namespace qw {
namespace {

// The functions the program calls; the other fifteen may be missing.
constexpr std::array<size_t, 5> kRequired = {kXlInit, kXlUnInit, kXlCreateTask, kXlStartTask, kXlQueryTaskInfoEx};

template <size_t N>
bool CopyText(char16_t (&field)[N], const std::string& utf8) {
    // The length is measured after conversion, in UTF-16 units with one kept for the closing zero,
    // so a character above U+FFFF counts as two. Text that is too long is refused, not cut.
    const std::u16string text = Utf8ToUtf16(utf8);
    if (text.size() > N - 1) return false;
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    field[text.size()] = 0;
    return true;
}

}  // namespace

bool BindDownloadEngine(Libraries& libraries, EngineBinding& binding, const std::string& path, bool reload) {
    if (binding.bound) {
        if (!reload) return true;
        UnbindDownloadEngine(binding);
    }
    std::unique_ptr<Library> module = libraries.Load(path);
    if (!module) return false;
    std::array<void*, kEngineFunctionNames.size()> functions{};
    for (size_t i = 0; i < kEngineFunctionNames.size(); ++i) functions[i] = module->Symbol(kEngineFunctionNames[i]);
    for (size_t i : kRequired) {
        if (!functions[i]) return false;
    }
    // Nothing in the binding is set before this point; on an earlier return the local pointer
    // frees the library.
    binding.module = std::move(module);
    binding.functions = functions;
    binding.bound = true;
    return true;
}

void UnbindDownloadEngine(EngineBinding& binding) {
    if (!binding.bound) return;
    // The addresses point into the library, so they are cleared before it is released.
    binding.functions.fill(nullptr);
    binding.module.reset();
    binding.bound = false;
}

void InitTaskParam(DownloadTaskParam& param) {
    std::memset(&param, 0, sizeof param);
    param.word18096 = 0;
    param.word18356 = 0;
    param.word18360 = 5;
    param.word18364 = 0;
    param.word18368 = -1;
}

void InitTaskInfo(DownloadTaskInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.status = kTaskRunning;
    info.byte1 = 0;
    info.fraction = 0;
    info.word1164 = 0;
    info.word1168 = 0;
}

bool FillTaskParam(DownloadTaskParam& param, const std::string& url, const std::string& fileName,
                   const std::string& folder) {
    InitTaskParam(param);
    if (CopyText(param.url, url) && CopyText(param.fileName, fileName) && CopyText(param.folder, folder)) return true;
    // A later text may fail after earlier ones were copied; this wipes those too.
    InitTaskParam(param);
    return false;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow: E4 >> 4 is 14, so two. A stray continuation
        // byte or F8 and above gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        bool ok = extra >= 0 && i + extra < text.size();
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Testing !ok first keeps -1 from indexing kMin. The minimum refuses overlong forms: C0 80
        // decodes to 0, below 0x80.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so the next is tried as a lead byte: E4 41 gives U+FFFD,
            // then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

}  // namespace qw
