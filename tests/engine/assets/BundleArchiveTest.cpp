// The container reader against real archives: what it reads back, and hostile input (truncated,
// corrupted, malformed index) that must open as no archive, never crash or over-read.
#include <gtest/gtest.h>

#include <zip.h>

#include <map>

#include "engine/assets/BundleArchive.h"
#include "tests/engine/assets/TestBundles.h"

namespace {

using engine::AssetKind;
using engine::BundleArchive;
namespace tb = tests::bundles;

// The literal has 21 characters, so a length of 22 also takes in its terminating NUL. The text
// thus holds a zero byte in the middle and one at the end, and handling it as a C string at any
// stage would shorten it.
std::string TwoAssetBundle() {
  return tb::MakeBundle("ui/panel.ab", {{"Panel", AssetKind::Template, tb::TemplateJson("Panel")},
                                        {"notes", AssetKind::Text, std::string("line one\nline two\0bin", 22)}});
}

// An archive with the given raw entries (for indexes the writer would never produce).
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  // Closing the archive gives up its hold on the source. The extra reference taken here keeps the
  // finished buffer alive for reading, and the free near the end releases it.
  zip_source_keep(target);
  // The archive refers to the caller's bytes without copying them and reads them when it is
  // closed, so the entries must stay alive until then.
  for (const auto& [name, bytes] : entries)
    zip_file_add(za, name.c_str(), zip_source_buffer(za, bytes.data(), bytes.size(), 0), 0);
  // The zip data is written at this point; before it the target buffer is still empty.
  zip_close(za);
  zip_source_open(target);
  // Seeking to the end gives the size for the output string. The position must then go back to the
  // start, or the read would return nothing.
  zip_source_seek(target, 0, SEEK_END);
  std::string out(static_cast<size_t>(zip_source_tell(target)), '\0');
  zip_source_seek(target, 0, SEEK_SET);
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&err);
  return out;
}

TEST(BundleArchiveTest, ReadsBackTheIndexAndEveryAsset) {
  std::string error;
  auto archive = BundleArchive::OpenMemory(TwoAssetBundle(), error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->bundleName(), "ui/panel.ab");
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->entries()[0].name, "Panel");
  EXPECT_EQ(archive->entries()[0].kind, AssetKind::Template);
  EXPECT_EQ(archive->entries()[1].kind, AssetKind::Text);

  // Find returns a pointer into the archive's own entry list, as the address comparisons below
  // show, so it must not be used after the archive is gone.
  const engine::BundleEntry* notes = archive->Find("notes");
  ASSERT_NE(notes, nullptr);
  std::string bytes;
  ASSERT_TRUE(archive->Read(*notes, bytes, error)) << error;
  EXPECT_EQ(bytes, std::string("line one\nline two\0bin", 22));

  // Exact names first, then without regard to ASCII case; unknown names are absent.
  EXPECT_EQ(archive->Find("panel"), &archive->entries()[0]);
  EXPECT_EQ(archive->Find("PANEL"), &archive->entries()[0]);
  EXPECT_EQ(archive->Find("Panel2"), nullptr);
}

TEST(BundleArchiveTest, OpensFromAFileAsFromMemory) {
  tests::TempDir dir;
  const auto file = dir.path() / "b.ab";
  tests::WriteFile(file, TwoAssetBundle());
  std::string error;
  auto archive = BundleArchive::OpenFile(file.string(), error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->entries().size(), 2u);
  // The same error string served the successful open just before and was not filled by it, so the
  // text checked next comes from this failure.
  EXPECT_FALSE(BundleArchive::OpenFile((dir.path() / "missing.ab").string(), error));
  EXPECT_FALSE(error.empty());
}

TEST(BundleArchiveTest, ReportsProgressUpToOne) {
  std::vector<float> seen;
  std::string error;
  auto archive = BundleArchive::OpenMemory(TwoAssetBundle(), error, [&](float p) { seen.push_back(p); });
  ASSERT_TRUE(archive);
  ASSERT_FALSE(seen.empty());
  // Equal neighbours are allowed, but progress must not go backwards, and the final report has to
  // be one so that a progress bar can finish.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
}

TEST(BundleArchiveTest, NoProperPrefixOfABundleOpens) {
  const std::string whole = TwoAssetBundle();
  // The loop starts with the empty prefix and stops one byte short of the whole. Since a zip ends
  // with its directory record, each cut loses part of it, and a reader that tolerated this could
  // return incomplete contents.
  for (size_t n = 0; n < whole.size(); ++n) {
    std::string error;
    EXPECT_FALSE(BundleArchive::OpenMemory(whole.substr(0, n), error)) << "prefix of " << n << " bytes opened";
    EXPECT_FALSE(error.empty());
  }
}

