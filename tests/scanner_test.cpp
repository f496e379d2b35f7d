/*
 * The scanner on streams made in memory. Each scan runs in a child with
 * its standard output and error caught in files, since a read failure
 * ends the process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <csignal>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model.hpp"
#include "qvzbase.hpp"

namespace {

using namespace std::string_literals;

struct Outcome {
	std::string out;
	std::string err;
	int status;
};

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

/* Runs body in a child whose standard output and error are caught. */
template <class Body> Outcome in_child(Body body)
{
	FILE *out = tmpfile();
	FILE *err = tmpfile();
	int status = 0;

	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		int r = body();
		fflush(stdout);
		_exit(r);
	}
	waitpid(pid, &status, 0);
	int code =
	    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return {slurp(out), slurp(err), code};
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

/* Every finder, on the bare row and inside filler that the vectors cover. */
TEST(Scanner, Rows)
{
	for (Finder f : all_finders) {
		if (!use_finder(f))
			continue;
		for (const Row &r : rows) {
			std::string err = r.out.empty() ? warning : "";
			for (const std::string &in : {r.in, pad(r.in)}) {
				Outcome o = scan(in);
				EXPECT_EQ(o.out, "f:\n" + r.out) << r.what;
				EXPECT_EQ(o.err, err) << r.what;
				EXPECT_EQ(o.status, 0) << r.what;
			}
			EXPECT_EQ(model::listing(r.in), r.out)
			    << "model: " << r.what;
		}
	}
	ASSERT_TRUE(use_finder(Finder::Plain));
}

/*
 * The other tests skip what is not built: this one fails when the vector
 * scanners are left out of an x86-64 or AArch64 build by mistake.
 */
TEST(Scanner, VectorFindersBuilt)
{
#if defined(__x86_64__)
	EXPECT_TRUE(use_finder(Finder::Sse2));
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
TEST(Scanner, EveryByteInEveryPlace)
{
	std::string body;
	for (int b = 0; b < 256; b++) {
		std::string c(1, static_cast<char>(b));
		body += "$I" + c + "d: x $ . $" + c + "d: x $ . $Id" + c +
		    ": $ . " + "$Id: " + c + " $ . $Id: x" + c + "$ . ";
	}
	for (Finder f : all_finders) {
		if (!use_finder(f))
			continue;
		for (size_t shift = 0; shift < 64; shift += 3) {
			std::string in = std::string(shift, '.') + body;
			std::string want = model::listing(in);
			ASSERT_EQ(scan(in).out, "f:\n" + want)
			    << "shift " << shift;
		}
	}
	ASSERT_TRUE(use_finder(Finder::Plain));
}

/* Inputs built from the pieces of keyword strings and the bytes that
 * break them, so that near misses are common. */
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

TEST(Scanner, AgreesWithModel)
{
	std::mt19937 rng(20261222);
	for (int round = 0; round < 300; round++) {
		std::string in = random_input(rng, rng() % 400);
		std::string want = model::listing(in);
		std::string err = want.empty() ? warning : "";
		for (Finder f : all_finders) {
			if (!use_finder(f))
				continue;
			Outcome o = scan(in);
			ASSERT_EQ(o.out, "f:\n" + want) << "round " << round;
			ASSERT_EQ(o.err, err) << "round " << round;
		}
	}
	ASSERT_TRUE(use_finder(Finder::Plain));
}

/* Keyword strings at every offset around the block boundaries of a file. */
TEST(Scanner, BlockBoundaries)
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
				Outcome o = in_child([&] {
					FILE *fp = tmpfile();
					fwrite(in.data(), 1, in.size(), fp);
					rewind(fp);
					return scan_stream(fp, "f", 0);
				});
				ASSERT_EQ(o.out, "f:\n" + want)
				    << "edge " << edge << " at " << at;
			}
		}
	}
}

/*
 * A keyword string that ends the input, after every length of filler:
 * its colon falls on each byte of the last full block and of the tail.
 */
TEST(Scanner, AtTheEnd)
{
	for (Finder f : all_finders) {
		if (!use_finder(f))
			continue;
		for (const std::string s : {"$Id: x $", "$Id: $"}) {
			for (size_t n = 0; n <= 200; n++) {
				std::string in = std::string(n, '.') + s;
				ASSERT_EQ(scan(in).out, "f:\n     " + s + "\n")
				    << "finder " << static_cast<int>(f) << ", "
				    << n << " bytes before " << s;
			}
		}
	}
	ASSERT_TRUE(use_finder(Finder::Plain));
}

/*
 * The rows whose outcome hangs on one dollar sign, moved across the
 * first blocks: the closing sign may not open the next string, and a
 * failed attempt's sign must open the next one.
 */
