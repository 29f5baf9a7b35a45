// Code page 437: the glyph of each of the 256 bytes, and the way back from Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The Unicode character that shows a byte; 0x00 shows as a blank.
char32_t Cp437Glyph(std::uint8_t byte);

// The byte for a typed Unicode character, if code page 437 has it.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point);

void AppendUtf8(std::string& out, char32_t code_point);
std::string_view Cp437Utf8(std::uint8_t byte);    // the glyph of a byte, as UTF-8
std::string Cp437ToUtf8(std::string_view bytes);  // every byte as its glyph

}  // namespace ql
