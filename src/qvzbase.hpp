/* Declarations shared by the modules of zeplo. */
#ifndef QVZBASE_HPP
#define QVZBASE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

/*
 * Each module's stamp is kept by the compiler (used) and, where it has
 * retain (GCC 11, clang 13), by a linker that drops unused sections. The
 * build drops them only then; COFF has no such mark.
 */
#if defined(__APPLE__)
/* Apple's linker keeps what nothing reaches only in a section so marked. */
#define ZEPLO_STAMP                                                            \
	[[gnu::used,                                                           \
	    gnu::section("__TEXT,__zeplo_stamp,regular,no_dead_strip")]]
#elif defined(__has_cpp_attribute) && !defined(_WIN32)
#if __has_cpp_attribute(gnu::retain)
#define ZEPLO_STAMP [[gnu::used, gnu::retain]]
#endif
#endif
#if !defined(ZEPLO_STAMP)
#define ZEPLO_STAMP [[gnu::used]]
#endif

/*
 * Inline, so that the program holds one copy however many modules include
 * it. In such a section Apple's linker keeps every module's copy, so there
 * the main module alone holds it.
 */
#if !defined(__APPLE__) || defined(ZEPLO_MAIN_MODULE)
ZEPLO_STAMP inline constexpr char qvzbase_stamp[] =
    "$Id: qvzbase.hpp,v 1.11 2027/01/03 19:00:00 zeplo Exp $";
#endif

/* The values are the ones stored in the character map; 11 and 12 are unused. */
enum class CharClass : unsigned char {
	Delimiter = 0,
	Digit = 1,
	Punctuation = 2,
	LineBreak = 3,
	UpperLetter = 4,
	LowerLetter = 5,
	Period = 6,
	AtSign = 7,
	Blank = 8,
	Unprintable = 9,
	Colon = 10,
	Semicolon = 13,
};

/* Indexed by a byte taken as unsigned; bytes 128 to 255 are Latin-1. */
extern const std::array<CharClass, 256> char_class;

inline constexpr char command_name[] = "zeplo";
/*
 * The sizes of the reads from an input, of the lines gathered before they
 * are handed to stdio, and of the stdout buffer off a terminal, which is
 * larger for a regular file. Declared here so that the tests fill each
 * one exactly.
 */
inline constexpr std::size_t read_size = std::size_t{128} * 1024;
inline constexpr std::size_t line_batch_size = std::size_t{16} * 1024;
inline constexpr std::size_t output_buffer_size = std::size_t{64} * 1024;
inline constexpr std::size_t file_buffer_size = std::size_t{256} * 1024;
inline constexpr char version_string[] = "5.7.1";

/* Writes "zeplo error: " and then what perror(name) would. */
void report_failure(const char *name);
/* Exit status 1, without flushing streams or running exit handlers. */
[[noreturn]] void exit_at_once();

/*
 * Lists the keyword strings of stream under a header naming it (no header
 * for standard input, name null) and closes it. Returns 0, or -1 when
 * standard output has failed; does not return when stream cannot be read
 * or closed.
 */
[[nodiscard]] int scan_stream(FILE *stream, const char *name, int quiet);

/*
 * The ways of finding the next candidate, from the slowest; all give the
 * same results, and the scan takes the last one the processor has.
 * use_finder() returns false when this processor lacks the one asked for.
 */
enum class Finder { Plain, Sse2, Avx2, Avx512, Neon };
inline constexpr std::array<Finder, 5> all_finders = {
    Finder::Plain, Finder::Sse2, Finder::Avx2, Finder::Avx512, Finder::Neon};
[[nodiscard]] bool use_finder(Finder finder);

/*
 * A bit for each byte of a block of 64: a colon followed by a space, a
 * letter, a dollar sign, a byte that a value may hold (any but a dollar
 * sign, a line feed or an unprintable byte), and a dollar sign after a
 * space, the only one that can close a value.
 */
struct Masks {
	std::uint64_t pairs;
	std::uint64_t letters;
	std::uint64_t dollars;
	std::uint64_t goes;
	std::uint64_t shuts;
};
/*
 * The masks that finder gives each block of 64 bytes at s, of blocks,
 * reading s[-1] and s[64 * blocks], for the tests; false when this
 * processor lacks it.
 */
[[nodiscard]] bool classify_with(
    Finder finder, const unsigned char *s, std::size_t blocks, Masks *m);

/*
 * What an x86 processor and its system tell of the vector finders: CPUID
 * leaf 1's ECX, leaf 7's EBX and ECX (0 where there is no leaf 7), the
 * low half of XCR0, the register states the system saves on a switch,
 * which count only where OSXSAVE says it set them (0 otherwise, since it
 * cannot be read), leaf 0x80000001's ECX (0 where there is none) and
 * leaf 1's EDX. Plain numbers on any target, so that the choice made
 * from them is tested everywhere.
 */
struct X86Report {
	unsigned ecx1;
	unsigned ebx7;
	unsigned ecx7;
	unsigned xcr0;
	unsigned ecx81;
	unsigned edx1;
};
namespace x86 {
/* In leaf 1's EDX: on every x86-64 processor, not on every 32-bit one. */
inline constexpr unsigned sse2 = 1U << 26;
/* In leaf 1's ECX. */
inline constexpr unsigned osxsave = 1U << 27;
inline constexpr unsigned avx = 1U << 28;
/* In leaf 0x80000001's ECX: without it, lzcnt runs as bsr. */
inline constexpr unsigned lzcnt = 1U << 5;
/* In leaf 7's EBX. */
inline constexpr unsigned bmi1 = 1U << 3;
inline constexpr unsigned avx2 = 1U << 5;
inline constexpr unsigned bmi2 = 1U << 8;
inline constexpr unsigned avx512f = 1U << 16;
inline constexpr unsigned avx512bw = 1U << 30;
/* In leaf 7's ECX. */
inline constexpr unsigned avx512vbmi = 1U << 1;
/* In XCR0; the x87 state is always there. */
inline constexpr unsigned x87_state = 1U << 0;
inline constexpr unsigned sse_state = 1U << 1;
inline constexpr unsigned avx_state = 1U << 2;
inline constexpr unsigned opmask_state = 1U << 5;
inline constexpr unsigned zmm_hi256_state = 1U << 6;
inline constexpr unsigned hi16_zmm_state = 1U << 7;
} // namespace x86
/* The best of the x86 finders that such a processor and system can run. */
[[nodiscard]] Finder best_x86_finder(const X86Report &report);
/*
 * The finder the scans use: the one use_finder() took last, or else the
 * one the first scan chose; plain before either.
 */
[[nodiscard]] Finder finder_in_use();

#endif
