#pragma once

// A hot loop over 8-lane vectors is compiled twice, for AVX2 and for any x86-64 processor, and the loader picks the
// version the processor runs. GCC only: clang 14 names the versions' dispatcher apart from the function, so callers
// in other files can't link to it, and makes no versions of a template; its builds (the sanitizer and fuzz build)
// take the one plain version.
#if defined(__x86_64__) && !defined(__clang__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define WIDE_VECTOR_VERSIONS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef WIDE_VECTOR_VERSIONS
#define WIDE_VECTOR_VERSIONS
#endif
