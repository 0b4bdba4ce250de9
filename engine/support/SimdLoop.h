#pragma once

// Internal: ORVALIS_SIMD(clauses) stands before a loop in place of `#pragma omp simd clauses`.
//
// Clang's UndefinedBehaviorSanitizer guards each index and pointer step of such a loop with a
// check that may leave it, and a loop with extra exits cannot be vectorised; asked to do it
// anyway, clang warns (-Wpass-failed). There the request is dropped and the loop runs in order,
// as it did with the request. Every other build vectorises as asked. The loops so marked either
// compute each element on its own or reduce integers, so their results do not depend on it.

#define ORVALIS_SIMD_PRAGMA(text) _Pragma(#text)

// A compiler without -fopenmp-simd (CMakeLists.txt) runs the loops as written.
#if defined(ORVALIS_NO_OPENMP_SIMD)
#define ORVALIS_SIMD_UNAVAILABLE 1
#endif

#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define ORVALIS_SIMD_UNAVAILABLE 1
#endif
#endif

#if defined(ORVALIS_SIMD_UNAVAILABLE)
#define ORVALIS_SIMD(...)
#else
#define ORVALIS_SIMD(...) ORVALIS_SIMD_PRAGMA(omp simd __VA_ARGS__)
#endif
