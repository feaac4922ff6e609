#!/bin/sh
# Compiler launcher of the fuzz tree: clang warns where gcc does not, and a
# fuzzing build has no use for warnings as errors.
exec "$@" -Wno-error
