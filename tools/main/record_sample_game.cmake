# Plays the scripted game of SCRIPT with MAIN on the sample data in DATA
# (headless, drive C: a fresh folder) and keeps the recording it makes in
# DATA/MOVIE; fails when main does not end by itself or leaves no recording.
file(REMOVE_RECURSE ${DATA}/MOVIE ${DATA}/movie)
execute_process(COMMAND ${MAIN} --headless --time-limit 60 --script ${SCRIPT} -- -level 1
                WORKING_DIRECTORY ${DATA} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the scripted game ended with ${rc}:\n${out}${err}")
endif()
foreach(f GAM00000.DAT MAP00000.DAT MVI00000.DAT)
  if(NOT EXISTS ${DATA}/MOVIE/${f})
    message(FATAL_ERROR "the scripted game left no MOVIE/${f}:\n${out}${err}")
  endif()
endforeach()
file(TOUCH ${STAMP})
