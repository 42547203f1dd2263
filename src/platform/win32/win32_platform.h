#pragma once
// The real Windows platform: one of each service, handed to the logic as a qw::Platform.
#include "platform/api/platform.h"
#include "platform/win32/codec_win.h"
#include "platform/win32/dialogs_win.h"
#include "platform/win32/drives_win.h"
#include "platform/win32/environment_win.h"
#include "platform/win32/file_ops_win.h"
#include "platform/win32/files_win.h"
#include "platform/win32/folder_ops_win.h"
#include "platform/win32/http_win.h"
#include "platform/win32/image_info_win.h"
#include "platform/win32/libraries_win.h"
#include "platform/win32/processes_win.h"
#include "platform/win32/program_win.h"
#include "platform/win32/registry_win.h"
#include "platform/win32/resources_win.h"
#include "platform/win32/shell_win.h"
#include "platform/win32/system_win.h"
#include "platform/win32/volumes_win.h"

namespace qw::win32 {

class Win32Platform {
public:
    Win32Platform() = default;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    Platform& platform() { return platform_; }
    Win32Shell& shell() { return shell_; }
    Win32Dialogs& dialogs() { return dialogs_; }

private:
    Win32Environment env_;
    Win32Registry registry_;
    Win32SystemInfo system_;
    Win32Drives drives_;
    Win32Files files_;
    Win32Program program_;
    Win32Shell shell_;
    Win32Volumes volumes_;
    Win32FileOps fileOps_;
    Win32Processes processes_;
    Win32Resources resources_;
    Win32Dialogs dialogs_;
    Win32Codec codec_;
    Win32Libraries libraries_;
    Win32FolderOps folders_;
    Win32Clock clock_;
    Win32Http http_;
    Win32Power power_;
    Win32ImageInfo images_;
    Platform platform_{env_,       registry_,  system_,  drives_, files_,     program_, shell_, volumes_, fileOps_,
                       processes_, resources_, dialogs_, codec_,  libraries_, folders_, clock_, http_,    power_,
                       images_};
};

}  // namespace qw::win32
