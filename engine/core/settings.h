#pragma once
// The engine's settings file ("download\qwdl.ini" beside the library): key=value lines,
// ";" starts a comment. Unknown keys and values out of range are ignored.
#include <string>

#include "core/download_job.h"

namespace qwdl {

JobOptions ApplySettings(const std::string& text, JobOptions options);

}  // namespace qwdl
