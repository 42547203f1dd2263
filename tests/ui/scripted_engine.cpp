// A download engine library for the wizard's tests that answers from a script instead of
// downloading. The file named by QW_SCRIPTED_ENGINE holds lines:
//   init N                          what XL_Init returns (default 1)
//   task N                          what XL_CreateTask returns (default 7)
//   step STATUS TOTAL RECEIVED FRACTION SPEED   one answer per query; the last one repeats
//   file HOSTPATH                   written ("downloaded image") when a status 4 is answered
//   log HOSTPATH                    every call appended as a line
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/download_records.h"

#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Step {
    int status = 2;
    long long total = 0;
    long long received = 0;
    float fraction = 0;
    int speed = 0;
};

struct Script {
    int init = 1;
    uint32_t task = 7;
    std::vector<Step> steps;
    std::string file;
    std::string log;
    size_t next = 0;
};

Script& Current() {
    static Script s;
    return s;
}

void Log(const std::string& line) {
    if (!Current().log.empty()) std::ofstream(Current().log, std::ios::app) << line << '\n';
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

void Load() {
    Script s;
    const char* path = std::getenv("QW_SCRIPTED_ENGINE");
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "init") words >> s.init;
        if (what == "task") words >> s.task;
        if (what == "file") words >> s.file;
        if (what == "log") words >> s.log;
        if (what == "step") {
            Step st;
            words >> st.status >> st.total >> st.received >> st.fraction >> st.speed;
            s.steps.push_back(st);
        }
    }
    Current() = s;
}

}  // namespace

SCRIPTED_EXPORT int32_t XL_Init() {
    Load();
    Log("init");
    return Current().init;
}
SCRIPTED_EXPORT int32_t XL_UnInit() {
    Log("uninit");
    return 1;
}
SCRIPTED_EXPORT uint32_t XL_CreateTask(qw::DownloadTaskParam* param) {
    Log("create " + Narrow(param->url) + " " + Narrow(param->fileName) + " " + Narrow(param->folder));
    return Current().task;
}
SCRIPTED_EXPORT int32_t XL_StartTask(uint32_t task) {
    Log("start " + std::to_string(task));
    return 1;
}
SCRIPTED_EXPORT int32_t XL_QueryTaskInfoEx(uint32_t, qw::DownloadTaskInfo* info) {
    Script& s = Current();
    Log("query");
    if (s.steps.empty()) return 1;
    const Step& st = s.steps[std::min(s.next, s.steps.size() - 1)];
    if (s.next < s.steps.size()) ++s.next;
    info->status = static_cast<uint8_t>(st.status);
    info->totalSize = st.total;
    info->received = st.received;
    info->fraction = st.fraction;
    info->speed = st.speed;
    if (st.status == 4 && !s.file.empty()) std::ofstream(s.file, std::ios::binary) << "downloaded image";
    return 1;
}
