// One version file: the XML document "asset" -> "module" -> "item" that lists a platform's
// downloadable content. Reading, queries, in-memory changes, saving, and the dotted version
// comparison. Every operation works on the parsed document `_data`.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"

namespace AssetsManager::AssetsUpdate::Manifests {

class Manifest {
 public:
  // A malformed entry or module element (a required attribute missing). Reading it fails the
  // operation in progress; the update task that was reading turns it into its failure result.
  class FormatError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static constexpr const char* MainModuleName = "main";

  pugi::xml_document _data;
  // The file the document was loaded from or created at; empty for documents made from text.
  std::string _path;
  // Counts the elements this document's operations removed (and reloads), so that a holder of an
  // element can tell whether it may have gone.
  uint64_t _removals = 0;

  // An empty document without declaration; use Create() for a new version file.
  Manifest() = default;
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // A new document holding only the XML declaration.
  static std::shared_ptr<Manifest> Create();
  // The version file at path, created (and saved at once) when there is none.
  static std::shared_ptr<Manifest> Create(const std::string& path);
  // Loading a file applies the journal beside it, if any (see ManifestJournal), and folds it in.
  static std::shared_ptr<Manifest> LoadFromFile(const std::string& path);
  static std::shared_ptr<Manifest> LoadFromString(const std::string& content);
  // Throws FormatError when one of "name", "type", "size", "md5", "url" is missing.
  static std::shared_ptr<AssetItem> ConvertXmlNodeToAssetItem(pugi::xml_node assetNode);

  std::string GetVersion() const;
  std::string GetAppVersion() const;
  std::string GetAppId() const;

  // 1 when version1 is newer, -1 when older, 0 when equal or not comparable (logged).
  static int32_t CompareVersion(const std::string& version1, const std::string& version2);
  int32_t CompareAppVersion(const Manifest& other) const;
  int32_t CompareAssetsVersion(const Manifest& other) const;
  // Whether the text is a version that compares: dot-separated decimal integers ("1.0.5").
  static bool IsVersionText(const std::string& version);
  // Whether the document is a version file at all: its root element is "asset".
  bool IsVersionFile() const { return static_cast<bool>(AssetRootNode()); }

  // The first child of "asset" with that exact "name"; a null node when there is none.
  pugi::xml_node GetModuleNode(const std::string& name) const;
  bool ExistModule(const std::string& name) const;
  std::vector<std::string> GetModuleNames() const;
  std::vector<std::string> moduleNames() const { return GetModuleNames(); }

  // The entries of a module in document order (fresh objects on every call).
  AssetItemList operator[](const std::string& moduleName) const;
  AssetItemList assets() const { return (*this)[MainModuleName]; }

  // Changes stay in memory until a save.
  pugi::xml_node AppendModule(const std::string& name, bool isValid, bool isAuto, const std::string& desc);
  void AddItem(const std::shared_ptr<AssetItem>& item);
  void AddItem(const std::string& moduleName, const std::shared_ptr<AssetItem>& item);
  void AddItem(const AssetItemList& itemRange);
  void AddItem(const std::string& moduleName, const AssetItemList& itemRange);
  void RemoveItem(const std::string& name);
  void RemoveItem(const std::string& moduleName, const std::string& name);
  void ModifyItem(const std::shared_ptr<AssetItem>& newItem);
  void ModifyItem(const std::string& moduleName, const std::shared_ptr<AssetItem>& newItem);
  void ModifyVersion(const std::string& version);
  // Removes the first module of that name with its entries; false when there is none.
  bool RemoveModule(const std::string& name);

  // Writes the whole document, indented UTF-8, replacing the file atomically: the text goes to a
  // temporary file in the same folder, which is flushed to disk and then renamed over path, so an
  // interrupted save leaves either the old or the new file, never a torn one. Throws
  // std::runtime_error when the file cannot be written.
  void Save(const std::string& path) const;
  // Writes text to path the same atomic way (a version file copied as it is).
  static void SaveText(const std::string& path, const std::string& text);
  void Save() const;
  void Flush() const { Save(); }

 private:
  pugi::xml_node AssetRootNode() const;
  std::string GetRootAttribute(const char* attribute) const;
  bool Parse(const char* content, size_t size);
  // Applies the journal beside _path that extends `text` (the file's text as read), and folds it
  // into the file unless its update is still running.
  void TakeJournal(const std::string& text);
};

}  // namespace AssetsManager::AssetsUpdate::Manifests
