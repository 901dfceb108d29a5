// Conversion between UTF-8 (what the toolkit speaks) and GBK (what the scheme files and the
// profile layer hold). Neither direction throws; bad input turns into placeholders.
#pragma once

#include <string>
#include <string_view>

namespace qox {

// The first byte of a double-byte GBK character; the byte after it belongs to the same character.
bool IsGbkLead(unsigned char b);

// A character GBK lacks and every invalid UTF-8 byte become '?'.
std::string Utf8ToGbk(std::string_view utf8);

// Every byte that does not form a GBK character becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace qox
