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

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "qvzbase.hpp"

[[gnu::used, gnu::retain]] static const char rcsid[] =
    "$Id: zeplo.cpp,v 1.1 2026/12/22 13:00:00 zeplo Exp $";

namespace {

constexpr char usage[] = "zeplo: usage: zeplo -{qV} [file...]\n";

constexpr size_t max_keyword = 507; /* letters in a keyword */
constexpr size_t max_text = 507; /* keyword and value together */
constexpr size_t read_size = size_t{128} * 1024;
/*
 * A candidate's opening dollar sign lies at most 508 bytes before its
 * colon and its closing one at most 509 after it, so that much of the
 * previous block is kept when the window is refilled.
 */
constexpr size_t reach = 512;

/* Static rather than on the stack or the heap: one input at a time. */
unsigned char window[read_size + 2 * reach];

enum class Match { Found, Failed, NeedMore };

using FindFn = size_t (*)(const unsigned char *, size_t);

/*
 * Each finder returns the least i < n with s[i] ':' and s[i + 1] ' ', or n;
 * s[n] must be readable.
 */
size_t find_plain(const unsigned char *s, size_t n)
{
	size_t i = 0;

	while (i < n) {
		const void *p = memchr(s + i, ':', n - i);
		if (p == nullptr)
			return n;
		i = static_cast<size_t>(
		    static_cast<const unsigned char *>(p) - s);
		if (s[i + 1] == ' ')
			return i;
		i++;
	}
	return n;
}

#if defined(__x86_64__)
[[gnu::target("sse2")]] size_t find_sse2(const unsigned char *s, size_t n)
{
	const __m128i colon = _mm_set1_epi8(':');
	const __m128i space = _mm_set1_epi8(' ');
	size_t i = 0;

	for (; i + 16 <= n; i += 16) {
		const auto *p = reinterpret_cast<const __m128i *>(s + i);
		const auto *q = reinterpret_cast<const __m128i *>(s + i + 1);
		__m128i hit =
		    _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), colon),
		        _mm_cmpeq_epi8(_mm_loadu_si128(q), space));
		auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
		if (mask != 0)
			return i + static_cast<size_t>(__builtin_ctz(mask));
	}
	return i + find_plain(s + i, n - i);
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

/* Binary input holds few colon-space pairs: test 128 bytes per branch. */
[[gnu::target("avx2")]] size_t find_avx2(const unsigned char *s, size_t n)
{
	size_t i = 0;

	for (; i + 128 <= n; i += 128) {
		__m256i any = _mm256_or_si256(
		    _mm256_or_si256(pairs_avx2(s + i), pairs_avx2(s + i + 32)),
		    _mm256_or_si256(
		        pairs_avx2(s + i + 64), pairs_avx2(s + i + 96)));
		if (_mm256_testz_si256(any, any) == 0)
			break;
	}
	for (; i + 32 <= n; i += 32) {
		auto mask = static_cast<unsigned>(
		    _mm256_movemask_epi8(pairs_avx2(s + i)));
		if (mask != 0)
			return i + static_cast<size_t>(__builtin_ctz(mask));
	}
	return i + find_plain(s + i, n - i);
}

bool has_avx2()
{
	return static_cast<bool>(__builtin_cpu_supports("avx2"));
}

FindFn best_finder()
{
	return has_avx2() ? find_avx2 : find_sse2;
}
#else
FindFn best_finder()
{
	return find_plain;
}
#endif

FindFn find_pair = best_finder();

bool is_letter(unsigned char b)
{
	CharClass k = char_class[b];
	return k == CharClass::UpperLetter || k == CharClass::LowerLetter;
}

bool ends_value(unsigned char b)
{
	CharClass k = char_class[b];
	return k == CharClass::LineBreak || k == CharClass::Unprintable;
}

/*
 * Checks the candidate whose colon and space stand at window[colon]: the
 * letters before it back to an opening dollar sign, and the value after
 * it up to the closing one. A dollar sign that closed the previous keyword
 * string (at offset reused in the input) cannot open one.
 */
