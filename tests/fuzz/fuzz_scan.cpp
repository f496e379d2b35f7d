/*
 * libFuzzer target: the first byte picks the finder (plain where this
 * processor lacks it, as the target says when it starts), whether the
 * scan is quiet and whether the rest is a named file (whose size saves
 * the last read) or standard input, a pipe written in pieces of a size
 * the second byte gives. The whole result must be the model's: the listing, the
 * warning and the scanner's return.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "finders.hpp"
#include "model.hpp"
#include "qvzbase.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void feed(int fd, const std::string &in, size_t piece)
{
	for (size_t i = 0; i < in.size(); i += piece) {
		size_t n = std::min(piece, in.size() - i);
		if (write(fd, in.data() + i, n) != static_cast<ssize_t>(n))
			abort();
	}
	close(fd);
}

/* A file in memory, empty and at its start. */
int memory_file(const char *name)
{
	int fd = memfd_create(name, 0);
	if (fd < 0)
		abort();
	return fd;
}

void empty(int fd)
{
	if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
		abort();
}

std::string captured(int fd)
{
	std::string s;
	char buf[65536];
	ssize_t n;

	lseek(fd, 0, SEEK_SET);
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, static_cast<size_t>(n));
	return s;
}

/* The input as a named file: a file in memory, read from its start. */
FILE *named_file(const std::string &in)
{
	static int fd = -1;

	if (fd < 0)
		fd = memory_file("input");
	empty(fd);
	if (write(fd, in.data(), in.size()) !=
	        static_cast<ssize_t>(in.size()) ||
	    lseek(fd, 0, SEEK_SET) != 0)
		abort();
	/* Its own descriptor, which the scan closes; the offset is shared. */
	return fdopen(dup(fd), "rb");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static int out = -1;
	static int err = -1;
	static int saved_err = -1;

	if (size < 2)
		return 0;
	if (out < 0) {
		/* Standard output is a file in memory, read after each run. */
		out = memory_file("listing");
		err = memory_file("messages");
		saved_err = dup(STDERR_FILENO);
		if (dup2(out, STDOUT_FILENO) < 0 || saved_err < 0)
			abort();
		for (Finder f : all_finders)
			if (!use_finder(f))
				fprintf(stderr,
				    "zeplo_fuzz: %s: not on this processor "
				    "(%s), "
				    "skipped: its inputs run on plain\n",
				    finder_name(f), why_missing(f));
	}
	if (!use_finder(all_finders[data[0] % all_finders.size()]))
		(void)use_finder(Finder::Plain);
	int quiet = data[0] >> 2 & 1;
	bool named = (data[0] >> 3 & 1) != 0;
	size_t piece = 1 + data[1] % 64 * (data[1] < 128 ? 1 : 1024);
	std::string in(reinterpret_cast<const char *>(data) + 2, size - 2);
	empty(STDOUT_FILENO);
	empty(err);

	FILE *fp = nullptr;
	std::thread writer;
	if (named) {
		fp = named_file(in);
	} else {
		int p[2];
		if (pipe(p) != 0)
			abort();
		writer = std::thread(feed, p[1], std::cref(in), piece);
		fp = fdopen(p[0], "rb");
	}
	/* Only for the scan: libFuzzer's own messages go where they go. */
	if (fp == nullptr || dup2(err, STDERR_FILENO) < 0)
		abort();
	int r = scan_stream(fp, named ? "f" : nullptr, quiet);
	if (dup2(saved_err, STDERR_FILENO) < 0)
		abort();
	if (writer.joinable())
		writer.join();

	std::string listing = model::listing(in);
	std::string want_err = listing.empty() && quiet == 0
	    ? std::string("zeplo warning: no id keywords in ") +
	        (named ? "f" : "standard input") + "\n"
	    : "";
	if (r != 0 || fflush(stdout) != 0 ||
	    captured(out) != (named ? "f:\n" : "") + listing ||
	    captured(err) != want_err)
		abort();
	return 0;
}
