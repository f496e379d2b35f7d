/*
 * Loaded into zeplo before it starts: standard output becomes a stream
 * whose every write fails and leaves errno 0, as a C library's may, so
 * that the error zeplo reports is its own choice, not the system's.
 */
#include <cerrno>
#include <cstdio>

#include <sys/types.h>

namespace {

ssize_t write_nothing(void *, const char *, size_t)
{
	errno = 0;
	return -1;
}

[[gnu::constructor]] void replace_stdout()
{
	cookie_io_functions_t io = {nullptr, write_nothing, nullptr, nullptr};
	FILE *fp = fopencookie(nullptr, "w", io);
	if (fp != nullptr)
		stdout = fp;
}

} // namespace
