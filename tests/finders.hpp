/*
 * The finders by name, and why this build or processor lacks one, for
 * the tests to say what they skipped and the benchmark to name its cases.
 */
#ifndef ZEPLO_FINDERS_HPP
#define ZEPLO_FINDERS_HPP

#include "qvzbase.hpp"

inline const char *finder_name(Finder f)
{
	static const char *const names[] = {
	    "plain", "sse2", "avx2", "avx512", "neon"};
	return names[static_cast<int>(f)];
}

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

inline bool sse2_here()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("sse2") != 0;
}

/*
 * Whether the AVX2 finder can run here, as the compiler's own reading of
 * the processor and its system tells it, rather than the scanner's. Not
 * every compiler's reading names lzcnt: that bit comes from its header.
 */
inline bool avx2_here()
{
	unsigned a = 0;
	unsigned b = 0;
	unsigned c = 0;
	unsigned d = 0;

	__builtin_cpu_init();
	return sse2_here() && __builtin_cpu_supports("avx2") != 0 &&
	    __builtin_cpu_supports("bmi") != 0 &&
	    __builtin_cpu_supports("bmi2") != 0 &&
	    __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_ABM) != 0;
}

inline bool avx512_here()
{
	__builtin_cpu_init();
	return avx2_here() && __builtin_cpu_supports("avx512f") != 0 &&
	    __builtin_cpu_supports("avx512bw") != 0 &&
	    __builtin_cpu_supports("avx512vbmi") != 0;
}
#endif

inline const char *why_missing(Finder f)
{
#if defined(__x86_64__) || defined(__i386__)
	constexpr bool x86 = true;
#else
	constexpr bool x86 = false;
#endif
#if defined(__aarch64__) && !defined(__AARCH64EB__)
	constexpr bool aarch64 = true;
#else
	constexpr bool aarch64 = false;
#endif
	if (f == Finder::Neon && !aarch64)
		return "built for little-endian AArch64 alone";
	if (f != Finder::Neon && !x86)
		return "built for x86 alone";
	return "this processor, or its system, lacks its instructions";
}

#endif
