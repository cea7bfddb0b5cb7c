/*
 * Decodes a clip from JSON and samples its curves. Decode checks each part before taking it and
 * gives up on the first bad one, so a returned clip holds finite numbers, key times of zero or
 * more and values of one to four components. It also sorts the keys by time, which Evaluate relies
 * on for its binary search.
 */
#include "engine/assets/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/BundleArchive.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

bool FiniteNumber(const Json& v, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // The bound lies just under the largest float, about 3.4e38, so the cast below cannot overflow.
  if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
  out = static_cast<float>(d);
  return true;
}

// A bare number becomes a list of one. On failure `out` may hold some of the components; Decode
// then discards the whole clip.
bool ReadValue(const Json& v, std::vector<float>& out) {
  float f = 0;
  if (FiniteNumber(v, f)) {
    out = {f};
    return true;
  }
  if (!v.is_array() || v.empty() || v.size() > 4) return false;
  out.clear();
  for (const Json& c : v) {
    if (!FiniteNumber(c, f)) return false;
    out.push_back(f);
  }
  return true;
}

}  // namespace

std::shared_ptr<AnimationClip> AnimationClip::Decode(std::string name, std::string_view json, std::string& error) {
  const Json doc = ParseBoundedJson(json, 8);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the clip is not a JSON object";
    return nullptr;
  }
  std::shared_ptr<AnimationClip> clip(new AnimationClip());
  clip->name_ = std::move(name);
  if (auto loop = doc.find("loop"); loop != doc.end()) {
    if (!loop->is_boolean()) {
      error = "\"loop\" is not a flag";
      return nullptr;
    }
    clip->loop_ = loop->get<bool>();
  }
  float lastKey = 0;
  if (auto curves = doc.find("curves"); curves != doc.end()) {
    if (!curves->is_array()) {
      error = "\"curves\" is not a list";
      return nullptr;
    }
    for (const Json& c : *curves) {
      // The contains checks come first because operator[] on a const object requires the key to
      // exist.
      if (!c.is_object() || !c.contains("property") || !c["property"].is_string() || !c.contains("keys") ||
          !c["keys"].is_array()) {
        error = "a curve lacks its property or keys";
        return nullptr;
      }
      AnimationCurve curve;
      curve.property = c["property"].get<std::string>();
      if (auto p = c.find("path"); p != c.end()) {
        if (!p->is_string()) {
          error = "a curve's path is not a text";
          return nullptr;
        }
        curve.path = p->get<std::string>();
      }
      for (const Json& k : c["keys"]) {
        AnimationKey key;
        if (!k.is_object() || !k.contains("time") || !FiniteNumber(k["time"], key.time) || key.time < 0 ||
            !k.contains("value") || !ReadValue(k["value"], key.value)) {
          error = "a key lacks a time or a value";
          return nullptr;
        }
        lastKey = std::max(lastKey, key.time);
        curve.keys.push_back(std::move(key));
      }
      // Stable, so keys at the same time stay in document order; inside the curve, Evaluate jumps
      // at that time to the last of them.
      std::stable_sort(curve.keys.begin(), curve.keys.end(),
                       [](const AnimationKey& a, const AnimationKey& b) { return a.time < b.time; });
      clip->curves_.push_back(std::move(curve));
    }
  }
  if (auto length = doc.find("length"); length != doc.end()) {
    if (!FiniteNumber(*length, clip->length_) || clip->length_ < 0) {
      error = "\"length\" is not a length";
      return nullptr;
    }
  } else {
    clip->length_ = lastKey;
  }
  return clip;
}

std::vector<float> AnimationClip::Evaluate(const AnimationCurve& curve, float time) {
  const auto& keys = curve.keys;
  if (keys.empty()) return {};
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The first key later than `time`. The returns above leave a key on either side, so both `next`
  // and `next - 1` exist.
  auto next = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const AnimationKey& k) { return t < k.time; });
  const AnimationKey& b = *next;
  const AnimationKey& a = *(next - 1);
  const float span = b.time - a.time;
  // With keys 0.8 at time 0 and 1 at 0.25, time 0.1 gives w = 0.1 / 0.25 = 0.4 and the value 0.8 +
  // 0.2 * 0.4 = 0.88.
  const float w = span > 0 ? (time - a.time) / span : 1.0f;
  // Keys may differ in component count; the shorter one counts as zero in the components it lacks.
  std::vector<float> out(std::max(a.value.size(), b.value.size()), 0.0f);
  for (size_t i = 0; i < out.size(); ++i) {
    const float va = i < a.value.size() ? a.value[i] : 0.0f;
    const float vb = i < b.value.size() ? b.value[i] : 0.0f;
    out[i] = va + (vb - va) * w;
  }
  return out;
}

}  // namespace engine
