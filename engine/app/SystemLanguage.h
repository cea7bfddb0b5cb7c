// The platform's system-language identifiers, with the numeric values that scripts see.
// Only the languages the client uses are listed.
#pragma once

#include <cstdint>

namespace engine {

enum class SystemLanguage : int32_t {
  Arabic = 1,
  Belarusian = 3,
  Chinese = 6,
  English = 10,
  Japanese = 22,
  Korean = 23,
  ChineseSimplified = 40,
  ChineseTraditional = 41,
};

}  // namespace engine
