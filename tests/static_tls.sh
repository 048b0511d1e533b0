#!/bin/sh
# SPDX-License-Identifier: MIT
# The shared libraries take no static TLS (no STATIC_TLS flag, set by the
# linker for an initial-exec thread-local): a program may dlopen them after
# other libraries have used up glibc's spare static TLS. readelf reads the
# ELF files of any target.
#   static_tls.sh LIBRARY...
set -eu
failures=0
for lib in "$@"; do
    if readelf -d "$lib" | grep -E '\(FLAGS\)' | grep -q STATIC_TLS; then
        echo "FAIL: $(basename "$lib") takes static TLS (FLAGS STATIC_TLS)"
        failures=$((failures + 1))
    else
        echo "$(basename "$lib"): no static TLS"
    fi
done
[ "$failures" -eq 0 ]
