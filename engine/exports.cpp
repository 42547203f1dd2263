// The library's exported calls, speaking the binding's records. Tasks live in a table
// keyed by small non-zero handles (32 bits, whatever the pointer width).
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/download_records.h"
#include "core/download_job.h"
#include "core/settings.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32)
#define QW_EXPORT
#else
// Keeps these calls visible to the loader even when the library is built with hidden symbols by
// default.
#define QW_EXPORT __attribute__((visibility("default")))
#endif

namespace qwdl {
namespace {

// The order of members matters: tasks is declared last but for the counter, so it is destroyed
// before http and clock, which the jobs are constructed with.
struct Engine {
    JobOptions options;
    RealClock clock;
    std::unique_ptr<HttpClient> http = MakePlatformHttpClient();
    std::map<uint32_t, std::unique_ptr<DownloadJob>> tasks;
    uint32_t next = 1;
};

// Guards g_engine, its task table and g_userAgent. Each exported call that touches them holds it
// to the end, so calls from several threads run one after another.
std::mutex g_mutex;
Engine* g_engine = nullptr;
// Lives outside Engine, as does the user agent, so a value set before XL_Init or kept across
// XL_UnInit still applies.
RateLimiter g_limiter;
std::string g_userAgent = "qwdl/1.0";

// The text of a zero-terminated field, or nullopt when the field holds no terminator.
template <size_t N>
std::optional<std::u16string> FieldText(const char16_t (&field)[N]) {
    // The scan ends at N, so an unterminated field is never read past its end. An empty field
    // gives an empty string, which callers can tell from nullopt.
    for (size_t i = 0; i < N; ++i)
        if (field[i] == 0) return std::u16string(field, i);
    return std::nullopt;
}

std::string Utf16ToUtf8(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high surrogate followed by a low one forms a single code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. The ++i consumes
        // the second unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair has no valid UTF-8 form, so the replacement character takes its place.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A plain file name: the address's server decides it, so it may not climb out of the folder.
bool PlainFileName(const std::string& name) {
    // The colon is refused as well because on Windows it can name a drive or an alternate data
    // stream.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// The folder this library was loaded from, with its trailing separator.
std::string LibraryFolder() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH + 1] = {};
    // Looks the module up by an address inside it, which finds this library and not the host
    // program. The reference count is left alone, so there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LibraryFolder), &self) ||
        !GetModuleFileNameW(self, path, MAX_PATH))
        return {};
    std::u16string wide(reinterpret_cast<const char16_t*>(path));
    const std::string file = Utf16ToUtf8(wide);
    // Adding 1 keeps the separator: "C:\a\b.dll" gives "C:\a\". Without a separator npos + 1 wraps
    // to 0 and the result is empty.
    return file.substr(0, file.find_last_of("\\/") + 1);
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return {};
    const std::string file = info.dli_fname;
    return file.substr(0, file.find_last_of('/') + 1);
#endif
}

// An unknown library folder or an unreadable settings file leaves the built-in defaults in force.
JobOptions ReadOptions() {
    JobOptions options;
    const std::string folder = LibraryFolder();
    if (folder.empty()) return options;
    const auto text = ReadSmallFile(JoinPath(JoinPath(folder, "download"), "qwdl.ini"));
    return text ? ApplySettings(*text, options) : options;
}

// The caller must hold g_mutex, and may use the pointer only while holding it, because
// XL_DeleteTask and XL_UnInit destroy the job. Returns null before XL_Init as well as for an
// unknown handle.
DownloadJob* Find(uint32_t task) {
    if (!g_engine) return nullptr;
    const auto it = g_engine->tasks.find(task);
    return it == g_engine->tasks.end() ? nullptr : it->second.get();
}

}  // namespace
}  // namespace qwdl

using namespace qwdl;

extern "C" {

// A repeated call keeps the existing engine with its tasks and does not read the settings again.
QW_EXPORT int32_t QW_XL_CALL XL_Init() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_engine) {
        g_engine = new Engine;
        g_engine->options = ReadOptions();
    }
    return g_engine->http ? 1 : 0;
}

