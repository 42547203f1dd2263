#pragma once
// The set of platform services the logic receives by reference.
#include "platform/api/clock.h"
#include "platform/api/codec.h"
#include "platform/api/dialogs.h"
#include "platform/api/drives.h"
#include "platform/api/environment.h"
#include "platform/api/file_ops.h"
#include "platform/api/files.h"
#include "platform/api/libraries.h"
#include "platform/api/folder_ops.h"
#include "platform/api/http.h"
#include "platform/api/image_info.h"
#include "platform/api/power.h"
#include "platform/api/processes.h"
#include "platform/api/program.h"
#include "platform/api/registry.h"
#include "platform/api/resources.h"
#include "platform/api/shell.h"
#include "platform/api/system.h"
#include "platform/api/volumes.h"

namespace qw {

struct Platform {
    Environment& env;
    Registry& registry;
    SystemInfo& system;
    Drives& drives;
    Files& files;
    Program& program;
    Shell& shell;
    Volumes& volumes;
    FileOps& fileOps;
    Processes& processes;
    Resources& resources;
    Dialogs& dialogs;
    TextCodec& codec;
    Libraries& libraries;
    FolderOps& folders;
    Clock& clock;
    Http& http;
    Power& power;
    ImageInfo& images;
};

}  // namespace qw
