#!/bin/sh
# include-floors.sh SOURCE_ROOT: every include runs down the floors. The platform-free base
# includes nothing of the project but itself; the platform nothing above it; the kernel and the
# DSP library, which sit side by side on the platform, neither each other nor anything above.
# Inside the engine: content and the Darnex set at the bottom, the module model above them, the
# instrument above it, the module libraries above those and the registration on top.
# Every folder's headers are reachable from every target, so only this catches an upward arrow.
root="$1"
[ -d "$root/platform/base" ] && [ -d "$root/kernel" ] && [ -d "$root/dsp" ] || { echo "no source tree at '$root'"; exit 1; }
status=0
# check FOLDER PREFIXES WHAT: no file below FOLDER includes a path starting with one of PREFIXES.
check() {
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "$root/$1" \
           --include='*.h' --include='*.cpp' --include='*.inc')
  if [ -n "$hits" ]; then
    echo "$1 includes $3:"; echo "$hits"; status=1
  fi
}
check platform/base 'platform/(os|vst2|gui|juce)|kernel|dsp|engine|ui|plugin|tools' "a floor above the base"
check platform 'kernel|dsp|engine|ui|plugin|tools' "a floor above the platform"
check kernel 'dsp|engine|ui|plugin|tools' "the DSP library or a floor above the kernel"
check dsp 'kernel|engine|ui|plugin|tools' "the kernel or a floor above the DSP library"
modules='engine/(instrument|oscillators|script|filters|modulators|sampler|effects|adapters|registry)'
check engine/content "engine/(modules|darnex)|$modules" "a floor of the engine above its content"
check engine/darnex "engine/(modules|content)|$modules" "a floor of the engine above the Darnex set"
check engine/modules "$modules" "a floor above the module model"
check engine/instrument 'engine/(oscillators|script|filters|modulators|sampler|effects|adapters|registry)' "a module library or the registration"
for lib in oscillators script filters modulators sampler effects adapters; do
  check "engine/$lib" 'engine/registry' "the registration above every module library"
done
exit $status
