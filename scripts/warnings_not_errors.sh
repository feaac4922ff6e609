#!/bin/sh
# Compiler launcher of the fuzz tree: clang warns where gcc does not, and a
# fuzzing build has no use for warnings as errors. Through ccache when there
# is one.
if command -v ccache >/dev/null 2>&1; then exec ccache "$@" -Wno-error; fi
exec "$@" -Wno-error
