// The memory a received packet travels in: streams whose bytes share their block, the receive
// arena's slabs, and the callback list the receive thread raises through its cache.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetworkCore/CallbackList.h"
#include "NetworkCore/MemoryStream.h"
#include "NetworkCore/ReceiveArena.h"

namespace {

using NetworkCore::CallbackList;
using NetworkCore::MemoryStream;
using NetworkCore::ReceiveArena;

TEST(PacketMemory, AStreamKeepsItsBytesWhateverItsStorage) {
  ReceiveArena arena;
  struct Case {
    std::string what;
    size_t capacity;
    ReceiveArena* from;
  };
  const std::vector<Case> cases = {
      {"inline on the heap", 8, nullptr},
      {"inline in the arena", 8, &arena},
      {"no room at all", 0, &arena},
      {"too big for the arena", ReceiveArena::kMaxBlock + 1, &arena},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = MemoryStream::WithCapacity(c.capacity, c.from);
    s->Write("0123");
    s->Write("4567");  // exactly the capacity of the small ones
    EXPECT_EQ(s->ToString(), "01234567");
    s->Write(std::string(100, 'z'));  // past it: the bytes move and stay as they were
    EXPECT_EQ(s->Length(), 108u);
    EXPECT_EQ(s->ToString().substr(0, 10), "01234567zz");
    s->SetPosition(2);
    s->Write("ab");  // overwrites in place
    s->Rewind();
    uint8_t out[6] = {};
    EXPECT_EQ(s->Read(out, 6), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "01ab45");
    s->SetPosition(1000);
    EXPECT_EQ(s->Position(), 108u);
    EXPECT_EQ(s->Read(out, 6), 0u);
  }
}

TEST(PacketMemory, SlabsGoBackWhenTheirLastPacketIsFreedOnAnyThread) {
  const size_t before = ReceiveArena::SlabsInUse();
  std::vector<std::shared_ptr<MemoryStream>> kept;
  {
    ReceiveArena arena;
    // Enough 1,000-byte bodies for three slabs; each one's bytes are its own.
    const size_t count = 3 * ReceiveArena::kSlabSize / 1000;
    auto body = [](size_t i) { return std::to_string(i) + std::string(1000 - std::to_string(i).size(), '.'); };
    for (size_t i = 0; i < count; ++i) {
      auto s = MemoryStream::WithCapacity(1000, &arena);
      s->Write(body(i));
      kept.push_back(std::move(s));
    }
    EXPECT_GE(ReceiveArena::SlabsInUse(), before + 3);
    size_t intact = 0;
    for (size_t i = 0; i < count; ++i) intact += kept[i]->ToString() == body(i) ? 1 : 0;
    EXPECT_EQ(intact, count);
  }
  // The arena is gone; its packets live on and are freed by another thread. One empty slab may
  // be kept back for reuse.
  std::thread([&] { kept.clear(); }).join();
  EXPECT_LE(ReceiveArena::SlabsInUse(), before + 1);
}

TEST(PacketMemory, TheNextSlabIsPreparedInTheBackgroundOnceHalfASlabIsCut) {
  // A live block of another arena keeps the spare slab (if any) out of the way: every slab below
  // is either prepared or newly mapped.
  ReceiveArena other;
  void* held = other.Allocate(16);
  std::vector<std::function<void()>> tasks;
  {
    ReceiveArena arena([&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    constexpr size_t kBlock = 1024;
    std::vector<void*> blocks;
    auto cut = [&](size_t bytes) {
      for (size_t n = 0; n < bytes; n += kBlock) blocks.push_back(arena.Allocate(kBlock));
    };
    cut(ReceiveArena::kSlabSize / 2 - 4 * kBlock);
    EXPECT_TRUE(tasks.empty()) << "asked before half the slab was cut";
    cut(8 * kBlock);
    ASSERT_EQ(tasks.size(), 1u);
    const size_t beforePreparing = ReceiveArena::SlabsInUse();
    std::thread(tasks[0]).join();  // the worker maps and faults in the next slab
    EXPECT_EQ(ReceiveArena::SlabsInUse(), beforePreparing + 1);
    // Into the next slab: the prepared one is taken, nothing new is mapped, and nothing more is
    // asked until that slab is half cut in its turn.
    cut(ReceiveArena::kSlabSize / 2 + 4 * kBlock);
    EXPECT_EQ(ReceiveArena::SlabsInUse(), beforePreparing + 1);
    EXPECT_EQ(tasks.size(), 1u);
    for (void* b : blocks) ReceiveArena::Free(b, kBlock);
  }
  ReceiveArena::Free(held, 16);
}

#if defined(__SANITIZE_ADDRESS__)
// The arena's memory is checked like the heap's in the sanitizer build.
TEST(PacketMemory, ReadingPastOrAfterAPacketInTheArenaIsCaught) {
  ReceiveArena arena;
  auto s = MemoryStream::WithCapacity(10, &arena);
  s->Write("0123456789");
  const volatile uint8_t* bytes = s->bytes().data();
  EXPECT_EQ(bytes[9], '9');
  EXPECT_DEATH((void)bytes[10], "AddressSanitizer");
  s.reset();
  EXPECT_DEATH((void)bytes[0], "AddressSanitizer");
}
#endif

TEST(PacketMemory, TheCachedRaiseSeesEveryChangeAndMovesIntoTheLastCallback) {
  CallbackList<int, std::shared_ptr<std::string>> list;
  CallbackList<int, std::shared_ptr<std::string>>::Cache cache;
  std::vector<std::string> got;
  EXPECT_FALSE(list.Invoke(cache, 1, std::make_shared<std::string>("nobody")));
  const auto first = list.Add([&](int, std::shared_ptr<std::string> s) { got.push_back("first " + *s); });
  std::thread([&] { list.Add([&](int, std::shared_ptr<std::string> s) { got.push_back("second " + *s + " " + std::to_string(s.use_count())); }); }).join();
  auto body = std::make_shared<std::string>("a");
  std::weak_ptr<std::string> watch = body;
  EXPECT_TRUE(list.Invoke(cache, 2, std::move(body)));
  // The first callback had a copy; the last one holds the only reference.
  EXPECT_EQ(got, (std::vector<std::string>{"first a", "second a 1"}));
  EXPECT_TRUE(watch.expired());
  std::thread([&] { list.Remove(first); }).join();
  EXPECT_TRUE(list.Invoke(cache, 3, std::make_shared<std::string>("b")));
  EXPECT_EQ(got.back(), "second b 1");
  EXPECT_EQ(got.size(), 3u);
  list.Clear();
  EXPECT_FALSE(list.Invoke(cache, 4, std::make_shared<std::string>("c")));
}

}  // namespace