Match match_keyword_string(size_t colon, size_t len, uint64_t base,
    uint64_t reused, size_t *open, size_t *close)
{
	size_t k = 0;

	while (
	    k < colon && k <= max_keyword && is_letter(window[colon - 1 - k]))
		k++;
	if (k == 0 || k > max_keyword || k == colon)
		return Match::Failed;
	*open = colon - 1 - k;
	if (window[*open] != '$' || base + *open == reused)
		return Match::Failed;
	for (size_t i = colon + 2; i < len; i++) {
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

[[nodiscard]] bool print_keyword_string(const unsigned char *s, size_t n)
{
	char line[5 + reach + 1 + 1];

	memset(line, ' ', 5);
	memcpy(line + 5, s, n);
	line[5 + n] = '\n';
	return fwrite(line, 1, n + 6, stdout) == n + 6 && ferror(stdout) == 0;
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

[[noreturn]] void fail_input(const char *name)
{
	report_failure(name);
	(void)fflush(stderr);
	(void)fflush(stdout);
	exit_at_once();
}

} // namespace

void report_failure(const char *name)
{
	int saved = errno;

	(void)fprintf(stderr, "%s error: ", command_name);
	errno = saved;
	perror(name);
}

void exit_at_once()
{
	_exit(1);
}

bool use_finder(Finder finder)
{
	switch (finder) {
	case Finder::Plain:
		find_pair = find_plain;
		return true;
#if defined(__x86_64__)
	case Finder::Sse2:
		find_pair = find_sse2;
		return true;
	case Finder::Avx2:
		if (!has_avx2())
			return false;
		find_pair = find_avx2;
		return true;
#endif
	default:
		return false;
	}
}

/*
 * The window holds the bytes from offset base of the input: len of them,
 * of which those before pos have been searched for a colon and space.
 */
int scan_stream(FILE *stream, const char *name, int quiet)
{
	size_t len = 0;
	size_t pos = 0;
	uint64_t base = 0;
	uint64_t reused = UINT64_MAX;
	int fd = fileno(stream);

	if (name != nullptr) {
		printf("%s:\n", name);
		if (ferror(stdout) != 0)
			return -1;
	} else {
		name = "standard input";
	}
	for (;;) {
		ssize_t got = fill(stream, fd, window + len, read_size);
		if (got < 0)
			fail_input(name);
		if (got == 0)
			break;
		len += static_cast<size_t>(got);
		while (pos + 1 < len) {
			size_t colon =
			    pos + find_pair(window + pos, len - 1 - pos);
			size_t open = 0;
			size_t close = 0;
			if (colon + 1 >= len) {
				pos = colon;
				break;
			}
			Match m = match_keyword_string(
			    colon, len, base, reused, &open, &close);
			if (m == Match::NeedMore) {
				pos = colon;
				break;
			}
			pos = colon + 1;
			if (m == Match::Failed)
				continue;
			if (!print_keyword_string(
			        window + open, close - open + 1))
				return -1;
			quiet = 1;
			reused = base + close;
			pos = close + 1;
		}
		size_t drop = pos > reach ? pos - reach : 0;
		memmove(window, window + drop, len - drop);
		base += drop;
		len -= drop;
		pos -= drop;
	}
	if (fclose(stream) != 0)
		fail_input(name);
	if (quiet == 0)
		(void)fprintf(stderr, "%s warning: no id keywords in %s\n",
		    command_name, name);
	return 0;
}

/*
 * Weak, so that the test programs, which link these same objects, can
 * bring their own main.
 */
[[gnu::weak]] int main(int argc, char *argv[])
{
	int quiet = 0;
	int exit_status = 0;
	char **ap = argv;

	(void)argc;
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
	if (quiet != -1 && *ap == nullptr)
		(void)scan_stream(stdin, nullptr, quiet);
	for (; quiet != -1 && *ap != nullptr; ap++) {
		FILE *fp = fopen(*ap, "rb");
		if (fp == nullptr) {
			report_failure(*ap);
			exit_status = 1;
			continue;
		}
		if (scan_stream(fp, *ap, quiet) != 0)
			break;
		if (ap[1] != nullptr && putchar('\n') == EOF)
			break;
	}
	if (ferror(stdout) != 0 || fclose(stdout) != 0) {
		report_failure("standard output");
		exit_status = 1;
	}
	return exit_status;
}
