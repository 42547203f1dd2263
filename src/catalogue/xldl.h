#pragma once
// The binding to the download engine library (xldl.dll): loading it from a path, finding
// its functions by name, and preparing the records it exchanges.
#include <array>
#include <memory>
#include <string>

#include "catalogue/download_records.h"
#include "platform/api/libraries.h"

namespace qw {

// The twenty function names, in the order they are looked up.
inline constexpr std::array<const char*, 20> kEngineFunctionNames = {
    "XL_Init",
    "XL_UnInit",
    "XL_CreateTask",
    "XL_DeleteTask",
    "XL_StartTask",
    "XL_StopTask",
    "XL_ForceStopTask",
    "XL_QueryTaskInfo",
    "XL_QueryTaskInfoEx",
    "XL_DelTempFile",
    "XL_SetSpeedLimit",
    "XL_SetUploadSpeedLimit",
    "XL_SetProxy",
    "XL_SetUserAgent",
    "XL_ParseThunderPrivateUrl",
    "XL_GetFileSizeWithUrl",
    "XL_SetFileIdAndSize",
    "XL_SetAdditionInfo",
    "XL_CreateTaskByURL",
    "XL_CreateTaskByThunder",
};

// Positions in kEngineFunctionNames.
enum EngineFunction : size_t {
    kXlInit = 0,
    kXlUnInit = 1,
    kXlCreateTask = 2,
    kXlDeleteTask = 3,
    kXlStartTask = 4,
    kXlStopTask = 5,
    kXlQueryTaskInfoEx = 8,
    kXlSetSpeedLimit = 10,
    kXlSetUserAgent = 13,
};

// The bound state: the loaded library and one address per function (nullptr when absent).
struct EngineBinding {
    bool bound = false;
    std::unique_ptr<Library> module;
    std::array<void*, kEngineFunctionNames.size()> functions{};

    XlInitFn init() const { return reinterpret_cast<XlInitFn>(functions[kXlInit]); }
    XlUnInitFn unInit() const { return reinterpret_cast<XlUnInitFn>(functions[kXlUnInit]); }
    XlCreateTaskFn createTask() const { return reinterpret_cast<XlCreateTaskFn>(functions[kXlCreateTask]); }
    XlTaskFn startTask() const { return reinterpret_cast<XlTaskFn>(functions[kXlStartTask]); }
    XlQueryTaskInfoExFn queryTaskInfoEx() const {
        return reinterpret_cast<XlQueryTaskInfoExFn>(functions[kXlQueryTaskInfoEx]);
    }
};

// Loads the library at `path` and looks up the twenty names in order. Bound already: true at
// once unless `reload`, which unbinds first. False when the library cannot be loaded or one
// of the five functions the program calls (init, uninit, create, start, query) is missing;
// the binding is then left unbound.
bool BindDownloadEngine(Libraries& libraries, EngineBinding& binding, const std::string& path, bool reload);
// Clears the addresses and frees the library, if bound.
void UnbindDownloadEngine(EngineBinding& binding);

// Clears the record and sets the words at 18096, 18356, 18360, 18364, 18368 to 0, 0, 5, 0, -1.
void InitTaskParam(DownloadTaskParam& param);
// Clears the record, sets byte 0 to 2 (still going) and the words at 1064, 1164, 1168 to 0.
void InitTaskInfo(DownloadTaskInfo& info);

// Fills address, file name and folder (UTF-8 in, UTF-16 out) after InitTaskParam. False,
// with the record left cleared, when the address is longer than 2083 units or a name or
// folder longer than 259: such a task is never handed to the engine.
bool FillTaskParam(DownloadTaskParam& param, const std::string& url, const std::string& fileName,
                   const std::string& folder);

// UTF-8 to UTF-16 (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace qw
