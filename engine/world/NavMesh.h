// A navigation mesh made of triangles, with a nearest-point query.
#pragma once

#include <glm/glm.hpp>

#include <optional>
#include <vector>

namespace engine {

class Player;

struct NavMeshHit {
  glm::vec3 position;
  float distance;
};

class NavMesh {
 public:
  // The player's navigation mesh (empty until content adds triangles).
  static NavMesh& Of(Player& player);

  void AddTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) { triangles_.push_back({a, b, c}); }
  void Clear() { triangles_.clear(); }
  bool empty() const { return triangles_.empty(); }

  // The nearest point of the mesh within maxDistance of `point`, searching every triangle.
  std::optional<NavMeshHit> SamplePosition(const glm::vec3& point, float maxDistance) const;

  static glm::vec3 ClosestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                          const glm::vec3& c);

 private:
  struct Triangle {
    glm::vec3 a, b, c;
  };
  std::vector<Triangle> triangles_;
};

}  // namespace engine
