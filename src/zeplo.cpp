/*
 * zeplo: list the revision-control keyword strings found in files.
 *
 * A keyword string is a dollar sign, one to 507 letters, a colon, a space,
 * a value free of dollar signs, line feeds and unprintable bytes, and a
 * space and a dollar sign; keyword and value hold at most 507 bytes
 * together. Each input is read in large blocks and searched for the colon
 * and space that every keyword string holds; only around those is the
 * grammar checked, looking back for the keyword and on for the value.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

/* ZEPLO_NO_SIMD builds the plain scanner alone, as on other processors. */
#if defined(__x86_64__) && !defined(ZEPLO_NO_SIMD)
#define ZEPLO_X86 1
#include <immintrin.h>
#endif

#include "qvzbase.hpp"

[[gnu::used, gnu::retain]] static const char stamp[] =
    "$Id: zeplo.cpp,v 1.2 2026/12/22 16:30:00 zeplo Exp $";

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
alignas(page) unsigned char window[page + read_size];
char outbuf[output_buffer_size];

enum class Match { Found, Failed, NeedMore };

/*
 * The window holds the bytes from offset base of the input: len of them,
 * of which those before pos have been searched for a colon and space.
 * The dollar sign at offset reused closed the last string found.
 */
struct Window {
	size_t len;
	size_t pos;
	uint64_t base;
	uint64_t reused;
};

/*
 * A bit for each byte of a block of 64: a colon followed by a space, a
 * letter, a dollar sign, and a byte that ends a value (a dollar sign, a
 * line feed or an unprintable byte).
 */
struct Masks {
	uint64_t pairs;
	uint64_t letters;
	uint64_t dollars;
	uint64_t stops;
};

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

/* The masks of the n <= 64 bytes at s; s[n] must be readable. */
Masks masks_plain(const unsigned char *s, size_t n)
{
	Masks m = {0, 0, 0, 0};

	for (size_t j = 0; j < n; j++) {
		uint64_t bit = uint64_t{1} << j;
		if (s[j] == ':' && s[j + 1] == ' ')
			m.pairs |= bit;
		if (is_letter(s[j]))
			m.letters |= bit;
		if (s[j] == '$')
			m.dollars |= bit;
		if (ends_value(s[j]))
			m.stops |= bit;
	}
	return m;
}

/*
 * Each find_ returns the first k < blocks whose 64 bytes at s + 64 * k
 * hold a colon and space, with their masks; or blocks, when none does.
 * s[64 * blocks] must be readable. Each masks_ classifies the 64 bytes at
 * s, reading s[64]. They differ in speed alone.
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

#if defined(ZEPLO_X86)
constexpr char byte(int b)
{
	return static_cast<char>(b);
}

[[gnu::target("sse2")]] inline uint64_t bits(__m128i x)
{
	return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(x))};
}

[[gnu::target("avx2")]] inline uint64_t bits(__m256i x)
{
	return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(x))};
}

/* The byte lanes of a that are at most b, taken as unsigned. */
[[gnu::target("sse2")]] inline __m128i le_sse2(__m128i a, int b)
{
	return _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(byte(b))), a);
}

[[gnu::target("sse2")]] Masks masks_sse2(const unsigned char *s)
{
	Masks m = {0, 0, 0, 0};

	for (int j = 0; j < 64; j += 16) {
		__m128i v =
		    _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j));
		__m128i next = _mm_loadu_si128(
		    reinterpret_cast<const __m128i *>(s + j + 1));
		__m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
		__m128i ascii =
		    le_sse2(_mm_sub_epi8(lower, _mm_set1_epi8('a')), 25);
		__m128i high = _mm_cmpeq_epi8(
		    _mm_max_epu8(v, _mm_set1_epi8(byte(0xc0))), v);
		__m128i latin = _mm_andnot_si128(
		    _mm_cmpeq_epi8(lower, _mm_set1_epi8(byte(0xf7))), high);
		__m128i dollar = _mm_cmpeq_epi8(v, _mm_set1_epi8('$'));
		__m128i blank =
		    _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
		        le_sse2(_mm_sub_epi8(v, _mm_set1_epi8(8)), 5));
		__m128i control = _mm_andnot_si128(blank, le_sse2(v, 31));
		__m128i c1 = le_sse2(_mm_sub_epi8(v, _mm_set1_epi8(127)), 32);
		__m128i pair =
		    _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
		        _mm_cmpeq_epi8(next, _mm_set1_epi8(' ')));
		m.pairs |= bits(pair) << j;
		m.letters |= bits(_mm_or_si128(ascii, latin)) << j;
		m.dollars |= bits(dollar) << j;
		m.stops |= bits(_mm_or_si128(dollar, _mm_or_si128(control, c1)))
		    << j;
	}
	return m;
}

