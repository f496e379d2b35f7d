/*
 * zeplo: list the revision-control keyword strings found in files.
 *
 * A keyword string is a dollar sign, one to 507 letters, a colon, a space,
 * a value free of dollar signs, line feeds and unprintable bytes, and a
 * space and a dollar sign; keyword and value hold at most 507 bytes
 * together. Each input is read in large blocks and searched for the colon
 * and space that every keyword string holds; only around those is the
 * grammar checked, looking back for the keyword and on for the value.
 *
 * The grammar is checked two ways. Whole blocks of 64 bytes are decided
 * at once from masks of their bytes (decide), with what the block before
 * told of keywords and values running across. Byte by byte, as the
 * grammar reads (match_keyword_string), go the cases the masks cannot
 * see whole: a keyword that runs back into bytes not classified (the
 * first block after a skip or at the start of a window), the last bytes
 * of a window, which are fewer than a block, and a value still open at
 * the end of a window, looked at again from its colon once more input
 * has come.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#if !defined(_WIN32)
#include <poll.h>
#endif
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

/*
 * Vector scanners for x86, 64-bit and 32-bit (SSE2, AVX2 and AVX-512,
 * chosen at run time), and for little-endian AArch64 (NEON, always
 * there); the plain one elsewhere, and alone with ZEPLO_NO_SIMD.
 */
#if defined(ZEPLO_NO_SIMD)
#elif defined(__x86_64__) || defined(__i386__)
#define ZEPLO_X86 1
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(__AARCH64EB__)
#define ZEPLO_NEON 1
#include <arm_neon.h>
#endif

/*
 * AddressSanitizer is told which bytes of the buffer a scan may read:
 * the buffer is one static array, with no guard zone inside it.
 */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPLO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZEPLO_ASAN)
#define ZEPLO_ASAN 1
#endif
#if defined(ZEPLO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#define ZEPLO_MAIN_MODULE
#include "qvzbase.hpp"

ZEPLO_STAMP static const char stamp[] =
    "$Id: zeplo.cpp,v 1.12 2027/01/03 19:00:00 zeplo Exp $";

namespace {

constexpr char usage[] = "zeplo: usage: zeplo -{qV} [file...]\n";

constexpr size_t max_keyword = 507; /* letters in a keyword */
constexpr size_t max_text = 507; /* keyword and value together */
/*
 * A candidate's opening dollar sign lies at most 508 bytes before its
 * colon and its closing one at most 509 after it, so that much of the
 * previous block is kept when the window is refilled.
 */
constexpr size_t reach = 512;

/*
 * Static rather than on the stack or the heap: one input at a time. What
 * is kept of the previous block fills whole pages, so that each read
 * lands on a page boundary, where the kernel copies fastest.
 */
constexpr size_t page = 4096;
/*
 * The page before the window stays zero: a block's masks look at the
 * byte before it, and the window's first byte has none. The 64 bytes
 * after it let a line be copied 64 bytes at a time from anywhere in it.
 */
alignas(page) unsigned char buffer[page + page + read_size + 64];
constexpr unsigned char *window = buffer + page;
char outbuf[file_buffer_size];

enum class Match { Found, Failed, NeedMore };

/*
 * How a step of the scan ended. What a step finds is counted in the
 * window whichever way it ends, so that no count rides on a result.
 */
enum class Step { Done, NeedMore, OutputFailed };

/*
 * The window holds the bytes from offset base of the input: len of them,
 * of which those before pos have been searched for a colon and space.
 * The dollar sign at window[last_close] closed the last string found,
 * or none in the window did (no_close). Every offset into it is a size_t
 * from its start; slide() alone moves them. found counts the strings
 * listed.
 */
struct Window {
	size_t len;
	size_t pos;
	size_t last_close;
	uint64_t base;
	uint64_t found;
};
constexpr size_t no_close = SIZE_MAX;

bool is_letter(unsigned char b)
{
	CharClass k = char_class[b];
	return k == CharClass::UpperLetter || k == CharClass::LowerLetter;
}

bool ends_value(unsigned char b)
{
	CharClass k = char_class[b];
	return b == '$' || k == CharClass::LineBreak ||
	    k == CharClass::Unprintable;
}

/*
 * The plain classification reads a table of each byte's classes once a
 * byte: steps whose cost does not hang on the bytes, where a test a byte
 * would branch in a way that dense text makes impossible to foretell.
 * Each class has a byte of the entry to itself, and the entries of eight
 * bytes in a row, each shifted by its place, give each class's eight
 * bits side by side: no byte's bits reach another class's byte. The
 * table is made from the byte classes when a finder is first taken, as
 * the nibble tables are, so that the two cannot disagree: every finder
 * takes the last bytes of a window by it.
 */
enum : unsigned {
	letter_at = 0,
	stop_at = 8,
	dollar_at = 16,
	colon_at = 24,
	space_at = 32
};

/* Bit at, set when b holds. */
constexpr uint64_t bit_if(bool b, unsigned at)
{
	return uint64_t{b ? 1U : 0U} << at;
}

uint64_t classes[256];

void make_classes()
{
	for (unsigned b = 0; b < 256; b++) {
		auto c = static_cast<unsigned char>(b);
		classes[b] = bit_if(is_letter(c), letter_at) |
		    bit_if(ends_value(c), stop_at) |
		    bit_if(c == '$', dollar_at) | bit_if(c == ':', colon_at) |
		    bit_if(c == ' ', space_at);
	}
}

/* Class at of the eight bytes whose entries are in w, at bit j on. */
constexpr uint64_t eight(uint64_t w, unsigned at, unsigned j)
{
	return (w >> at & 0xff) << j;
}

/*
 * The masks of the n <= 64 bytes at s, and bytes past them that a value
 * may hold; s[-1] to s[64] must be readable.
 */
Masks masks_plain(const unsigned char *s, size_t n)
{
	uint64_t letters = 0;
	uint64_t stops = 0;
	uint64_t dollars = 0;
	uint64_t colons = 0;
	uint64_t spaces = 0;

	for (unsigned j = 0; j < 64; j += 8) {
		uint64_t w = 0;
		for (unsigned k = 0; k < 8; k++)
			w |= classes[s[j + k]] << k;
		letters |= eight(w, letter_at, j);
		stops |= eight(w, stop_at, j);
		dollars |= eight(w, dollar_at, j);
		colons |= eight(w, colon_at, j);
		spaces |= eight(w, space_at, j);
	}
	uint64_t next_space = bit_if(s[64] == ' ', 63);
	uint64_t space_before = bit_if(s[-1] == ' ', 0);
	uint64_t held = n < 64 ? (uint64_t{1} << n) - 1 : ~uint64_t{0};
	return {colons & (spaces >> 1 | next_space) & held, letters & held,
	    dollars & held, ~(stops & held),
	    dollars & (spaces << 1 | space_before) & held};
}

/*
 * Each find_ returns the first k < blocks whose 64 bytes at s + 64 * k
 * hold a colon and space, with their masks; or blocks, when none does.
 * s[64 * blocks] must be readable. Each classify_ gives the masks of the
 * 64 bytes at s, reading s[64]. They differ in speed alone.
 */
size_t find_plain(const unsigned char *s, size_t blocks, Masks *m)
{
	size_t n = 64 * blocks;

	for (size_t i = 0; i < n; i++) {
		const void *p = memchr(s + i, ':', n - i);
		if (p == nullptr)
			break;
		i = static_cast<size_t>(
		    static_cast<const unsigned char *>(p) - s);
		if (s[i + 1] == ' ') {
			*m = masks_plain(s + i / 64 * 64, 64);
			return i / 64;
		}
	}
	return blocks;
}

/*
 * The vectors are the compilers' own, so that comparisons, arithmetic and
 * bitwise operations are written once, as operators. Each instruction
 * set supplies what they lack: the mask of one bit per byte of 64 bytes,
 * whether any lane is set, and where it has one, a table look-up by
 * nibble. Vectors cross no function boundary by value: AVX2 code is
 * called from code built without AVX, whose calling convention differs.
 */
using Bytes16 [[gnu::vector_size(16)]] = unsigned char;
using Lanes16 [[gnu::vector_size(16)]] = signed char;
using Bytes32 [[gnu::vector_size(32)]] = unsigned char;
using Lanes32 [[gnu::vector_size(32)]] = signed char;

/* The lanes that give a block's masks, one for each mask. */
constexpr int lanes = 5;

struct Width16 {
	using Vec = Bytes16;
	using Lanes = Lanes16;
};
struct Width32 {
	using Vec = Bytes32;
	using Lanes = Lanes32;
};
template <class V>
[[maybe_unused]] constexpr size_t width = sizeof(typename V::Vec);

#if defined(ZEPLO_X86)
/*
 * Every x86-64 processor has SSE2; a 32-bit build is for processors
 * that may lack it, and takes it where the processor tells it has it.
 */
#define ZEPLO_SSE2 gnu::target("sse2")
#define ZEPLO_AVX2 gnu::target("avx2,bmi,bmi2,lzcnt")
#define ZEPLO_AVX512                                                           \
	gnu::target("avx512f,avx512bw,avx512vbmi,avx2,bmi,bmi2,lzcnt")

struct Sse2 : Width16 {
	static constexpr bool lookup = false;
	/*
	 * Deciding a block costs some 40 cycles more than skipping it (four
	 * vectors, no look-up), nearly three branches foretold wrong, where
	 * AVX2's costs some 16: a run ends at its first block without a pair.
	 */
	static constexpr size_t pairless = 1;

