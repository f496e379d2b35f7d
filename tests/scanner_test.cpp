/*
 * The scanner on streams made in memory. Each scan runs in a child with
 * its standard output and error caught in files, since a read failure
 * ends the process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include "finders.hpp"
#include "model.hpp"
#include "qvzbase.hpp"

/* Failures name the finder, not its bytes. */
static void PrintTo(Finder f, std::ostream *os)
{
	*os << finder_name(f);
}

namespace {

using namespace std::string_literals;

struct Outcome {
	std::string out;
	std::string err;
	int status;
};

bool operator==(const Outcome &a, const Outcome &b)
{
	return a.out == b.out && a.err == b.err && a.status == b.status;
}

/* Enough of each to tell where they part, not megabytes of listing. */
void PrintTo(const Outcome &o, std::ostream *os)
{
	auto cut = [](const std::string &t) {
		return ::testing::PrintToString(t.substr(0, 300)) +
		    (t.size() > 300
		            ? "... (" + std::to_string(t.size()) + " bytes)"
		            : "");
	};
	*os << "{out " << cut(o.out) << ", err " << cut(o.err) << ", status "
	    << o.status << "}";
}

std::string slurp(FILE *fp)
{
	std::string s;
	char buf[65536];
	size_t n;

	rewind(fp);
	while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
		s.append(buf, n);
	fclose(fp);
	return s;
}

/*
 * The slowest child, a pipe written a byte at a time under the
 * sanitizers or an emulator, takes seconds: one still running after many
 * times that is stuck, and so is a pipe's writer still writing.
 */
constexpr unsigned stuck_after = 10;

/*
 * Once a child of any test of the run has got stuck, the fault is found,
 * and the later tests give each of theirs a second: a fault that sticks
 * every scan then costs the suite a minute, not a quarter of an hour.
 * The run's tests are processes of their own, told so by a file that
 * ZEPLO_STUCK_MARK names and the run clears before them.
 */
unsigned stuck_limit()
{
	const char *mark = getenv("ZEPLO_STUCK_MARK");
	return mark != nullptr && access(mark, F_OK) == 0 ? 1 : stuck_after;
}

void mark_stuck()
{
	const char *mark = getenv("ZEPLO_STUCK_MARK");
	if (mark != nullptr)
		close(open(mark, O_WRONLY | O_CREAT, 0644));
}

/* The test whose child got stuck, whose other children are not run. */
const ::testing::TestInfo *stuck_in;

/*
 * Whether child pid has ended within seconds, with its status; chld,
 * SIGCHLD alone, is blocked, so that its coming ends the wait.
 */
bool ended_in_time(
    pid_t pid, int *status, const sigset_t &chld, unsigned seconds)
{
	struct timespec now;
	struct timespec end;

	clock_gettime(CLOCK_MONOTONIC, &end);
	end.tv_sec += static_cast<time_t>(seconds);
	for (;;) {
		if (waitpid(pid, status, WNOHANG) == pid)
			return true;
		clock_gettime(CLOCK_MONOTONIC, &now);
		/* In 64 bits: a long of 32 holds barely two seconds of them. */
		int64_t ns = int64_t{end.tv_sec - now.tv_sec} * 1000000000 +
		    (end.tv_nsec - now.tv_nsec);
		if (ns <= 0)
			return false;
		struct timespec left = {static_cast<time_t>(ns / 1000000000),
		    static_cast<long>(ns % 1000000000)};
		(void)sigtimedwait(&chld, nullptr, &left);
	}
}

/*
 * Runs body in a child whose standard output and error are caught. A
 * child stuck past the deadline is killed with any children of its own,
 * and the rest of its test fails at once rather than waiting again.
 */
template <class Body> Outcome in_child(Body body)
{
	const ::testing::TestInfo *test =
	    ::testing::UnitTest::GetInstance()->current_test_info();
	if (test != nullptr && test == stuck_in)
		return {"", "not run: a child of this test got stuck", -1};
	FILE *out = tmpfile();
	FILE *err = tmpfile();
	int status = 0;
	sigset_t chld;
	sigset_t was;

	fflush(stdout);
	fflush(stderr);
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	sigprocmask(SIG_BLOCK, &chld, &was);
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		sigprocmask(SIG_SETMASK, &was, nullptr);
		setpgid(0, 0);
#if defined(__linux__)
		/*
		 * In a group of its own, a child outlives a test process killed
		 * from outside (by ctest, or by the processor-model tests'
		 * bound), and a stuck one would spin on for good.
		 */
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
		    getppid() != parent)
			_exit(9);
#else
		(void)parent;
#endif
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		int r = body();
		fflush(stdout);
		_exit(r);
	}
	setpgid(pid, pid);
	unsigned seconds = stuck_limit();
	bool ended = ended_in_time(pid, &status, chld, seconds);
	if (!ended) {
		kill(-pid, SIGKILL);
		waitpid(pid, &status, 0);
		stuck_in = test;
		mark_stuck();
	}
	sigprocmask(SIG_SETMASK, &was, nullptr);
	int code =
	    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	Outcome o = {slurp(out), slurp(err), code};
	if (!ended)
		o.err +=
		    "(stuck: killed after " + std::to_string(seconds) + " s)";
	return o;
}

/* A stream over bytes that may fail with EIO at an offset or on close. */
struct Source {
	std::string data;
	size_t pos = 0;
	size_t fail_at = std::string::npos;
	bool fail_close = false;
};

ssize_t source_read(void *cookie, char *buf, size_t n)
{
	auto *s = static_cast<Source *>(cookie);
	if (s->pos >= s->fail_at) {
		errno = EIO;
		return -1;
	}
	size_t end = std::min(s->data.size(), s->fail_at);
	n = std::min(n, end - s->pos);
	memcpy(buf, s->data.data() + s->pos, n);
	s->pos += n;
	return static_cast<ssize_t>(n);
}