[[gnu::target("sse2")]] size_t find_sse2(
    const unsigned char *s, size_t blocks, Masks *m)
{
	const __m128i colon = _mm_set1_epi8(':');
	const __m128i space = _mm_set1_epi8(' ');

	for (size_t k = 0; k < blocks; k++) {
		const unsigned char *b = s + 64 * k;
		__m128i any = _mm_setzero_si128();
		for (int j = 0; j < 64; j += 16) {
			__m128i v = _mm_loadu_si128(
			    reinterpret_cast<const __m128i *>(b + j));
			__m128i next = _mm_loadu_si128(
			    reinterpret_cast<const __m128i *>(b + j + 1));
			any = _mm_or_si128(any,
			    _mm_and_si128(_mm_cmpeq_epi8(v, colon),
			        _mm_cmpeq_epi8(next, space)));
		}
		if (_mm_movemask_epi8(any) != 0) {
			*m = masks_sse2(b);
			return k;
		}
	}
	return blocks;
}

/*
 * Classes by nibble: a byte's flags are lo[b & 15] & hi[b >> 4]. The low
 * four flags together mark the letters, the high four the bytes that end
 * a value; each flag covers a rectangle of high and low nibbles.
 */
constexpr char nibble_lo[16] = {0x36, 0x37, 0x37, 0x37, byte(0xb7), 0x37, 0x37,
    0x3b, 0x17, 0x17, 0x37, 0x15, 0x15, 0x15, 0x35, 0x75};
constexpr char nibble_hi[16] = {0x20, 0x10, byte(0x80), 0x00, 0x01, 0x02, 0x01,
    0x42, 0x10, 0x10, 0x00, 0x00, 0x0c, 0x04, 0x0c, 0x04};

[[gnu::target("avx2")]] inline Masks masks_avx2(const unsigned char *s)
{
	const __m256i lo = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128(reinterpret_cast<const __m128i *>(nibble_lo)));
	const __m256i hi = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128(reinterpret_cast<const __m128i *>(nibble_hi)));
	const __m256i low_nibble = _mm256_set1_epi8(0x0f);
	const __m256i zero = _mm256_setzero_si256();
	Masks m = {0, 0, 0, 0};

	for (int j = 0; j < 64; j += 32) {
		__m256i v = _mm256_loadu_si256(
		    reinterpret_cast<const __m256i *>(s + j));
		__m256i next = _mm256_loadu_si256(
		    reinterpret_cast<const __m256i *>(s + j + 1));
		__m256i flags = _mm256_and_si256(
		    _mm256_shuffle_epi8(lo, _mm256_and_si256(v, low_nibble)),
		    _mm256_shuffle_epi8(hi,
		        _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble)));
		__m256i other = _mm256_cmpeq_epi8(
		    _mm256_and_si256(flags, low_nibble), zero);
		__m256i continues = _mm256_cmpeq_epi8(
		    _mm256_andnot_si256(low_nibble, flags), zero);
		__m256i pair = _mm256_and_si256(
		    _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':')),
		    _mm256_cmpeq_epi8(next, _mm256_set1_epi8(' ')));
		m.pairs |= bits(pair) << j;
		m.letters |= bits(other) << j;
		m.dollars |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('$')))
		    << j;
		m.stops |= bits(continues) << j;
	}
	m.letters = ~m.letters;
	m.stops = ~m.stops;
	return m;
}

[[gnu::target("avx2")]] inline __m256i pairs_avx2(const unsigned char *s)
{
	const __m256i colon = _mm256_set1_epi8(':');
	const __m256i space = _mm256_set1_epi8(' ');
	const auto *p = reinterpret_cast<const __m256i *>(s);
	const auto *q = reinterpret_cast<const __m256i *>(s + 1);

	return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), colon),
	    _mm256_cmpeq_epi8(_mm256_loadu_si256(q), space));
}

