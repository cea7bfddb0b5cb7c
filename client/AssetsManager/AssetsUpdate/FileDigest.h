// The MD5 (and, when asked for, the SHA-256) of a file while it is being written, so that the
// finished file is never read again in full on the thread that wrote it.
//
// Small files are hashed on the writing thread as their bytes arrive. Once a file passes
// kInlineBytes, the rest of it is hashed on a hashing thread (HashWorker), so that receiving and
// hashing run side by side on two cores: from a copy of each appended chunk while the thread is
// at most kQueueBytes behind (the writer waits for room past that, so a receive faster than the
// hash goes at the hash's pace), and read back from the file for bytes it was not given in
// memory. A file that already holds bytes that count (a download
// resumed from a partial file) is seeded with them first (Seed), from the file the same way.
//
//   auto digest = std::make_shared<FileDigest>(worker, withSha256);
//   digest->Attach(fd);                    // the file being written
//   write(fd, data, n); digest->Append(data, n);   // for each chunk, after it is written
//   digest->Finish();                      // no more bytes
//   ... later, on the same thread: if (digest->Ready()) Use(digest->Md5Hex());
//
// A small file received in memory may be left to the worker whole (WriteAndFinish): it makes the
// file, writes it and hashes it. A FileDigest is used from one thread (the writer's); only its
// share with the worker crosses threads, under the worker's lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/util/FolderHandle.h"

namespace AssetsManager::AssetsUpdate {

class HashWorker;

namespace detail {
struct HashJob;
}

class FileDigest {
 public:
  // Bytes hashed on the writing thread before hashing moves to the worker: a small file costs no
  // hand-over, and a big one's first blocks are hashed while the worker is told.
  static constexpr uint64_t kInlineBytes = 256 << 10;
  // Appended bytes the hashing thread may be behind by, kept in memory so that it hashes them
  // without reading them back; Append waits for room past it.
  static constexpr size_t kQueueBytes = 4 << 20;

  // worker: where the bytes past kInlineBytes are hashed; none hashes everything here.
  FileDigest(std::shared_ptr<HashWorker> worker, bool withSha256);
  ~FileDigest();  // a digest not finished is dropped: the worker stops reading its file
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // The descriptor of the file being written (open for reading too). The worker takes a copy of
  // its own when hashing moves there, so the writer may close it at any time after.
  void Attach(int fd);
  // The file's first `bytes` bytes count as received (a resumed download): hashed from the file,
  // before any appended byte. False when they cannot be read; error() says why.
  bool Seed(uint64_t bytes);
  // `size` bytes were appended to the file; the same bytes, in memory. False on an error.
  bool Append(const char* data, size_t size);
  // No more bytes. The digests are known at once for a small file, else once the worker is done.
  void Finish();
  // Instead of all the above, for a small file received in memory: the worker makes the file in
  // `folder`, writes `bytes` into it and hashes them, so the writing thread spends no file-system
  // call on it. The file has no name yet where the file system allows (unnamedFile(), named by
  // FolderHandle::LinkFile), else it is `name` (FolderHandle::CreateFile). Ready() once the
  // file is written; error() says why it could not be. Without a worker, done here.
  void WriteAndFinish(std::shared_ptr<const engine::FolderHandle> folder, std::string name, std::string bytes);
  // Once Ready(): the unnamed file WriteAndFinish wrote (open until the digest goes), or -1 when
  // the file was written under its name.
  int unnamedFile() const;

  // Whether the digests are known (Finish was called and every byte is hashed).
  bool Ready() const;
  // Waits at most `ms` milliseconds for Ready(); returns Ready().
  bool WaitReady(int ms) const;
  // The lower-case hexadecimal digests, once Ready(); empty when hashing failed (error() says
  // why) and, for the SHA-256, when it was not asked for.
  std::string Md5Hex() const;
  std::string Sha256Hex() const;
  std::string error() const;
  // Bytes given so far (seeded and appended).
  uint64_t size() const { return size_; }
  // Whether hashing moved to the worker.
  bool handedOver() const { return handedOver_; }

 private:
  bool HandOver();

  std::shared_ptr<HashWorker> worker_;
  std::shared_ptr<detail::HashJob> job_;  // the state the worker shares
  int fd_ = -1;                           // the writer's descriptor (not owned)
  uint64_t size_ = 0;
  bool handedOver_ = false;
  bool finished_ = false;
};

// One thread that hashes the files of FileDigests handed over to it, each in order, a block at a
// time, taking turns between files, and writes the small files left to it. Started with its first file; stopped and joined when the last
// owner lets it go (the files not done are dropped).
class HashWorker {
 public:
  HashWorker() = default;
  ~HashWorker();
  HashWorker(const HashWorker&) = delete;
  HashWorker& operator=(const HashWorker&) = delete;

 private:
  friend class FileDigest;

  // Takes a job; its bytes up to job.available are hashed from its descriptor.
  void Add(const std::shared_ptr<detail::HashJob>& job);
  // More bytes, the end, or the owner's leaving, of a job already added (under the lock).
  void Notify();
  void Run();
  // One block of one job; false when it had nothing to do. Called with the lock held (released
  // around the read and the hash).
  bool Work(detail::HashJob& job, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable wake_;       // work for the thread
  std::condition_variable progress_;   // a job was finished (for WaitReady)
  std::condition_variable room_;       // a job's bytes in memory were hashed (for Append)
  std::deque<std::shared_ptr<detail::HashJob>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace AssetsManager::AssetsUpdate
