// The digests of a file hashed while it is written equal those of the whole file hashed at once,
// whatever the chunks, across the hand-over to the hashing thread, with bytes seeded from a
// partial file, and with several files sharing one hashing thread.
#include "AssetsManager/AssetsUpdate/FileDigest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AssetsManager/Utility.h"
#include "engine/util/FolderHandle.h"
#include "support/TestPlayer.h"

namespace tests {
namespace {

using AssetsManager::AssetsUpdate::FileDigest;
using AssetsManager::AssetsUpdate::HashWorker;

std::string OneShot(const EVP_MD* md, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
  return AssetsManager::Utility::HexDigits(digest, length);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A file being written, as a download handler writes it: open for reading and writing.
struct WrittenFile {
  explicit WrittenFile(const TempDir& dir, const std::string& name)
      : fd(::open((dir.path() / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~WrittenFile() {
    if (fd >= 0) ::close(fd);
  }
  void Write(const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  int fd;
};

constexpr size_t kInline = FileDigest::kInlineBytes;

TEST(FileDigestTest, EqualsTheWholeFileHashedAtOnce) {
  const struct {
    const char* what;
    size_t seeded;  // bytes in the file before the first append (a resumed download)
    size_t appended;
    size_t chunk;
    bool sha256;
    bool handedOver;  // hashing moved to the worker
  } cases[] = {
      {"nothing at all", 0, 0, 1, true, false},
      {"one small chunk", 0, 4096, 16384, true, false},
      {"exactly the bytes hashed here", 0, kInline, 4096, false, false},
      {"one byte past them, odd chunks", 0, kInline + 1, 7919, true, true},
      {"a chunk that straddles the hand-over", 0, kInline + 3000, kInline - 1000, false, true},
      {"megabytes in large chunks", 0, 5 << 20, 128 << 10, true, true},
      {"a few seeded bytes, then small ones", 100, 5000, 1000, true, false},
      {"a few seeded bytes, then many", 100, 3 << 20, 16384, true, true},
      {"a big seed, then the rest", 1 << 20, 300 << 10, 16384, true, true},
      {"a big seed only", kInline + 10, 0, 1, false, true},
  };
  auto worker = std::make_shared<HashWorker>();
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = RandomBytes(c.seeded + c.appended, static_cast<unsigned>(c.seeded + c.appended));
    WrittenFile file(dir, "f");
    file.Write(bytes.substr(0, c.seeded));
    FileDigest digest(worker, c.sha256);
    digest.Attach(file.fd);
    ASSERT_TRUE(digest.Seed(c.seeded));
    for (size_t at = c.seeded; at < bytes.size(); at += c.chunk) {
      const std::string chunk = bytes.substr(at, c.chunk);
      file.Write(chunk);
      ASSERT_TRUE(digest.Append(chunk.data(), chunk.size()));
    }
    digest.Finish();
    ASSERT_TRUE(digest.WaitReady(10000));
    EXPECT_EQ(digest.handedOver(), c.handedOver);
    EXPECT_EQ(digest.size(), bytes.size());
    EXPECT_EQ(digest.Md5Hex(), OneShot(EVP_md5(), bytes));
    EXPECT_EQ(digest.Sha256Hex(), c.sha256 ? OneShot(EVP_sha256(), bytes) : "");
    EXPECT_EQ(digest.error(), "");
  }
}

// Files written side by side share the worker, each hashed in its own order; one dropped half way
// holds up none of the others.
TEST(FileDigestTest, FilesSharingTheWorkerAreHashedEachInOrder) {
  auto worker = std::make_shared<HashWorker>();
  TempDir dir;
  constexpr int kFiles = 4;
  std::vector<std::string> bytes;
  std::vector<std::unique_ptr<WrittenFile>> files;
  std::vector<std::unique_ptr<FileDigest>> digests;
  for (int i = 0; i < kFiles; ++i) {
    bytes.push_back(RandomBytes(kInline * 3 + static_cast<size_t>(i) * 1001, static_cast<unsigned>(i)));
    files.push_back(std::make_unique<WrittenFile>(dir, "f" + std::to_string(i)));
    digests.push_back(std::make_unique<FileDigest>(worker, false));
    digests.back()->Attach(files.back()->fd);
  }
  constexpr size_t kChunk = 10000;
  for (size_t at = 0; at < bytes[kFiles - 1].size(); at += kChunk) {
    for (int i = 0; i < kFiles; ++i) {
      if (!digests[i] || at >= bytes[i].size()) continue;
      const std::string chunk = bytes[i].substr(at, kChunk);
      files[i]->Write(chunk);
      ASSERT_TRUE(digests[i]->Append(chunk.data(), chunk.size()));
    }
    if (at > kInline * 2) digests[1].reset();  // the owner goes before the end
  }
  for (int i = 0; i < kFiles; ++i) {
    if (!digests[i]) continue;
    digests[i]->Finish();
    ASSERT_TRUE(digests[i]->WaitReady(10000)) << i;
    EXPECT_TRUE(digests[i]->handedOver());
    EXPECT_EQ(digests[i]->Md5Hex(), OneShot(EVP_md5(), bytes[i])) << i;
  }
}

// A small file received in memory is left whole to the worker: it is made without a name in the
// folder, written and hashed; it takes its name in one step, and a digest dropped before that
// leaves nothing in the folder.
TEST(FileDigestTest, ASmallFileLeftToTheWorkerIsWrittenWithoutANameUntilLinked) {
  auto worker = std::make_shared<HashWorker>();
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto folder = std::make_shared<engine::FolderHandle>(fd, dir.path().string());
  for (const size_t size : {size_t{0}, size_t{4096}, kInline}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    for (const bool link : {true, false}) {
      {
        FileDigest digest(worker, true);
        digest.WriteAndFinish(folder, "small.qmpart", bytes);
        ASSERT_TRUE(digest.WaitReady(10000));
        EXPECT_EQ(digest.error(), "");
        EXPECT_EQ(digest.Md5Hex(), OneShot(EVP_md5(), bytes));
        EXPECT_EQ(digest.Sha256Hex(), OneShot(EVP_sha256(), bytes));
        ASSERT_GE(digest.unnamedFile(), 0) << "this file system makes unnamed files";
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing named before the link";
        if (link) {
          ASSERT_TRUE(folder->LinkFile(digest.unnamedFile(), "small.bin"));
          EXPECT_EQ(ReadFile(dir.path() / "small.bin"), bytes);
          EXPECT_FALSE(folder->LinkFile(digest.unnamedFile(), "small.bin")) << "a taken name is never replaced";
          EXPECT_EQ(errno, EEXIST);
        }
      }
      EXPECT_EQ(std::filesystem::exists(dir.path() / "small.bin"), link);
      std::filesystem::remove(dir.path() / "small.bin");
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

// The worker reads the bytes back from the file: a file shorter than what was given is an error,
// never a digest.
TEST(FileDigestTest, AFileShorterThanItsBytesGivesNoDigest) {
  auto worker = std::make_shared<HashWorker>();
  TempDir dir;
  for (const size_t seeded : {size_t{1000}, kInline * 2}) {
    SCOPED_TRACE(seeded);
    WrittenFile file(dir, "short");
    file.Write(RandomBytes(seeded / 2, 1));
    FileDigest digest(worker, false);
    digest.Attach(file.fd);
    if (digest.Seed(seeded)) {  // a big seed is read on the worker, the error comes later
      digest.Finish();
      ASSERT_TRUE(digest.WaitReady(10000));
    }
    EXPECT_EQ(digest.Md5Hex(), "");
    EXPECT_NE(digest.error(), "");
  }
}

}  // namespace
}  // namespace tests
