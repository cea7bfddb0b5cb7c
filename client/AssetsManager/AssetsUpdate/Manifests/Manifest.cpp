/*
 * Reads a version file into a pugixml tree, answers queries and edits on that tree, and writes it
 * back whole. A load from disk passes the file's text through Parse and then TakeJournal, which
 * replays the journal beside the file and folds it in unless an update still holds it open.
 * Queries and edits find a module element by name and then an entry inside it, and entries are
 * handed out as newly built AssetItem objects. Edits stay in memory until Save, which serialises
 * to a string and replaces the file through a synced temporary one. Failures are mostly logged and
 * turned into null, empty or zero results, but malformed entries and failed writes throw.
 */
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "AssetsManager/AssetsUpdate/Manifests/ManifestJournal.h"
#include "AssetsManager/Utility.h"
#include "engine/app/CrashPoint.h"
#include "engine/app/Log.h"

namespace AssetsManager::AssetsUpdate::Manifests {
namespace {

namespace fs = std::filesystem;

// Version files come from the server, so numbers are read the lenient decimal way: surrounding
// white space and one leading sign allowed, nothing else.
bool IsNumberWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives no value when the text is not entirely a decimal number that fits T, so callers choose
// between a default and an error: " +42 " gives 42, while "12KB", "1e3" and "-" give nothing.
template <class T>
std::optional<T> ParseDecimal(std::string_view text) {
  while (!text.empty() && IsNumberWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsNumberWhiteSpace(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a minus sign but not a plus, so the plus has to go before the
  // conversion.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const size_t digitsFrom = (!text.empty() && text.front() == '-') ? 1 : 0;
  // Nothing is left after the sign, as with an empty text or a lone "-".
  if (text.size() == digitsFrom) return std::nullopt;
  for (size_t i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  T value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow ends here too: "2147483648" is all digits but gives no value for int32_t.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Overwrites an attribute in place and appends it only when it is absent, so the order of the
// existing attributes survives a save.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value.c_str());
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(engine::Format("Could not open {0}: {1}", path, std::strerror(errno)));
  // One read of the whole file where its size is known (version files run to megabytes), then
  // whatever follows if it grew meanwhile.
  std::string text;
  // The size only serves to reserve the right amount. A stream that cannot seek reports -1, skips
  // the block read and leaves the work to the copy at the end.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), size);
    // If the file shrank after it was measured, the read comes up short, and the unused zero bytes
    // must not become part of the text.
    text.resize(static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error(engine::Format("Could not read {0}", path));
  // A short read sets the end and fail flags; they are cleared before the stream is used for the
  // remainder.
  in.clear();
  std::ostringstream rest;
  // Usually nothing is left to copy. That sets the fail flag on rest, not on in, and simply adds
  // an empty string.
  rest << in.rdbuf();
  if (in.bad()) throw std::runtime_error(engine::Format("Could not read {0}", path));
  text += std::move(rest).str();
  return text;
}

// Receives the serialised document, which pugixml delivers in chunks, and joins it in memory, so
// the target's folder is not touched until the text is complete.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

std::string SaveError(const std::string& path, int error) {
  return engine::Format("Could not save {0}: {1}", path, std::strerror(error));
}

// A name in the target's folder that no other save uses at the same time.
fs::path TemporaryPathFor(const fs::path& target, unsigned attempt) {
  // The counter separates saves within this process, even from different threads; the clock value
  // helps separate processes that share a folder. A name that still collides is caught by the
  // exclusive open, and the next attempt gets a new one.
  static std::atomic<uint64_t> counter{0};
  const uint64_t stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string suffix = ".tmp" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                             std::to_string(attempt);
  // The temporary file must share the target's folder: a rename is atomic only within one file
  // system. A target "v.xml" becomes "v.xml.tmp", the stamp, "-", the counter, "-" and the
  // attempt.
  return target.parent_path() / (target.filename().string() + suffix);
}

// Writes text to a temporary file beside path, flushes it to the disk and renames it over path.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  if (path.empty()) throw std::runtime_error(SaveError(path, ENOENT));
  const fs::path target(path);
  fs::path temporary;
#ifdef _WIN32
  FILE* file = nullptr;
  for (unsigned attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary = TemporaryPathFor(target, attempt);
    // The "x" makes the open fail when the name exists, so another save's temporary file is never
    // overwritten.
    file = std::fopen(temporary.string().c_str(), "wbx");
    // Only a name collision is worth another attempt; a missing folder or a denied access would
    // fail the same way each time.
    if (!file && errno != EEXIST) break;
  }
  if (!file) throw std::runtime_error(SaveError(path, errno));
  // Three steps in order: the data goes to the C library's buffer, from there to the system, and
  // from there to the disk. A failure in one skips the later ones.
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
            _commit(_fileno(file)) == 0;
  // errno is kept before fclose and remove can replace it with their own.
  const int error = errno;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(SaveError(path, error));
  }
#else
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryPathFor(target, attempt);
    // O_EXCL refuses an existing name, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile. With mode 0600 the file that ends up at path is readable and writable by its
    // owner alone.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw std::runtime_error(SaveError(path, errno));
  engine::CrashPoint("save-opened");
  // Cleans up and always throws, so the code after a call to it does not run. It captures fd by
  // reference to see whether the descriptor is still open.
  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw std::runtime_error(SaveError(path, error));
  };
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may take fewer bytes than asked, or be interrupted by a signal before taking one; the
    // loop goes on from the first byte not yet written.
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // The data must reach the disk before the rename. Otherwise a power loss could keep the new name
  // but not the contents, and the old file would already be gone.
  if (::fsync(fd) != 0) fail(errno);
  const int closed = ::close(fd);
  // Marks the descriptor as gone before fail can run, since a second close could hit a descriptor
  // that another thread has just been given.
  fd = -1;
  if (closed != 0) fail(errno);
#endif
  engine::CrashPoint("save-written");
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(engine::Format("Could not save {0}: {1}", path, ec.message()));
  }
  // The folder is not synced: after a power loss the rename may be lost, which leaves the previous
  // complete file (the entry is planned again at the next launch), never a torn one.
}

}  // namespace

// ---- Creating and loading ----

std::shared_ptr<Manifest> Manifest::Create() {
  // The declaration is an ordinary node of the tree, because Save writes the one it finds and adds
  // none. There is no "asset" element yet; AppendModule makes it with the first module.
  auto manifest = std::make_shared<Manifest>();
  pugi::xml_node declaration = manifest->_data.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  return manifest;
}

// Opens the file when it exists and makes a new one otherwise. An existing file that does not
// parse gives null and is left as it is, rather than being replaced by an empty document. Read and
// write errors are logged and give null as well.
std::shared_ptr<Manifest> Manifest::Create(const std::string& path) {
  if (path.empty()) {
    engine::Log::Error("{0} isn't exist.", path);
    return nullptr;
  }
  try {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      const std::string text = ReadWholeFile(path);
      auto manifest = std::make_shared<Manifest>();
      if (!manifest->Parse(text.data(), text.size())) return nullptr;
      // The path must be set before TakeJournal, which derives the journal's name and the save
      // target from it.
      manifest->_path = path;
      manifest->TakeJournal(text);
      return manifest;
    }
    auto manifest = Create();
    manifest->_path = path;
    manifest->Save();
    return manifest;
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return nullptr;
  }
}

