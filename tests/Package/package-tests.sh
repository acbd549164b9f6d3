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

# The Debian package and its debug symbols; lintian finds no error and no warning in either.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
package=$(find "$work/package" -maxdepth 1 -name 'vantorelle_*.deb')
debug_package=$(find "$work/package" -maxdepth 1 -name 'vantorelle-dbgsym_*.ddeb')
[ -n "$package" ] || { fail "cpack made no package"; exit 1; }
[ -n "$debug_package" ] || { fail "cpack made no package of debug symbols"; exit 1; }
: >"$work/lintian.log"
for deb in "$package" "$debug_package"; do
  lintian --fail-on error,warning "$deb" >>"$work/lintian.log" 2>&1 \
    || fail "lintian on $(basename "$deb"): $(cat "$work/lintian.log")"
done

# Each package's md5sums lists every file it holds, by its path in the package, with the sum of its content.
mkdir "$work/contents"
for deb in "$package" "$debug_package"; do
  name=$(dpkg-deb --field "$deb" Package)
  tree="$work/contents/$name"
  dpkg-deb --raw-extract "$deb" "$tree"
  if grep -qv '^[0-9a-f]\{32\}  [^/]' "$tree/DEBIAN/md5sums"; then
    fail "$name's md5sums names files by other paths: $(grep -v '^[0-9a-f]\{32\}  [^/]' "$tree/DEBIAN/md5sums" | head -n 3)"
  fi
  (cd "$tree" && md5sum --check --quiet DEBIAN/md5sums) >"$work/md5.log" 2>&1 \
    || fail "$name's md5sums doesn't match its files: $(head -n 3 "$work/md5.log")"
  listed=$(cut -c35- "$tree/DEBIAN/md5sums" | sort)
  held=$(cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | sort)
  [ "$listed" = "$held" ] || fail "$name's md5sums and files differ: $(diff <(echo "$listed") <(echo "$held") | head -n 4)"
done

# The debug package holds plain data: the detached symbols of each program and component of the package, found by
# its build id.
debug_tree="$work/contents/vantorelle-dbgsym"
executable=$(find "$debug_tree/usr" -type f -perm /111)
[ -z "$executable" ] || fail "the debug package holds executable files: $executable"
while read -r elf; do
  id=$(readelf --notes "$elf" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
  [ -f "$debug_tree/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] \
    || fail "no debug symbols for ${elf#"$work/contents/vantorelle/"} (build id ${id:-none})"
done < <(find "$work/contents/vantorelle/usr" -type f \( -path '*/bin/*' -o -name '*.so' \))

# Installed, both verify: dpkg checks each file against its sum (in a root of the test's own, beside no other
# package, so the libraries the program needs are not there).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-not-root --force-depends --install "$package" "$debug_package" >"$work/dpkg.log" 2>&1 \
  || fail "dpkg could not install the packages: $(tail -n 5 "$work/dpkg.log")"
verified=$(dpkg --root="$root" --verify vantorelle vantorelle-dbgsym 2>&1)
[ -z "$verified" ] || fail "dpkg --verify of the installed packages: $verified"
symbols=$(find "$root/usr/lib/debug" -type f -name '*.debug' | head -n 1)
printf 'changed' >>"$symbols"
verified=$(dpkg --root="$root" --verify vantorelle-dbgsym 2>&1)
[[ "$verified" == *"${symbols#"$root"}"* ]] || fail "dpkg --verify did not see a changed debug file: $verified"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "package checks passed: $(basename "$package"), $(basename "$debug_package")"
cat "$work/lintian.log"
