// Layers (which cameras and ray casts see an object) and sorting layers (which group of canvases
// draws over which), both by name. The layer "UI" holds every UI object; the sorting layer "UI"
// draws over "Default".
#pragma once

#include <string>
#include <string_view>

namespace engine {

class LayerMask {
 public:
  // The layer number of a name ("Default" 0, "UI" 5), or -1 for an unknown name.
  static int NameToLayer(std::string_view name);
  // The name of a layer number, or empty.
  static std::string LayerToName(int layer);
  // A mask with the bit of each named layer set (unknown names add nothing).
  static int GetMask(std::initializer_list<std::string_view> names);
};

class SortingLayer {
 public:
  // The id of a sorting layer by name; an unknown name is the default layer (id 0).
  static int NameToID(std::string_view name);
  // The drawing rank of a sorting layer by name: higher draws over lower. Unknown names rank as
  // the default layer (0).
  static int GetLayerValueFromName(std::string_view name);
  static std::string IDToName(int id);
};

}  // namespace engine
