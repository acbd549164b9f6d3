#!/usr/bin/env bash
# Builds everything with AddressSanitizer into build-asan/ and runs the whole test suite inside the test session
# with leak detection on. A leak, a use after free or an overflow in the project's own code fails the run; leaks
# inside third-party libraries are listed, each with its reason, in tests/asan/lsan.supp. Extra arguments go to
# ctest (e.g. -R CaptureOpener). Not part of scripts/test.sh: run it before a change that touches memory handling.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${VANTORELLE_ASAN_BUILD_DIR:-build-asan}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
flags="-fsanitize=address -fno-omit-frame-pointer"
# Linked by the compiler's own linker, never lld: GCC may leave an empty unwind entry (a cold part without code) at
# the address where another function's cold part starts. ld.bfd drops it from the table the unwinder searches; lld 14
# keeps both, the search may land on the empty one, and an exception thrown from that other function then ends the
# program instead of reaching its catch. Set on every run, so a build folder configured before follows too.
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DVANTORELLE_LINKER=default >/dev/null
elif ! grep -qx 'VANTORELLE_LINKER:STRING=default' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -DVANTORELLE_LINKER=default >/dev/null
fi
cmake --build "$build_dir" --parallel "${ASAN_BUILD_JOBS:-$(nproc)}"
# The app started by the session test is this build's too.
export VANTORELLE_BUILD_DIR="$build_dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/asan/lsan.supp:print_suppressions=0}
exec bash scripts/test-session.sh ctest --test-dir "$build_dir" --output-on-failure \
  --parallel "${ASAN_TEST_JOBS:-$(nproc)}" "$@"