int source_close(void *cookie)
{
	auto *s = static_cast<Source *>(cookie);
	if (s->fail_close) {
		errno = EIO;
		return -1;
	}
	return 0;
}

FILE *open_source(Source *s)
{
	cookie_io_functions_t io = {
	    source_read, nullptr, nullptr, source_close};
	return fopencookie(s, "r", io);
}

/* Scans bytes through a cookie stream named "f"; status 2 means -1. */
Outcome scan(const std::string &in, int quiet = 0, const char *name = "f")
{
	return in_child([&] {
		Source s{in};
		return scan_stream(open_source(&s), name, quiet) == 0 ? 0 : 2;
	});
}

const std::string warning = "zeplo warning: no id keywords in f\n";

struct Row {
	const char *what;
	std::string in;
	std::string out; /* the lines after the header */
};

const std::string letters507(507, 'K');
const std::string value505 = std::string(504, 'v') + " ";

const std::vector<Row> rows = {
    {"plain", "$Id: x $", "     $Id: x $\n"},
    {"empty value", "$Id: $", "     $Id: $\n"},
    {"in text", "a $Id: a.c,v 1.4 $ b", "     $Id: a.c,v 1.4 $\n"},
    {"doubled opening sign", "$$Id: x $", "     $Id: x $\n"},
    /* A failed attempt hands its dollar sign to the next one. */
    {"handed over", "$Id: a$Id: b $", "     $Id: b $\n"},
    /* The closing sign of one string cannot open the next. */
    {"closing sign not reused", "$Id: a $Rev: 1 $", "     $Id: a $\n"},
    {"two strings", "$Id: a $ $Rev: 1 $", "     $Id: a $\n     $Rev: 1 $\n"},
    {"no colon", "$Revision$", ""},
    {"no space after colon", "$Revision:1.4 $", ""},
    {"two spaces after colon", "$Id:  x $", "     $Id:  x $\n"},
    {"no space before closing sign", "$Revision: 1.4$", ""},
    {"tab before closing sign", "$Id: x\t$", ""},
    {"digit in keyword", "$Rev2: 1.4 $", ""},
    {"underscore in keyword", "$Re_v: 1 $", ""},
    {"hyphen in keyword", "$Re-v: 1 $", ""},
    {"blank in keyword", "$Re v: 1 $", ""},
    {"colon first", "$: x $", ""},
    {"colons in value", "$Id: a:b $", "     $Id: a:b $\n"},
    {"Latin-1 keyword", "$\xc9t\xe9: x $", "     $\xc9t\xe9: x $\n"},
    {"multiplication sign in keyword", "$a\xd7: x $", ""},
    {"Latin-1 in value", "$Id: \xa0\xff $", "     $Id: \xa0\xff $\n"},
    {"CR in value", "$Id: x $\r\n", "     $Id: x $\n"},
    {"CR before closing sign", "$Id: x \r$", ""},
    {"blanks in value", "$Id: \b\t\v\f\r $", "     $Id: \b\t\v\f\r $\n"},
    {"line feed ends it", "$Id: x\n $Id: y $", "     $Id: y $\n"},
    {"zero byte ends it", "$Id: x\0 $Id: y $"s, "     $Id: y $\n"},
    {"delete ends it", "$Id: x\x7f $Id: y $", "     $Id: y $\n"},
    {"C1 control ends it", "$Id: x\x85 $", ""},
    {"C1 edge ends it", "$Id: x\x9f $", ""},
    {"cut off by the end", "$Id: x ", ""},
    {"cut off after the sign", "$", ""},
    {"keyword of 507", "$" + letters507 + ": $",
        "     $" + letters507 + ": $\n"},
    {"keyword of 508", "$K" + letters507 + ": $", ""},
    {"keyword of 508 then more", "$K" + letters507 + ": $Id: x $",
        "     $Id: x $\n"},
    {"value of 505", "$Id: " + value505 + "$", "     $Id: " + value505 + "$\n"},
    {"value of 506", "$Id: x" + value505 + "$", ""},
    {"value of 506 then more", "$Id: x" + value505 + "$Id: y $",
        "     $Id: y $\n"},
};

std::string pad(const std::string &s)
{
	return std::string(1000, '.') + s + std::string(1000, '.');
}

/*
 * The tests of the scan, once on each finder: those this processor lacks
 * are reported as skipped, with the reason, so that a finder left
 * untested shows.
 */
class Scan : public ::testing::TestWithParam<Finder> {
      protected:
	void SetUp() override
	{
		if (!use_finder(GetParam()))
			GTEST_SKIP() << finder_name(GetParam())
			             << ": not on this processor ("
			             << why_missing(GetParam()) << ")";
	}
	void TearDown() override
	{
		ASSERT_TRUE(use_finder(Finder::Plain));
	}
};

INSTANTIATE_TEST_SUITE_P(Finder, Scan, ::testing::ValuesIn(all_finders),
    [](const ::testing::TestParamInfo<Finder> &p) {
	    return std::string(finder_name(p.param));
    });

/* On the bare row and inside filler that the vectors cover. */
TEST_P(Scan, Rows)
{
	for (const Row &r : rows) {
		std::string err = r.out.empty() ? warning : "";
		for (const std::string &in : {r.in, pad(r.in)}) {
			Outcome o = scan(in);
			EXPECT_EQ(o.out, "f:\n" + r.out) << r.what;
			EXPECT_EQ(o.err, err) << r.what;
			EXPECT_EQ(o.status, 0) << r.what;
		}
		EXPECT_EQ(model::listing(r.in), r.out) << "model: " << r.what;
	}
}

/*
 * The finder taken is the one the scans use: a choice not kept would be
 * made again by the first scan, which takes the best finder, and every
 * test of another one would test the best one.
 */
