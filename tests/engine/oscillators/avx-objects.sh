#!/bin/sh
# avx-objects.sh OBJECT...: the objects compiled for AVX (names ending in "Avx.cpp.o") define no
# function another object could bind to but their own entries. An inline function such a file emits
# as a weak symbol may be the copy the linker keeps for every caller, and would then run AVX code
# on a processor without it.
status=0
found=0
for object in "$@"; do
  case "$object" in *Avx.cpp.o) ;; *) continue ;; esac
  found=1
  # Weak functions (W) but those of the AVX vector types (only AVX code can call them), and strong
  # ones (T) that are not an AVX entry; weak data (V, such as type information) is the same bytes
  # in every copy.
  symbols=$(nm --defined-only -C "$object") || { echo "cannot read $object"; status=1; continue; }
  bad=$(printf '%s\n' "$symbols" | awk '($2 == "W" && $0 !~ /xsimd::avx/) || ($2 == "T" && $0 !~ /Avx/)')
  if [ -n "$bad" ]; then
    echo "$object defines functions other objects can bind to:"; echo "$bad"; status=1
  fi
done
[ "$found" = 1 ] || { echo "no AVX objects among the arguments"; exit 1; }
exit $status
