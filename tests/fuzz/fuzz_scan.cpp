/*
 * libFuzzer target: the first byte picks the finder, the second the size
 * of the pieces in which the rest is written into a pipe that the scanner
 * reads; the listing must be the model's.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static int out = -1;
	int p[2];

	if (size < 2)
		return 0;
	if (out < 0) {
		/* Standard output becomes a file in memory, read after each
		 * run. */
		out = memfd_create("listing", 0);
		if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
			abort();
	}
	if (!use_finder(all_finders[data[0] % all_finders.size()]))
		(void)use_finder(Finder::Plain);
	size_t piece = 1 + data[1] % 64 * (data[1] < 128 ? 1 : 1024);
	std::string in(reinterpret_cast<const char *>(data) + 2, size - 2);
	if (ftruncate(STDOUT_FILENO, 0) != 0 ||
	    lseek(STDOUT_FILENO, 0, SEEK_SET) != 0 || pipe(p) != 0)
		abort();
	std::thread writer(feed, p[1], std::cref(in), piece);
	FILE *fp = fdopen(p[0], "rb");
	if (fp == nullptr || scan_stream(fp, nullptr, 1) != 0)
		abort();
	writer.join();
	if (fflush(stdout) != 0 || captured(out) != model::listing(in))
		abort();
	return 0;
}
