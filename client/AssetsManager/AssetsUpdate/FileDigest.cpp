#include "AssetsManager/AssetsUpdate/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "AssetsManager/Utility.h"

namespace AssetsManager::AssetsUpdate {

namespace detail {

// What a FileDigest shares with the worker. Before the hand-over only the writing thread touches
// it; after, every field but the hashes is guarded by the worker's lock, and the hashes belong to
// the worker (which reads and hashes a block with the lock released).
struct HashJob {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  std::optional<Sha256> sha256;
  int fd = -1;             // the worker's own descriptor of the file
  uint64_t hashed = 0;     // bytes hashed
  uint64_t available = 0;  // bytes of the file that may be hashed
  // Appended bytes given in memory as well, by their offset in the file: hashed from here rather
  // than read back (the rest, a seed, is read from the file).
  std::deque<std::pair<uint64_t, std::string>> chunks;
  size_t queued = 0;  // bytes in `chunks`
  bool finished = false;   // no more bytes will come
  bool dropped = false;    // the owner went
  bool done = false;       // the digests below are final
  std::atomic<bool> ready{false};  // `done`, for the owner to read without the lock
  // A small file to write (WriteAndFinish): its folder, name and bytes.
  std::shared_ptr<const engine::FolderHandle> folder;
  std::string name;
  std::string bytes;
  int unnamedFd = -1;  // the small file written without a name, open until the owner goes
  std::string error;
  std::string md5Hex;
  std::string sha256Hex;

  bool Update(const char* data, size_t size) {
    if (sha256) sha256->Update(data, size);
    return EVP_DigestUpdate(md5.get(), data, size) == 1;
  }
  // Makes, writes and hashes the small file (folder, name, bytes); the bytes go once written.
  void WriteFile() {
    int fd = folder->CreateUnnamedFile();
    const bool unnamed = fd >= 0;
    if (!unnamed) fd = folder->CreateFile(name);  // a file system without unnamed files
    if (fd < 0 || !engine::FolderHandle::WriteAll(fd, bytes.data(), bytes.size())) {
      error = std::string(fd < 0 ? "Cannot create " : "Cannot write ") + folder->path() + "/" + name + ": " +
              std::strerror(errno);
      if (fd >= 0) ::close(fd);
      if (fd >= 0 && !unnamed) ::unlinkat(folder->fd(), name.c_str(), 0);
      return;
    }
    if (unnamed) {
      unnamedFd = fd;
    } else if (::close(fd) != 0) {
      error = "Cannot write " + folder->path() + "/" + name + ": " + std::strerror(errno);
      return;
    }
    if (!Update(bytes.data(), bytes.size())) error = "MD5 update failed";
    std::string().swap(bytes);
  }
  void Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (error.empty() && EVP_DigestFinal_ex(md5.get(), digest, &length) == 1) {
      md5Hex = Utility::HexDigits(digest, length);
      if (sha256) sha256Hex = sha256->HexDigest();
    } else if (error.empty()) {
      error = "MD5 final failed";
    }
    done = true;
    ready.store(true, std::memory_order_release);
  }
};

}  // namespace detail

namespace {

// A block read back and hashed at a time: small enough to stay in the core's cache between the
// read and the hash.
constexpr size_t kBlock = 64 << 10;

// Reads exactly `size` bytes at `offset`; false (errno, or 0 for a file that got shorter) otherwise.
bool ReadAt(int fd, char* into, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    into += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

std::string ReadError() {
  return errno == 0 ? std::string("the file got shorter while it was hashed")
                    : std::string("cannot read the file back: ") + std::strerror(errno);
}

}  // namespace

FileDigest::FileDigest(std::shared_ptr<HashWorker> worker, bool withSha256)
    : worker_(std::move(worker)), job_(std::make_shared<detail::HashJob>()) {
  if (withSha256) job_->sha256.emplace();
  if (!job_->md5 || EVP_DigestInit_ex(job_->md5.get(), EVP_md5(), nullptr) != 1) job_->error = "MD5 unavailable";
}

FileDigest::~FileDigest() {
  if (!handedOver_) {
    if (job_->unnamedFd >= 0) ::close(job_->unnamedFd);
    return;
  }
  std::lock_guard lock(worker_->mutex_);
  job_->dropped = true;
  // Once done, the worker touches the job no more; before, it closes what it wrote itself.
  if (job_->done && job_->unnamedFd >= 0) {
    ::close(job_->unnamedFd);
    job_->unnamedFd = -1;
  }
  worker_->Notify();
}

int FileDigest::unnamedFile() const { return Ready() ? job_->unnamedFd : -1; }

void FileDigest::Attach(int fd) { fd_ = fd; }

bool FileDigest::Seed(uint64_t bytes) {
  if (!handedOver_ && !job_->error.empty()) return false;
  if (handedOver_ || (worker_ && fd_ >= 0 && size_ + bytes > kInlineBytes)) {
    if (!handedOver_ && !HandOver()) return false;
    std::lock_guard lock(worker_->mutex_);
    size_ += bytes;
    job_->available = size_;
    worker_->Notify();
    return job_->error.empty();
  }
  // Few bytes, or no worker: read them here.
  thread_local std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  while (bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, kBlock));
    if (fd_ < 0 || !ReadAt(fd_, block.get(), n, size_)) {
      job_->error = fd_ < 0 ? std::string("no file to read back") : ReadError();
      return false;
    }
    if (!job_->Update(block.get(), n)) {
      job_->error = "MD5 update failed";
      return false;
    }
    size_ += n;
    bytes -= n;
  }
  return true;
}

