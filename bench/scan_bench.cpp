/*
 * The scanner's throughput on synthetic inputs, in bytes per second, for
 * each way of finding candidates that this processor has, named by it
 * (binary/plain, text/avx2, ...). Output goes to /dev/null.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "finders.hpp"
#include "qvzbase.hpp"

namespace {

constexpr size_t input_size = size_t{32} << 20;

/* Random bytes with a dollar sign every 64 or so, as in object code. */
std::string binary_like()
{
	std::mt19937 rng(1);
	std::string s(input_size, '\0');
	for (char &c : s) {
		unsigned r = rng() % 256;
		c = static_cast<char>(r == '$' || rng() % 64 != 0 ? r : '$');
	}
	return s;
}

/* Words, keyword strings and near misses: a dollar sign every 17 bytes. */
std::string dense_text()
{
	static const char *parts[] = {"the ", "cost ", "key: ", "a: b ",
	    "$Id: m.c,v 1.4 2026/12/22 10:00:00 dev Exp $ ", "$Revision$ ",
	    "$Rev: 1.2 $ ", "$HOME ", "$5.99 ", "$Id: x$ ", "$x: y\n"};
	std::mt19937 rng(2);
	std::string s;
	while (s.size() < input_size)
		s += parts[rng() % (sizeof parts / sizeof parts[0])];
	s.resize(input_size);
	return s;
}

FILE *as_file(const std::string &data)
{
	FILE *fp = tmpfile();
	if (fp == nullptr ||
	    fwrite(data.data(), 1, data.size(), fp) != data.size() ||
	    fflush(fp) != 0)
		abort();
	return fp;
}

void scan(benchmark::State &state, FILE *file, Finder finder)
{
	if (!use_finder(finder))
		abort();
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	int null = open("/dev/null", O_WRONLY);
	dup2(null, STDOUT_FILENO);
	for (auto _ : state) {
		/* The scanner closes what it is given: hand it a copy. */
		FILE *fp = fdopen(dup(fileno(file)), "rb");
		lseek(fileno(fp), 0, SEEK_SET);
		if (scan_stream(fp, nullptr, 1) != 0)
			abort();
	}
	fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);
	close(null);
	state.SetBytesProcessed(
	    state.iterations() * static_cast<int64_t>(input_size));
}

FILE *binary_file()
{
	static FILE *file = as_file(binary_like());
	return file;
}

FILE *text_file()
{
	static FILE *file = as_file(dense_text());
	return file;
}

} // namespace

/*
 * Only the finders this processor has are run; the others are named on
 * standard error, so that a missing row is not taken for a lost one.
 */
int main(int argc, char **argv)
{
	static const struct {
		const char *name;
		FILE *(*file)();
	} inputs[] = {{"binary", binary_file}, {"text", text_file}};

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	for (Finder finder : all_finders)
		if (!use_finder(finder))
			fprintf(stderr,
			    "zeplo_bench: %s: not on this processor, not "
			    "measured\n",
			    finder_name(finder));
	for (const auto &input : inputs)
		for (Finder finder : all_finders) {
			if (!use_finder(finder))
				continue;
			std::string name =
			    std::string(input.name) + "/" + finder_name(finder);
			auto file = input.file;
			benchmark::RegisterBenchmark(name.c_str(),
			    [file, finder](benchmark::State &state) {
				    scan(state, file(), finder);
			    })
			    ->Unit(benchmark::kMillisecond);
		}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
