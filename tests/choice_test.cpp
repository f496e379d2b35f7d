/*
 * The finder that a process's first scan takes: the best this processor
 * has. A program of its own, since the unit tests take finders
 * themselves, and a finder once taken is kept.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

/*
 * Under an emulator's model of a processor the finder expected is named
 * in ZEPLO_EXPECT_FINDER: the compiler's reading of the model could share
 * a fault with the scanner's.
 */
TEST(Choice, FirstScanTakesTheBestFinder)
{
	char bytes[] = "nothing to list";
	FILE *fp = fmemopen(bytes, sizeof bytes - 1, "r");
	ASSERT_NE(fp, nullptr);
	ASSERT_STREQ(finder_name(finder_in_use()), "plain");
	ASSERT_EQ(scan_stream(fp, nullptr, 1), 0);
	const char *named = getenv("ZEPLO_EXPECT_FINDER");
	EXPECT_STREQ(finder_name(finder_in_use()),
	    named != nullptr ? named : finder_name(best_on_this_processor()));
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

/*
 * The bits where the processor's manuals put them: the table above is
 * built from the same constants as the choice, and would pass with a
 * state or feature given the wrong bit.
 */
TEST(Choice, BitsWhereTheManualsPutThem)
{
	struct Bit {
		const char *what;
		unsigned mask;
		int at;
	};
	const Bit bits[] = {
	    {"leaf 1 EDX: SSE2", x86::sse2, 26},
	    {"leaf 1 ECX: OSXSAVE", x86::osxsave, 27},
	    {"leaf 1 ECX: AVX", x86::avx, 28},
	    {"leaf 7 EBX: BMI1", x86::bmi1, 3},
	    {"leaf 7 EBX: AVX2", x86::avx2, 5},
	    {"leaf 7 EBX: BMI2", x86::bmi2, 8},
	    {"leaf 7 EBX: AVX512F", x86::avx512f, 16},
	    {"leaf 7 EBX: AVX512BW", x86::avx512bw, 30},
	    {"leaf 7 ECX: AVX512_VBMI", x86::avx512vbmi, 1},
	    {"leaf 0x80000001 ECX: LZCNT (ABM)", x86::lzcnt, 5},
	    {"XCR0: x87", x86::x87_state, 0},
	    {"XCR0: SSE", x86::sse_state, 1},
	    {"XCR0: AVX", x86::avx_state, 2},
	    {"XCR0: opmask", x86::opmask_state, 5},
	    {"XCR0: ZMM_Hi256", x86::zmm_hi256_state, 6},
	    {"XCR0: Hi16_ZMM", x86::hi16_zmm_state, 7},
	};
	for (const Bit &b : bits)
		EXPECT_EQ(b.mask, 1U << b.at) << b.what;
}

/*
 * The choice from the very numbers machines report (leaf 1's ECX, leaf
 * 7's EBX and ECX, XCR0, leaf 0x80000001's ECX, leaf 1's EDX), as read
 * by the program there; the XCR0 alone where only the system differs.
 */
TEST(Choice, FromWhatMachinesReport)
{
	struct Row {
		const char *what;
		X86Report tells;
		Finder best;
	};
	/* This machine's leaves, with the XCR0 a system could give. */
	auto epyc = [](unsigned xcr0) {
		return X86Report{0xfffa3203, 0xf1bf07ab, 0x00405fc6, xcr0,
		    0x004003f3, 0x178bfbfd};
	};
	const Row rows[] = {
	    {"an AMD EPYC of family 26 with VBMI, under a hypervisor, Linux",
	        epyc(0xe7), Finder::Avx512},
	    /* The protection keys' state too, as Linux sets it on Intel's. */
	    {"EPYC, XCR0 0x2e7", epyc(0x2e7), Finder::Avx512},
	    /* And AMX's tiles, on Sapphire Rapids. */
	    {"EPYC, XCR0 0x602e7", epyc(0x602e7), Finder::Avx512},
	    /* Catches a ZMM state given another state's bit. */
	    {"EPYC, XCR0 0xa7: no upper halves of ZMM0-15", epyc(0xa7),
	        Finder::Avx2},
	    {"EPYC, XCR0 0x67: no ZMM16-31", epyc(0x67), Finder::Avx2},
	    {"EPYC, XCR0 0xc7: no opmask", epyc(0xc7), Finder::Avx2},
	    /* MPX's bounds, saved by the kernels of its time. */
	    {"EPYC, XCR0 0x1f", epyc(0x1f), Finder::Avx2},
	    {"EPYC, XCR0 0x03: no AVX state", epyc(0x03), Finder::Sse2},
	    /* qemu 7.2's models, which drop AVX-512 and save no ZMM state. */
	    {"qemu Skylake-Server",
	        {0xfed83203, 0x019803a9, 0x00000008, 0x207, 0x21, 0x078bfbfd},
	        Finder::Avx2},
	    {"qemu Haswell",
	        {0xfed83203, 0x000003a9, 0, 0x07, 0x21, 0x078bfbfd},
	        Finder::Avx2},
	    {"qemu Haswell,-abm",
	        {0xfed83203, 0x000003a9, 0, 0x07, 0x01, 0x078bfbfd},
	        Finder::Sse2},
	    {"qemu Haswell,-xsave",
	        {0xf2d83203, 0x000003a9, 0, 0, 0x21, 0x078bfbfd}, Finder::Sse2},
	    {"qemu SandyBridge", {0x9e982203, 0, 0, 0x07, 0x01, 0x078bfbfd},
	        Finder::Sse2},
	    {"qemu Nehalem", {0x80982201, 0, 0, 0, 0x01, 0x078bfbfd},
	        Finder::Sse2},
	};
	for (const Row &r : rows)
		EXPECT_STREQ(
		    finder_name(best_x86_finder(r.tells)), finder_name(r.best))
		    << r.what;
}

} // namespace
