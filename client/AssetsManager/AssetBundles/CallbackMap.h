// A map from names to callback lists that keeps its keys in first-insertion order (the order in
// which the bundle manager serves waiting requests) with constant-time lookup. Erasing a key
// keeps the order of the others. Pointers to a key's list stay valid until that key is erased.
#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace AssetsManager::AssetBundles {

template <class List>
class CallbackMap {
 public:
  using Entry = std::pair<const std::string, List>;

  List* Find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const List* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  // The key's list, created (empty, at the end of the order) on first use.
  List& GetOrAdd(const std::string& key) {
    if (List* l = Find(key)) return *l;
    entries_.emplace_back(key, List{});
    index_.emplace(key, std::prev(entries_.end()));
    return entries_.back().second;
  }
  // Removes the key and hands its list over.
  List Take(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return List{};
    List out = std::move(it->second->second);
    entries_.erase(it->second);
    index_.erase(it);
    return out;
  }
  bool Erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }
  bool Contains(const std::string& key) const { return index_.count(key) != 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    index_.clear();
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::list<Entry> entries_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace AssetsManager::AssetBundles
