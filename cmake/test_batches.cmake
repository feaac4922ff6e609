# test_batches(<target>): compiles a test binary's files in batches of eight,
# as CMake's unity build does, but from batch files of our own that name each
# file by its path in the source tree, found through the source folder on the
# include path. CMake's own batches name them by absolute path, so their text
# differed from clone to clone and the compiler cache missed every batch in any
# clone but the one that filled it; ours read the same in every clone, and the
# cache's base folder makes the include path relative too.
#
# It runs at the end of the calling folder's CMakeLists.txt, once every source
# is added. As in CMake's unity build, a file with flags, definitions or
# include folders of its own, one marked SKIP_UNITY_BUILD_INCLUSION, and a
# generated one compile alone; the rest are batched in the target's order.
set(TEST_BATCH_SIZE 8)

function(test_batches target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL test_batches_now ${target})")
endfunction()

function(test_batches_now target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(out ${target} BINARY_DIR)
  set(out ${out}/${target}_batches)
  set(alone "")
  set(batched "")
  foreach(src ${srcs})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    set(own FALSE)
    if(NOT path MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\./")
      set(own TRUE)
    endif()
    foreach(property SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value ${path} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(own)
      list(APPEND alone ${src})
    else()
      list(APPEND batched ${rel})
    endif()
  endforeach()

  set(batch_files "")
  list(LENGTH batched count)
  set(n 0)
  set(first 0)
  while(first LESS count)
    math(EXPR last "${first} + ${TEST_BATCH_SIZE} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    set(text "// ${target}, batch ${n}: generated when the build is configured.\n")
    foreach(i RANGE ${first} ${last})
      list(GET batched ${i} rel)
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(file ${out}/batch_${n}.cpp)
    # Rewritten only when it changes, so a new configure rebuilds nothing.
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${file} "${text}")
    endif()
    list(APPEND batch_files ${file})
    math(EXPR n "${n} + 1")
    math(EXPR first "${first} + ${TEST_BATCH_SIZE}")
  endwhile()
  # A batch left from a configure with more files would go unused; remove it.
  file(GLOB stale ${out}/batch_*.cpp)
  if(batch_files)
    list(REMOVE_ITEM stale ${batch_files})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()

  set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${batch_files})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