// Unlike Create, this never makes a file: a missing one is logged and gives null. The text is kept
// after parsing because the journal is matched against the MD5 of exactly these bytes, not against
// the parsed tree.
std::shared_ptr<Manifest> Manifest::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    engine::Log::Error("{0} isn't exist.", path);
    return nullptr;
  }
  std::string text;
  try {
    text = ReadWholeFile(path);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return nullptr;
  }
  auto manifest = LoadFromString(text);
  if (manifest) {
    manifest->_path = path;
    manifest->TakeJournal(text);
  }
  return manifest;
}

// Replays the journal's records on the freshly parsed document, so a load sees changes that had
// not yet reached the version file. The order of the later steps matters: the version file is
// saved first, then leftover files go, and the journal goes last.
void Manifest::TakeJournal(const std::string& text) {
  const std::string journal = ManifestJournal::PathFor(_path);
  std::error_code ec;
  if (!fs::exists(journal, ec)) return;
  const auto records = ManifestJournal::Read(_path, text);
  const auto deleted = ManifestJournal::Apply(*this, records);
  // While the update that writes the journal runs, it stays; otherwise it is folded into the
  // version file now, which is written completely before the journal goes.
  if (ManifestJournal::IsOpen(_path)) return;
  try {
    // With no usable records, as when the journal belongs to another text, there is nothing to
    // save and the journal is just removed. After a save that changed the text, the journal's
    // header no longer matches, so a stop before the removal does not replay the additions a
    // second time.
    if (!records.empty()) Save();
    // A run that ended between recording a deletion and removing the file left the file behind
    // without an entry; nothing would ever remove it later.
    const fs::path root = fs::path(_path).parent_path();
    // The recorded names are taken relative to the version file's folder. One that fails the path
    // check is skipped, and each removal has its own try, so a file that cannot be deleted blocks
    // neither the others nor the removal of the journal.
    for (const auto& name : deleted) {
      if (!Utility::IsSafeRelativePath(name)) continue;
      try {
        Utility::RemoveFileBelow(root.string(), (root / name).string());  // never through a link
      } catch (const std::exception& e) {
        engine::Log::Warning(e.what());
      }
    }
    engine::CrashPoint("fold-saved");
    ManifestJournal::Remove(_path);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());  // the journal stays and is applied again by the next load
  }
}