	[[ZEPLO_SSE2]] static bool any(const Lanes &a)
	{
		return _mm_movemask_epi8(__m128i(a)) != 0;
	}
	[[ZEPLO_SSE2]] static void bits(const Lanes *a, uint64_t *out)
	{
		for (int k = 0; k < lanes; k++)
			out[k] = static_cast<uint16_t>(
			    _mm_movemask_epi8(__m128i(a[k])));
	}
};

struct Avx2 : Width32 {
	static constexpr bool lookup = true;
	/*
	 * Deciding a block costs about one branch foretold wrong: a run goes
	 * on over the short stretches without a pair that dense text has.
	 */
	static constexpr size_t pairless = 3;

	[[ZEPLO_AVX2]] static bool any(const Lanes &a)
	{
		auto x = __m256i(a);
		return _mm256_testz_si256(x, x) == 0;
	}
	[[ZEPLO_AVX2]] static void bits(const Lanes *a, uint64_t *out)
	{
		for (int k = 0; k < lanes; k++)
			out[k] = static_cast<uint32_t>(
			    _mm256_movemask_epi8(__m256i(a[k])));
	}
	/* The entries of the 16-byte table t at the low nibbles of i. */
	[[ZEPLO_AVX2]] static void table(
	    Vec *out, const unsigned char *t, const Vec &i)
	{
		__m256i tt = _mm256_broadcastsi128_si256(
		    _mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
		*out = Vec(_mm256_shuffle_epi8(tt, __m256i(i)));
	}
};

/* The constants the choice is made with are cpuid.h's own. */
static_assert(x86::sse2 == bit_SSE2 && x86::osxsave == bit_OSXSAVE &&
    x86::avx == bit_AVX && x86::bmi1 == bit_BMI && x86::avx2 == bit_AVX2 &&
    x86::bmi2 == bit_BMI2 && x86::avx512f == bit_AVX512F &&
    x86::avx512bw == bit_AVX512BW && x86::avx512vbmi == bit_AVX512VBMI &&
    x86::lzcnt == bit_ABM);

/*
 * From the processor itself rather than the compiler's runtime library,
 * which not every toolchain links. XCR0 is read only where OSXSAVE is
 * set: elsewhere xgetbv faults.
 */
X86Report x86_report()
{
	X86Report r = {0, 0, 0, 0, 0, 0};
	unsigned a = 0;
	unsigned b = 0;
	unsigned d = 0;

	if (__get_cpuid(1, &a, &b, &r.ecx1, &r.edx1) == 0)
		return {0, 0, 0, 0, 0, 0};
	if ((r.ecx1 & x86::osxsave) != 0) {
		unsigned hi = 0;
		__asm__("xgetbv" : "=a"(r.xcr0), "=d"(hi) : "c"(0));
	}
	if (__get_cpuid_count(7, 0, &a, &r.ebx7, &r.ecx7, &d) == 0) {
		r.ebx7 = 0;
		r.ecx7 = 0;
	}
	if (__get_cpuid(0x80000001, &a, &b, &r.ecx81, &d) == 0)
		r.ecx81 = 0;
	return r;
}

/* Whether this processor and system can run finder, an x86 one. */
bool x86_has(Finder finder)
{
	return static_cast<int>(best_x86_finder(x86_report())) >=
	    static_cast<int>(finder);
}
#endif

#if defined(ZEPLO_NEON)
struct Neon : Width16 {
	static constexpr bool lookup = true;
	/*
	 * Deciding a block costs some 48 (Apple M1) to 70 (Neoverse N1)
	 * cycles more than skipping it, more than SSE2's: its runs end as
	 * SSE2's do.
	 */
	static constexpr size_t pairless = 1;

