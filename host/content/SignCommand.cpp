// quillmere-content keygen, sign and verify: the key pair of signed content, the detached
// signature of a version file ("version.xml.sig" beside it, over the file's exact bytes), and the
// check a build pipeline runs before it publishes. The private key is the studio's secret: it is
// written owner-only and never overwritten; the public key and signatures are written readable by
// all, as the package and the content server need them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "AssetsManager/AssetsUpdate/ContentSignature.h"
#include "host/content/Commands.h"

namespace host::content {
namespace {

namespace fs = std::filesystem;
using namespace AssetsManager::AssetsUpdate;

// Reads in binary mode, so signing and verifying see the exact bytes on disk. An empty file gives
// an empty string, not nullopt: copying nothing sets the fail bit on `bytes`, while only
// `in.bad()` is tested afterwards.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Writes a new file with exactly `mode` (whatever the umask); `exclusive` refuses an existing one.
void WriteNew(const std::string& path, const std::string& bytes, mode_t mode, bool exclusive) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the bytes
  // cannot land in the link's target.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  // The umask can clear bits from the mode given to open, so the exact mode is set again on the
  // descriptor, before any byte is written.
  bool ok = ::fchmod(fd, mode) == 0;
  // A write may take only part of the data, so `done` advances by what was accepted. An
  // interrupted call is repeated; zero or any other error ends the loop with `ok` false.
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  // Kept before close, which could change errno.
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error(path + ": " + std::strerror(saved));
}

// Replaces a file readable by all: written beside it and renamed over it.
void Publish(const std::string& path, const std::string& bytes) {
  // The temporary name stays in the target's folder, because a rename cannot cross file systems.
  // For process 42, version.xml.sig is first written as version.xml.sig.tmp42. Readers find the
  // old file or the complete new one, not a partial write.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  try {
    WriteNew(temp, bytes, 0644, false);
    fs::rename(temp, path);
  } catch (...) {
    // A separate error code keeps a failed cleanup from replacing the exception being rethrown.
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

int Keygen(const std::string& dir) {
  const fs::path priv = fs::path(dir) / "content.key";
  const fs::path pub = fs::path(dir) / "content.pub";
  std::error_code ec;
  for (const fs::path& existing : {priv, pub}) {
    // symlink_status looks at the link itself, so a dangling link also counts as existing. The
    // exclusive flag in WriteNew still covers a file that appears after this check.
    if (fs::exists(fs::symlink_status(existing, ec))) {
      std::cerr << "quillmere-content keygen: " << existing.string()
                << " exists; a key is never overwritten (choose another folder)\n";
      return 1;
    }
  }
  try {
    fs::create_directories(dir);
    const ContentKeyPair pair = GenerateContentKeyPair();
    WriteNew(priv.string(), pair.privatePem, 0600, true);
    WriteNew(pub.string(), pair.publicPem, 0644, true);
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content keygen: " << e.what() << "\n";
    return 1;
  }
  std::cout << "private key (keep it secret, out of the repository): " << priv.string() << "\n"
            << "public key (the package's QM_CONTENT_KEYS): " << pub.string() << "\n";
  return 0;
}

// Unreadable input or unusable public keys return 2, while a missing or wrong signature returns 1,
// so a pipeline can tell a bad setup from content that failed the check.
int Verify(const std::string& pubPath, const std::string& versionFile) {
  const auto pem = ReadWhole(pubPath);
  const auto bytes = ReadWhole(versionFile);
  if (!pem || !bytes) {
    std::cerr << "quillmere-content verify: cannot read " << (!pem ? pubPath : versionFile) << "\n";
    return 2;
  }
  ContentKeys keys;
  try {
    keys = ContentKeys::FromPem(*pem);
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content verify: " << pubPath << ": " << e.what() << "\n";
    return 2;
  }
  const auto signature = ReadWhole(versionFile + kSignatureSuffix);
  // This text stands when the signature file cannot be read, since the condition below then stops
  // before calling Verify.
  std::string why = "no signature (" + versionFile + kSignatureSuffix + ")";
  if (!signature || !keys.Verify(*bytes, *signature, &why)) {
    std::cerr << "quillmere-content verify: " << versionFile << ": " << why << "\n";
    return 1;
  }
  std::cout << versionFile << ": signature verified\n";
  return 0;
}

}  // namespace

// Kept outside the unnamed namespace because the version command calls it after saving its output.
// Its result becomes the exit code there: 2 for unreadable input, 1 when signing or publishing
// fails.
int SignVersionFile(const std::string& keyPath, const std::string& versionFile) {
  const auto key = ReadWhole(keyPath);
  const auto bytes = ReadWhole(versionFile);
  if (!key || !bytes) {
    std::cerr << "quillmere-content sign: cannot read " << (!key ? keyPath : versionFile) << "\n";
    return 2;
  }
  try {
    Publish(versionFile + kSignatureSuffix, SignContent(*key, *bytes));
  } catch (const std::exception& e) {
    std::cerr << "quillmere-content sign: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

CommandRun AddKeygenCommand(CLI::App& app) {
  // The option keeps a reference to this string and fills it during parsing, after this function
  // has returned. Sharing ownership with the returned callback keeps it alive until the command
  // runs.
  auto dir = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "keygen", "Make an Ed25519 key pair for signed content: DIR/content.key (owner-only) and DIR/content.pub");
  cmd->add_option("-o,--output", *dir, "Folder to write the key pair in (made when missing)")->required();
  return [dir]() { return Keygen(*dir); };
}

CommandRun AddSignCommand(CLI::App& app) {
  auto key = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("sign", "Write FILE.sig, the detached signature of a version file");
  cmd->add_option("--key", *key, "The private key (from keygen)")->required();
  cmd->add_option("file", *file, "The version file, exactly as it is published")->required();
  return [key, file]() { return SignVersionFile(*key, *file); };
}

CommandRun AddVerifyCommand(CLI::App& app) {
  auto pub = std::make_shared<std::string>();
  auto file = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "verify", "Check FILE.sig against a version file (exit 0: verified, 1: not verified, 2: unreadable input)");
  cmd->add_option("--pub", *pub, "Public keys in PEM (any one verifying is enough)")->required();
  cmd->add_option("file", *file, "The version file")->required();
  return [pub, file]() { return Verify(*pub, *file); };
}

}  // namespace host::content
