#pragma once
// What a capture of a Windows partition leaves out: files Windows makes anew at every start
// (paging, hibernation, swap), at the partition's root. The imaging tool's exclusion list,
// the staging's estimate of a backup's size and the simulated imaging tool all read it here.
namespace qw::bootjob {

inline constexpr const char* kLeftOutOfCapture[] = {"\\pagefile.sys", "\\hiberfil.sys", "\\swapfile.sys"};

}  // namespace qw::bootjob
