// A short, printable excerpt of outside data (a packet body, a server answer, a file's text) for
// a log line or an error message: control characters are escaped ("\n", "\x1b"), bytes that are
// not UTF-8 are written as "\xNN", and the text is cut after maxBytes input bytes, with the
// full size named. So what a server sends can neither forge a log line nor make one huge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr size_t kExcerptBytes = 120;

std::string Excerpt(std::string_view text, size_t maxBytes = kExcerptBytes);

}  // namespace engine
