#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mcsq::input {

/// "line L, column C" of the byte at `offset` in `text`, both counted from 1;
/// a column counts bytes.
std::string line_and_column(std::string_view text, std::size_t offset);

/// Where simdjson's first stage reports no position: the offset of the first
/// byte that breaks UTF-8, and of the quote that opens a string never closed.
/// Both give `text.size()` when they find nothing.
std::size_t first_invalid_utf8(std::string_view text);
std::size_t unclosed_string(std::string_view text);
/// The offset of the first control character (below 0x20, NUL included)
/// that stands unescaped inside a string, `text.size()` when there is none.
std::size_t unescaped_control(std::string_view text);

}  // namespace mcsq::input
