// The data-file tables of start-up: every file main loads at start, by
// resolution, tile size and language, and the global each one fills. The two
// resolution tables share their destinations.
#pragma once
#include "flight/core/data_files.h"

namespace flight {

extern DataFileEntry main_data_files[];
extern DataFileEntry low_res_data_files[];
extern DataFileEntry high_res_data_files[];
extern DataFileEntry tile16_data_files[];
extern DataFileEntry tile32_data_files[];
extern DataFileEntry etext_data_files[];
extern DataFileEntry ftext_data_files[];
extern DataFileEntry gtext_data_files[];
extern DataFileEntry itext_data_files[];

// The check of every loaded row (data_file_check): sprite tables against their
// data, a palette of 256 colours, a texture index whose entries do not run
// backwards, and the front end's own files.
bool data_file_sound(const DataFileEntry* table, const DataFileEntry* row);

}  // namespace flight