	/* No move-mask: four bits a byte from a narrowing shift. */
	static bool any(const Lanes &a)
	{
		uint8x8_t n = vshrn_n_u16(uint16x8_t(a), 4);
		return vget_lane_u64(uint64x1_t(n), 0) != 0;
	}
	/*
	 * Each lane keeps its own bit, and pairwise sums gather them, the
	 * four vectors' 16 bits side by side in one 64-bit lane.
	 */
	static void bits(const Lanes *a, uint64_t *out)
	{
		const uint8x16_t bit = {
		    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
		uint8x16_t x = vpaddq_u8(vandq_u8(uint8x16_t(a[0]), bit),
		    vandq_u8(uint8x16_t(a[1]), bit));
		uint8x16_t y = vpaddq_u8(vandq_u8(uint8x16_t(a[2]), bit),
		    vandq_u8(uint8x16_t(a[3]), bit));
		x = vpaddq_u8(x, y);
		x = vpaddq_u8(x, x);
		uint64_t all = vgetq_lane_u64(uint64x2_t(x), 0);
		for (size_t k = 0; k < 4; k++)
			out[k] = all >> (16 * k) & 0xffff;
		uint8x16_t z = vandq_u8(uint8x16_t(a[4]), bit);
		z = vpaddq_u8(z, z);
		z = vpaddq_u8(z, z);
		z = vpaddq_u8(z, z);
		out[4] = vgetq_lane_u16(uint16x8_t(z), 0);
	}
	static void table(Vec *out, const unsigned char *t, const Vec &i)
	{
		*out = Vec(vqtbl1q_u8(vld1q_u8(t), uint8x16_t(i)));
	}
};
#endif

/*
 * Classes by nibble: a byte's flags are nibble_lo[b & 15] & nibble_hi[b >> 4].
 * The low four flags mark the letters, the high four the bytes that end a
 * value. Each flag stands for the high nibbles whose rows of sixteen bytes
 * have the same members, and marks those members' low nibbles. They are
 * made from the byte classes, so that the two cannot disagree. Each is
 * held four times over, for the look-ups that take 64 bytes at once. No
 * alignment is declared: the compilers would take it for aligned loads,
 * which fault wherever a layout fails to give it.
 */
unsigned char nibble_lo[64];
unsigned char nibble_hi[64];

/*
 * Gives the bytes for which member() holds the flags from bit first on;
 * false when they do not fit in four rows.
 */
bool add_flags(bool (*member)(unsigned char), unsigned first)
{
	unsigned rows[4] = {0, 0, 0, 0};
	unsigned used = 0;

	for (unsigned h = 0; h < 16; h++) {
		unsigned row = 0;
		for (unsigned l = 0; l < 16; l++)
			if (member(static_cast<unsigned char>(h << 4 | l)))
				row |= 1U << l;
		if (row == 0)
			continue;
		unsigned f = 0;
		while (f < used && rows[f] != row)
			f++;
		if (f == 4)
			return false;
		if (f == used)
			rows[used++] = row;
		auto flag = static_cast<unsigned char>(1U << (first + f));
		nibble_hi[h] |= flag;
		for (unsigned l = 0; l < 16; l++)
			if ((row >> l & 1) != 0)
				nibble_lo[l] |= flag;
	}
	return true;
}

/*
 * Whether the tables hold the classes, made at the first call; a plain
 * flag rather than a static local, whose guard would need libstdc++.
 */
[[maybe_unused]] bool nibble_tables()
{
	static int made; /* 1 when they fit, -1 when they do not */

	if (made == 0) {
		made = add_flags(is_letter, 0) && add_flags(ends_value, 4) ? 1
		                                                           : -1;
		for (size_t i = 16; i < sizeof nibble_lo; i++) {
			nibble_lo[i] = nibble_lo[i % 16];
			nibble_hi[i] = nibble_hi[i % 16];
		}
	}
	return made > 0;
}

/*
 * With a table, each byte becomes its flags, and the lanes of letters
 * and of bytes that end a value come out as their complements (the
 * non-letters, the bytes that do not end a value: hence letters_or_not
 * and stops_or_not), which take fewer steps; the letters are inverted
 * once for the whole block, and the stops are wanted so, as the bytes
 * that a value may hold.
 */
template <class V> [[maybe_unused]] constexpr bool complemented = V::lookup;

template <class V> void to_flags(typename V::Vec *v)
{
	if constexpr (V::lookup) {
		typename V::Vec lo;
		typename V::Vec hi;
		V::table(&lo, nibble_lo, *v & 0x0f);
		V::table(&hi, nibble_hi, *v >> 4);
		*v = lo & hi;
	}
}

/*
 * Without a table, by ranges: ASCII letters fold to lower case, and the
 * Latin-1 letters are the bytes from 192 but the signs 215 and 247 (a
 * subset, so taken out by an exclusive or, which costs one step).
 */
template <class V>
void letters_or_not(typename V::Lanes *out, const typename V::Vec &v)
{
	if constexpr (V::lookup) {
		*out = (v & 0x0f) == 0;
	} else {
		typename V::Vec lower = v | 0x20;
		*out = ((lower - 'a') <= 25) |
		    (((v & 0xc0) == 0xc0) ^ (lower == 0xf7));
	}
}

/*
 * A value ends at a dollar sign, at a control byte other than the blanks
 * 8, 9 and 11 to 13, and at 127 to 159.
 */
template <class V>
void stops_or_not(typename V::Lanes *out, const typename V::Vec &v)
{
	if constexpr (V::lookup) {
		*out = (v & 0xf0) == 0;
	} else {
		auto blank = ((v - 8) <= 5) ^ (v == '\n');
		*out = (v == '$') | ((v <= 31) ^ blank) | ((v - 127) <= 32);
	}
}

template <class V> void load(typename V::Vec *v, const unsigned char *p)
{
	memcpy(v, p, sizeof *v);
}

/* The lanes of the vector at p that hold a colon followed by a space. */
template <class V> void pairs_at(typename V::Lanes *out, const unsigned char *p)
{
	typename V::Vec v;
	typename V::Vec next;

	load<V>(&v, p);
	load<V>(&next, p + 1);
	*out = (v == ':') & (next == ' ');
}

/*
 * Each vector's masks at once, so that few vectors are live: the pairs,
 * the dollar signs, the letters, the bytes that end a value and the
 * dollar signs after a space.
 */
template <class V> Masks classify_vector(const unsigned char *s)
{
	constexpr uint64_t flip = complemented<V> ? ~uint64_t{0} : 0;
	Masks m = {0, 0, 0, 0, 0};

	for (size_t j = 0; j < 64; j += width<V>) {
		typename V::Vec v;
		typename V::Vec before;
		typename V::Lanes a[lanes];
		uint64_t b[lanes];
		pairs_at<V>(&a[0], s + j);
		load<V>(&v, s + j);
		load<V>(&before, s + j - 1);
		a[1] = v == '$';
		a[4] = a[1] & (before == ' ');
		to_flags<V>(&v);
		letters_or_not<V>(&a[2], v);
		stops_or_not<V>(&a[3], v);
		V::bits(a, b);
		m.pairs |= b[0] << j;
		m.dollars |= b[1] << j;
		m.letters |= b[2] << j;
		m.goes |= b[3] << j;
		m.shuts |= b[4] << j;
	}
	m.letters ^= flip;
	m.goes ^= ~flip;
	return m;
}

/*
 * Whether the `bytes` bytes at s hold a colon and space. Looking for a
 * colon alone first takes fewer steps, but binary input holds one in
 * one group of bytes in seven or so, a branch that cannot be foretold:
 * the pairs at once cost less.
 */
template <class V, size_t bytes> bool any_pair(const unsigned char *s)
{
	typename V::Lanes any;
	typename V::Lanes more;

	pairs_at<V>(&any, s);
	for (size_t j = width<V>; j < bytes; j += width<V>) {
		pairs_at<V>(&more, s + j);
		any |= more;
	}
	return V::any(any);
}

/*
 * find_ for an instruction set F that classifies a block and tells
 * whether one block, or F::step blocks at once, hold a colon and space.
 */
template <class F>
size_t find_blocks(const unsigned char *s, size_t blocks, Masks *m)
{
	size_t k = 1;

	/* Where one block has candidates, the next one often has too. */
	*m = F::classify(s);
	if (m->pairs != 0)
		return 0;
	while (
	    F::step > 1 && k + F::step <= blocks && !F::holds_pairs(s + 64 * k))
		k += F::step;
	for (; k < blocks; k++) {
		if (F::holds_pair(s + 64 * k)) {
			*m = F::classify(s + 64 * k);
			return k;
		}
	}
	return blocks;
}

/*
 * The ways of finding and classifying, for the scanner's template. Each
 * says after how many blocks in a row without a colon and space a run
 * ends (pairless): deciding such blocks costs little where classifying is
 * cheap, and ending a run costs a branch that dense text makes hard to
 * foretell, and a new start; but a run that goes on after the last pair
 * decides blocks that a skip would pass over. bench/README.md has the
 * figures each was set from.
 */
struct Plain {
	/* A block's classes cost far more than skipping it. */
	static constexpr size_t pairless = 1;

	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_plain(s, blocks, m);
	}
	static Masks classify(const unsigned char *s)
	{
		return masks_plain(s, 64);
	}
};

template <class V> struct Vector {
	/* Four vectors take one branch: two blocks where they are that wide. */
	static constexpr size_t step = width<V> * 4 / 64;
	static constexpr size_t pairless = V::pairless;

	static Masks classify(const unsigned char *s)
	{
		return classify_vector<V>(s);
	}
	static bool holds_pair(const unsigned char *s)
	{
		return any_pair<V, 64>(s);
	}
	static bool holds_pairs(const unsigned char *s)
	{
		return any_pair<V, 64 * step>(s);
	}
	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_blocks<Vector>(s, blocks, m);
	}
};

#if defined(ZEPLO_X86)
/*
 * A block is one vector, and a comparison gives its mask at once, which
 * the compilers' own vectors cannot give (GCC 12 takes their comparisons
 * byte by byte at this width): the masks and the finding are written
 * here in the instructions themselves. vpermb (VBMI) reads the low six
 * bits of each index, so with the 16-byte table in each quarter of the
 * vector, a nibble picks its entry whatever the two bits above it are.
 * Its form with a mask of all lanes is the same instruction, without
 * the other's undefined source, which GCC 12 warns of. The tables are
 * loaded with no alignment asked: as fast on these processors where
 * they happen to be aligned, and no layout of them can make it fault.
 */
struct Avx512 {
	[[ZEPLO_AVX512]] static __m512i at(const unsigned char *p)
	{
		return _mm512_loadu_si512(p);
	}
	[[ZEPLO_AVX512]] static uint64_t equal(const __m512i &v, char c)
	{
		return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
	}
	[[ZEPLO_AVX512]] static uint64_t pairs(const unsigned char *s)
	{
		return equal(at(s), ':') & equal(at(s + 1), ' ');
	}
	[[ZEPLO_AVX512]] static __m512i table(
	    const unsigned char *t, const __m512i &i)
	{
		return _mm512_maskz_permutexvar_epi8(
		    ~__mmask64{0}, i, _mm512_loadu_si512(t));
	}
	[[ZEPLO_AVX512]] static Masks classify(const unsigned char *s)
	{
		__m512i v = at(s);
		__m512i f = _mm512_and_si512(table(nibble_lo, v),
		    table(nibble_hi, _mm512_srli_epi16(v, 4)));
		uint64_t dollars = equal(v, '$');
		return {pairs(s),
		    _mm512_test_epi8_mask(f, _mm512_set1_epi8(0x0f)), dollars,
		    _mm512_testn_epi8_mask(f, _mm512_set1_epi8(-16)),
		    _mm512_mask_cmpeq_epi8_mask(
		        dollars, at(s - 1), _mm512_set1_epi8(' '))};
	}
	/* Eight blocks a branch. */
	static constexpr size_t step = 8;
	/*
	 * Classifying a block costs little more than skipping it here, while
	 * ending a run costs a branch that dense text makes hard to foretell,
	 * and a new start: a run goes on for all its blocks (run_blocks).
	 * On 32-bit x86 the decision takes each mask in two registers, and
	 * a block costs more than a new start: runs end as AVX2's do.
	 */
	static constexpr size_t pairless = sizeof(size_t) < 8 ? 3 : 64;

