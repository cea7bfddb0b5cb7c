// AssetsManager.AssetsUpdate.Manifests: the version-file model. Entry lists are Lua sequences of
// the same AssetItem objects the C++ side holds. A Manifest's module lists are read with
// m:Item(moduleName) or m[moduleName] (the indexer) or m.assets (the main module). The document's elements reach
// scripts as ManifestElement: m:GetModuleNode(name), m:AppendModule(...), el.ChildNodes, and
// Manifest.ConvertXmlNodeToAssetItem(el).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssetsManager/AssetsUpdate/Manifests/AssetItem.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModule.h"
#include "AssetsManager/AssetsUpdate/Manifests/AssetModuleMgr.h"
#include "AssetsManager/AssetsUpdate/Manifests/Manifest.h"
#include "bindings/Bindings.h"
#include "engine/lua/Lua.h"

namespace bindings {

using engine::lua::Named;

namespace {

using AssetsManager::AssetsUpdate::Manifests::Manifest;

// One element of a version-file document, held with its document (which keeps it alive). An
// element that an operation of the document removed since reads as absent (nil from every
// member), never as freed memory.
class ManifestElement {
 public:
  // seen_ reads the member doc_, because the parameter doc has been emptied by the move. Members
  // are initialised in the order of their declaration, so doc_ must stay declared ahead of seen_.
  // A null document gives a count of 0, and node() then answers with a null node.
  ManifestElement(std::shared_ptr<Manifest> doc, pugi::xml_node node)
      : doc_(std::move(doc)), node_(node), seen_(doc_ ? doc_->_removals : 0) {}

  // The element, or a null node when it is no longer in its document.
  pugi::xml_node node() {
    // This covers a missing document, a null handle from the start, and an element that an earlier
    // call found to be gone.
    if (!doc_ || !node_) return {};
    // Comparing counts avoids a tree walk on each access. An element wrapped at count 3 is
    // returned at once while the count stays 3. If two removals raise it to 5, the next access
    // searches the tree, stores 5 when the element is found, and later accesses are quick again.
    if (seen_ != doc_->_removals) {
      // Something was removed since the last look: find the element again before touching it.
      if (!Contains(doc_->_data, node_)) {
        // Clearing the handle makes the result final: later calls stop at the first test and do
        // not search again.
        node_ = pugi::xml_node();
        return {};
      }
      // The count moves forward only after the element was found, so a stored count means the
      // element was in the tree at that count.
      seen_ = doc_->_removals;
    }
    return node_;
  }
  const std::shared_ptr<Manifest>& manifest() const { return doc_; }

  // A null node becomes a null pointer, which scripts see as nil, so a lookup that finds nothing
  // does not produce an empty wrapper.
  static std::shared_ptr<ManifestElement> Of(const std::shared_ptr<Manifest>& doc, pugi::xml_node node) {
    if (!node) return nullptr;
    return std::make_shared<ManifestElement>(doc, node);
  }

 private:
  // Searches depth first below root; root itself is not compared. The target's handle is only
  // compared by identity and never followed, which matters because it may refer to an element that
  // was already removed. The cost grows with the size of the document, which is why node() calls
  // it only after the removal count has changed.
  static bool Contains(const pugi::xml_node& root, const pugi::xml_node& target) {
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child == target || Contains(child, target)) return true;
    }
    return false;
  }

  // A pugi::xml_node is a plain handle that owns nothing, so this shared pointer is what keeps the
  // tree behind node_ allocated.
  std::shared_ptr<Manifest> doc_;
  pugi::xml_node node_;
  // The document's removal count when node_ was last known to be in the tree.
  uint64_t seen_;
};

}  // namespace