std::shared_ptr<Manifest> Manifest::LoadFromString(const std::string& content) {
  auto manifest = std::make_shared<Manifest>();
  if (!manifest->Parse(content.data(), content.size())) return nullptr;
  return manifest;
}

bool Manifest::Parse(const char* content, size_t size) {
  // The declaration is kept so that a save writes it back. Document type declarations are
  // skipped and entity references other than the predefined ones stay as written: nothing in a
  // version file is ever expanded or fetched from elsewhere.
  ++_removals;  // loading replaces whatever the document held
  const pugi::xml_parse_result result =
      _data.load_buffer(content, size, pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!result) {
    engine::Log::Error(std::string(result.description()) + " at offset " + std::to_string(result.offset) + ".");
    // pugixml keeps the part it parsed before the error, which must not pass for a complete
    // document.
    _data.reset();
    return false;
  }
  // pugixml accepts several elements at the top level, while AssetRootNode would look at just the
  // first "asset", so the one-root rule is enforced here.
  size_t documentElements = 0;
  for (pugi::xml_node child : _data.children()) {
    if (child.type() == pugi::node_element) ++documentElements;
  }
  if (documentElements > 1) {
    engine::Log::Error("There are multiple root elements.");
    _data.reset();
    return false;
  }
  return true;
}

std::shared_ptr<AssetItem> Manifest::ConvertXmlNodeToAssetItem(pugi::xml_node assetNode) {
  if (!assetNode) {
    engine::Log::Error("assetNode is null.");
    return nullptr;
  }
  // One pass over the attributes (the first of each name counts, as a lookup by name would find).
  pugi::xml_attribute name, type, size, md5, url, action, sha256;
  for (pugi::xml_attribute a = assetNode.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view key = a.name();
    pugi::xml_attribute* slot = key == "name"     ? &name
                                : key == "type"   ? &type
                                : key == "size"   ? &size
                                : key == "md5"    ? &md5
                                : key == "url"    ? &url
                                : key == "action" ? &action
                                : key == "sha256" ? &sha256
                                                  : nullptr;
    // A slot that is already filled is left alone, so of a repeated attribute the first value
    // wins.
    if (slot && !*slot) *slot = a;
  }
  const std::pair<const char*, const pugi::xml_attribute*> required[] = {
      {"name", &name}, {"type", &type}, {"size", &size}, {"md5", &md5}, {"url", &url}};
  // "name" is checked first, so when another attribute is missing the item's name is known and can
  // go into the message.
  for (const auto& [key, attribute] : required) {
    if (*attribute) continue;
    if (!name) throw FormatError(engine::Format("Attribute of {0} isn't exist in item.", key));
    throw FormatError(engine::Format("Attribute of {0} isn't exist in item of {1}.", key, name.value()));
  }
  auto item = std::make_shared<AssetItem>();
  item->name = name.value();
  item->type = type.value();
  item->md5 = md5.value();
  item->url = url.value();
  // A size that is present but not a number becomes 0 instead of failing the entry: "12KB" gives
  // 0, whereas an absent size has already thrown. An unknown action likewise falls back to None.
  item->size = ParseDecimal<int64_t>(size.value()).value_or(0);
  if (action) item->action = AssetItem::ParseAction(action.value()).value_or(AssetItem::EResAction::None);
  if (sha256) item->sha256 = sha256.value();
  return item;
}

