// Helpers of the peer and manager tests: waiting (bounded) for the socket threads, and message
// record types of test namespaces.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "net/MessageRecord.h"

namespace nettest {

inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A record with every kind of field, in the namespace "TestMsg", id 200.
struct Sample : NetworkCore::Record<Sample> {
  enum class MsgID : uint32_t { ID = 200 };
  int32_t Count = 0;
  std::optional<std::string> Name;
  bool Flag = false;
  std::optional<std::string> Note;
  template <class V>
  static void Fields(V&& v) {
    v("Count", &Sample::Count);
    v("Name", &Sample::Name);
    v("Flag", &Sample::Flag);
    v("Note", &Sample::Note);
  }
  static const NetworkCore::MessageType& Type() {
    static const auto t = NetworkCore::MakeMessageType<Sample>("TestMsg", "Sample");
    return t;
  }
};

// Two types of "TestDup" that declare the same id.
struct First : NetworkCore::Record<First> {
  enum class MsgID : uint32_t { ID = 300 };
  template <class V>
  static void Fields(V&&) {}
  static const NetworkCore::MessageType& Type() {
    static const auto t = NetworkCore::MakeMessageType<First>("TestDup", "First");
    return t;
  }
};
struct Second : NetworkCore::Record<Second> {
  enum class MsgID : uint32_t { ID = 300 };
  template <class V>
  static void Fields(V&&) {}
  static const NetworkCore::MessageType& Type() {
    static const auto t = NetworkCore::MakeMessageType<Second>("TestDup", "Second");
    return t;
  }
};
// Declares id 0.
struct Zero : NetworkCore::Record<Zero> {
  enum class MsgID : uint32_t { ID = 0 };
  template <class V>
  static void Fields(V&&) {}
  static const NetworkCore::MessageType& Type() {
    static const auto t = NetworkCore::MakeMessageType<Zero>("TestZero", "Zero");
    return t;
  }
};

inline void RegisterTestTypes() {
  for (const auto* t : {&Sample::Type(), &First::Type(), &Second::Type(), &Zero::Type()})
    NetworkCore::RegisterMessageType(t);
}

}  // namespace nettest