void BindManifests(engine::lua::LuaEnv& env) {
  using namespace AssetsManager::AssetsUpdate::Manifests;
  using ItemPtr = std::shared_ptr<AssetItem>;
  using ModulePtr = std::shared_ptr<AssetModule>;
  using MgrPtr = std::shared_ptr<AssetModuleMgr>;

  env.Class<AssetItem>("AssetsManager.AssetsUpdate.Manifests.AssetItem")
      .Doc("One file of the content: name, size, hashes and where it comes from")
      .Constructor<>()
      .Constructor<std::string, int64_t, std::string, std::string, std::string>({"name", "size", "md5", "url", "type"})
      .Field("name", &AssetItem::name)
      .Field("size", &AssetItem::size)
      .Field("md5", &AssetItem::md5)
      .Field("sha256", &AssetItem::sha256)
      .Field("url", &AssetItem::url)
      .Field("type", &AssetItem::type)
      .Field("action", &AssetItem::action)
      .Method("IsSameItem", Named(static_cast<bool (AssetItem::*)(const ItemPtr&) const>(&AssetItem::IsSameItem), {"item"}),
              Named(static_cast<bool (AssetItem::*)(const ItemPtr&, const std::string&) const>(&AssetItem::IsSameItem), {"item", "localRoot"}))
      .Method("Equals", Named(static_cast<bool (AssetItem::*)(const ItemPtr&) const>(&AssetItem::Equals), {"obj"}),
              // anything that is not an entry is not equal to one
              Named([](const AssetItem&, const engine::lua::LuaRef&) { return false; }, {"obj"}))
      .Method("GetHashCode", &AssetItem::GetHashCode)
      .Method("LocalUri", static_cast<std::string (AssetItem::*)() const>(&AssetItem::LocalUri),
              Named(static_cast<std::string (AssetItem::*)(const std::string&) const>(&AssetItem::LocalUri), {"localRoot"}))
      .Method("RemoteUri", &AssetItem::RemoteUri)
      .Method("ToString", &AssetItem::ToString)
      // a == b: the same file with the same size and md5 (AssetItem's own equality).
      .Equality([](const AssetItem& l, const AssetItem& r) { return l == r; })
      .Property("FullName", &AssetItem::FullName)
      .Property("ShortName", &AssetItem::ShortName)
      .Static("ActionName", [](AssetItem::EResAction a) { return std::string(AssetItem::ActionName(a)); }, {"a"})
      .Static("GetUpdateSize", &AssetItem::GetUpdateSize, {"assets"})
      // The pointer forms: a nil list is a null one (logged, empty plan), not an empty list.
      .Static("Differ",
              Named(static_cast<AssetItemList (*)(const AssetItemList*, const AssetItemList*)>(&AssetItem::Differ), {"leftAssets", "rightAssets"}),
              Named(static_cast<AssetItemList (*)(const AssetItemList*, const AssetItemList*, const std::string&)>(
                        &AssetItem::Differ),
                    {"leftAssets", "rightAssets", "localRoot"}));
  // Static Equals(l, r) beside the instance one: reached through the class table.
  env.Class<AssetItem>("AssetsManager.AssetsUpdate.Manifests.AssetItem")
      .Static("Equals", static_cast<bool (*)(const ItemPtr&, const ItemPtr&)>(&AssetItem::Equals), {"l", "r"});
  env.Enum<AssetItem::EResAction>("AssetsManager.AssetsUpdate.Manifests.AssetItem.EResAction",
                                  {{"None", AssetItem::EResAction::None},
                                   {"Add", AssetItem::EResAction::Add},
                                   {"Modify", AssetItem::EResAction::Modify},
                                   {"Delete", AssetItem::EResAction::Delete}});

  env.Class<ManifestElement>("AssetsManager.AssetsUpdate.Manifests.ManifestElement")
      .Doc("An element of a version file's XML")
      .Property("Name", [](ManifestElement& e) -> std::optional<std::string> {
        pugi::xml_node n = e.node();
        if (!n) return std::nullopt;
        return std::string(n.name());
      })
      // The attribute's text, nil when the element has no such attribute.
      .Method("GetAttribute", [](ManifestElement& e, const std::string& name) -> std::optional<std::string> {
        pugi::xml_attribute a = e.node().attribute(name.c_str());
        if (!a) return std::nullopt;
        return std::string(a.value());
      }, {"name"})
      // The child elements in document order.
      .Property("ChildNodes", [](ManifestElement& e) {
        std::vector<std::shared_ptr<ManifestElement>> out;
        for (pugi::xml_node c : e.node().children())
          if (c.type() == pugi::node_element) out.push_back(ManifestElement::Of(e.manifest(), c));
        return out;
      })
      .Property("manifest", [](const ManifestElement& e) { return e.manifest(); });

  env.Class<Manifest>("AssetsManager.AssetsUpdate.Manifests.Manifest")
      .Doc("A version file: modules, their assets and the versions")
      .Factory([] { return std::make_shared<Manifest>(); })
      .StaticProperty("MainModuleName", [] { return std::string(Manifest::MainModuleName); })
      .Field("_path", &Manifest::_path)
      .Static("Create", static_cast<std::shared_ptr<Manifest> (*)()>(&Manifest::Create),
              Named(static_cast<std::shared_ptr<Manifest> (*)(const std::string&)>(&Manifest::Create), {"path"}))
      .Static("LoadFromFile", &Manifest::LoadFromFile, {"path"})
      .Static("LoadFromString", &Manifest::LoadFromString, {"content"})
      .Static("CompareVersion", &Manifest::CompareVersion, {"version1", "version2"})
      .Doc("1 when version1 is newer, -1 when it is older, 0 when equal or when the two cannot be compared")
      // nil in: logs "assetNode is null." and gives nil.
      .Static("ConvertXmlNodeToAssetItem",
              [](const std::shared_ptr<ManifestElement>& element) {
                return Manifest::ConvertXmlNodeToAssetItem(element ? element->node() : pugi::xml_node());
              }, {"element"})
      .Method("GetModuleNode",
              [](const std::shared_ptr<Manifest>& m, const std::string& name) {
                return ManifestElement::Of(m, m ? m->GetModuleNode(name) : pugi::xml_node());
              }, {"name"})
      .Method("GetVersion", &Manifest::GetVersion)
      .Method("GetAppVersion", &Manifest::GetAppVersion)
      .Method("GetAppId", &Manifest::GetAppId)
      .Method("CompareAppVersion", &Manifest::CompareAppVersion, {"other"})
      .Method("CompareAssetsVersion", &Manifest::CompareAssetsVersion, {"other"})
      .Method("ExistModule", &Manifest::ExistModule, {"name"})
      .Method("GetModuleNames", &Manifest::GetModuleNames)
      .Property("moduleNames", &Manifest::moduleNames)
      .Property("assets", &Manifest::assets)
      .Method("Item", [](const Manifest& m, const std::string& moduleName) { return m[moduleName]; }, {"moduleName"})
      // m["main"]: the indexer too, for a name that is no member of Manifest.
      .Indexer([](const Manifest& m, const std::string& moduleName) { return m[moduleName]; })
      .Method("AppendModule", [](const std::shared_ptr<Manifest>& m, const std::string& name, bool isValid, bool isAuto,
                                 const std::string& desc) {
        return m ? ManifestElement::Of(m, m->AppendModule(name, isValid, isAuto, desc)) : nullptr;
      }, {"name", "isValid", "isAuto", "desc"})
      .Method("AddItem", Named(static_cast<void (Manifest::*)(const ItemPtr&)>(&Manifest::AddItem), {"item"}),
              Named(static_cast<void (Manifest::*)(const std::string&, const ItemPtr&)>(&Manifest::AddItem), {"moduleName", "item"}),
              Named(static_cast<void (Manifest::*)(const AssetItemList&)>(&Manifest::AddItem), {"itemRange"}),
              Named(static_cast<void (Manifest::*)(const std::string&, const AssetItemList&)>(&Manifest::AddItem), {"moduleName", "itemRange"}))
      .Method("RemoveItem", Named(static_cast<void (Manifest::*)(const std::string&)>(&Manifest::RemoveItem), {"name"}),
              Named(static_cast<void (Manifest::*)(const std::string&, const std::string&)>(&Manifest::RemoveItem), {"moduleName", "name"}))
      .Method("ModifyItem", Named(static_cast<void (Manifest::*)(const ItemPtr&)>(&Manifest::ModifyItem), {"newItem"}),
              Named(static_cast<void (Manifest::*)(const std::string&, const ItemPtr&)>(&Manifest::ModifyItem), {"moduleName", "newItem"}))
      .Method("ModifyVersion", &Manifest::ModifyVersion, {"version"})
      .Method("Save", static_cast<void (Manifest::*)() const>(&Manifest::Save),
              Named(static_cast<void (Manifest::*)(const std::string&) const>(&Manifest::Save), {"path"}))
      .Method("Flush", &Manifest::Flush);

  env.Class<AssetModule>("AssetsManager.AssetsUpdate.Manifests.AssetModule")
      .Doc("A module of a version file and its assets")
      .Constructor<std::string>({"name"})
      .Constructor<std::string, std::shared_ptr<Manifest>>({"name", "manifest"})
      .Property("name", &AssetModule::name)
      .Property("valid", &AssetModule::valid)
      .Property("auto", &AssetModule::auto_)
      .Property("desc", &AssetModule::desc)
      .Property("manifest", &AssetModule::manifest)
      .Property("assets", &AssetModule::assets)
      .Method("Differ", static_cast<AssetItemList (AssetModule::*)(const ModulePtr&) const>(&AssetModule::Differ), {"right"})
      .Static("IsExistModuleInList",
              static_cast<bool (*)(const AssetModuleList&, const std::string&)>(&AssetModule::IsExistModuleInList), {"moduleList", "moduleName"})
      .Static("GetModulePath", Named(static_cast<std::string (*)(const std::string&)>(&AssetModule::GetModulePath), {"moduleName"}),
              Named(static_cast<std::string (*)(const std::string&, const std::string&)>(&AssetModule::GetModulePath), {"moduleName", "localRoot"}))
      .Static("IsDownloadedSpecificModule",
              Named(static_cast<bool (*)(const std::string&)>(&AssetModule::IsDownloadedSpecificModule), {"moduleName"}),
              Named(static_cast<bool (*)(const std::string&, const std::string&)>(&AssetModule::IsDownloadedSpecificModule), {"moduleName", "localRoot"}));
  env.Class<AssetModule>("AssetsManager.AssetsUpdate.Manifests.AssetModule")
      .Static("Differ",
              Named(static_cast<AssetItemList (*)(const ModulePtr&, const ModulePtr&)>(&AssetModule::Differ), {"left", "right"}),
              Named(static_cast<AssetItemList (*)(const ModulePtr&, const ModulePtr&, const std::string&)>(&AssetModule::Differ), {"left", "right", "localRoot"}));

  env.Class<AssetModuleMgr>("AssetsManager.AssetsUpdate.Manifests.AssetModuleMgr")
      .Doc("The modules of one version file")
      .Constructor<std::string>({"manifestFilePath"})
      .Property("manifest", &AssetModuleMgr::manifest)
      .Property("mainModule", &AssetModuleMgr::mainModule)
      .Method("GetMainModule", &AssetModuleMgr::GetMainModule)
      .Method("GetModuleByName", &AssetModuleMgr::GetModuleByName, {"name"})
      .Method("GetAllModule", &AssetModuleMgr::GetAllModule)
      .Method("GetModuleByAttr", &AssetModuleMgr::GetModuleByAttr, {"valid", "auto"})
      .Method("GetAssetsInModuleByAttr", &AssetModuleMgr::GetAssetsInModuleByAttr, {"valid", "auto"})
      .Method("Differ", static_cast<AssetItemList (AssetModuleMgr::*)(const MgrPtr&, bool, bool) const>(
                            &AssetModuleMgr::Differ),
              {"right", "valid", "auto"});
  env.Class<AssetModuleMgr>("AssetsManager.AssetsUpdate.Manifests.AssetModuleMgr")
      .Static("Differ",
              Named(static_cast<AssetItemList (*)(const MgrPtr&, const MgrPtr&, bool, bool)>(&AssetModuleMgr::Differ), {"left", "right", "valid", "auto"}),
              Named(static_cast<AssetItemList (*)(const MgrPtr&, const MgrPtr&, bool, bool, const std::string&)>(
                        &AssetModuleMgr::Differ),
                    {"left", "right", "valid", "auto", "localRoot"}));
}

}  // namespace bindings
