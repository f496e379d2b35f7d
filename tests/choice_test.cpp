/*
 * The finder that a process's first scan takes: the best this processor
 * has. A program of its own, since the unit tests take finders
 * themselves, and a finder once taken is kept.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "finders.hpp"
#include "qvzbase.hpp"

namespace {

/*
 * As the processor and its system tell it, through the compiler's own
 * reading of them rather than the scanner's.
 */
Finder best_on_this_processor()
{
#if defined(__x86_64__)
	if (avx512_here())
		return Finder::Avx512;
	return avx2_here() ? Finder::Avx2 : Finder::Sse2;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
	return Finder::Neon;
#else
	return Finder::Plain;
#endif
}

TEST(Choice, FirstScanTakesTheBestFinder)
{
	char bytes[] = "nothing to list";
	FILE *fp = fmemopen(bytes, sizeof bytes - 1, "r");
	ASSERT_NE(fp, nullptr);
	ASSERT_STREQ(finder_name(finder_in_use()), "plain");
	ASSERT_EQ(scan_stream(fp, nullptr, 1), 0);
	EXPECT_STREQ(finder_name(finder_in_use()),
	    finder_name(best_on_this_processor()));
}

} // namespace
