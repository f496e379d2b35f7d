#include <gtest/gtest.h>

#include "qvzbase.hpp"

namespace {

struct Row {
	int byte;
	CharClass cls;
};

/* Bytes at the edges of the runs, and the ones easiest to misclassify. */
constexpr Row rows[] = {
    {0, CharClass::Unprintable},
    {7, CharClass::Unprintable},
    {8, CharClass::Blank},
    {9, CharClass::Blank},
    {10, CharClass::LineBreak},
    {11, CharClass::Blank},
    {13, CharClass::Blank}, /* carriage return does not end a line */
    {14, CharClass::Unprintable},
    {31, CharClass::Unprintable},
    {32, CharClass::Blank},
    {33, CharClass::Punctuation},
    {35, CharClass::Punctuation},
    {36, CharClass::Delimiter},
    {37, CharClass::Punctuation},
    {43, CharClass::Punctuation},
    {44, CharClass::Delimiter},
    {45, CharClass::Punctuation}, /* hyphen is no letter */
    {46, CharClass::Period},
    {47, CharClass::Punctuation},
    {48, CharClass::Digit},
    {57, CharClass::Digit},
    {58, CharClass::Colon},
    {59, CharClass::Semicolon},
    {60, CharClass::Punctuation},
    {63, CharClass::Punctuation},
    {64, CharClass::AtSign},
    {65, CharClass::UpperLetter},
    {90, CharClass::UpperLetter},
    {91, CharClass::Punctuation},
    {95, CharClass::Punctuation}, /* underscore is no letter */
    {96, CharClass::Punctuation},
    {97, CharClass::LowerLetter},
    {122, CharClass::LowerLetter},
    {123, CharClass::Punctuation},
    {126, CharClass::Punctuation},
    {127, CharClass::Unprintable},
    {128, CharClass::Unprintable},
    {159, CharClass::Unprintable},
    {160, CharClass::Punctuation}, /* no-break space is no blank */
    {191, CharClass::Punctuation},
    {192, CharClass::UpperLetter},
    {201, CharClass::UpperLetter},
    {214, CharClass::UpperLetter},
    {215, CharClass::Punctuation}, /* multiplication sign */
    {216, CharClass::UpperLetter},
    {222, CharClass::UpperLetter},
    {223, CharClass::LowerLetter}, /* sharp s has no capital here */
    {233, CharClass::LowerLetter},
    {246, CharClass::LowerLetter},
    {247, CharClass::Punctuation}, /* division sign */
    {248, CharClass::LowerLetter},
    {255, CharClass::LowerLetter},
};

TEST(CharClass, EdgeBytes)
{
	for (const Row &r : rows)
		EXPECT_EQ(char_class[static_cast<size_t>(r.byte)], r.cls)
		    << "byte " << r.byte;
}

/* Whole ranges, so that a slip inside a run shows too. */
TEST(CharClass, Ranges)
{
	for (int b = 0; b < 256; b++) {
		CharClass k = char_class[static_cast<size_t>(b)];
		bool letter = (b >= 'A' && b <= 'Z') ||
		    (b >= 'a' && b <= 'z') ||
		    (b >= 192 && b != 215 && b != 247);
		bool ends_line = b == 10;
		bool unprintable =
		    (b < 32 && (b < 8 || b > 13)) || (b >= 127 && b <= 159);
		EXPECT_EQ(
		    k == CharClass::UpperLetter || k == CharClass::LowerLetter,
		    letter)
		    << "byte " << b;
		EXPECT_EQ(k == CharClass::LineBreak, ends_line) << "byte " << b;
		EXPECT_EQ(k == CharClass::Unprintable, unprintable)
		    << "byte " << b;
	}
}

TEST(CharClass, NoByteTakesTheUnusedValues)
{
	for (CharClass k : char_class) {
		EXPECT_NE(static_cast<int>(k), 11);
		EXPECT_NE(static_cast<int>(k), 12);
	}
}

} // namespace
