// The BIOS disk service (int 13h) as far as programs use it: reset (00h),
// status (01h), verify (04h), drive type (15h) and change line (16h) for the
// floppy drives A: and B:, answered from the drive map. A drive is ready when
// a medium (a host folder) is in it; otherwise the status is 80h (time-out).
// After a medium change the next verify (or 16h) reports 06h (disk changed)
// once, as the drive's change line does.
#pragma once
#include <cstdint>

namespace pc {
void bios_disk_install();
}  // namespace pc
