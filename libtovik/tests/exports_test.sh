#!/bin/sh
# The shared library exports exactly the tovik_* interface: every function of the header, and
# nothing else (no C++ symbol of its internals).
set -u
LIB=$1 HEADER=$2
exported=$(nm -D --defined-only "$LIB" | awk '{print $3}' | sort)
declared=$(grep -oE '^TOVIK_API int (tovik_[a-z_]+)' "$HEADER" | awk '{print $3}' | sort)
if [ "$exported" != "$declared" ]; then
    echo "exported symbols differ from the header"
    echo "exported:"; echo "$exported"
    echo "declared:"; echo "$declared"
    exit 1
fi
echo "$(echo "$exported" | wc -l) symbols exported, all declared"