// ---- Queries ----

pugi::xml_node Manifest::AssetRootNode() const { return _data.child("asset"); }

// A missing attribute gives an empty string, since pugixml's null attribute has the value "", so
// callers cannot tell it from an empty one.
std::string Manifest::GetRootAttribute(const char* attribute) const {
  const pugi::xml_node root = AssetRootNode();
  if (!root) {
    engine::Log::Error("assetRootNode == null");
    return {};
  }
  return root.attribute(attribute).value();
}

std::string Manifest::GetVersion() const { return GetRootAttribute("version"); }
std::string Manifest::GetAppVersion() const { return GetRootAttribute("appVersion"); }
std::string Manifest::GetAppId() const { return GetRootAttribute("appId"); }

// Compares part by part as numbers, so "1.10.0" is newer than "1.9.3": the first parts are equal
// and 10 > 9 decides, where a text comparison would say the opposite. A result of 0 also stands
// for "not comparable"; a caller that must know the difference can ask IsVersionText first.
int32_t Manifest::CompareVersion(const std::string& version1, const std::string& version2) {
  if (version1.empty()) {
    engine::Log::Error("version1 is empty");
    return 0;
  }
  if (version2.empty()) {
    engine::Log::Error("version2 is empty");
    return 0;
  }
  // The parts are views into the caller's strings, which outlive them here. A trailing dot gives
  // an empty last part, so "1." has two parts, and the second does not convert.
  auto split = [](std::string_view text) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', from)) {
      parts.push_back(text.substr(from, dot - from));
      from = dot + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
  };
  const auto self = split(version1);
  const auto other = split(version2);
  // The shorter version is not padded: "1.0" against "1.0.0" is logged and gives 0.
  if (self.size() != other.size()) {
    engine::Log::Error("otherAppVersionArray.Length != selfAppVersionArray.Length, other:{0}, self:{1}", version2,
                       version1);
    return 0;
  }
  for (size_t i = 0; i < self.size(); ++i) {
    const auto mine = ParseDecimal<int32_t>(self[i]);
    const auto theirs = ParseDecimal<int32_t>(other[i]);
    // Parts are converted only until one decides, so "2.x" against "1.0" gives 1 without looking
    // at the "x".
    if (!mine || !theirs) {
      engine::Log::Error("Converting to number is failed.");
      return 0;
    }
    if (*mine > *theirs) return 1;
    if (*mine < *theirs) return -1;
  }
  return 0;
}

int32_t Manifest::CompareAppVersion(const Manifest& other) const {
  return CompareVersion(GetAppVersion(), other.GetAppVersion());
}

// Uses the same number reading as CompareVersion, so each part of an accepted text converts there.
// "1..5" and "1.0." fail on an empty part; the number of parts is not checked.
bool Manifest::IsVersionText(const std::string& version) {
  if (version.empty()) return false;
  size_t from = 0;
  while (true) {
    const size_t dot = version.find('.', from);
    const std::string_view part = std::string_view(version).substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!ParseDecimal<int32_t>(part)) return false;
    if (dot == std::string::npos) return true;
    from = dot + 1;
  }
}

int32_t Manifest::CompareAssetsVersion(const Manifest& other) const {
  return CompareVersion(GetVersion(), other.GetVersion());
}