	[[ZEPLO_AVX512]] static bool holds_pair(const unsigned char *s)
	{
		return pairs(s) != 0;
	}
	/*
	 * A byte of (v ^ ':') | (next ^ ' ') is zero at a colon and space
	 * alone, and the least of the blocks' tells, in one branch. Looking
	 * for a colon alone first costs a second branch wherever one is,
	 * which in binary input cannot be foretold.
	 */
	[[ZEPLO_AVX512]] static __m512i apart(const unsigned char *s)
	{
		return _mm512_or_si512(
		    _mm512_xor_si512(at(s), _mm512_set1_epi8(':')),
		    _mm512_xor_si512(at(s + 1), _mm512_set1_epi8(' ')));
	}
	[[ZEPLO_AVX512]] static bool holds_pairs(const unsigned char *s)
	{
		__m512i least = apart(s);
		for (size_t j = 64; j < 64 * step; j += 64)
			least = _mm512_min_epu8(least, apart(s + j));
		return _mm512_testn_epi8_mask(least, least) != 0;
	}
	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_blocks<Avx512>(s, blocks, m);
	}
};
#endif

/*
 * The value of the candidate whose keyword of k letters ends at colon:
 * bytes up to the closing dollar sign, which must follow a space.
 */
Match match_value(const Window *w, size_t colon, size_t k, size_t *close)
{
	for (size_t i = colon + 2; i < w->len; i++) {
		if (window[i] == '$') {
			if (window[i - 1] != ' ')
				return Match::Failed;
			*close = i;
			return Match::Found;
		}
		if (ends_value(window[i]) || k + (i - colon - 1) > max_text)
			return Match::Failed;
	}
	return Match::NeedMore;
}

/*
 * Checks the candidate whose colon and space stand at window[colon]: the
 * letters before it back to an opening dollar sign, and the value after
 * it up to the closing one. The dollar sign that closed the previous
 * keyword string cannot open one.
 */
Match match_keyword_string(
    const Window *w, size_t colon, size_t *open, size_t *close)
{
	size_t k = 0;

	while (
	    k < colon && k <= max_keyword && is_letter(window[colon - 1 - k]))
		k++;
	if (k == 0 || k > max_keyword || k == colon)
		return Match::Failed;
	*open = colon - 1 - k;
	if (window[*open] != '$' || *open == w->last_close)
		return Match::Failed;
	return match_value(w, colon, k, close);
}

/*
 * Lines found in one window are gathered here and handed to stdio at
 * once, before the next read can wait for input: on a terminal they still
 * show as the input arrives, and dense input costs one call a batch.
 */
char batch[line_batch_size + 64];
size_t batched;

/*
 * The error number of a write to standard output that failed just now.
 * Windows' C runtime gives EINVAL for a pipe whose reader has gone, while
 * the system's own code says so.
 */
int write_error()
{
	int e = errno;
#if defined(_WIN32)
	unsigned long os = _doserrno;
	if (e == EINVAL &&
	    (os == ERROR_NO_DATA || os == ERROR_BROKEN_PIPE ||
	        os == ERROR_PIPE_NOT_CONNECTED))
		e = EPIPE;
#endif
	return e != 0 ? e : EIO;
}

/*
 * The error number of the first failure of standard output, taken where
 * it is seen: calls made before the end reports it may set errno anew.
 */
int output_error;

/*
 * Whether standard output still works after a write that did (wrote) or
 * did not; called right after the write, so that errno is its own. A
 * count is not enough: a line-buffered stream takes the whole line even
 * when writing it out fails.
 */
[[nodiscard]] bool output_ok(bool wrote = true)
{
	if (wrote && ferror(stdout) == 0)
		return true;
	if (output_error == 0)
		output_error = write_error();
	return false;
}

/* Hands what stdio holds to the system, noting a failure where it is seen. */
void flush_output()
{
	if (fflush(stdout) != 0)
		(void)output_ok(false);
}

/* Out of line: the scanner's loop has no registers to spare for it. */
[[nodiscard, gnu::noinline, gnu::cold]] bool flush_batch()
{
	size_t n = batched;

	batched = 0;
	return output_ok(fwrite(batch, 1, n, stdout) == n);
}

/* Writes at p the line of the keyword string of n bytes at s. */
void put_line(char *p, const unsigned char *s, size_t n)
{
	/* Eight at once, in one move: the line overwrites the last three. */
	memset(p, ' ', 8);
	/*
	 * Most lines are short, and a copy of a fixed 64 bytes takes two
	 * moves and no call; what it writes past the line lies in the 64
	 * bytes the batch has to spare, and is overwritten or never sent.
	 */
	if (n <= 64)
		memcpy(p + 5, s, 64);
	else
		memcpy(p + 5, s, n);
	p[5 + n] = '\n';
}

[[nodiscard]] bool print_keyword_string(const unsigned char *s, size_t n)
{
	if (batched + n + 6 > line_batch_size && !flush_batch())
		return false;
	put_line(batch + batched, s, n);
	batched += n + 6;
	return true;
}

/*
 * Waits for input on a descriptor that a parent made non-blocking, after
 * a read found none; false for any other failure of the read, or when
 * waiting fails, with errno telling why.
 */
bool await_input(int fd)
{
#if defined(_WIN32)
	(void)fd;
	return false;
#else
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return false;
	struct pollfd p = {fd, POLLIN, 0};
	int r;
	do
		r = poll(&p, 1, -1);
	while (r < 0 && errno == EINTR);
	return r > 0;
#endif
}

/*
 * Like read(2). Streams without a descriptor, which only the unit tests'
 * fopencookie streams are, are read through stdio.
 */
ssize_t fill(FILE *stream, int fd, unsigned char *buf, size_t n)
{
	if (fd < 0) {
		size_t got = fread(buf, 1, n, stream);
		if (got == 0 && ferror(stream) != 0)
			return -1;
		return static_cast<ssize_t>(got);
	}
	for (;;) {
		/* n is at most read_size; Windows counts in unsigned int. */
		ssize_t got = read(fd, buf, static_cast<unsigned>(n));
		if (got >= 0 || (errno != EINTR && !await_input(fd)))
			return got;
	}
}

/*
 * Whether standard output is a terminal, asked once: it does not change
 * in a run, and asking costs a system call, which a run over many small
 * files would pay for each warning.
 */
