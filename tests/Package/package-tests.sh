#!/usr/bin/env bash
# package-tests.sh BUILD_DIR SOURCE_DIR EXPECTED_VERSION_LINE COMPONENT_DIR
# Installs the build to a temporary prefix and packages it as a .deb, then checks what a packager checks.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
expected_version=$3
module_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }

# The installed program and its components name no folder of the machine that built them: a component is looked
# for beside the program only, and the debug information names sources relative to the checkout.
mapfile -t binaries < <(find "$prefix" -type f \( -path '*/bin/*' -o -name '*.so' \))
[ "${#binaries[@]}" -ge 7 ] || fail "expected the program and its six components, found: ${binaries[*]}"
for binary in "${binaries[@]}"; do
  for folder in "$build" "$source"; do
    if strings -a "$binary" | grep -qF "$folder"; then
      fail "${binary#"$prefix"/} names $folder: $(strings -a "$binary" | grep -F "$folder" | head -n 3 | tr '\n' ' ')"
    fi
  done
done

# The components are where the program looks for them: beside its bin/ folder.
program="$prefix/bin/vantorelle"
for component in crypto media text codes heif network; do
  [ -f "$prefix/$module_dir/libvantorelle-$component.so" ] || fail "libvantorelle-$component.so is not in $module_dir"
done

# Asked for its version or its help, it answers and ends: no display, no running instance.
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" LANG=C.UTF-8 LC_ALL='' LANGUAGE=''
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
check_answer() { # expected-status expected-stream expected-text arguments...
  local status=0 want_status=$1 stream=$2 text=$3
  shift 3
  "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
  local said
  said=$(cat "$work/out" "$work/err")
  [ "$status" = "$want_status" ] || fail "vantorelle $* ended with $status, not $want_status: $said"
  grep -qF -- "$text" "$work/$stream" || fail "vantorelle $* did not print '$text' on $stream: $said"
}
check_answer 0 out "$expected_version" --version
check_answer 0 out "--version" --help
check_answer 2 err "unknown option '--bogus'" --bogus
[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || fail "answering the command line made $(ls -A "$XDG_RUNTIME_DIR")"

# The licence the About window speaks of, and the manual page.
cmp -s "$source/LICENSE" "$prefix/share/doc/vantorelle/LICENSE" || fail "LICENSE is not installed"
[ -f "$prefix/share/man/man1/vantorelle.1.gz" ] || fail "the manual page is not installed"

# The Debian package and its debug symbols; lintian finds no error and no warning in it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
package=$(find "$work/package" -maxdepth 1 -name 'vantorelle_*.deb')
[ -n "$package" ] || { fail "cpack made no package"; exit 1; }
[ -n "$(find "$work/package" -maxdepth 1 -name 'vantorelle-dbgsym_*.ddeb')" ] || fail "no package of debug symbols"
lintian_status=0
lintian --fail-on error,warning "$package" >"$work/lintian.log" 2>&1 || lintian_status=$?
[ "$lintian_status" = 0 ] || fail "lintian: $(cat "$work/lintian.log")"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "package checks passed: $(basename "$package")"
cat "$work/lintian.log"