bool FileDigest::Append(const char* data, size_t size) {
  if (!handedOver_) {
    if (!job_->error.empty()) return false;
    if (!worker_ || fd_ < 0 || size_ + size <= kInlineBytes) {
      if (!job_->Update(data, size)) {
        job_->error = "MD5 update failed";
        return false;
      }
      size_ += size;
      return true;
    }
    if (!HandOver()) return false;
  }
  std::string copy(data, size);  // outside the lock
  std::unique_lock lock(worker_->mutex_);
  // At most kQueueBytes wait for the hashing thread: a receive faster than the hash waits here
  // for room (a few milliseconds at most), so it goes at the hash's pace and memory stays bounded.
  worker_->room_.wait(lock, [&] {
    return job_->queued == 0 || job_->queued + size <= kQueueBytes || job_->done || !job_->error.empty();
  });
  if (!job_->done && job_->error.empty()) {
    job_->chunks.emplace_back(size_, std::move(copy));
    job_->queued += size;
  }
  size_ += size;
  job_->available = size_;
  worker_->Notify();
  return job_->error.empty();
}

bool FileDigest::HandOver() {
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    job_->error = std::string("cannot hand the file to the hashing thread: ") + std::strerror(errno);
    return false;
  }
  job_->fd = copy;
  job_->hashed = size_;
  job_->available = size_;
  handedOver_ = true;
  worker_->Add(job_);
  return true;
}

void FileDigest::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!handedOver_) {
    job_->Final();
    return;
  }
  std::lock_guard lock(worker_->mutex_);
  job_->finished = true;
  worker_->Notify();
}

void FileDigest::WriteAndFinish(std::shared_ptr<const engine::FolderHandle> folder, std::string name,
                                std::string bytes) {
  if (finished_ || handedOver_) return;
  finished_ = true;
  size_ += bytes.size();
  job_->folder = std::move(folder);
  job_->name = std::move(name);
  job_->bytes = std::move(bytes);
  job_->finished = true;
  if (!worker_) {
    job_->WriteFile();
    job_->Final();
    return;
  }
  handedOver_ = true;
  worker_->Add(job_);
}

bool FileDigest::Ready() const {
  if (!handedOver_) return finished_;
  return job_->ready.load(std::memory_order_acquire);  // polled every frame: no lock
}

bool FileDigest::WaitReady(int ms) const {
  if (!handedOver_) return finished_;
  std::unique_lock lock(worker_->mutex_);
  return worker_->progress_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [&] { return job_->done; });
}

std::string FileDigest::Md5Hex() const {
  if (!Ready()) return {};
  return job_->md5Hex;  // final once done: the worker writes it no more
}

std::string FileDigest::Sha256Hex() const {
  if (!Ready()) return {};
  return job_->sha256Hex;
}

std::string FileDigest::error() const {
  if (!handedOver_) return job_->error;
  std::lock_guard lock(worker_->mutex_);
  return job_->error;
}

HashWorker::~HashWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (auto& job : jobs_)
    if (job->fd >= 0) ::close(job->fd);
}

void HashWorker::Add(const std::shared_ptr<detail::HashJob>& job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(job);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void HashWorker::Notify() { wake_.notify_one(); }

void HashWorker::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    bool worked = false;
    // One block of each job in turn, so one big file does not hold up the others.
    for (size_t i = 0; i < jobs_.size() && !stopping_;) {
      std::shared_ptr<detail::HashJob> job = jobs_[i];
      worked |= Work(*job, lock);
      if (job->dropped || job->done) {
        if (job->fd >= 0) ::close(job->fd);
        job->fd = -1;
        // The deque may have grown while the lock was released; find the job again.
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
        if (job->done) progress_.notify_all();
        room_.notify_all();
        continue;
      }
      ++i;
    }
    if (!worked && !stopping_) wake_.wait(lock);
  }
}

bool HashWorker::Work(detail::HashJob& job, std::unique_lock<std::mutex>& lock) {
  if (job.dropped || job.done) return false;
  if (job.folder) {  // a small file to write
    lock.unlock();
    job.WriteFile();
    lock.lock();
    // Its owner went meanwhile (the update stopped): the file it no longer wants goes too.
    if (job.dropped && job.unnamedFd >= 0) ::close(job.unnamedFd);
    else if (job.dropped && job.error.empty()) ::unlinkat(job.folder->fd(), job.name.c_str(), 0);
    if (job.dropped) job.unnamedFd = -1;
    job.Final();
    return true;
  }
  if (!job.error.empty() || job.hashed == job.available) {
    if (!job.finished && job.error.empty()) return false;  // waits for more bytes
    job.Final();
    return true;
  }
  if (!job.chunks.empty() && job.chunks.front().first == job.hashed) {  // the next bytes are in memory
    std::string chunk = std::move(job.chunks.front().second);
    job.chunks.pop_front();
    lock.unlock();
    const bool ok = job.Update(chunk.data(), chunk.size());
    lock.lock();
    job.queued -= chunk.size();
    if (ok)
      job.hashed += chunk.size();
    else
      job.error = "MD5 update failed";
    room_.notify_all();
    return true;
  }
  // Read back from the file, up to the next bytes given in memory.
  const uint64_t end = job.chunks.empty() ? job.available : job.chunks.front().first;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(end - job.hashed, kBlock));
  const uint64_t at = job.hashed;
  const int fd = job.fd;
  lock.unlock();
  thread_local std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::string error;
  if (!ReadAt(fd, block.get(), n, at))
    error = ReadError();
  else if (!job.Update(block.get(), n))
    error = "MD5 update failed";
  lock.lock();
  if (error.empty())
    job.hashed += n;
  else
    job.error = std::move(error);
  return true;
}

}  // namespace AssetsManager::AssetsUpdate