// Matches on the "name" attribute alone, whatever the element is called, and skips nodes that are
// not elements. Of two modules with the same name, only the first can be reached.
pugi::xml_node Manifest::GetModuleNode(const std::string& name) const {
  const pugi::xml_node root = AssetRootNode();
  if (!root) return {};
  for (pugi::xml_node module : root.children()) {
    if (module.type() != pugi::node_element) continue;
    const pugi::xml_attribute moduleName = module.attribute("name");
    if (moduleName && name == moduleName.value()) return module;
  }
  return {};
}

bool Manifest::ExistModule(const std::string& name) const { return static_cast<bool>(GetModuleNode(name)); }

// Names come in document order and repeat when two modules share one; elements without a name are
// left out.
std::vector<std::string> Manifest::GetModuleNames() const {
  std::vector<std::string> names;
  const pugi::xml_node root = AssetRootNode();
  if (!root) return names;
  for (pugi::xml_node module : root.children()) {
    if (module.type() != pugi::node_element) continue;
    if (const pugi::xml_attribute moduleName = module.attribute("name")) names.emplace_back(moduleName.value());
  }
  return names;
}

// An unknown module gives the same empty list as a module without entries, apart from the log. One
// malformed entry throws FormatError and the whole list is lost, so a caller never gets a partial
// one.
AssetItemList Manifest::operator[](const std::string& moduleName) const {
  const pugi::xml_node module = GetModuleNode(moduleName);
  if (!module) {
    engine::Log::Error("Module of {0} isn't found.", moduleName);
    return {};
  }
  AssetItemList items;
  for (pugi::xml_node entry : module.children()) {
    if (entry.type() == pugi::node_element) items.push_back(ConvertXmlNodeToAssetItem(entry));
  }
  return items;
}

// ---- Changes ----

pugi::xml_node Manifest::AppendModule(const std::string& name, bool isValid, bool isAuto, const std::string& desc) {
  // Does not look for a module of the same name; callers check first, as AddItem does, since a
  // second one would stay hidden behind the first.
  pugi::xml_node root = AssetRootNode();
  if (!root) {
    // A document whose element is not "asset" cannot take a second document element.
    if (_data.document_element()) {
      engine::Log::Error("assetRootNode == null");
      return {};
    }
    root = _data.append_child("asset");
  }
  pugi::xml_node module = root.append_child("module");
  module.append_attribute("name").set_value(name.c_str());
  module.append_attribute("valid").set_value(isValid ? "true" : "false");
  module.append_attribute("auto").set_value(isAuto ? "true" : "false");
  module.append_attribute("desc").set_value(desc.c_str());
  return module;
}

void Manifest::AddItem(const std::shared_ptr<AssetItem>& item) { AddItem(MainModuleName, item); }

// Appends without looking for an entry of that name, so adding twice leaves two entries, of which
// ModifyItem and RemoveItem reach the first.
void Manifest::AddItem(const std::string& moduleName, const std::shared_ptr<AssetItem>& item) {
  if (!item) {
    engine::Log::Error("item is null.");
    return;
  }
  pugi::xml_node module = GetModuleNode(moduleName);
  // A missing module is created as valid and automatic. It stays null only when the root element
  // is not "asset", which AppendModule has already logged.
  if (!module) module = AppendModule(moduleName, true, true, "");
  if (!module) return;
  pugi::xml_node entry = module.append_child("item");
  entry.append_attribute("name").set_value(item->name.c_str());
  entry.append_attribute("type").set_value(item->type.c_str());
  entry.append_attribute("size").set_value(std::to_string(item->size).c_str());
  entry.append_attribute("md5").set_value(item->md5.c_str());
  entry.append_attribute("url").set_value(item->url.c_str());
  entry.append_attribute("action").set_value(AssetItem::ActionName(item->action));
  if (!item->sha256.empty()) entry.append_attribute("sha256").set_value(item->sha256.c_str());
}

