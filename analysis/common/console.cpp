#include "analysis/common/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "analysis/common/run_error.h"

namespace mcsq {

void flush_console() {
  // std::cout is synchronised with stdio (it keeps no buffer of its own):
  // its text is in stdout's buffer already, and the first flush of that
  // buffer is the one that tells why it failed.
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return;
  std::string message = "cannot write to the standard output";
  if (!flushed && error != 0) message += std::string(": ") + std::strerror(error);
  throw run_error(message);
}

namespace {

/// The length of the well-formed UTF-8 sequence at the start of `s` (of a
/// lead byte at or above 0xc2), 0 when there is none.
std::size_t utf8_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  std::size_t n = lead >= 0xf5 ? 0 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  // No overlong forms, no surrogates, nothing beyond U+10FFFF.
  if (lead == 0xe0 && byte(1) < 0xa0) return 0;
  if (lead == 0xed && byte(1) >= 0xa0) return 0;
  if (lead == 0xf0 && byte(1) < 0x90) return 0;
  if (lead == 0xf4 && byte(1) >= 0x90) return 0;
  return n;
}

bool on_terminal() {
  static const bool terminal = ::isatty(1) == 1;
  return terminal;
}

}  // namespace

std::string escape_controls(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && !(keep_line_ends && c == '\n')) || c == 0x7f) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t n = utf8_length(text.substr(i));
    if (n == 0 || (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)) {
      // Not UTF-8, or a C1 control: every byte of it escaped.
      for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
        escape(static_cast<unsigned char>(text[i + k]));
      }
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string console_line(std::string_view line) {
  return on_terminal() ? escape_controls(line) : std::string(line);
}

std::string console_text(std::string_view text) {
  return on_terminal() ? escape_controls(text, true) : std::string(text);
}

}  // namespace mcsq