TEST_P(Scan, KeepsTheFinderTaken)
{
	Outcome o = in_child([] {
		Source s{"$Id: x $"};
		if (scan_stream(open_source(&s), "f", 0) != 0)
			return 2;
		fputs(finder_name(finder_in_use()), stdout);
		return 0;
	});
	EXPECT_EQ(o,
	    (Outcome{"f:\n     $Id: x $\n"s + finder_name(GetParam()), "", 0}));
}

/*
 * The other tests skip what is not built: this one fails when the vector
 * scanners are left out of an x86 or AArch64 build by mistake.
 */
TEST(Scanner, VectorFindersBuilt)
{
#if defined(__x86_64__) || defined(__i386__)
	EXPECT_EQ(use_finder(Finder::Sse2), sse2_here());
	/* And the best one is there wherever the processor has it. */
	EXPECT_EQ(use_finder(Finder::Avx2), avx2_here());
	EXPECT_EQ(use_finder(Finder::Avx512), avx512_here());
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
	EXPECT_TRUE(use_finder(Finder::Neon));
#endif
	ASSERT_TRUE(use_finder(Finder::Plain));
}

TEST(Scanner, QuietAndStandardInput)
{
	EXPECT_EQ(scan("nothing", 1).err, "");
	Outcome o = scan("nothing", 0, nullptr);
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.err, "zeplo warning: no id keywords in standard input\n");
	o = scan("$Id: x $", 0, nullptr);
	EXPECT_EQ(o.out, "     $Id: x $\n");
	o = scan("", 0);
	EXPECT_EQ(o.out, "f:\n");
	EXPECT_EQ(o.err, warning);
}

TEST(Scanner, MemoryStream)
{
	Outcome o = in_child([] {
		char bytes[] = "x $Id: m $ y";
		FILE *fp = fmemopen(bytes, sizeof bytes - 1, "r");
		return scan_stream(fp, "mem", 0);
	});
	EXPECT_EQ(o.out, "mem:\n     $Id: m $\n");
	EXPECT_EQ(o.status, 0);
}

/* What was found before the failure is printed; then the process ends. */
TEST(Scanner, ReadFailure)
{
	struct Case {
		std::string in;
		size_t fail_at;
		std::string out;
	};
	const std::string big(300000, '.');
	const std::vector<Case> cases = {
	    {"$Id: a $ $Id: b $", 9, "f:\n     $Id: a $\n"},
	    {"$Id: a $ $Id: b $", 0, "f:\n"},
	    /* A string cut by the failure is not listed. */
	    {"$Id: a $ $Id: b $", 16, "f:\n     $Id: a $\n"},
	    /* The failure comes after whole blocks have been scanned. */
	    {"$Id: a $" + big + "$Id: b $" + big, 300020,
	        "f:\n     $Id: a $\n     $Id: b $\n"},
	};
	for (const Case &c : cases) {
		Outcome o = in_child([&] {
			Source s{c.in};
			s.fail_at = c.fail_at;
			(void)scan_stream(open_source(&s), "f", 0);
			return 0;
		});
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.err, "zeplo error: f: "s + strerror(EIO) + "\n");
		EXPECT_EQ(o.status, 1);
	}
}

/* The close fails after the whole input has been listed. */
TEST(Scanner, CloseFailure)
{
	struct Case {
		std::string in;
		std::string out;
	};
	const std::vector<Case> cases = {
	    {"$Id: a $", "     $Id: a $\n"},
	    /* The close is tested before the warning is written. */
	    {"nothing", ""},
	};
	for (const Case &c : cases) {
		Outcome o = in_child([&] {
			Source s{c.in};
			s.fail_close = true;
			(void)scan_stream(open_source(&s), nullptr, 0);
			return 0;
		});
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.err,
		    "zeplo error: standard input: "s + strerror(EIO) + "\n");
		EXPECT_EQ(o.status, 1);
	}
}

/* A failed write stops the scan at once and leaves the input open. */
TEST(Scanner, OutputFailure)
{
	for (const char *name : {"f", static_cast<const char *>(nullptr)}) {
		Outcome o = in_child([&] {
			FILE *full = freopen("/dev/full", "w", stdout);
			if (full == nullptr)
				return 9;
			setvbuf(stdout, nullptr, _IONBF, 0);
			Source s{"$Id: a $ $Id: b $"};
			s.fail_close = true;
			return scan_stream(open_source(&s), name, 0) == -1 ? 0
			                                                   : 3;
		});
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(o.status, 0);
	}
}

/*
 * Each byte value inside a keyword, at its edges and inside a value, at
 * every offset in a block: the vector classifiers against the model.
 */
TEST_P(Scan, EveryByteInEveryPlace)
{
	std::string body;
	for (int b = 0; b < 256; b++) {
		std::string c(1, static_cast<char>(b));
		body += "$I" + c + "d: x $ . $" + c + "d: x $ . $Id" + c +
		    ": $ . " + "$Id: " + c + " $ . $Id: x" + c + "$ . ";
	}
	for (size_t shift = 0; shift < 64; shift += 3) {
		std::string in = std::string(shift, '.') + body;
		std::string want = model::listing(in);
		ASSERT_EQ(scan(in).out, "f:\n" + want) << "shift " << shift;
	}
}

/* The masks of the 64 bytes at s as the model's byte classes give them. */
Masks model_masks(const unsigned char *s)
{
	Masks m = {0, 0, 0, 0, 0};
	for (int j = 0; j < 64; j++) {
		uint64_t bit = uint64_t{1} << j;
		if (s[j] == ':' && s[j + 1] == ' ')
			m.pairs |= bit;
		if (model::letter(s[j]))
			m.letters |= bit;
		if (s[j] == '$')
			m.dollars |= bit;
		if (s[j] != '$' && !model::ends_value(s[j]))
			m.goes |= bit;
		if (s[j] == '$' && s[j - 1] == ' ')
			m.shuts |= bit;
	}
	return m;
}