// Every single corrupt byte, under several corruption patterns: the open fails, or every listed
// asset reads back as exactly the bytes that were packed under its name.
TEST(BundleArchiveTest, AnyOneCorruptByteEitherFailsOrReadsTheOriginalBytes) {
  const std::map<std::string, std::string> packed = {{"Panel", tb::TemplateJson("Panel")},
                                                     {"notes", std::string("line one\nline two\0bin", 22)}};
  const std::string whole = TwoAssetBundle();
  // The masks flip the lowest bit, a mixed set of bits, the highest bit and all eight. None is
  // zero, so the chosen byte does change each time.
  for (const unsigned char mask : {0x01, 0x5A, 0x80, 0xFF}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    size_t refused = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      std::string bytes = whole;
      bytes[i] = static_cast<char>(bytes[i] ^ mask);
      std::string error;
      auto archive = BundleArchive::OpenMemory(bytes, error);
      if (!archive) {
        ++refused;
        continue;
      }
      for (const auto& e : archive->entries()) {
        const auto original = packed.find(e.name);
        // Catches a corruption that alters a name in the index yet leaves it valid JSON. Just the
        // listed assets are compared, so an archive that opens with fewer entries passes this
        // loop.
        ASSERT_NE(original, packed.end()) << "byte " << i << ": an asset that was never packed: " << e.name;
        std::string out;
        // Opening read every entry once, so reading one again works too.
        EXPECT_TRUE(archive->Read(e, out, error)) << "byte " << i << ": " << error;
        EXPECT_EQ(out, original->second) << "byte " << i << ": wrong bytes read";
      }
    }
    // Data bytes are covered by CRCs and the index by the JSON checks: most corruptions are refused.
    EXPECT_GT(refused, whole.size() / 2);
  }
}

// The reason is compared as a whole, so each case must fail at its intended check and not at an
// earlier one.
struct BadIndexCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> entries;
  const char* reason;
};

TEST(BundleArchiveTest, MalformedIndexesOpenAsNoArchive) {
  // A valid index entry, used twice below: once without the file it names, and once repeated so
  // that the duplicate is the sole fault.
  const std::string ok = R"({"name":"a","kind":"text","entry":"assets/a"})";
  // Most cases also pack the asset file, so the index is the one thing wrong. An index that lists
  // itself as an asset is reported as naming a missing entry, although index.json is in the
  // archive. The last index nests 100000 arrays and must be refused by the depth limit, with the
  // same reason as text that is not JSON.
  const std::vector<BadIndexCase> cases = {
      {"no index", {{"assets/a", "x"}}, "the archive has no index"},
      {"index not JSON", {{"index.json", "{nope"}, {"assets/a", "x"}}, "the index is not a JSON object"},
      {"index an array", {{"index.json", "[]"}}, "the index is not a JSON object"},
      {"unknown format", {{"index.json", R"({"format":2,"assets":[]})"}}, "the index has an unknown format"},
      {"format as text", {{"index.json", R"({"format":"1","assets":[]})"}}, "the index has an unknown format"},
      {"no asset list", {{"index.json", R"({"format":1})"}}, "the index lists no assets"},
      {"entry not an object", {{"index.json", R"({"format":1,"assets":[3]})"}}, "an index entry is not an object"},
      {"entry without kind",
       {{"index.json", R"({"format":1,"assets":[{"name":"a","entry":"assets/a"}]})"}, {"assets/a", "x"}},
       "an index entry lacks its name, kind or entry"},
      {"empty asset name",
       {{"index.json", R"({"format":1,"assets":[{"name":"","kind":"text","entry":"assets/a"}]})"}, {"assets/a", "x"}},
       "an index entry lacks its name, kind or entry"},
      {"unknown kind",
       {{"index.json", R"({"format":1,"assets":[{"name":"a","kind":"movie","entry":"assets/a"}]})"}, {"assets/a", "x"}},
       "asset a has an unknown kind"},
      {"missing entry", {{"index.json", R"({"format":1,"assets":[)" + ok + "]}"}}, "asset a names a missing entry"},
      {"index as an asset",
       {{"index.json", R"({"format":1,"assets":[{"name":"a","kind":"text","entry":"index.json"}]})"}},
       "asset a names a missing entry"},
      {"asset listed twice", {{"index.json", R"({"format":1,"assets":[)" + ok + "," + ok + "]}"}, {"assets/a", "x"}},
       "asset a is listed twice"},
      {"deeply nested index", {{"index.json", std::string(100000, '[') + std::string(100000, ']')}},
       "the index is not a JSON object"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(BundleArchive::OpenMemory(RawZip(c.entries), error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
  }
}

TEST(BundleArchiveTest, BoundedJsonRefusesDeepNestingAndKeepsShallowDocuments) {
  // Depth counts containers: the outer object, the array and the inner object make exactly 3,
  // which is allowed. The next document adds an array inside the inner object, reaches 4 and is
  // refused.
  EXPECT_TRUE(engine::ParseBoundedJson(R"({"a":[{"b":1}]})", 3).is_object());
  EXPECT_TRUE(engine::ParseBoundedJson(R"({"a":[{"b":[1]}]})", 3).is_discarded());
  // Malformed text gives the same discarded value as excessive depth, without an exception, so
  // callers have a single failure to test for.
  EXPECT_TRUE(engine::ParseBoundedJson("{not json", 3).is_discarded());
}

}  // namespace
