/*
 * An independent model of the listing: a byte-at-a-time state machine
 * with its own notion of letters, used to check the block scanner.
 */
#ifndef ZEPLO_MODEL_HPP
#define ZEPLO_MODEL_HPP

#include <string>

namespace model {

inline bool letter(int c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
	    (c >= 192 && c != 215 && c != 247);
}

inline bool ends_value(int c)
{
	return c == '\n' || (c < 32 && (c < 8 || c > 13)) ||
	    (c >= 127 && c <= 159);
}

/* The keyword-string lines that the input yields, without a header. */
inline std::string listing(const std::string &in)
{
	std::string out;
	size_t i = 0;
	auto get = [&]() -> int {
		return i < in.size() ? static_cast<unsigned char>(in[i++]) : -1;
	};
	/* After a dollar sign: -2 on success, else the last byte read. */
	auto attempt = [&]() -> int {
		std::string text;
		int c = get();
		while (c != ':') {
			if (!letter(c))
				return c;
			text += static_cast<char>(c);
			if (text.size() == 508)
				return c;
			c = get();
		}
		if (text.empty())
			return c;
		text += ':';
		if ((c = get()) != ' ')
			return c;
		text += ' ';
		for (;;) {
			c = get();
			if (c == '$') {
				if (text.back() != ' ')
					return c;
				out += "     $" + text + "$\n";
				return -2;
			}
			if (c == -1 || ends_value(c))
				return c;
			text += static_cast<char>(c);
			if (text.size() == 510)
				return c;
		}
	};
	int c = get();
	while (c != -1) {
		if (c == '$') {
			int r = attempt();
			if (r != -2) {
				c = r;
				continue;
			}
		}
		c = get();
	}
	return out;
}

} // namespace model

#endif