/*
 * Each finder's classification of a block against the model's classes:
 * every byte beside every byte, at every offset of the block and of a
 * word in it, for an exact test of eight bytes at once can be misled by
 * the byte beside it; and blocks of the bytes that the classes turn on.
 * A block's first and last bytes have the blocks beside it for
 * neighbours, which the model reads too.
 */
TEST_P(Scan, ClassesOfEveryByteAtEveryOffset)
{
	static const unsigned char parts[] = {':', ' ', '$', '\n', 0, 1, 7, 8,
	    13, 14, 31, 32, '#', '%', '9', ';', '@', 'A', 'Z', '[', '`', 'a',
	    'z', '{', 127, 128, 159, 160, 191, 192, 215, 216, 247, 248, 255,
	    ':' ^ 0x80, ' ' ^ 0x80, '$' ^ 0x80};
	constexpr size_t pairs = 256 * 256;
	constexpr size_t blocks = pairs + 20000;
	std::vector<unsigned char> bytes(64 * blocks + 2);
	unsigned char *s = bytes.data() + 1;
	/* a at the even offsets, b at the odd ones. */
	for (size_t k = 0; k < pairs; k++)
		for (size_t j = 0; j < 64; j++)
			s[64 * k + j] =
			    static_cast<unsigned char>(j % 2 == 0 ? k : k >> 8);
	std::mt19937 rng(38);
	for (size_t i = 64 * pairs; i < 64 * blocks; i++)
		s[i] = parts[rng() % sizeof parts];
	std::vector<Masks> got(blocks);
	ASSERT_TRUE(classify_with(GetParam(), s, blocks, got.data()));
	for (size_t k = 0; k < blocks; k++) {
		const unsigned char *block = s + 64 * k;
		Masks want = model_masks(block);
		Masks m = got[k];
		std::string what = ::testing::PrintToString(
		    std::vector<int>(block - 1, block + 65));
		ASSERT_EQ(m.pairs, want.pairs) << "pairs of " << what;
		ASSERT_EQ(m.letters, want.letters) << "letters of " << what;
		ASSERT_EQ(m.dollars, want.dollars) << "dollars of " << what;
		ASSERT_EQ(m.goes, want.goes) << "goes of " << what;
		ASSERT_EQ(m.shuts, want.shuts) << "shuts of " << what;
	}
}

/*
 * Inputs built from the pieces of keyword strings and the bytes that
 * break them, so that near misses are common, and from whole strings and
 * the openings of values, so that short inputs hold both.
 */
std::string random_input(std::mt19937 &rng, size_t pieces)
{
	static const std::vector<std::string> parts = {"$", "$", "$", "Id",
	    "Revision", "K", ": ", ":", " ", " $", "x", "1.4 ", "\n", "\0"s,
	    "\x7f", "\x85", "\xc9", "\xa0", "\r", "\t", "_", "2", "\xd7",
	    std::string(505, 'a'), std::string(506, 'b'),
	    std::string(300, ' ')};
	std::string s;
	while (pieces-- > 0)
		s += parts[rng() % parts.size()];
	return s;
}

/*
 * Short inputs of whole strings, openings of values and a few bytes
 * between: all of such an input is the last bytes of a window, where a
 * string and a value still open often stand side by side.
 */
std::string short_input(std::mt19937 &rng)
{
	static const std::vector<std::string> parts = {
	    "$Id: a $", "$K: ", "$K: v", "x", " ", "$", ":", "\n"};
	std::string s;
	for (size_t n = 1 + rng() % 6; n > 0; n--)
		s += parts[rng() % parts.size()];
	return s;
}

TEST_P(Scan, AgreesWithModel)
{
	std::mt19937 rng(20261222);
	for (int round = 0; round < 300; round++) {
		std::string in = random_input(rng, rng() % 400);
		std::string want = model::listing(in);
		std::string err = want.empty() ? warning : "";
		Outcome o = scan(in);
		ASSERT_EQ(o.out, "f:\n" + want) << "round " << round;
		ASSERT_EQ(o.err, err) << "round " << round;
	}
}

/*
 * A keyword string that ends the input, after every length of filler:
 * its colon falls on each byte of the last full block and of the tail.
 */
TEST_P(Scan, AtTheEnd)
{
	/* The third's value runs across blocks into the last bytes. */
	for (const std::string &s :
	    {"$Id: x $"s, "$Id: $"s, "$Id: " + std::string(90, 'v') + " $"}) {
		for (size_t n = 0; n <= 200; n++) {
			std::string in = std::string(n, '.') + s;
			ASSERT_EQ(scan(in).out, "f:\n     " + s + "\n")
			    << n << " bytes before " << s;
		}
	}
}

/*
 * The rows whose outcome hangs on one dollar sign, moved across the
 * first blocks: the closing sign may not open the next string, and a
 * failed attempt's sign must open the next one.
 */
TEST_P(Scan, DollarSignsAtEveryOffset)
{
	const std::vector<Row> cases = {
	    {"closing sign not reused", "$Id: a $Rev: 1 $", "     $Id: a $\n"},
	    {"handed over", "$Id: a$Id: b $", "     $Id: b $\n"},
	};
	for (const Row &r : cases) {
		for (size_t at = 0; at <= 130; at++) {
			std::string in = std::string(at, '.') + r.in + "....";
			ASSERT_EQ(scan(in).out, "f:\n" + r.out)
			    << r.what << " at " << at;
		}
	}
}

/* A keyword string of n bytes, n from 5 to 511, whose line is n + 6. */
std::string string_of(size_t n)
{
	std::string value = n > 5 ? std::string(n - 6, 'v') + " " : "";
	return "$K: " + value + "$";
}