bool output_is_terminal()
{
	static int terminal = -1;

	if (terminal < 0)
		terminal = isatty(STDOUT_FILENO) != 0 ? 1 : 0;
	return terminal == 1;
}

/*
 * Writes a diagnostic line in one piece when it fits the buffer, as all
 * do but those naming a path of thousands of bytes: standard error is
 * unbuffered, and a line written in pieces could be split by the listing
 * on a shared terminal or pipe. On a terminal the listing so far goes first,
 * which Windows, whose terminals get no line buffering, needs.
 */
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...)
{
	char line[4096];
	va_list ap;

	if (output_is_terminal())
		flush_output();
	va_start(ap, format);
	int n = vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	if (n > 0 && static_cast<size_t>(n) < sizeof line) {
		(void)fwrite(line, 1, static_cast<size_t>(n), stderr);
	} else {
		va_start(ap, format);
		(void)vfprintf(stderr, format, ap);
		va_end(ap);
	}
}

/* "zeplo error: name: text", or without the name when it is empty. */
void report_error(const char *name, const char *text)
{
	say("%s error: %s%s%s\n", command_name, name, *name != '\0' ? ": " : "",
	    text);
}

void warn_no_keywords(const char *name)
{
	say("%s warning: no id keywords in %s\n", command_name, name);
}

[[noreturn]] void fail_input(const char *name)
{
	report_failure(name);
	(void)fflush(stderr);
	(void)fflush(stdout);
	exit_at_once();
}

/*
 * Checks the candidate whose colon is at window[colon] byte by byte, and
 * lists it when it is one. NeedMore leaves pos at the colon, for the
 * next window.
 */
[[gnu::noinline]] Step check_one(Window *w, size_t colon)
{
	size_t open = 0;
	size_t close = 0;

	switch (match_keyword_string(w, colon, &open, &close)) {
	case Match::NeedMore:
		w->pos = colon;
		return Step::NeedMore;
	case Match::Failed:
		return Step::Done;
	case Match::Found:
		break;
	}
	if (!print_keyword_string(window + open, close - open + 1))
		return Step::OutputFailed;
	w->last_close = close;
	w->found++;
	return Step::Done;
}

/*
 * Each byte of a block that follows a run of letters starting at a bit
 * of starts: a colon there ends a keyword. With starts 1, the byte after
 * the run the block opens with, or its first byte when it opens with
 * none: the keyword that may run back into the block before.
 */
constexpr uint64_t past_runs(uint64_t letters, uint64_t starts)
{
	return (letters + starts) & ~letters;
}

/*
 * Where a register holds 32 bits, a 64-bit mask is two, and its bits
 * are counted in the half that holds the one asked for, taken by a
 * select: GCC calls the runtime library for a 64-bit count of the low
 * zeros, and branches on the halves for the high ones, which dense text
 * makes hard to foretell. x is not 0.
 */
constexpr bool in_halves = sizeof(size_t) < sizeof(uint64_t);

/* The index of the lowest bit set in x. */
constexpr size_t low_bit(uint64_t x)
{
	if constexpr (in_halves) {
		auto low = static_cast<uint32_t>(x);
		auto high = static_cast<uint32_t>(x >> 32);
		size_t up = low == 0 ? 32 : 0;
		return up +
		    static_cast<unsigned>(__builtin_ctz(low != 0 ? low : high));
	}
	return static_cast<size_t>(__builtin_ctzll(x));
}

/*
 * Each candidate in the left < 64 bytes at window[at], the last of the
 * window, which are not worth a block's decision: the colons after runs
 * that a dollar sign opens and after the run the bytes open with.
 */
[[gnu::noinline]] Step scan_tail(Window *w, size_t at, size_t left)
{
	Masks m = masks_plain(window + at, left);
	uint64_t opened = m.letters & m.dollars << 1;
	uint64_t todo =
	    m.pairs & (past_runs(m.letters, opened) | past_runs(m.letters, 1));

	for (; todo != 0; todo &= todo - 1) {
		Step s = check_one(w, at + low_bit(todo));
		if (s != Step::Done)
			return s;
	}
	w->pos = at + left;
	return Step::Done;
}

/*
 * What a decided block tells the next one, so that a keyword that runs
 * back into it or a value that runs on out of it needs no second look.
 * Bit 0 of opened: the next block's first byte, if a letter, goes on a
 * run that a dollar sign opened; of ended: such a run ended at the last
 * byte, so a colon first is a candidate; bits 0 and 1 of values: a value
 * starts or runs on there. Offsets are in the window. Without known, the
 * block before was not classified and tells nothing.
 */
struct Carry {
	uint64_t opened;
	uint64_t ended;
	uint64_t values;
	size_t last_dollar;
	bool known;
};

/* The carry after blocks that were skipped, or at the start of a window. */
void forget(Carry *c)
{
	c->opened = 0;
	c->ended = 0;
	c->values = 0;
	c->known = false;
}

/* 1 or 0, for arithmetic in place of branches. */
constexpr uint64_t bit(bool b)
{
	return b ? 1 : 0;
}

/* A 1 or 0 as an offset's width, which is 32 bits on some targets. */
constexpr size_t flag(uint64_t one_or_zero)
{
	return static_cast<size_t>(one_or_zero);
}

/*
 * The index of the highest bit set in x, not 0: 63 ^ clz is one bsr, or
 * lzcnt and an exclusive or where the scanner is built for lzcnt, as the
 * AVX2 and AVX-512 ones are: AMD's bsr is six micro-operations, one
 * every four cycles, taken once a block and once a close.
 */
constexpr size_t top_bit(uint64_t x)
{
	if constexpr (in_halves) {
		auto low = static_cast<uint32_t>(x);
		auto high = static_cast<uint32_t>(x >> 32);
		size_t up = high != 0 ? 32 : 0;
		return up +
		    (31 ^
		        static_cast<unsigned>(
		            __builtin_clz(high != 0 ? high : low)));
	}
	return 63 ^ static_cast<unsigned>(__builtin_clzll(x));
}

/* The longest keyword string: two dollar signs, colon, space and text. */
constexpr size_t max_line = max_text + 4;

/*
 * Blocks are classified and decided in one loop, a run at a time, and
 * the strings found are gathered and listed after that: each loop then
 * holds few values, which the compiler keeps in registers, and the
 * decisions store nothing through a char, which could be any byte the
 * loops read. A run ends after the finder's pairless blocks in a row
 * without a colon and space, or else after run_blocks.
 */
constexpr size_t run_blocks = 64;

/*
 * The blocks of a run in which values end at dollar signs (closes), with
 * their dollar signs, offsets and the offset of the last dollar sign
 * before each. An array for each, indexed by the block's count: no
 * multiplication to store or load one.
 */
struct Closing {
	uint64_t closes[run_blocks];
	uint64_t dollars[run_blocks];
	size_t at[run_blocks];
	size_t last_dollar[run_blocks];
};

/*
 * x, held in a register at this point: the compiler cannot then move the
 * steps that make it into one arm of a select of it, and the select stays
 * a conditional move rather than a branch that could not be foretold.
 */
template <class T> T at_hand(T x)
{
	__asm__("" : "+r"(x));
	return x;
}

/*
 * Lists the keyword strings of the first n closing blocks, in order, and
 * counts them, with w->last_close the offset of the last closing dollar
 * sign; false when standard output fails. A string closes at a dollar
 * sign after a space, and opens at the dollar sign before it, which is
 * not the last one to close. Whether that sign is in the close's block
 * cannot be foretold, and is a select; whether the close lists a string
 * is a branch, since nearly every close does, and is then foretold.
 */
