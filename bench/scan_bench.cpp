/*
 * The scanner's throughput on synthetic inputs, in bytes per second, for
 * each way of finding candidates. Output goes to /dev/null.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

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
	if (!use_finder(finder)) {
		state.SkipWithError("not supported here");
		return;
	}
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

void binary(benchmark::State &state)
{
	static FILE *file = as_file(binary_like());
	scan(state, file, static_cast<Finder>(state.range(0)));
}

void text(benchmark::State &state)
{
	static FILE *file = as_file(dense_text());
	scan(state, file, static_cast<Finder>(state.range(0)));
}

/* 0 plain, 1 SSE2, 2 AVX2, 3 NEON; those this processor lacks are skipped */
BENCHMARK(binary)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(text)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
