#pragma once
// The two fixed-layout records exchanged with the download engine library, byte for byte:
// little-endian, texts in UTF-16. Shared by the program's binding and by our engine.
#include <cstddef>
#include <cstdint>

namespace qw {

inline constexpr size_t kTaskUrlUnits = 2084;  // terminator included
inline constexpr size_t kTaskNameUnits = 260;  // file name and folder, terminator included

// What the program hands to XL_CreateTask.
struct DownloadTaskParam {
    uint8_t reserved0[4];
    char16_t url[kTaskUrlUnits];
    uint8_t reserved4172[16532 - 4172];
    char16_t fileName[kTaskNameUnits];
    uint8_t reserved17052[17572 - 17052];
    char16_t folder[kTaskNameUnits];
    uint8_t reserved18092[4];
    int32_t word18096;
    uint8_t reserved18100[18356 - 18100];
    int32_t word18356;
    int32_t word18360;
    int32_t word18364;
    int32_t word18368;
    uint8_t reserved18372[18628 - 18372];
};

// Task states in DownloadTaskInfo::status; the program knows only failed and complete,
// any other value means the task is still going.
enum TaskStatus : uint8_t {
    kTaskIdle = 0,
    kTaskFailed = 1,
    kTaskRunning = 2,
    kTaskStopped = 3,
    kTaskComplete = 4,
};

// What XL_QueryTaskInfoEx fills.
struct DownloadTaskInfo {
    uint8_t status;
    uint8_t byte1;
    uint8_t reserved2[1048 - 2];
    int64_t totalSize;
    int64_t received;
    float fraction;  // 0 to 1
    uint8_t reserved1068[1152 - 1068];
    int32_t speed;  // bytes per second
    uint8_t reserved1156[1164 - 1156];
    uint32_t word1164;
    uint32_t word1168;
    uint8_t reserved1172[1432 - 1172];
};

static_assert(sizeof(char16_t) == 2 && sizeof(float) == 4, "UTF-16 units and 32-bit floats");
static_assert(sizeof(DownloadTaskParam) == 18628, "DownloadTaskParam is 18628 bytes");
static_assert(offsetof(DownloadTaskParam, url) == 4);
static_assert(offsetof(DownloadTaskParam, fileName) == 16532);
static_assert(offsetof(DownloadTaskParam, folder) == 17572);
static_assert(offsetof(DownloadTaskParam, word18096) == 18096);
static_assert(offsetof(DownloadTaskParam, word18356) == 18356);
static_assert(offsetof(DownloadTaskParam, word18360) == 18360);
static_assert(offsetof(DownloadTaskParam, word18364) == 18364);
static_assert(offsetof(DownloadTaskParam, word18368) == 18368);
static_assert(sizeof(DownloadTaskInfo) == 1432, "DownloadTaskInfo is 1432 bytes");
static_assert(offsetof(DownloadTaskInfo, status) == 0);
static_assert(offsetof(DownloadTaskInfo, byte1) == 1);
static_assert(offsetof(DownloadTaskInfo, totalSize) == 1048);
static_assert(offsetof(DownloadTaskInfo, received) == 1056);
static_assert(offsetof(DownloadTaskInfo, fraction) == 1064);
static_assert(offsetof(DownloadTaskInfo, speed) == 1152);
static_assert(offsetof(DownloadTaskInfo, word1164) == 1164);
static_assert(offsetof(DownloadTaskInfo, word1168) == 1168);

// The engine's calling convention: the called function removes its arguments.
#if defined(_WIN32)
#define QW_XL_CALL __stdcall
#else
#define QW_XL_CALL
#endif

// The engine's functions that the program calls, and the few more our engine offers.
extern "C" {
using XlInitFn = int32_t(QW_XL_CALL*)();
using XlUnInitFn = int32_t(QW_XL_CALL*)();
using XlCreateTaskFn = uint32_t(QW_XL_CALL*)(DownloadTaskParam* param);
using XlTaskFn = int32_t(QW_XL_CALL*)(uint32_t task);
using XlQueryTaskInfoExFn = int32_t(QW_XL_CALL*)(uint32_t task, DownloadTaskInfo* info);
using XlSetSpeedLimitFn = void(QW_XL_CALL*)(int32_t kilobytesPerSecond);
using XlSetUserAgentFn = void(QW_XL_CALL*)(const char16_t* userAgent);
}

}  // namespace qw