[[nodiscard]] bool gather(const Closing *closing, size_t n, Window *w)
{
	size_t closed = w->last_close;
	size_t used = batched;
	uint64_t found = 0;
	bool ok_out = true;

	if (n == 0)
		return true;
	/*
	 * One loop over every close of the run: a loop for each block would
	 * end after a count of closes that cannot be foretold, block after
	 * block. Each closing block holds a close.
	 */
	size_t e = 0;
	uint64_t todo = closing->closes[0];
	for (;;) {
		size_t at = closing->at[e];
		auto c = static_cast<unsigned>(low_bit(todo));
		size_t close = at + c;
		uint64_t before =
		    closing->dollars[e] & ((uint64_t{1} << c) - 1);
		size_t in_block = at_hand(at + top_bit(before | 1));
		size_t last = at_hand(closing->last_dollar[e]);
		size_t open = before != 0 ? in_block : last;
		size_t len = close - open + 1;
		/*
		 * print_keyword_string() with the batch's length held here:
		 * through the global, every line written through a char
		 * would make it be read again (7 % of zeplo_bench's text).
		 */
		if (open != closed && len <= max_line) {
			if (used + len + 6 > line_batch_size) {
				batched = used;
				ok_out = flush_batch();
				used = 0;
				if (!ok_out)
					break;
			}
			put_line(batch + used, window + open, len);
			used += len + 6;
			found++;
			closed = close;
		}
		todo &= todo - 1;
		/* To the next block when this one is done: no branch. */
		uint64_t done = bit(todo == 0);
		e += flag(done);
		if (e == n)
			break;
		todo |= closing->closes[e] & (0 - done);
	}
	batched = used;
	w->found += found;
	w->last_close = closed;
	return ok_out;
}

/*
 * Decides the blocks of a run from window[*at], the first of masks m and
 * at most blocks in all, and lists the keyword strings that close in
 * them, with *at past the run; false when standard output fails.
 *
 * Adding each dollar-opened run's first letter to the letters carries
 * through the run to the byte after it: a colon there is a candidate.
 * Its value starts two bytes on, and adding the starts to the bytes that
 * a value may hold carries each to its own end, since a dollar sign
 * stands between any two candidates' values: every close comes at once.
 * The opening dollar sign of a string closed at a dollar sign is the one
 * before it, since neither keyword nor value holds one.
 */
template <class Isa>
bool decide(Window *w, Masks m, size_t blocks, size_t *at, Carry *c)
{
	Closing closing;
	Carry k = *c;
	size_t ends_at = 0;
	size_t block = *at;
	size_t idle = 0; /* blocks in a row without a colon and space */

	for (size_t left = blocks;; m = Isa::classify(window + block)) {
		uint64_t lead = m.letters & (m.dollars << 1 | k.opened);
		uint64_t runs = m.letters + lead;
		uint64_t run_on = bit(runs < m.letters);
		/* A colon is no letter: of the sum, the bytes after runs. */
		uint64_t cands = m.pairs & (runs | k.ended);
		uint64_t ends = m.goes + (cands << 2 | k.values);
		uint64_t value_on = bit(ends < m.goes);

		/* Kept where a value ends at a dollar sign: no branch. */
		uint64_t closes = ends & m.shuts;
		closing.closes[ends_at] = closes;
		closing.dollars[ends_at] = m.dollars;
		closing.at[ends_at] = block;
		closing.last_dollar[ends_at] = k.last_dollar;
		ends_at += flag(bit(closes != 0));

		size_t top = block + top_bit(m.dollars | 1);
		k.last_dollar = m.dollars != 0 ? top : k.last_dollar;
		k.opened = run_on | m.dollars >> 63;
		k.ended = run_on;
		k.values = value_on | cands >> 62;
		block += 64;
		idle = m.pairs != 0 ? 0 : idle + 1;
		if (--left == 0 ||
		    (Isa::pairless < run_blocks && idle == Isa::pairless))
			break;
	}
	/*
	 * A value that cannot close within the limit is dropped, so that
	 * the blocks after the run may be skipped. Within the run, gather
	 * drops the string it would close by its length.
	 */
	if (block + 1 - k.last_dollar > max_line)
		k.values = 0;
	/* A colon in the first block ends any run from before it. */
	k.known = true;
	*c = k;
	*at = block;
	return gather(&closing, ends_at, w);
}

/*
 * Decides the block at window[at], whose masks are m, and the blocks of
 * its run, and lists the keyword strings that close in them.
 */
template <class Isa>
Step decide_blocks(Window *w, size_t at, const Masks &m, Carry *c)
{
	size_t blocks = (w->len - 1 - at) / 64;

	if (blocks > run_blocks)
		blocks = run_blocks;
	if (!decide<Isa>(w, m, blocks, &at, c))
		return Step::OutputFailed;
	w->pos = at;
	return Step::Done;
}

/*
 * From pos, whose next 64 bytes and one more are held: skips the blocks
 * without a colon and space, unless a value runs on into them, and
 * decides those from the first that has one.
 */
template <class Isa> Step scan_blocks_at(Window *w, Carry *c)
{
	size_t at = w->pos;
	Masks m = {0, 0, 0, 0, 0};

	if (c->values != 0) {
		m = Isa::classify(window + at);
	} else {
		size_t blocks = (w->len - 1 - at) / 64;
		size_t k = Isa::find(window + at, blocks, &m);
		if (k != 0)
			forget(c);
		if (k == blocks) {
			w->pos = at + 64 * blocks;
			return Step::Done;
		}
		at += 64 * k;
	}
	/* At most one: the colon after the block's first run. */
	uint64_t first = m.pairs & past_runs(m.letters, 1);
	if (!c->known && first != 0) {
		Step s = check_one(w, at + low_bit(first));
		if (s != Step::Done)
			return s;
	}
	return decide_blocks<Isa>(w, at, m, c);
}

/*
 * Lists the keyword strings whose colons lie between pos and the last
 * byte held; false when standard output fails. A value still open at the
 * end of the window leaves pos at its colon.
 */
template <class Isa> bool scan_window(Window *w)
{
	Carry c = {0, 0, 0, 0, false};

	for (;;) {
		size_t at = w->pos;
		Step s = Step::Done;
		if (at + 64 >= w->len && c.values != 0) {
			/* Its opening dollar sign was the last one. */
			size_t colon = c.last_dollar + 1;
			while (is_letter(window[colon]))
				colon++;
			forget(&c);
			s = check_one(w, colon);
		} else if (at + 1 >= w->len) {
			return true;
		} else if (w->len - 1 - at < 64) {
			s = scan_tail(w, at, w->len - 1 - at);
		} else {
			s = scan_blocks_at<Isa>(w, &c);
		}
		if (s != Step::Done)
			return s == Step::NeedMore;
	}
}

/*
 * One scanner for each instruction set, with everything it calls
 * compiled in, so that the masks stay in registers.
 */
using ScanFn = bool (*)(Window *);

bool scan_plain(Window *w)
{
	return scan_window<Plain>(w);
}

#if defined(ZEPLO_X86)
[[ZEPLO_SSE2, gnu::flatten]] bool scan_sse2(Window *w)
{
	return scan_window<Vector<Sse2>>(w);
}

[[ZEPLO_AVX2, gnu::flatten]] bool scan_avx2(Window *w)
{
	return scan_window<Vector<Avx2>>(w);
}

[[ZEPLO_AVX512, gnu::flatten]] bool scan_avx512(Window *w)
{
	return scan_window<Avx512>(w);
}
#elif defined(ZEPLO_NEON)
[[gnu::flatten]] bool scan_neon(Window *w)
{
	return scan_window<Vector<Neon>>(w);
}
#endif

/*
 * Each finder's classification alone, for the tests that hold it to the
 * byte classes, compiled as its scanner is.
 */
using ClassifyFn = Masks (*)(const unsigned char *);

Masks classify_plain(const unsigned char *s)
{
	return Plain::classify(s);
}

#if defined(ZEPLO_X86)
[[ZEPLO_SSE2, gnu::flatten]] Masks classify_sse2(const unsigned char *s)
{
	return Vector<Sse2>::classify(s);
}

[[ZEPLO_AVX2, gnu::flatten]] Masks classify_avx2(const unsigned char *s)
{
	return Vector<Avx2>::classify(s);
}