/*
 * Keyword strings, one a line, whose listing takes bytes bytes, at least
 * 11; the last ends the input.
 */
std::string strings_listed_in(size_t bytes)
{
	std::string in;
	for (size_t left = bytes; left > 0;) {
		size_t n = std::min<size_t>(left, 517);
		if (left - n != 0 && left - n < 11)
			n = left - 11;
		in += string_of(n - 6);
		left -= n;
		if (left > 0)
			in += "\n";
	}
	return in;
}

/*
 * Lines gathered up to a few bytes short of a full batch, then one line
 * more: it must go into the next batch whole, at every shortfall. With
 * 11 or 12 to spare the short ones end the batch exactly, where a short
 * line's copy of a fixed size runs on past it.
 */
TEST_P(Scan, FullBatches)
{
	for (size_t spare = 0; spare <= 16; spare++) {
		for (size_t next : {5UL, 6UL, 11UL, 511UL}) {
			std::string in =
			    strings_listed_in(line_batch_size - spare) + "\n" +
			    string_of(next);
			std::string want = model::listing(in);
			ASSERT_EQ(
			    want.size(), line_batch_size - spare + next + 6);
			ASSERT_EQ(scan(in).out, "f:\n" + want)
			    << spare << " bytes to spare, then " << next;
		}
	}
}

/*
 * A batch filled to each of its last bytes, then a close that lists
 * nothing: the listing is the whole batch, and nothing of the close.
 * Blocks follow, so that the close is decided with its block rather than
 * checked as a last byte. What the close writes into the batch's spare
 * bytes, or a flush it makes early, cannot be seen from here.
 */
TEST_P(Scan, FullBatchThenACloseThatListsNothing)
{
	std::string pairs;
	while (pairs.size() < 600)
		pairs += ": ";
	const std::vector<Row> closes = {
	    /* Its opening sign closed the string before it. */
	    {"closing sign reused", "K: 1 $", ""},
	    /* Pairs all through, so that its blocks are decided in one run. */
	    {"longer than a string may be", " $K: " + pairs + " $", ""},
	};
	for (const Row &r : closes) {
		for (size_t spare = 0; spare <= 6; spare++) {
			std::string in =
			    strings_listed_in(line_batch_size - spare) + r.in +
			    std::string(130, '.');
			std::string want = model::listing(in);
			ASSERT_EQ(want.size(), line_batch_size - spare);
			ASSERT_EQ(scan(in), (Outcome{"f:\n" + want, "", 0}))
			    << r.what << ", " << spare << " bytes to spare";
		}
	}
}

/* Writes the input into a pipe chunk by chunk, each read on its own. */
void feed_pipe(int fd, const std::string &in, size_t chunk)
{
	for (size_t i = 0; i < in.size(); i += chunk) {
		size_t n = std::min(chunk, in.size() - i);
		if (write(fd, in.data() + i, n) != static_cast<ssize_t>(n))
			_exit(7);
		/* A scan that stops early must fail, not leave this waiting. */
		struct pollfd gone = {fd, 0, 0};
		int left = 1;
		while (ioctl(fd, FIONREAD, &left) == 0 && left > 0 &&
		    poll(&gone, 1, 0) == 0)
			usleep(10);
	}
	close(fd);
}

/*
 * A stream reading from a pipe that a child writes in, after waiting
 * delay microseconds, chunk by chunk; the child is *writer.
 */
FILE *piped(
    const std::string &in, size_t chunk, useconds_t delay, pid_t *writer)
{
	int p[2];

	if (pipe(p) != 0)
		return nullptr;
	*writer = fork();
	if (*writer == 0) {
		/* A reader that stops reading must not keep this waiting. */
		signal(SIGALRM, SIG_DFL);
		alarm(stuck_after);
		close(p[0]);
		usleep(delay);
		feed_pipe(p[1], in, chunk);
		_exit(0);
	}
	close(p[1]);
	return fdopen(p[0], "rb");
}

/*
 * Waits for the pipe's writer after a scan of fp that returned r: a scan
 * that failed left the stream open, which would keep the writer waiting.
 */
void end_writer(FILE *fp, int r, pid_t writer)
{
	if (r != 0)
		fclose(fp);
	waitpid(writer, nullptr, 0);
}

void on_alarm(int)
{
}

/*
 * A signal whose handler does not restart system calls interrupts the
 * read that waits on a pipe, or the wait for input on a pipe that a
 * parent made non-blocking: that is no read error, and the input that
 * comes later is listed.
 */
TEST_P(Scan, InterruptedRead)
{
	for (bool nonblocking : {false, true}) {
		Outcome o = in_child([&] {
			pid_t writer = -1;
			FILE *fp = piped("$Id: late $", 64, 300000, &writer);
			if (fp == nullptr)
				return 9;
			if (nonblocking)
				fcntl(fileno(fp), F_SETFL, O_NONBLOCK);
			struct sigaction sa = {};
			sa.sa_handler = on_alarm;
			sigaction(SIGALRM, &sa, nullptr);
			ualarm(100000, 0);
			int r = scan_stream(fp, "f", 0);
			end_writer(fp, r, writer);
			return r;
		});
		EXPECT_EQ(o, (Outcome{"f:\n     $Id: late $\n", "", 0}))
		    << (nonblocking ? "non-blocking" : "blocking");
	}
}

/*
 * The ways an input reaches the scanner: a stream without a descriptor,
 * read through stdio; a named regular file, whose size saves the last
 * read; a pipe, written a piece at a time, each piece read on its own.
 */
enum class Way { Stdio, File, Pipe };

struct Feed {
	Way way;
	size_t piece; /* for a pipe */
};

std::string describe(Feed feed, int quiet)
{
	static const char *const ways[] = {"stdio", "file", "pipe"};
	std::string s = ways[static_cast<int>(feed.way)];
	if (feed.way == Way::Pipe)
		s += " in pieces of " + std::to_string(feed.piece);
	return s + ", quiet " + std::to_string(quiet);
}