[[gnu::target("avx2")]] inline bool any_pair_avx2(const unsigned char *s)
{
	__m256i any =
	    _mm256_or_si256(_mm256_or_si256(pairs_avx2(s), pairs_avx2(s + 32)),
	        _mm256_or_si256(pairs_avx2(s + 64), pairs_avx2(s + 96)));
	return _mm256_testz_si256(any, any) == 0;
}

/* Binary input holds few colon-space pairs: 128 bytes take one branch. */
[[gnu::target("avx2")]] size_t find_avx2(
    const unsigned char *s, size_t blocks, Masks *m)
{
	size_t k = 1;

	/* Where one block has candidates, the next one often has too. */
	*m = masks_avx2(s);
	if (m->pairs != 0)
		return 0;
	while (k < blocks) {
		const unsigned char *b = s + 64 * k;
		if (k + 2 <= blocks && !any_pair_avx2(b)) {
			k += 2;
			continue;
		}
		__m256i any =
		    _mm256_or_si256(pairs_avx2(b), pairs_avx2(b + 32));
		if (_mm256_testz_si256(any, any) == 0) {
			*m = masks_avx2(b);
			return k;
		}
		k++;
	}
	return blocks;
}

bool has_avx2()
{
	return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

#endif

/* The ways of finding and classifying, for the scanner's template. */
struct Plain {
	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_plain(s, blocks, m);
	}
	static Masks classify(const unsigned char *s)
	{
		return masks_plain(s, 64);
	}
};

#if defined(ZEPLO_X86)
struct Sse2 {
	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_sse2(s, blocks, m);
	}
	static Masks classify(const unsigned char *s)
	{
		return masks_sse2(s);
	}
};

