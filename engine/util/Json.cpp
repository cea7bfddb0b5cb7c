/*
 * Checks size and nesting in a linear scan before the parser runs, then turns parse failures into
 * a discarded value and a short reason. Both document flavours share one template, and the
 * throwing reader is built on the plain one.
 */
#include "engine/util/Json.h"

#include <algorithm>
#include <stdexcept>

#include "engine/util/Excerpt.h"

namespace engine::json {
namespace {

// Why the text cannot be read before parsing it, or empty.
std::string Precheck(std::string_view text, const Limits& limits) {
  if (text.size() > limits.maxBytes)
    return "the text is " + std::to_string(text.size()) + " bytes, more than the " +
           std::to_string(limits.maxBytes) + " allowed";
  if (NestingDepth(text, limits.maxDepth) > limits.maxDepth)
    return "the text nests deeper than " + std::to_string(limits.maxDepth) + " levels";
  return {};
}

template <class J>
J ReadAs(std::string_view text, std::string* error, const Limits& limits) {
  std::string why = Precheck(text, limits);
  if (why.empty()) {
    try {
      return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
      // Where it went wrong and a few bytes from there, never the parser's own text (it quotes
      // the token it read, which may be long or hold anything).
      const size_t at = e.byte > 0 ? e.byte - 1 : 0;
      // Byte positions in the exception count from 1. An error at byte 50 gives at = 49 and from =
      // 33, so the 32-byte excerpt shows text on both sides of it.
      const size_t from = at > 16 ? at - 16 : 0;
      why = "parse error at byte " + std::to_string(e.byte) + " near \"" +
            Excerpt(text.substr(std::min(from, text.size())), 32) + "\"";
    } catch (const std::exception& e) {
      why = std::string("invalid JSON: ") + e.what();
    }
  }
  // On success the function has already returned, so *error keeps whatever the caller had in it.
  if (error) *error = std::move(why);
  return J(J::value_t::discarded);
}

}  // namespace

int NestingDepth(std::string_view text, int stopAbove) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          // Stopping here returns stopAbove + 1 at most for non-negative limits, enough for the
          // caller's comparison.
          if (deepest > stopAbove) return deepest;
        }
        break;
      case ']':
      case '}':
        // Stray closing brackets must not push the depth below zero, or later openings would be
        // undercounted.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

nlohmann::json Read(std::string_view text, std::string* error, Limits limits) {
  return ReadAs<nlohmann::json>(text, error, limits);
}

nlohmann::ordered_json ReadOrdered(std::string_view text, std::string* error, Limits limits) {
  return ReadAs<nlohmann::ordered_json>(text, error, limits);
}

nlohmann::json ReadOrThrow(std::string_view text, Limits limits) {
  std::string error;
  nlohmann::json doc = Read(text, &error, limits);
  if (doc.is_discarded()) throw std::runtime_error(error);
  return doc;
}

}  // namespace engine::json
