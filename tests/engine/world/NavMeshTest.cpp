/*
 * Checks that a mesh of separate triangles answers a position query with the closest surface point
 * and its distance, or with nothing when that point lies beyond the given limit.
 */
#include <gtest/gtest.h>

#include "engine/world/NavMesh.h"

namespace {

TEST(NavMeshTest, NearestPointWithinDistance) {
  engine::NavMesh mesh;
  EXPECT_FALSE(mesh.SamplePosition({0, 0, 0}, 1.0f)) << "an empty mesh has no points";
  mesh.AddTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
  mesh.AddTriangle({20, 0, 0}, {30, 0, 0}, {20, 0, 10});
  auto above = mesh.SamplePosition({2, 0.04f, 2}, 0.05f);
  ASSERT_TRUE(above);
  EXPECT_NEAR(above->position.y, 0.0f, 1e-6);
  EXPECT_NEAR(above->distance, 0.04f, 1e-5);
  EXPECT_FALSE(mesh.SamplePosition({2, 0.06f, 2}, 0.05f));
  // Beside an edge and near a vertex; the second triangle is found too.
  auto edge = mesh.SamplePosition({-0.03f, 0, 5}, 0.05f);
  ASSERT_TRUE(edge);
  EXPECT_NEAR(edge->position.x, 0.0f, 1e-6);
  EXPECT_TRUE(mesh.SamplePosition({30.02f, 0, -0.02f}, 0.05f));
  // The point is 5 away from both triangles, which end at x = 10 and begin at x = 20.
  EXPECT_FALSE(mesh.SamplePosition({15, 0, 0}, 0.05f));
}

}  // namespace
