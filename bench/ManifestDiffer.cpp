// The update plan of two 20,000-entry lists (1% changed, 1% added, 1% removed): the linear Differ
// against the plain pairwise loops it replaces. bench/manifest_diff.sh prints the ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"

namespace {

using AssetsManager::AssetsUpdate::Manifests::AssetItem;
using AssetsManager::AssetsUpdate::Manifests::AssetItemList;
using Action = AssetItem::EResAction;

constexpr int kEntries = 20000;

std::string Md5Of(int i, int version) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", i * 2654435761u, version, i ^ 0x5bd1e995, i);
  return text;
}

std::string NameOf(int i) {
  return i % 10 == 0 ? "main/lua/gen/script" + std::to_string(i) + ".lua" : "main/Android/gen/bundle" + std::to_string(i) + ".ab";
}

// Left holds entries 0..N-1; right drops every 100th, changes every 100th (offset 50) and adds N/100 new ones.
void MakeLists(AssetItemList& left, AssetItemList& right) {
  left.clear();
  right.clear();
  for (int i = 0; i < kEntries; ++i) {
    const std::string type = i % 10 == 0 ? "lua" : "ab";
    left.push_back(std::make_shared<AssetItem>(NameOf(i), 1000 + i, Md5Of(i, 1), "http://cdn/Android", type));
    if (i % 100 == 0) continue;
    right.push_back(std::make_shared<AssetItem>(NameOf(i), 1000 + i, Md5Of(i, i % 100 == 50 ? 2 : 1),
                                                "http://cdn/Android", type));
  }
  for (int i = kEntries; i < kEntries + kEntries / 100; ++i) {
    right.push_back(std::make_shared<AssetItem>(NameOf(i), 1000 + i, Md5Of(i, 1), "http://cdn/Android", "ab"));
  }
}

// The pairwise loops, with the script folder read once (reading it per comparison would be far slower still).
AssetItemList ReferenceDiffer(const AssetItemList& left, const AssetItemList& right, bool scripts) {
  auto same = [&](const AssetItem& a, const AssetItem& b) {
    if (!scripts && a.name.find(".lua") != std::string::npos) return false;
    return a.name == b.name && a.type == b.type;
  };
  AssetItemList result;
  for (const auto& r : right) {
    bool found = false;
    for (const auto& l : left) {
      if (same(*r, *l)) { found = true; break; }
    }
    if (!found) { r->action = Action::Add; result.push_back(r); }
  }
  for (const auto& l : left) {
    for (const auto& r : right) {
      if (same(*l, *r)) {
        if (l->size != r->size || l->md5 != r->md5) { r->action = Action::Modify; result.push_back(r); }
        break;
      }
    }
  }
  for (const auto& l : left) {
    bool found = false;
    for (const auto& r : right) {
      if (same(*l, *r)) { found = true; break; }
    }
    if (!found) { l->action = Action::Delete; result.push_back(l); }
  }
  return result;
}

void BM_Differ(benchmark::State& state) {
  AssetItemList left, right;
  MakeLists(left, right);
  const std::string root = "/nonexistent-root";  // no script folder: scripts are planned too
  size_t planned = 0;
  for (auto _ : state) {
    auto plan = AssetItem::Differ(left, right, root);
    planned = plan.size();
    benchmark::DoNotOptimize(plan.data());
  }
  state.counters["planned"] = static_cast<double>(planned);
}
BENCHMARK(BM_Differ)->Unit(benchmark::kMillisecond);

void BM_ReferenceDiffer(benchmark::State& state) {
  AssetItemList left, right;
  MakeLists(left, right);
  size_t planned = 0;
  for (auto _ : state) {
    auto plan = ReferenceDiffer(left, right, false);
    planned = plan.size();
    benchmark::DoNotOptimize(plan.data());
  }
  state.counters["planned"] = static_cast<double>(planned);
}
BENCHMARK(BM_ReferenceDiffer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
