// The one reader for JSON that comes from outside the program (server answers, packets,
// templates, behaviour trees, scenes, native answers, update notes). Text past a size limit and
// nesting past a depth limit are refused before anything is built, so a hostile document can
// neither exhaust memory nor the stack; what goes wrong is told with a short escaped excerpt,
// never the whole text.
//
//   std::string error;
//   auto doc = engine::json::Read(text, &error);          // a discarded value when refused
//   if (doc.is_discarded()) Log::Error("notes: {0}", error);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine::json {

// Containers inside containers: 128 levels hold every document the client reads by far.
inline constexpr int kMaxDepth = 128;
inline constexpr size_t kMaxBytes = size_t{16} << 20;

struct Limits {
  int maxDepth = kMaxDepth;
  size_t maxBytes = kMaxBytes;
};

// The deepest nesting of arrays and objects in text (strings skipped), stopping early once it
// passes `stopAbove`. Malformed text still gets a figure; the parser judges the rest.
int NestingDepth(std::string_view text, int stopAbove);

// The document, or a discarded value with *error saying why (size, depth or syntax).
nlohmann::json Read(std::string_view text, std::string* error = nullptr, Limits limits = {});
nlohmann::ordered_json ReadOrdered(std::string_view text, std::string* error = nullptr, Limits limits = {});

// The same, throwing std::runtime_error with that reason.
nlohmann::json ReadOrThrow(std::string_view text, Limits limits = {});

}  // namespace engine::json
