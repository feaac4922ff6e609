# sample_data_copy(<program> SAMPLE <dir> DATA <dir> RECORD <file> TOOL <command>
#                  AFTER <targets>...): the target <program>_data_copy, which at
# every build, after the targets that write the sample, puts it into the play
# folder with sample_copy: only where the user has no file of that name or left
# the last copy alone. tools/check_sample_copy.sh builds a project of its own
# with it.
function(sample_data_copy program)
  cmake_parse_arguments(C "" "SAMPLE;DATA;RECORD;TOOL" "AFTER" ${ARGN})
  add_custom_target(${program}_data_copy
    COMMAND ${C_TOOL} ${program} ${C_SAMPLE} ${C_DATA} ${C_RECORD}
    VERBATIM)
  add_dependencies(${program}_data_copy ${C_AFTER})
endfunction()
