/* The character map: the class of every byte value, Latin-1 above 127. */
#include "qvzbase.hpp"

// Classifies each byte by its value as index, sixteen to a row, so that a row is one high nibble.
// The scanner's letter and value-end tests read it, and add_flags builds the nibble tables from
// it. Letters already take four distinct rows and value ends four, so a fifth of either makes
// use_finder refuse AVX2, AVX-512 and NEON. SSE2 has the same ranges written out and must change
// with it.
ZEPLO_STAMP static const char stamp[] =
    "$Id: qvzmap.cpp,v 1.1 2026/12/22 13:00:00 zeplo Exp $";

namespace {
// Held by the comma (44) as well as the dollar sign (36), so ends_value compares with '$' itself.
constexpr CharClass D = CharClass::Delimiter;
constexpr CharClass N = CharClass::Digit;
constexpr CharClass P = CharClass::Punctuation;
constexpr CharClass L = CharClass::LineBreak;
constexpr CharClass U = CharClass::UpperLetter;
constexpr CharClass W = CharClass::LowerLetter;
constexpr CharClass F = CharClass::Period;
constexpr CharClass A = CharClass::AtSign;
// Includes carriage return (13), which a value may therefore hold.
constexpr CharClass B = CharClass::Blank;
constexpr CharClass X = CharClass::Unprintable;
constexpr CharClass C = CharClass::Colon;
constexpr CharClass S = CharClass::Semicolon;
} // namespace

// clang-format off
const std::array<CharClass, 256> char_class = {
	X, X, X, X, X, X, X, X, B, B, L, B, B, B, X, X,	/*   0 */
	X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,	/*  16 */
	B, P, P, P, D, P, P, P, P, P, P, P, D, P, F, P,	/*  32 */
	N, N, N, N, N, N, N, N, N, N, C, S, P, P, P, P,	/*  48 */
	A, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,	/*  64 */
	U, U, U, U, U, U, U, U, U, U, U, P, P, P, P, P,	/*  80 */
	P, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,	/*  96 */
	W, W, W, W, W, W, W, W, W, W, W, P, P, P, P, X,	/* 112 */
	X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,	/* 128 */
	X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,	/* 144 */
	P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,	/* 160 */
	P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,	/* 176 */
	U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,	/* 192 */
	U, U, U, U, U, U, U, P, U, U, U, U, U, U, U, W,	/* 208 */
	W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W,	/* 224 */
	W, W, W, W, W, W, W, P, W, W, W, W, W, W, W, W,	/* 240 */
};
// clang-format on
