// An animation clip: a length and key-framed curves, read from JSON.
//
//   { "length": 0.25, "loop": false,
//     "curves": [ { "path": "Panel", "property": "localScale",
//                   "keys": [ { "time": 0, "value": [0.8, 0.8, 1] }, { "time": 0.25, "value": [1, 1, 1] } ] } ] }
//
// "path" names the animated object relative to the animated root ("" is the root itself); a
// key's value is a number or a list of up to four numbers. Without "length" the clip lasts until
// its last key. Keys are kept in time order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct AnimationKey {
  float time = 0;
  std::vector<float> value;
};

struct AnimationCurve {
  std::string path;
  std::string property;
  std::vector<AnimationKey> keys;
};

class AnimationClip {
 public:
  // Null (reason in `error`) when the text is not such a document.
  static std::shared_ptr<AnimationClip> Decode(std::string name, std::string_view json, std::string& error);

  const std::string& name() const { return name_; }
  float length() const { return length_; }
  bool loop() const { return loop_; }
  const std::vector<AnimationCurve>& curves() const { return curves_; }

  // The curve's value at a time: the keys' values interpolated linearly, held before the first
  // key and after the last. Empty when the curve has no keys.
  static std::vector<float> Evaluate(const AnimationCurve& curve, float time);

 private:
  AnimationClip() = default;
  std::string name_;
  float length_ = 0;
  bool loop_ = false;
  std::vector<AnimationCurve> curves_;
};

}  // namespace engine
