// The DOS fixture of the simulation's tests, with main's start-up tables also
// forgotten between one PC and the next.
#pragma once
#include "flight/core/tests/dos_fixture.h"
#include "flight/shell/data_file_tables.h"

namespace flight {

namespace main_test {

inline const bool startup_tables_listed = [] {
  startup_tables() = {main_data_files,  low_res_data_files, high_res_data_files, tile16_data_files, tile32_data_files,
                      etext_data_files, ftext_data_files,   gtext_data_files,    itext_data_files};
  return true;
}();

}  // namespace main_test

}  // namespace flight
