// The temporary folder a headless run takes as its drive C: when none is
// given, and the clean-up of those that runs ended by SIGKILL left behind.
#pragma once
#include <string>

namespace pc {

// Makes a fresh "vorlan-pc-XXXXXX" folder in `temp_root`, holding its lock
// for the rest of the process, after removing every such folder whose run is
// gone (its lock free). "" when none could be made.
std::string make_temporary_drive(const std::string& temp_root);

// Removes the folders of runs that are gone from `temp_root`: those with a
// run lock nobody holds. A live run's folder, and any folder without a lock
// (made by another program, or by a run still setting it up), stay.
void remove_gone_temporary_drives(const std::string& temp_root);

}  // namespace pc
