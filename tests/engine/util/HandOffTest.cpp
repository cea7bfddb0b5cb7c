// A hand-off taken whole into the taker's own vector, frame after frame, while another thread
// keeps posting: every entry arrives once, in the order it was posted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/util/HandOff.h"

namespace {

TEST(HandOffTest, TakingWholeIntoAReusedVectorKeepsOrderAndLosesNothingAcrossFrames) {
  constexpr int kPosts = 100000;
  engine::HandOff<int, std::vector<int>> handOff;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) handOff.Post(i);
  });
  std::vector<int> received;
  std::vector<int> frame;
  int frames = 0;
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (received.size() < static_cast<size_t>(kPosts) && std::chrono::steady_clock::now() < by) {
    frame.clear();  // emptied, capacity kept: the queue goes on in it
    handOff.TakeAll(frame);
    received.insert(received.end(), frame.begin(), frame.end());
    ++frames;
  }
  poster.join();
  frame.clear();
  handOff.TakeAll(frame);
  received.insert(received.end(), frame.begin(), frame.end());
  ASSERT_EQ(received.size(), static_cast<size_t>(kPosts)) << "over " << frames << " frames";
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(received[static_cast<size_t>(i)], i) << "over " << frames << " frames";

  // A taker that still holds entries gets the queue behind them.
  handOff.Post(2);
  handOff.Post(3);
  std::vector<int> held{0, 1};
  handOff.TakeAll(held);
  EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(handOff.Size(), 0u);
}

}  // namespace