struct Avx2 {
	static size_t find(const unsigned char *s, size_t blocks, Masks *m)
	{
		return find_avx2(s, blocks, m);
	}
	static Masks classify(const unsigned char *s)
	{
		return masks_avx2(s);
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
	if (window[*open] != '$' || w->base + *open == w->reused)
		return Match::Failed;
	return match_value(w, colon, k, close);
}

/*
 * The same check for a colon at bit j of the block at window[at] whose
 * keyword is known to lie in the block and to follow a dollar sign: the
 * masks give where the keyword begins and the value may end.
 */
template <class Isa> Match match_in_block(const Window *w, size_t at,
    const Masks &m, size_t j, size_t *open, size_t *close)
{
	uint64_t before = ~m.letters & ((uint64_t{1} << j) - 1);
	auto p = static_cast<size_t>(63 - __builtin_clzll(before));
	size_t k = j - 1 - p;
	size_t from = at + j + 2;
	uint64_t stops = j + 2 < 64 ? m.stops >> (j + 2) << (j + 2) : 0;

	*open = at + p;
	/* Long values run on through the masks of the blocks that follow. */
	while (stops == 0) {
		at += 64;
		if (at + 64 >= w->len || at - from > max_text) {
			if (w->base + *open == w->reused)
				return Match::Failed;
			return match_value(w, from - 2, k, close);
		}
		stops = Isa::classify(window + at).stops;
	}
	*close = at + static_cast<size_t>(__builtin_ctzll(stops));
	/* One branch for the lot: which way it goes is hard to foretell. */
	bool found = (window[*close] == '$') & (window[*close - 1] == ' ') &
	    (k + (*close - from) <= max_text) & (w->base + *open != w->reused);
	return found ? Match::Found : Match::Failed;
}

/*
 * Lines found in one window are gathered here and handed to stdio at
 * once, before the next read can wait for input: on a terminal they still
 * show as the input arrives, and dense input costs one call a batch.
 */
char batch[line_batch_size];
size_t batched;

[[nodiscard]] bool flush_batch()
{
	size_t n = batched;

	batched = 0;
	/* One thread: the stream's lock would only cost time. */
	return fwrite_unlocked(batch, 1, n, stdout) == n &&
	    ferror_unlocked(stdout) == 0;
}

[[nodiscard]] bool print_keyword_string(const unsigned char *s, size_t n)
{
	if (batched + n + 6 > sizeof batch && !flush_batch())
		return false;
	memset(batch + batched, ' ', 5);
	memcpy(batch + batched + 5, s, n);
	batch[batched + 5 + n] = '\n';
	batched += n + 6;
	return true;
}

/* Like read(2); streams without a descriptor are read through stdio. */
ssize_t fill(FILE *stream, int fd, unsigned char *buf, size_t n)
{
	if (fd < 0) {
		size_t got = fread(buf, 1, n, stream);
		if (got == 0 && ferror(stream) != 0)
			return -1;
		return static_cast<ssize_t>(got);
	}
	for (;;) {
		ssize_t got = read(fd, buf, n);
		if (got >= 0 || errno != EINTR)
			return got;
	}
}

/*
 * "zeplo error: name: text", or without the name when it is empty, in
 * one write: standard error is unbuffered, and a message written in
 * pieces could be split by the listing on a shared terminal or pipe.
 */
void report_error(const char *name, const char *text)
{
	char line[4096];
	const char *sep = *name != '\0' ? ": " : "";
	int n = snprintf(line, sizeof line, "%s error: %s%s%s\n", command_name,
	    name, sep, text);

	if (n > 0 && static_cast<size_t>(n) < sizeof line)
		(void)fwrite(line, 1, static_cast<size_t>(n), stderr);
	else
		(void)fprintf(stderr, "%s error: %s%s%s\n", command_name, name,
		    sep, text);
}

void warn_no_keywords(const char *name)
{
	(void)fprintf(
	    stderr, "%s warning: no id keywords in %s\n", command_name, name);
}

[[noreturn]] void fail_input(const char *name)
{
	report_failure(name);
	(void)fflush(stderr);
	(void)fflush(stdout);
	exit_at_once();
}

/*
 * Lists the keyword strings whose colons lie between pos and the last
 * byte held; returns how many, or -1 when standard output fails.
 *
 * Within a block, adding the first letter of each run of letters that a
 * dollar sign opens carries through the run to the byte after it: a
 * colon there is a candidate that needs only its value checked. A run
 * that reaches back out of the block is checked byte by byte.
 */
template <class Isa> int scan_window(Window *w)
{
	int found = 0;

	while (w->pos + 1 < w->len) {
		size_t at = w->pos;
		size_t left = w->len - 1 - at;
		size_t width = left < 64 ? left : 64;
		Masks m = {0, 0, 0, 0};
		if (left >= 64) {
			size_t blocks = left / 64;
			size_t k = Isa::find(window + at, blocks, &m);
			if (k == blocks) {
				w->pos = at + 64 * blocks;
				continue;
			}
			at += 64 * k;
		} else {
			m = masks_plain(window + at, left);
		}
		uint64_t opened = m.letters & (m.dollars << 1);
		uint64_t after = (m.letters + opened) & ~m.letters;
		uint64_t first = (m.letters + 1) & ~m.letters;
		for (uint64_t todo = m.pairs & (after | first); todo != 0;
		     todo &= todo - 1) {
			auto j = static_cast<size_t>(__builtin_ctzll(todo));
			size_t open = 0;
			size_t close = 0;
			Match r = (first >> j & 1) != 0
			    ? match_keyword_string(w, at + j, &open, &close)
			    : match_in_block<Isa>(w, at, m, j, &open, &close);
			if (r == Match::NeedMore) {
				w->pos = at + j;
				return found;
			}
			if (r == Match::Failed)
				continue;
			if (!print_keyword_string(
			        window + open, close - open + 1))
				return -1;
			found++;
			w->reused = w->base + close;
		}
		w->pos = at + width;
	}
	return found;
}

/*
 * One scanner for each instruction set, with everything it calls
 * compiled in, so that the masks stay in registers.
 */
using ScanFn = int (*)(Window *);

int scan_plain(Window *w)
{
	return scan_window<Plain>(w);
}

#if defined(ZEPLO_X86)
[[gnu::target("sse2"), gnu::flatten]] int scan_sse2(Window *w)
{
	return scan_window<Sse2>(w);
}

[[gnu::target("avx2"), gnu::flatten]] int scan_avx2(Window *w)
{
	return scan_window<Avx2>(w);
}

ScanFn best_scanner()
{
	return has_avx2() ? scan_avx2 : scan_sse2;
}
#else
ScanFn best_scanner()
{
	return scan_plain;
}
#endif

ScanFn scan_blocks = best_scanner();

/* Keeps what a pending candidate may still need, and no more. */
void slide(Window *w)
{
	size_t need = w->len - (w->pos > reach ? w->pos - reach : 0);
	size_t keep = need <= page ? page : need;
	size_t drop = keep < w->len ? w->len - keep : 0;

	memmove(window, window + drop, w->len - drop);
	w->base += drop;
	w->len -= drop;
	w->pos -= drop;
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
	_exit(1);
}

bool use_finder(Finder finder)
{
	switch (finder) {
	case Finder::Plain:
		scan_blocks = scan_plain;
		return true;
#if defined(ZEPLO_X86)
	case Finder::Sse2:
		scan_blocks = scan_sse2;
		return true;
	case Finder::Avx2:
		if (!has_avx2())
			return false;
		scan_blocks = scan_avx2;
		return true;
#endif
	default:
		return false;
	}
}

int scan_stream(FILE *stream, const char *name, int quiet)
{
	Window w = {0, 0, 0, UINT64_MAX};
	int fd = fileno(stream);

	if (name != nullptr) {
		printf("%s:\n", name);
		if (ferror(stdout) != 0)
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
		int found = scan_blocks(&w);
		if (found < 0 || !flush_batch())
			return -1;
		if (found > 0)
			quiet = 1;
		slide(&w);
	}
	if (fclose(stream) != 0)
		fail_input(name);
	if (quiet == 0)
		warn_no_keywords(name);
	return 0;
}

namespace {

/*
 * Standard output as it was when zeplo started: once it is closed, an
 * input opened later may be given its descriptor.
 */
struct stat output;
bool output_is_file;

/*
 * Whether scanning fp would read back the listing written so far, and
 * with it the lines that reading it adds, without end.
 */
bool reads_own_output(FILE *fp)
{
	struct stat st;
	int fd = fileno(fp);

	if (!output_is_file || fd < 0 || fstat(fd, &st) != 0 ||
	    !S_ISREG(st.st_mode) || st.st_dev != output.st_dev ||
	    st.st_ino != output.st_ino)
		return false;
	/* What stdio holds would reach the file before the scan got there. */
	(void)fflush(stdout);
	off_t at = lseek(fd, 0, SEEK_CUR);
	return fstat(fd, &st) == 0 && at >= 0 && at < st.st_size;
}

/*
 * Reports an input that is standard output with bytes left to read, and
 * returns whether it did; such an input is passed over like a file that
 * cannot be opened.
 */
bool refuse_own_output(FILE *fp, const char *name, int *exit_status)
{
	if (!reads_own_output(fp))
		return false;
	report_error(name, "input file is also the output");
	*exit_status = 1;
	return true;
}

/*
 * Opens and scans each name in turn, an empty line between them; stops
 * when standard output fails.
 */
void scan_names(char **ap, int quiet, int *exit_status)
{
	for (; *ap != nullptr; ap++) {
		FILE *fp = fopen(*ap, "rb");
		if (fp == nullptr) {
			report_failure(*ap);
			*exit_status = 1;
			continue;
		}
		if (refuse_own_output(fp, *ap, exit_status)) {
			(void)fclose(fp);
			continue;
		}
		if (scan_stream(fp, *ap, quiet) != 0)
			return;
		if (ap[1] != nullptr && putchar('\n') == EOF)
			return;
	}
}

} // namespace

int main(int argc, char *argv[])
{
	int quiet = 0;
	int exit_status = 0;
	char **ap = argv;

	(void)argc;
	output_is_file =
	    fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
	/* Fewer, larger writes to files and pipes; a terminal keeps lines. */
	if (isatty(STDOUT_FILENO) == 0)
		(void)setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
	if (*ap != nullptr)
		ap++;
	for (; *ap != nullptr && (*ap)[0] == '-'; ap++) {
		for (const char *p = *ap + 1; *p != '\0'; p++) {
			switch (*p) {
			case 'V':
				printf("QVZ version %s\n", version_string);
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
		if (!refuse_own_output(stdin, "standard input", &exit_status))
			(void)scan_stream(stdin, nullptr, quiet);
	} else if (quiet != -1) {
		scan_names(ap, quiet, &exit_status);
	}
	if (ferror(stdout) != 0 || fclose(stdout) != 0) {
		report_failure("standard output");
		exit_status = 1;
	}
	return exit_status;
}