[[ZEPLO_AVX512, gnu::flatten]] Masks classify_avx512(const unsigned char *s)
{
	return Avx512::classify(s);
}
#elif defined(ZEPLO_NEON)
[[gnu::flatten]] Masks classify_neon(const unsigned char *s)
{
	return Vector<Neon>::classify(s);
}
#endif

struct Way {
	ScanFn scan;
	ClassifyFn classify;
};

/*
 * The functions of finder, where this processor has it; the first call
 * makes the plain classes' table, which every finder's last bytes take.
 */
bool way_of(Finder finder, Way *way)
{
	static bool made;

	if (!made) {
		make_classes();
		made = true;
	}
	switch (finder) {
	case Finder::Plain:
		*way = {scan_plain, classify_plain};
		return true;
#if defined(ZEPLO_X86)
	case Finder::Sse2:
		*way = {scan_sse2, classify_sse2};
		return x86_has(finder);
	case Finder::Avx2:
		*way = {scan_avx2, classify_avx2};
		return x86_has(finder) && nibble_tables();
	case Finder::Avx512:
		*way = {scan_avx512, classify_avx512};
		return x86_has(finder) && nibble_tables();
#elif defined(ZEPLO_NEON)
	case Finder::Neon:
		*way = {scan_neon, classify_neon};
		return nibble_tables();
#endif
	default:
		return false;
	}
}

/*
 * The plain one until the first scan, or a test, chooses: the processor
 * is asked then rather than by a static initialiser, which could run
 * before its features are known.
 */
ScanFn scan_blocks = scan_plain;
Finder in_use = Finder::Plain;
bool chosen;

bool take(Finder finder, ScanFn scan)
{
	scan_blocks = scan;
	in_use = finder;
	chosen = true;
	return true;
}

/*
 * Keeps what a pending candidate may still need, and no more. The next
 * read lands at window + len and fits only while len <= page after this:
 * pos is at most a value's length (509 bytes) before the end, where a
 * colon waits for its closing sign, so need is below 2 * reach <= page.
 */
void slide(Window *w)
{
	size_t need = w->len - (w->pos > reach ? w->pos - reach : 0);
	size_t keep = need <= page ? page : need;
	size_t drop = keep < w->len ? w->len - keep : 0;

	memmove(window, window + drop, w->len - drop);
	w->base += drop;
	w->len -= drop;
	w->pos -= drop;
	/* A sign dropped can close nothing more: none before pos opens. */
	w->last_close = w->last_close != no_close && w->last_close >= drop
	    ? w->last_close - drop
	    : no_close;
}

/*
 * The size of a regular file, or 0 for any other: a size of 0 is no size,
 * since /proc and its like give 0 and serve a page a read.
 */
uint64_t size_of(const struct stat &st)
{
	return S_ISREG(st.st_mode) && st.st_size > 0
	    ? static_cast<uint64_t>(st.st_size)
	    : 0;
}

uint64_t file_size(int fd)
{
	struct stat st;

	return fd >= 0 && fstat(fd, &st) == 0 ? size_of(st) : 0;
}

#if defined(_WIN32)
/*
 * Names are UTF-8, the manifest's code page. A console shows them as
 * written only while its output code page is UTF-8 too: it is while zeplo
 * runs, and is given back its own at the end.
 */
UINT console_page;

void restore_console()
{
	if (console_page != 0)
		(void)SetConsoleOutputCP(console_page);
}

void use_utf8_console()
{
	DWORD mode = 0;
	UINT was = GetConsoleOutputCP();

	if (was == 0 || was == CP_UTF8)
		return;
	if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 &&
	    GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0)
		return;
	if (SetConsoleOutputCP(CP_UTF8) != 0) {
		console_page = was;
		(void)atexit(restore_console);
	}
}
#endif

/*
 * scan_blocks(), with the buffer past the bytes held and the 64 after
 * them made unreadable under AddressSanitizer while it runs: a read past
 * the window's blocks then shows wherever the window ends. The page
 * before the window is unreadable for good but for its last byte, which
 * a first block's masks read and which must be zero. AddressSanitizer
 * marks memory eight bytes at a time, so the last eight stay readable: a
 * read before them shows, and they are checked to be zero before and
 * after each scan, so that a write there shows too.
 */
#if defined(ZEPLO_ASAN)
bool guard_is_zero()
{
	static const unsigned char zeros[8] = {};
	return memcmp(window - 8, zeros, 8) == 0;
}
#endif

bool scan_held(Window *w)
{
#if defined(ZEPLO_ASAN)
	ASAN_POISON_MEMORY_REGION(buffer, page - 8);
	if (!guard_is_zero())
		__builtin_trap();
	unsigned char *past = window + w->len + 64;
	size_t n = static_cast<size_t>(buffer + sizeof buffer - past);
	ASAN_POISON_MEMORY_REGION(past, n);
	bool ok = scan_blocks(w);
	ASAN_UNPOISON_MEMORY_REGION(past, n);
	if (!guard_is_zero())
		__builtin_trap();
	return ok;
#else
	return scan_blocks(w);
#endif
}

/*
 * scan_stream() for an input whose size, from its start, is whole, or
 * not known (0).
 */
int scan_input(FILE *stream, const char *name, int quiet, uint64_t whole)
{
	Window w = {0, 0, no_close, 0, 0};
	int fd = fileno(stream);

	/* The last finder this processor has is the best. */
	if (!chosen)
		for (Finder f : all_finders)
			(void)use_finder(f);

	if (name != nullptr) {
		printf("%s:\n", name);
		if (!output_ok())
			return -1;
	} else {
		name = "standard input";
	}
	for (;;) {
		ssize_t got = fill(stream, fd, window + w.len, read_size);
		if (got < 0)
			fail_input(name);
		if (got == 0)
			break;
		w.len += static_cast<size_t>(got);
		if (!scan_held(&w) || !flush_batch())
			return -1;
		if (w.found > 0)
			quiet = 1;
		/*
		 * A short read that ends at the size fstat gave has brought the
		 * whole of a named file, read from its start: the read that
		 * would return 0 is saved.
		 */
		if (whole > 0 && static_cast<size_t>(got) < read_size &&
		    w.base + w.len == whole)
			break;
		slide(&w);
	}
	if (fclose(stream) != 0)
		fail_input(name);
	if (quiet == 0)
		warn_no_keywords(name);
	return 0;
}

/* Whether x holds every one of bits. */
constexpr bool has_all(unsigned x, unsigned bits)
{
	return (x & bits) == bits;
}

} // namespace

void report_failure(const char *name)
{
	int saved = errno;

	report_error(name, strerror(saved));
	errno = saved;
}

void exit_at_once()
{
#if defined(_WIN32)
	restore_console();
#endif
	_exit(1);
}

bool use_finder(Finder finder)
{
	Way way = {nullptr, nullptr};

	return way_of(finder, &way) && take(finder, way.scan);
}

bool classify_with(
    Finder finder, const unsigned char *s, size_t blocks, Masks *m)
{
	Way way = {nullptr, nullptr};

	if (!way_of(finder, &way))
		return false;
	for (size_t k = 0; k < blocks; k++)
		m[k] = way.classify(s + 64 * k);
	return true;
}

Finder finder_in_use()
{
	return in_use;
}

/*
 * SSE2 is asked for a 32-bit build's sake: processors sold before 2004
 * may lack it, and every x86-64 one says it has it. Wide registers are
 * safe to use only where the system saves them on a switch: OSXSAVE,
 * then the states in XCR0 (SSE and AVX; for AVX-512 also the opmask and
 * both halves of the ZMM state). Emulators and valgrind leave the
 * AVX-512 states out, and macOS sets them on first use only, so there
 * AVX2 is taken, which is safe. The vector scanners' masks take the bit
 * instructions of BMI1 and BMI2 too, and lzcnt, which every processor
 * with AVX2 has had so far, and asked all the same; AVX-512's scanner
 * takes AVX2's instructions beside its own.
 */
