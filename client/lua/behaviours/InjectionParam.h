// A text injected into a Lua behaviour's environment under a name.
#pragma once

#include <string>

class InjectionParam {
 public:
  std::string name;
  std::string value;
};