TEST(Scanner, DollarSignsAtEveryOffset)
{
	const std::vector<Row> cases = {
	    {"closing sign not reused", "$Id: a $Rev: 1 $", "     $Id: a $\n"},
	    {"handed over", "$Id: a$Id: b $", "     $Id: b $\n"},
	};
	for (Finder f : all_finders) {
		if (!use_finder(f))
			continue;
		for (const Row &r : cases) {
			for (size_t at = 0; at <= 130; at++) {
				std::string in =
				    std::string(at, '.') + r.in + "....";
				ASSERT_EQ(scan(in).out, "f:\n" + r.out)
				    << r.what << " at " << at << ", finder "
				    << static_cast<int>(f);
			}
		}
	}
	ASSERT_TRUE(use_finder(Finder::Plain));
}

/* A keyword string of n bytes, n from 5 to 511, whose line is n + 6. */
std::string string_of(size_t n)
{
	std::string value = n > 5 ? std::string(n - 6, 'v') + " " : "";
	return "$K: " + value + "$";
}

/*
 * Lines gathered up to a few bytes short of a full batch, then one line
 * more: it must go into the next batch whole, at every shortfall. With
 * 11 or 12 to spare the short ones end the batch exactly, where a short
 * line's copy of a fixed size runs on past it.
 */
TEST(Scanner, FullBatches)
{
	for (size_t spare = 0; spare <= 16; spare++) {
		for (size_t next : {5UL, 6UL, 11UL, 511UL}) {
			std::string in;
			size_t left = line_batch_size - spare;
			while (left > 0) {
				size_t n = std::min<size_t>(left, 517);
				if (left - n != 0 && left - n < 11)
					n = left - 11;
				in += string_of(n - 6) + "\n";
				left -= n;
			}
			in += string_of(next);
			std::string want = model::listing(in);
			ASSERT_EQ(
			    want.size(), line_batch_size - spare + next + 6);
			ASSERT_EQ(scan(in).out, "f:\n" + want)
			    << spare << " bytes to spare, then " << next;
		}
	}
}

/* Writes the input into a pipe chunk by chunk, each read on its own. */
void feed(int fd, const std::string &in, size_t chunk)
{
	for (size_t i = 0; i < in.size(); i += chunk) {
		size_t n = std::min(chunk, in.size() - i);
		if (write(fd, in.data() + i, n) != static_cast<ssize_t>(n))
			_exit(7);
		int left = 1;
		while (ioctl(fd, FIONREAD, &left) == 0 && left > 0)
			usleep(10);
	}
	close(fd);
}

void on_alarm(int)
{
}

/*
 * A signal whose handler does not restart system calls interrupts the
 * read that waits on a pipe: that is no read error, and the input that
 * comes later is listed.
 */
TEST(Scanner, InterruptedRead)
{
	Outcome o = in_child([] {
		int p[2];
		if (pipe(p) != 0)
			return 9;
		if (fork() == 0) {
			close(p[0]);
			usleep(300000);
			feed(p[1], "$Id: late $", 64);
			_exit(0);
		}
		close(p[1]);
		struct sigaction sa = {};
		sa.sa_handler = on_alarm;
		sigaction(SIGALRM, &sa, nullptr);
		ualarm(100000, 0);
		int r = scan_stream(fdopen(p[0], "rb"), "f", 0);
		wait(nullptr);
		return r;
	});
	EXPECT_EQ(o.out, "f:\n     $Id: late $\n");
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, 0);
}

TEST(Scanner, ChunkedReads)
{
	std::mt19937 rng(7);
	std::string in;
	while (in.size() < 150000)
		in += random_input(rng, 50) +
		    "$Id: " + std::to_string(in.size()) + " $";
	std::string want = model::listing(in);
	for (size_t chunk : {1UL, 2UL, 3UL, 7UL, 509UL, 512UL, 513UL, 4096UL,
	         65536UL, 131071UL, 131073UL, 1048576UL}) {
		std::string part = chunk < 64 ? in.substr(0, 20000) : in;
		Outcome o = in_child([&] {
			int p[2];
			if (pipe(p) != 0)
				return 9;
			if (fork() == 0) {
				close(p[0]);
				feed(p[1], part, chunk);
				_exit(0);
			}
			close(p[1]);
			int r = scan_stream(fdopen(p[0], "rb"), "f", 0);
			wait(nullptr);
			return r;
		});
		ASSERT_EQ(o.out, "f:\n" + model::listing(part))
		    << "chunk " << chunk;
		ASSERT_EQ(o.status, 0);
	}
	ASSERT_FALSE(want.empty());
}

} // namespace