// Stops every task (their partial files and records stay for a resume) and frees them.
QW_EXPORT int32_t QW_XL_CALL XL_UnInit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Destroys the jobs with g_mutex held, so other calls wait until the last one is gone.
    delete g_engine;
    g_engine = nullptr;
    return 1;
}

// Only registers the job; XL_StartTask sets it going. 0 means failure, which is why handles begin
// at 1. All checks come before a handle is taken, so a refused request uses up no number.
QW_EXPORT uint32_t QW_XL_CALL XL_CreateTask(qw::DownloadTaskParam* param) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_engine || !param) return 0;
    const auto url = FieldText(param->url), name = FieldText(param->fileName), folder = FieldText(param->folder);
    if (!url || !name || !folder || url->empty() || folder->empty()) return 0;
    const std::string fileName = Utf16ToUtf8(*name);
    if (!PlainFileName(fileName)) return 0;
    // Deleting a task does not free its number for the next one, but a new engine after XL_UnInit
    // counts from 1 again.
    const uint32_t handle = g_engine->next++;
    JobOptions options = g_engine->options;
    options.userAgent = g_userAgent;
    g_engine->tasks[handle] =
        std::make_unique<DownloadJob>(*g_engine->http, g_engine->clock, g_limiter, Utf16ToUtf8(*url),
                                      JoinPath(Utf16ToUtf8(*folder), fileName), options);
    return handle;
}

QW_EXPORT int32_t QW_XL_CALL XL_StartTask(uint32_t task) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DownloadJob* job = Find(task);
    if (!job) return 0;
    job->Start();
    return 1;
}

// The job stays in the table, so its handle remains valid for queries until XL_DeleteTask or
// XL_UnInit.
QW_EXPORT int32_t QW_XL_CALL XL_StopTask(uint32_t task) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DownloadJob* job = Find(task);
    if (!job) return 0;
    job->Stop();
    return 1;
}

// Stops the task and forgets it; its partial file and record stay for a later task.
QW_EXPORT int32_t QW_XL_CALL XL_DeleteTask(uint32_t task) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Find(task)) return 0;
    g_engine->tasks.erase(task);
    return 1;
}

QW_EXPORT int32_t QW_XL_CALL XL_QueryTaskInfoEx(uint32_t task, qw::DownloadTaskInfo* info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DownloadJob* job = Find(task);
    if (!job || !info) return 0;
    // All fields come from this one snapshot.
    const JobSnapshot s = job->Query();
    info->status = static_cast<uint8_t>(s.state);
    info->totalSize = s.total;
    info->received = s.received;
    // An unknown or zero total would make the division meaningless, so the fraction is 0 until the
    // job completes and 1 then. Dividing as double keeps large byte counts exact before the result
    // is narrowed to float.
    info->fraction = s.total > 0 ? static_cast<float>(static_cast<double>(s.received) / static_cast<double>(s.total))
                                 : (s.state == JobState::kComplete ? 1.0f : 0.0f);
    info->speed = static_cast<int32_t>(s.speed > INT32_MAX ? INT32_MAX : s.speed);
    return 1;
}

// Kilobytes per second for all tasks together; 0 or less lifts the limit.
QW_EXPORT void QW_XL_CALL XL_SetSpeedLimit(int32_t kilobytesPerSecond) {
    // Widened before multiplying: 4000000 * 1024 does not fit in 32 bits. The limiter has its own
    // lock, so g_mutex is not needed.
    g_limiter.SetBytesPerSecond(kilobytesPerSecond > 0 ? int64_t{kilobytesPerSecond} * 1024 : 0);
}

// For tasks created afterwards; an empty or missing text keeps the current one.
QW_EXPORT void QW_XL_CALL XL_SetUserAgent(const char16_t* userAgent) {
    if (!userAgent || !*userAgent) return;
    std::u16string text(userAgent);
    // The limit counts UTF-16 units; a pair split by the cut ends as a replacement character.
    std::string utf8 = Utf16ToUtf8(text.substr(0, 512));
    // A line break would end the header this text is sent in, so such a text is ignored as a whole
    // and the current one stays.
    if (utf8.find_first_of("\r\n") != std::string::npos) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_userAgent = utf8;
}

}  // extern "C"
