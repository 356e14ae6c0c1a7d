#!/bin/sh
# Fails when the shared library exports anything but C names (no mangled C++ symbols).
lib="$1"
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -E '^_Z|^_[A-Z]|::' || true)
count=$(nm -D --defined-only "$lib" | wc -l)
if [ -n "$bad" ]; then
    echo "exported C++ internals:"; echo "$bad" | head -20; exit 1
fi
if [ "$count" -eq 0 ]; then
    echo "no exported symbols"; exit 1
fi
echo "$count exported kernel names"