Finder best_x86_finder(const X86Report &report)
{
	using namespace x86;

	if (!has_all(report.edx1, sse2))
		return Finder::Plain;
	if (!has_all(report.ecx1, osxsave | avx) ||
	    !has_all(report.xcr0, sse_state | avx_state) ||
	    !has_all(report.ebx7, avx2 | bmi1 | bmi2) ||
	    !has_all(report.ecx81, lzcnt))
		return Finder::Sse2;
	if (!has_all(
	        report.xcr0, opmask_state | zmm_hi256_state | hi16_zmm_state) ||
	    !has_all(report.ebx7, avx512f | avx512bw) ||
	    !has_all(report.ecx7, avx512vbmi))
		return Finder::Avx2;
	return Finder::Avx512;
}

int scan_stream(FILE *stream, const char *name, int quiet)
{
	/* Standard input may start anywhere in its file. */
	return scan_input(stream, name, quiet,
	    name != nullptr ? file_size(fileno(stream)) : 0);
}

namespace {

/*
 * Standard output as it was when zeplo started: once it is closed, an
 * input opened later may be given its descriptor.
 */
struct FileId {
	uint64_t volume;
	uint64_t index[2];
};
/*
 * The kinds of output an input can turn out to be. A socket is not one:
 * what is read from it is what its other end sent, never what was
 * written to it.
 */
enum class Kind { Other, File, Pipe };
FileId output;
Kind output_kind;

/*
 * What fd is, a regular file or a pipe (a FIFO included), and which one,
 * of what size if asked (as file_size() gives it).
 */
Kind file_kind(int fd, FileId *id, uint64_t *size = nullptr)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		return Kind::Other;
	if (size != nullptr)
		*size = size_of(st);
#if defined(_WIN32)
	/*
	 * st_ino is always 0 there; the volume and the file's identifier
	 * tell, and need no access right that a handle open for appending
	 * may lack. A pipe has no such identifier and no name to be opened
	 * by through the C runtime.
	 */
	FILE_ID_INFO info;
	auto *h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
	if (!S_ISREG(st.st_mode) || h == INVALID_HANDLE_VALUE ||
	    GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info) ==
	        0)
		return Kind::Other;
	id->volume = info.VolumeSerialNumber;
	memcpy(id->index, info.FileId.Identifier, sizeof id->index);
	return Kind::File;
#else
	if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
		return Kind::Other;
	id->volume = static_cast<uint64_t>(st.st_dev);
	id->index[0] = static_cast<uint64_t>(st.st_ino);
	id->index[1] = 0;
	return S_ISREG(st.st_mode) ? Kind::File : Kind::Pipe;
#endif
}

/*
 * Wine gives the standard handles it makes of a Unix file the volume 0:
 * that volume matches any.
 */
bool same_file(const FileId &a, const FileId &b)
{
	bool volume = a.volume == b.volume;
#if defined(_WIN32)
	volume = volume || a.volume == 0 || b.volume == 0;
#endif
	return volume && a.index[0] == b.index[0] && a.index[1] == b.index[1];
}

/*
 * Whether scanning fp would read back the listing written so far, and
 * with it the lines that reading it adds, without end, or wait for good
 * for the listing that zeplo itself holds; with the size of fp found on
 * the way, which saves the scan a call.
 */
bool reads_own_output(FILE *fp, uint64_t *size)
{
	FileId in = {0, {0, 0}};
	struct stat st;
	int fd = fileno(fp);

	*size = 0;
	if (fd < 0)
		return false;
	Kind kind = file_kind(fd, &in, size);
	if (kind == Kind::Other || kind != output_kind ||
	    !same_file(in, output))
		return false;
	/*
	 * Standard output's own pipe (/dev/stdout, /dev/fd/1, or the read
	 * end handed over as standard input) gives back what zeplo wrote,
	 * or waits for what it has yet to write: never what was meant.
	 */
	if (kind == Kind::Pipe)
		return true;
	/* What stdio holds would reach the file before the scan got there. */
	flush_output();
	off_t at = lseek(fd, 0, SEEK_CUR);
	return fstat(fd, &st) == 0 && at >= 0 && at < st.st_size;
}

/*
 * Reports an input that is standard output with bytes left to read, and
 * returns whether it did; such an input is passed over like a file that
 * cannot be opened.
 */
bool refuse_own_output(
    FILE *fp, const char *name, uint64_t *size, int *exit_status)
{
	if (!reads_own_output(fp, size))
		return false;
	report_error(name, "input file is also the output");
	*exit_status = 1;
	return true;
}

/*
 * Sets errno to what a failed open of name found. Windows' C runtime
 * cannot open a directory and says EACCES, and takes a pattern that
 * matched nothing for a bad name (EINVAL); no file can have such a name.
 */
void name_error(const char *name)
{
#if defined(_WIN32)
	struct stat st;
	int e = errno;
	if (e == EACCES && stat(name, &st) == 0 && S_ISDIR(st.st_mode))
		e = EISDIR;
	else if (e == EINVAL && strpbrk(name, "*?") != nullptr)
		e = ENOENT;
	errno = e;
#else
	(void)name;
#endif
}

/*
 * Opens and scans each name in turn, an empty line between them; stops
 * when standard output has failed, wherever that was seen.
 */
void scan_names(char **ap, int quiet, int *exit_status)
{
	for (; *ap != nullptr && output_error == 0; ap++) {
		FILE *fp = fopen(*ap, "rb");
		if (fp == nullptr) {
			name_error(*ap);
			report_failure(*ap);
			*exit_status = 1;
			continue;
		}
		uint64_t size = 0;
		if (refuse_own_output(fp, *ap, &size, exit_status)) {
			(void)fclose(fp);
			continue;
		}
		if (scan_input(fp, *ap, quiet, size) != 0)
			return;
		if (ap[1] != nullptr && !output_ok(putchar('\n') != EOF))
			return;
	}
}

} // namespace

/*
 * Weak, so that a test or benchmark program that links these objects
 * brings a main of its own, with any linker. Not on Windows, where no
 * test program links them and the start-up library's own main, which
 * calls WinMain, would win over a weak one.
 */
#if defined(_WIN32)
#define ZEPLO_MAIN
#else
#define ZEPLO_MAIN [[gnu::weak]]
#endif

ZEPLO_MAIN int main(int argc, char *argv[])
{
	int quiet = 0;
	int exit_status = 0;
	char **ap = argv;

	(void)argc;
#if defined(_WIN32)
	use_utf8_console();
#endif
	output_kind = file_kind(STDOUT_FILENO, &output);
	/*
	 * Fewer, larger writes to files and pipes; a terminal keeps lines.
	 * A file system stores larger blocks in fewer steps, while a pipe's
	 * block should fit what the pipe holds: a non-blocking one takes no
	 * more at once.
	 */
	if (!output_is_terminal())
		(void)setvbuf(stdout, outbuf, _IOFBF,
		    output_kind == Kind::File ? file_buffer_size
		                              : output_buffer_size);
	if (*ap != nullptr)
		ap++;
	for (; *ap != nullptr && (*ap)[0] == '-'; ap++) {
		for (const char *p = *ap + 1; *p != '\0'; p++) {
			switch (*p) {
			case 'V':
				printf("QVZ version %s\n", version_string);
				(void)output_ok();
				quiet = -1;
				break;
			case 'q':
				quiet = 1;
				break;
			default:
				(void)fputs(usage, stderr);
				return 1;
			}
		}
	}
	if (quiet != -1 && *ap == nullptr) {
		uint64_t size = 0;
		if (!refuse_own_output(
		        stdin, "standard input", &size, &exit_status))
			(void)scan_stream(stdin, nullptr, quiet);
	} else if (quiet != -1) {
		scan_names(ap, quiet, &exit_status);
	}
	/* A failure seen earlier keeps its own text; the close's is its own. */
	if (!output_ok() || fclose(stdout) != 0) {
		errno = output_error != 0 ? output_error : write_error();
		report_failure("standard output");
		exit_status = 1;
	}
	return exit_status;
}