/* The whole result of scanning in, named "f"; status 2 means -1. */
Outcome scan_by(const std::string &in, Feed feed, int quiet)
{
	return in_child([&] {
		Source s{in};
		FILE *fp = nullptr;
		pid_t writer = -1;
		switch (feed.way) {
		case Way::Stdio:
			fp = open_source(&s);
			break;
		case Way::File:
			fp = tmpfile();
			if (fwrite(in.data(), 1, in.size(), fp) != in.size())
				return 9;
			rewind(fp);
			break;
		case Way::Pipe:
			fp = piped(in, feed.piece, 0, &writer);
			break;
		}
		if (fp == nullptr)
			return 9;
		int r = scan_stream(fp, "f", quiet);
		if (writer > 0)
			end_writer(fp, r, writer);
		return r == 0 ? 0 : 2;
	});
}

/* What the model says the whole result is. */
Outcome model_outcome(const std::string &in, int quiet)
{
	std::string listing = model::listing(in);
	return {
	    "f:\n" + listing, listing.empty() && quiet == 0 ? warning : "", 0};
}

/* The whole result of in, on the finder in use, fed each way asked. */
void expect_model(const std::string &in, const std::vector<Feed> &feeds,
    const std::string &what, int quiet = 0)
{
	Outcome want = model_outcome(in, quiet);
	for (Feed feed : feeds)
		ASSERT_EQ(scan_by(in, feed, quiet), want)
		    << what << ", " << describe(feed, quiet);
}

const std::vector<Feed> file_and_stdio = {{Way::File, 0}, {Way::Stdio, 0}};

/* Keyword strings at every offset around the block boundaries of a file. */
TEST_P(Scan, BlockBoundaries)
{
	const size_t block = read_size;
	const std::string probe = "$Kw: v $";
	const std::string longest = "$" + letters507 + ": $";
	for (size_t edge : {block, 2 * block}) {
		for (const std::string &s : {probe, longest}) {
			for (size_t at = edge - s.size() - 2; at <= edge + 2;
			     at++) {
				std::string in(3 * block, '.');
				in.replace(at, s.size(), s);
				in.replace(edge + 600, probe.size(), probe);
				std::string want =
				    "     " + s + "\n     " + probe + "\n";
				ASSERT_EQ(model::listing(in), want);
				Outcome o = scan_by(in, {Way::File, 0}, 0);
				ASSERT_EQ(o.out, "f:\n" + want)
				    << "edge " << edge << " at " << at;
			}
		}
	}
}

/*
 * Random inputs of near misses, some longer than a read, on every finder
 * and every way, quiet and not, pipes in pieces of every size from 1 to
 * 64 and of sizes around the blocks and reads beyond. The warning comes
 * into it: a count lost on one path shows as a warning beside a listing.
 */
TEST_P(Scan, WholeResultAgreesWithModel)
{
	std::mt19937 rng(20261224);
	const size_t big_pieces[] = {65, 127, 509, 4095, 4097, 65536,
	    read_size - 1, read_size, read_size + 1};
	for (int round = 0; round < 240; round++) {
		size_t pieces =
		    round % 8 == 7 ? 3000 + rng() % 3000 : rng() % 300;
		std::string in = round % 2 == 0 ? short_input(rng)
		                                : random_input(rng, pieces);
		size_t piece = in.size() < 4000
		    ? 1 + static_cast<size_t>(round) % 64
		    : big_pieces[static_cast<size_t>(round) %
		          std::size(big_pieces)];
		expect_model(in,
		    {{Way::Stdio, 0}, {Way::File, 0}, {Way::Pipe, piece}},
		    "round " + std::to_string(round), round % 2);
	}
}

/*
 * A string and, after it, a value still open at the end of the input,
 * with every length of filler before them: a string found in the last
 * bytes of a read was forgotten when a later candidate there needed more
 * input, and the input was warned about as holding none.
 */
TEST_P(Scan, StringBeforeAnOpenValue)
{
	for (const std::string s :
	    {"$Id: a $ $B: x", "$Id: a $$B: ", "$a: $:"}) {
		for (size_t n = 0; n <= 200; n++) {
			std::string in = std::string(n, '.') + s;
			expect_model(in, {{Way::Stdio, 0}, {Way::Pipe, 64}},
			    std::to_string(n) + " bytes before " + s);
		}
	}
}

/*
 * The shortest strings back to back, more than a run of blocks holds:
 * the lines gathered for one run must have room for every one.
 */
TEST_P(Scan, DenseShortestStrings)
{
	const std::vector<Row> cases = {
	    {"five bytes", "$a: $", ""},
	    {"six bytes", "$a: $ ", ""},
	    {"a closing sign that cannot open", "$a: $a: $", ""},
	};
	for (const Row &r : cases) {
		std::string in;
		for (int i = 0; i < 3000; i++)
			in += r.in;
		for (size_t shift : {0UL, 1UL, 63UL})
			expect_model(std::string(shift, '.') + in,
			    {{Way::File, 0}, {Way::Pipe, 4096}},
			    std::string(r.what) + ", shift " +
			        std::to_string(shift));
	}
}

/*
 * The strings whose outcome hangs on one dollar sign, and a plain one,
 * placed across the boundaries of a block, of a run of blocks (which the
 * pairs of the filler make as long as it goes) and of a read, in filler
 * that is skipped and in filler that is decided.
 */
