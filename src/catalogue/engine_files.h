#pragma once
// The download engine's files: unpacked from the archive the program carries (resource
// "DFS" of type "XUL") into EngineFolder, and bound only when the library on disk holds
// exactly the archive's bytes, since it runs with administrator rights from a folder
// other programs can write to.
#include <optional>
#include <string>

#include "catalogue/xldl.h"
#include "platform/api/platform.h"

namespace qw {

inline constexpr const char* kEngineArchiveType = "XUL";
inline constexpr const char* kEngineArchiveName = "DFS";
inline constexpr const char* kEngineLibraryName = "xldl.dll";
// Shown (caption "信息:") when the engine's files cannot be made ready.
inline constexpr const char* kEngineLoadFailedText = "错误：程序库文件加载失败！";

// The environment variable "temp" followed by "\~tmpxunlei"; nullopt when "temp" is unset.
std::optional<std::string> EngineFolder(Platform& platform);

// Makes every file of the archive present in `folder` with the archive's bytes: missing
// or different files are written again, matching ones are left alone. False when the
// archive is missing or damaged, holds an entry outside the folder, or a file cannot be
// written.
bool PrepareEngineFiles(Platform& platform, const std::string& folder);

// Binds `folder`\xldl.dll only when its bytes are the archive's, checked before loading
// and again once loaded (a loaded library's file cannot be rewritten). A library that
// differs is unpacked again once.
bool BindVerifiedEngine(Platform& platform, EngineBinding& binding, const std::string& folder);

}  // namespace qw
