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
#if defined(__x86_64__) || defined(__i386__)
	if (avx512_here())
		return Finder::Avx512;
	if (avx2_here())
		return Finder::Avx2;
	return sse2_here() ? Finder::Sse2 : Finder::Plain;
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

/*
 * The choice from what the processor and its system tell, on the machines
 * zeplo meets: a row for each bit that the choice asks, so that a bit left
 * out of it shows here, and not as an illegal instruction there.
 */
TEST(Choice, FromWhatTheProcessorTells)
{
	using namespace x86;
	constexpr unsigned leaf1 = osxsave | avx;
	constexpr unsigned haswell = avx2 | bmi1 | bmi2;
	constexpr unsigned skylake_sp = haswell | avx512f | avx512bw;
	constexpr unsigned avx_states = x87_state | sse_state | avx_state;
	constexpr unsigned zmm_states =
	    opmask_state | zmm_hi256_state | hi16_zmm_state;
	constexpr unsigned all_states = avx_states | zmm_states;
	struct Row {
		const char *what;
		X86Report tells;
		Finder best;
	};
	const Row rows[] = {
	    {"Ice Lake, Zen 4",
	        {leaf1, skylake_sp, avx512vbmi, all_states, lzcnt, sse2},
	        Finder::Avx512},
	    {"Skylake-SP: F and BW, no VBMI",
	        {leaf1, skylake_sp, 0, all_states, lzcnt, sse2}, Finder::Avx2},
	    {"Knights Landing: F alone",
	        {leaf1, haswell | avx512f, 0, all_states, lzcnt, sse2},
	        Finder::Avx2},
	    /* Hypervisors pass on a subset of the bits, any subset. */
	    {"a hypervisor that hides BW",
	        {leaf1, haswell | avx512f, avx512vbmi, all_states, lzcnt, sse2},
	        Finder::Avx2},
	    {"a hypervisor that hides F",
	        {leaf1, haswell | avx512bw, avx512vbmi, all_states, lzcnt,
	            sse2},
	        Finder::Avx2},
	    /* As valgrind and emulators, and macOS before first use. */
	    {"Ice Lake, a system that saves no AVX-512 state",
	        {leaf1, skylake_sp, avx512vbmi, avx_states, lzcnt, sse2},
	        Finder::Avx2},
	    {"Ice Lake, XCR0 without the opmask state",
	        {leaf1, skylake_sp, avx512vbmi, all_states & ~opmask_state,
	            lzcnt, sse2},
	        Finder::Avx2},
	    {"Ice Lake, XCR0 without the upper halves of ZMM0-15",
	        {leaf1, skylake_sp, avx512vbmi, all_states & ~zmm_hi256_state,
	            lzcnt, sse2},
	        Finder::Avx2},
	    {"Ice Lake, XCR0 without ZMM16-31",
	        {leaf1, skylake_sp, avx512vbmi, all_states & ~hi16_zmm_state,
	            lzcnt, sse2},
	        Finder::Avx2},
	    /* AVX-512's scanner takes AVX2's instructions too. */
	    {"Ice Lake, a hypervisor that hides AVX2",
	        {leaf1, skylake_sp & ~avx2, avx512vbmi, all_states, lzcnt,
	            sse2},
	        Finder::Sse2},
	    {"Ice Lake, a hypervisor that hides BMI2",
	        {leaf1, skylake_sp & ~bmi2, avx512vbmi, all_states, lzcnt,
	            sse2},
	        Finder::Sse2},
	    {"Ice Lake, a hypervisor that hides LZCNT",
	        {leaf1, skylake_sp, avx512vbmi, all_states, 0, sse2},
	        Finder::Sse2},
	    {"Haswell, Zen 2", {leaf1, haswell, 0, avx_states, lzcnt, sse2},
	        Finder::Avx2},
	    {"Haswell, a system that saves no AVX state",
	        {leaf1, haswell, 0, x87_state | sse_state, lzcnt, sse2},
	        Finder::Sse2},
	    /*
	     * No system sets it so, but a choice that left SSE's state out
	     * would take AVX2 here.
	     */
	    {"Haswell, XCR0 without the SSE state",
	        {leaf1, haswell, 0, x87_state | avx_state, lzcnt, sse2},
	        Finder::Sse2},
	    /* XCR0 counts only where the system says it set it. */
	    {"Haswell, a system that has not enabled XSAVE",
	        {avx, haswell, 0, avx_states, lzcnt, sse2}, Finder::Sse2},
	    {"Haswell, a hypervisor that hides AVX",
	        {osxsave, haswell, 0, avx_states, lzcnt, sse2}, Finder::Sse2},
	    {"Haswell, a hypervisor that hides BMI1",
	        {leaf1, haswell & ~bmi1, 0, avx_states, lzcnt, sse2},
	        Finder::Sse2},
	    {"Haswell, a hypervisor that hides BMI2",
	        {leaf1, haswell & ~bmi2, 0, avx_states, lzcnt, sse2},
	        Finder::Sse2},
	    {"Haswell, a hypervisor that hides LZCNT",
	        {leaf1, haswell, 0, avx_states, 0, sse2}, Finder::Sse2},
	    {"Sandy Bridge: AVX alone", {leaf1, 0, 0, avx_states, 0, sse2},
	        Finder::Sse2},
	    {"Nehalem: neither AVX nor XSAVE", {0, 0, 0, 0, 0, sse2},
	        Finder::Sse2},
	    /* What a 32-bit build meets, and a hypervisor that hides it. */
	    {"Pentium III, Athlon XP: no SSE2", {0, 0, 0, 0, 0, 0},
	        Finder::Plain},
	    {"Ice Lake, a hypervisor that hides SSE2",
	        {leaf1, skylake_sp, avx512vbmi, all_states, lzcnt, 0},
	        Finder::Plain},
	};
	for (const Row &r : rows)
		EXPECT_STREQ(
		    finder_name(best_x86_finder(r.tells)), finder_name(r.best))
		    << r.what;
}

} // namespace