TEST_P(Scan, AcrossBoundaries)
{
	const std::vector<Row> probes = {
	    /* The closing sign reused as an opening one. */
	    {"closing sign not reused", "$Id: a $Rev: 1 $", ""},
	    {"handed over", "$Id: a$Id: b $", ""},
	    {"plain", "$Id: x $", ""},
	};
	std::string made;
	while (made.size() < 3 * read_size)
		made += "....... : ...";
	const std::string pairs = made;
	const std::string dots(3 * read_size, '.');
	for (size_t edge : {size_t{64}, size_t{64 * 64}, size_t{2 * 64 * 64},
	         read_size, 2 * read_size}) {
		for (const std::string *filler : {&dots, &pairs}) {
			for (const Row &r : probes) {
				for (size_t back = 0; back <= r.in.size() + 1;
				     back++) {
					std::string in =
					    filler->substr(0, edge + 600);
					in.replace(
					    edge - back, r.in.size(), r.in);
					std::vector<Feed> feeds = {
					    {Way::File, 0}};
					if (edge >= read_size)
						feeds.push_back(
						    {Way::Pipe, edge});
					expect_model(in, feeds,
					    std::string(r.what) + ", edge " +
					        std::to_string(edge) +
					        (filler == &dots ? ", dots"
					                         : ", pairs") +
					        ", " + std::to_string(back) +
					        " back");
				}
			}
		}
	}
}

/*
 * The strings whose outcome hangs on one dollar sign, from a pipe whose
 * pieces end at each of their bytes, each piece read on its own: with
 * windows shorter than a page the closing sign of a string read in one
 * was forgotten when the window was kept for the next, and opened the
 * string that the next read completed.
 */
TEST_P(Scan, ClosingSignAcrossReads)
{
	for (const std::string s :
	    {"$Id: a $Id: b $\n", "$Id: a $Rev: 1 $", "$Id: a$Id: b $"}) {
		for (size_t piece = 1; piece < s.size(); piece++)
			expect_model(s, {{Way::Pipe, piece}},
			    ::testing::PrintToString(s));
	}
}

/*
 * The longest string, and one a byte longer, closing at every offset of
 * a block: the limit on a value carried from block to block is exact.
 */
TEST_P(Scan, LongestAtEveryOffset)
{
	const std::string value(504, 'v');
	for (const std::string &s :
	    {"$Id: " + value + " $", "$I: " + value + "  $",
	        "$Id: " + value + "  $", "$" + letters507 + ": $"}) {
		for (size_t shift = 0; shift < 130; shift++)
			expect_model(std::string(shift, '.') + s + "..",
			    file_and_stdio,
			    std::to_string(s.size()) + " bytes after " +
			        std::to_string(shift));
	}
}

/*
 * A value that runs from the first block across the second, which holds
 * no colon and space, into the bytes after it, then a string: at one
 * length (193 bytes in all) those bytes are a block and one more, to be
 * decided whole, and at the lengths around it fewer or more. Where the
 * block was taken byte by byte as the last bytes of the window, the
 * string after the value was listed before the value's own.
 */
TEST_P(Scan, ValueIntoTheLastBlock)
{
	for (size_t n = 110; n <= 270; n++) {
		std::string in = "$Id: " + std::string(n, 'v') + " $ $Id: b $";
		for (size_t shift : {0UL, 1UL}) {
			std::string all = std::string(shift, '.') + in;
			expect_model(all, file_and_stdio,
			    std::to_string(all.size()) + " bytes, " +
			        std::to_string(shift) + " before the value");
		}
	}
}

/*
 * A keyword broken by blocks without a colon and space, which a finder
 * whose runs end at the first such block (plain, SSE2, NEON) skips, and
 * the others decide: either way nothing of the block before may carry over
 * them, or the two pieces make a string. Offsets are from the start of
 * the input, where blocks of 64 begin. The first block holds a pair, so
 * that it and the next are decided; the keyword's first piece ends the
 * next, where such a run ends. The counts after which the others' runs
 * end are OpenAcrossBlocksWithoutAPair's.
 */
TEST_P(Scan, KeywordAcrossSkippedBlocks)
{
	struct Case {
		const char *what;
		std::string before; /* ends the first block */
		std::string skipped;
		std::string after;
	};
	const std::string pair = " : ";
	const std::vector<Case> cases = {
	    /* The run of letters going on after the skip. */
	    {"letters on", "$abc", std::string(64, '.'), "def: x $"},
	    {"letters on, two blocks", "$abc", std::string(128, '.'),
	        "def: x $"},
	    /* A run that ended at the last byte, taken to end at a colon. */
	    {"colon first", "$abc", std::string(64, '.'), ": x $"},
	    {"colon first, two blocks", "$abc", std::string(128, '.'), ": x $"},
	    {"letters but one", "$abc", "x" + std::string(63, 'k'), "d: x $"},
	};
	for (const Case &c : cases) {
		std::string first = pair;
		first.resize(128 - c.before.size(), '.');
		/* Whole blocks after it: the last bytes are checked apart. */
		std::string in = first + c.before + c.skipped + c.after +
		    std::string(130, '.');
		for (size_t shift : {0UL, 1UL, 64UL})
			expect_model(std::string(shift, '.') + in,
			    file_and_stdio,
			    std::string(c.what) + ", shift " +
			        std::to_string(shift));
	}
}

/*
 * A keyword, a value and near misses that open at the end of a block
 * and run on across blocks without a colon and space, around every count
 * of such blocks after which a finder's run ends (one to eight, or its
 * 64th): the construct opens right after a block with a pair and spans
 * that many, or opens at the end of that many and spans one or two.
 * Whether the run goes on over them, or ends and the scan skips them or
 * takes them anew, what is open must come out as the model has it.
 * Offsets are from the start of the input, where blocks of 64 begin.
 */