// Items are added one at a time, so a null item is logged and skipped while the rest still go in.
void Manifest::AddItem(const AssetItemList& itemRange) {
  for (const auto& item : itemRange) AddItem(MainModuleName, item);
}

void Manifest::AddItem(const std::string& moduleName, const AssetItemList& itemRange) {
  for (const auto& item : itemRange) AddItem(moduleName, item);
}

namespace {

// The comparison is exact, including case, and the first match in document order wins.
pugi::xml_node FindEntry(pugi::xml_node module, const std::string& name) {
  for (pugi::xml_node entry : module.children()) {
    if (entry.type() != pugi::node_element) continue;
    const pugi::xml_attribute entryName = entry.attribute("name");
    if (entryName && name == entryName.value()) return entry;
  }
  return {};
}

}  // namespace

void Manifest::RemoveItem(const std::string& name) { RemoveItem(MainModuleName, name); }

void Manifest::RemoveItem(const std::string& moduleName, const std::string& name) {
  pugi::xml_node module = GetModuleNode(moduleName);
  if (!module) {
    engine::Log::Warning("Don't found any module of {0}", moduleName);
    return;
  }
  const pugi::xml_node entry = FindEntry(module, name);
  if (!entry) {
    engine::Log::Warning("Don't found any asset of {0} on {1}", name, moduleName);
    return;
  }
  // pugixml handles do not keep their node alive, so one held elsewhere would dangle after the
  // removal. The raised counter tells its holder to look the element up again; additions leave it
  // alone because they do not move existing nodes.
  ++_removals;
  module.remove_child(entry);
}

bool Manifest::RemoveModule(const std::string& name) {
  const pugi::xml_node module = GetModuleNode(name);
  if (!module) return false;
  ++_removals;
  return module.parent().remove_child(module);
}

void Manifest::ModifyItem(const std::shared_ptr<AssetItem>& newItem) { ModifyItem(MainModuleName, newItem); }

// The name is the key and stays as it is, and the entry's "action" attribute is not touched
// either. An entry that does not exist is reported, not added.
void Manifest::ModifyItem(const std::string& moduleName, const std::shared_ptr<AssetItem>& newItem) {
  if (!newItem) {
    engine::Log::Error("newItem is null.");
    return;
  }
  const pugi::xml_node module = GetModuleNode(moduleName);
  if (!module) {
    engine::Log::Warning("Don't found any module of {0}", moduleName);
    return;
  }
  pugi::xml_node entry = FindEntry(module, newItem->name);
  if (!entry) {
    engine::Log::Warning("Don't found any asset of {0} on {1}", newItem->name, moduleName);
    return;
  }
  SetAttribute(entry, "type", newItem->type);
  SetAttribute(entry, "size", std::to_string(newItem->size));
  SetAttribute(entry, "md5", newItem->md5);
  SetAttribute(entry, "url", newItem->url);
  // The optional digest follows the file: a changed file without one keeps no stale one.
  if (!newItem->sha256.empty())
    SetAttribute(entry, "sha256", newItem->sha256);
  else
    entry.remove_attribute("sha256");
}

// Refuses only an empty text; whether the version can be compared is not checked here.
void Manifest::ModifyVersion(const std::string& version) {
  if (version.empty()) {
    engine::Log::Error("version is empty.");
    return;
  }
  const pugi::xml_node root = AssetRootNode();
  if (!root) {
    engine::Log::Error("assetRootNode == null");
    return;
  }
  SetAttribute(root, "version", version);
}

// ---- Saving ----

void Manifest::Save(const std::string& path) const {
  StringWriter writer;
  // The document's own declaration is written as one of its nodes; none is invented.
  _data.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  WriteFileAtomically(path, writer.text);
}

void Manifest::SaveText(const std::string& path, const std::string& text) { WriteFileAtomically(path, text); }

// Without a path this logs and returns, whereas a failed write throws from the other overload; a
// normal return therefore does not prove that a file was written.
void Manifest::Save() const {
  if (_path.empty()) {
    engine::Log::Error("Please use Save(string path) to save.");
    return;
  }
  Save(_path);
}

}  // namespace AssetsManager::AssetsUpdate::Manifests
