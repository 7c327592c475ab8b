#!/bin/sh
# The shared library exports exactly the tovik_* interface: every function of the header, and
# nothing else (no C++ symbol of its internals). Its SONAME carries the major version, so that a
# client built against one major version never loads another.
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
soname=$(readelf -d "$LIB" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
case $soname in
    libtovik.so.[0-9]*) ;;
    *) echo "SONAME is \"$soname\", not libtovik.so.<major>"; exit 1 ;;
esac
echo "$(echo "$exported" | wc -l) symbols exported, all declared; SONAME $soname"
