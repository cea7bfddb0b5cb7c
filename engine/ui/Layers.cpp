/*
 * Maps layer and sorting layer names to numbers and back by linear search through two small
 * constant tables. Every lookup has a fixed answer for unknown input, so callers get no error.
 */
#include "engine/ui/Layers.h"

#include <array>

namespace engine {
namespace {

struct NamedLayer {
  std::string_view name;
  int number;
};
constexpr std::array<NamedLayer, 2> kLayers{{{"Default", 0}, {"UI", 5}}};

struct NamedSortingLayer {
  std::string_view name;
  int id;
  int value;
};
// The id identifies a layer and the value ranks it, so callers comparing draw order need the
// value. The array size must grow with the entries.
constexpr std::array<NamedSortingLayer, 2> kSortingLayers{{{"Default", 0, 0}, {"UI", 1, 1}}};

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  for (const auto& l : kLayers)
    if (l.name == name) return l.number;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  for (const auto& l : kLayers)
    if (l.number == layer) return std::string(l.name);
  return {};
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  int mask = 0;
  // Default and UI together give 1 | 32 = 33. The -1 of an unknown name must be skipped, as
  // shifting by it is undefined.
  for (auto n : names)
    if (int l = NameToLayer(n); l >= 0) mask |= 1 << l;
  return mask;
}

int SortingLayer::NameToID(std::string_view name) {
  for (const auto& l : kSortingLayers)
    if (l.name == name) return l.id;
  return 0;
}

int SortingLayer::GetLayerValueFromName(std::string_view name) {
  for (const auto& l : kSortingLayers)
    if (l.name == name) return l.value;
  return 0;
}

std::string SortingLayer::IDToName(int id) {
  for (const auto& l : kSortingLayers)
    if (l.id == id) return std::string(l.name);
  return "Default";
}

}  // namespace engine
