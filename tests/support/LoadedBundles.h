// The bundle manager's records as tests read them.
#pragma once

#include <string>

namespace tests {

// The reference count of the opened bundle `name` in the running player's bundle manager; -1
// when it is not open.
int BundleCount(const std::string& name);

}  // namespace tests