TEST_P(Scan, OpenAcrossBlocksWithoutAPair)
{
	struct Case {
		const char *what;
		std::string opens;
		char fill; /* the blocks it spans */
		std::string closes;
		char cut; /* in the middle of the blocks, if not 0 */
	};
	const std::vector<Case> cases = {
	    {"keyword", "$ab", 'k', "cd: x $", 0},
	    {"value", "$Id: ", 'v', " $", 0},
	    /* A dollar sign in the blocks closes nothing without a space. */
	    {"value closed without a space", "$Id: ", 'v', "$ $Id: y $", 0},
	    /* Pieces of a keyword that a skip would join. */
	    {"keyword broken", "$ab", '.', "cd: x $", 0},
	    /* A value cut by a line feed in the middle of the blocks. */
	    {"value broken", "$Id: ", 'v', " $ $Id: y $", '\n'},
	};
	std::vector<size_t> counts;
	for (size_t n = 0; n <= 10; n++)
		counts.push_back(n);
	for (size_t n : {15UL, 16UL, 17UL, 63UL, 64UL, 65UL})
		counts.push_back(n);
	struct Layout {
		size_t before; /* blocks without a pair before it opens */
		size_t across;
	};
	std::vector<Layout> layouts;
	for (size_t n : counts) {
		layouts.push_back({0, n});
		layouts.push_back({n, 1});
		layouts.push_back({n, 2});
	}
	for (const Case &c : cases) {
		for (Layout l : layouts) {
			std::string in = " : ";
			in.resize(64 * (1 + l.before) - c.opens.size(), '.');
			std::string span(64 * l.across, c.fill);
			if (c.cut != 0 && !span.empty())
				span[span.size() / 2] = c.cut;
			in += c.opens + span + c.closes;
			in.resize((in.size() / 64 + 3) * 64, '.');
			for (size_t shift : {0UL, 1UL, 63UL})
				expect_model(std::string(shift, '.') + in,
				    file_and_stdio,
				    std::string(c.what) + ", " +
				        std::to_string(l.before) +
				        " blocks before, " +
				        std::to_string(l.across) +
				        " across, shift " +
				        std::to_string(shift));
		}
	}
}

/*
 * Closes that list nothing, each taking gather's branch past the line:
 * alone in the input, where nothing may be counted (the warning comes),
 * and before a string that opens at their dollar sign, which must still
 * be listed; with the batch empty and filled to each of its last bytes,
 * where a close that wrote a line's bytes would overrun it.
 */
TEST_P(Scan, ClosesThatListNothing)
{
	const std::string long_value(600, 'v');
	const std::vector<Row> closes = {
	    {"longer than a string may be", " $K: " + long_value + " $", ""},
	    {"its opening sign closed a string", "$Id: a $K: 1 $", ""},
	    {"too long, its closing sign opens a string",
	        "$K: " + long_value + " $Id: x $", ""},
	    {"two in a block", "$Id: a $K: 1 $L: 2 $", ""},
	};
	for (const Row &r : closes) {
		for (size_t spare :
		    {size_t{0}, size_t{3}, size_t{6}, line_batch_size}) {
			std::string before = spare == line_batch_size
			    ? ""
			    : strings_listed_in(line_batch_size - spare);
			expect_model(before + r.in + std::string(130, '.'),
			    file_and_stdio,
			    std::string(r.what) + ", " + std::to_string(spare) +
			        " bytes to spare");
		}
	}
}

/*
 * Strings close together over several windows, each period a
 * length of its own: somewhere the dollar sign that closed the last
 * string of a window lies where a string of the next window opens once
 * the window has moved on, and is not that string's. Long enough (a few
 * MB) that reading past the end of a window's blocks would show.
 */
TEST_P(Scan, ClosingSignsAcrossWindows)
{
	for (size_t period = 9; period <= 24; period++) {
		std::string one =
		    "$Id: " + std::string(period - 9, 'v') + " $ ";
		std::string in;
		while (in.size() < (period == 9 ? 3 << 20 : 3 * read_size))
			in += one + "$Rev: " + std::to_string(in.size()) + " $";
		expect_model(in, {{Way::File, 0}, {Way::Pipe, read_size + 1}},
		    "period " + std::to_string(period));
	}
}

/*
 * A file whose size says 0 and whose reads are short, as under /proc,
 * is read to its end: this process's maps, with 300 mappings of a file
 * named as a keyword string.
 */
TEST_P(Scan, ZeroSizeShortReads)
{
	char dir[] = "/tmp/zeplo-maps-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string path = std::string(dir) + "/$Id: mapped $";
	FILE *fp = fopen(path.c_str(), "wb");
	ASSERT_NE(fp, nullptr);
	ASSERT_EQ(fwrite(std::string(4096, 'x').data(), 1, 4096, fp), 4096U);
	fclose(fp);
	Outcome o = in_child([&] {
		int fd = open(path.c_str(), O_RDONLY);
		/* Each at offset 0, so that no two merge. */
		for (int i = 0; i < 300; i++)
			if (mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd,
			        0) == MAP_FAILED)
				return 9;
		return scan_stream(fopen("/proc/self/maps", "rb"), "maps", 0);
	});
	std::string want = "maps:\n";
	for (int i = 0; i < 300; i++)
		want += "     $Id: mapped $\n";
	EXPECT_EQ(o, (Outcome{want, "", 0}));
	remove(path.c_str());
	rmdir(dir);
}

/* Random input with strings all through it, a pipe in chunks of each size. */
TEST_P(Scan, ChunkedReads)
{
	std::mt19937 rng(7);
	std::string in;
	while (in.size() < 150000)
		in += random_input(rng, 50) +
		    "$Id: " + std::to_string(in.size()) + " $";
	for (size_t chunk : {1UL, 2UL, 3UL, 7UL, 509UL, 512UL, 513UL, 4096UL,
	         65536UL, 131071UL, 131073UL, 1048576UL}) {
		std::string part = chunk < 64 ? in.substr(0, 20000) : in;
		ASSERT_EQ(scan_by(part, {Way::Pipe, chunk}, 0),
		    model_outcome(part, 0))
		    << "chunk " << chunk;
	}
}

} // namespace
