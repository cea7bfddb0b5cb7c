// Usertypes: namespaces, constructors, methods, statics, properties, fields, bases, enums,
// identity of objects in lists and maps, and the two object rules (shared and weak).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"

using engine::lua::LuaEnv;
using engine::lua::LuaError;
using engine::lua::Named;

namespace {

// The items are held by shared_ptr inside a Manifest and passed by value in the last test, so both
// ways across the boundary are covered by one class.
struct AssetItem {
  std::string name;
  int64_t size = 0;
};

// The virtual functions make the real class of an object discoverable through a Document pointer.
// MakeDocument depends on this: a Manifest returned as a Document still shows GetVersion in Lua.
class Document {
 public:
  virtual ~Document() = default;
  std::string title = "untitled";
  std::string Describe() const { return "doc:" + title; }
  virtual std::string Kind() const { return "document"; }
  static int opened;
  static std::string Library() { return "docs"; }
};
int Document::opened = 0;

class Manifest : public Document, public std::enable_shared_from_this<Manifest> {
 public:
  Manifest() = default;
  explicit Manifest(std::string version) : version_(std::move(version)) {}
  Manifest(std::string version, int modules) : version_(std::move(version)), modules_(modules) {}

  const std::string& GetVersion() const { return version_; }
  void SetVersion(std::string v) { version_ = std::move(v); }
  int GetModules() const { return modules_; }
  std::string Kind() const override { return "manifest"; }
  // shared_from_this works only while a shared_ptr owns the object and throws otherwise. Returning
  // the existing owner lets a script check that it gets the same object back.
  std::shared_ptr<Manifest> Self() { return shared_from_this(); }
  // The name Add alone is ambiguous, so BindAll picks each overload with a cast. In Lua the
  // argument types decide: (2, 3) gives 5 and ('a', 'b') gives "ab".
  int Add(int a, int b) const { return a + b; }
  std::string Add(const std::string& a, const std::string& b) const { return a + b; }
  // Bound to Lua, this exception becomes a script error. Called from a line of a script, the
  // message gets the position test:1: in front; called directly by pcall, there is no script line
  // to name and the text stands alone.
  void Fail() const { throw std::runtime_error("the manifest is corrupt"); }

  // The versions are compared as plain text, and the result is -1, 0 or 1: '1' against '2' gives
  // -1.
  static int CompareVersion(const std::string& a, const std::string& b) { return a == b ? 0 : (a < b ? -1 : 1); }

  std::vector<std::string> moduleNames;
  // items and byName hold shared pointers, so one AssetItem can sit in both, and Lua must see it
  // as a single object whichever way it is reached.
  std::vector<std::shared_ptr<AssetItem>> items;
  std::map<std::string, std::shared_ptr<AssetItem>> byName;
  std::unordered_map<int, std::string> labels;
  // Being const, this member becomes read-only in Lua even though it is bound with the ordinary
  // Field.
  const int schema = 3;
  static std::string build;

 private:
  // The default constructor leaves this value in place, so M.New() without arguments reports
  // 1.0.0.
  std::string version_ = "1.0.0";
  int modules_ = 0;
};
std::string Manifest::build = "dev";

enum class ECompleteResult { Success = 0, Failed = 1, NetworkError = 2, Cancelled = 3 };

// Counts the live objects. Declaring the copy constructor means there is no implicit move
// constructor, so a move is made as a copy and counted too; otherwise the destructor would take
// away more than was added.
struct Counters {
  static int alive;
  Counters() { ++alive; }
  Counters(const Counters&) { ++alive; }
  ~Counters() { --alive; }
};
int Counters::alive = 0;

// An object with the shape of an engine object (destroyed() and weak handles), so that Lua holds
// it weakly.
class Widget : public std::enable_shared_from_this<Widget> {
 public:
  bool destroyed() const { return destroyed_; }
  // Only the flag changes; the memory stays valid while a shared_ptr holds it. This lets the tests
  // tell a destroyed object from a freed one.
  void Destroy() { destroyed_ = true; }
  int Poke() { return ++pokes; }
  int pokes = 0;

 private:
  bool destroyed_ = false;
};
static_assert(engine::lua::EngineObject<Widget>);
// Manifest also derives from enable_shared_from_this, so that alone does not make a class an
// engine object. Lua therefore holds a share of a Manifest but only a weak handle to a Widget.
static_assert(!engine::lua::EngineObject<Manifest>);

// A service with a static instance, made through a factory.
class Timer {
 public:
  // The pointer starts empty and is returned by reference, so the property setter can replace it.
  // It lives as long as the program, not the env, so a test that sets it must clear it again.
  static std::shared_ptr<Timer>& Instance() {
    static std::shared_ptr<Timer> instance;
    return instance;
  }
  static int speed;
  // The definition outside the class gives the constant an address, which the binding through
  // &Timer::kMaxTimers needs.
  static const int kMaxTimers;
  explicit Timer(int id) : id(id) {}
  const int id;
};
int Timer::speed = 1;
const int Timer::kMaxTimers = 64;

// A pair without virtual functions: identity must survive reaching it first through the base.
struct PlainBase {
  int a = 1;
};
// With no virtual functions, a PlainBase pointer cannot reveal that the object is a PlainDerived.
// The binding learns the derived class only when the object is pushed with that type.
struct PlainDerived : PlainBase {
  int b = 2;
};

// A real engine object.
class Probe : public engine::Object {
 public:
  // Marks the object destroyed while its shared_ptr still holds it, so what Lua reads afterwards
  // depends on the mark and not on freed memory.
  void Kill() { MarkDestroyed(); }
  std::string Hello() const { return "probe " + name(); }
};

// Binds the shared set of classes, the enumeration and the free functions into one env. Document
// is bound before Manifest, which names it as its base.
void BindAll(LuaEnv& env) {
  env.Class<AssetItem>("AssetsManager.AssetsUpdate.Manifests.AssetItem")
      .Constructor<>()
      .Field("name", &AssetItem::name)
      .Field("size", &AssetItem::size);
  env.Class<Document>("Docs.Document")
      .Method("Describe", &Document::Describe)
      .Method("Kind", &Document::Kind)
      .Field("title", &Document::title)
      .StaticField("opened", &Document::opened)
      .Static("Library", &Document::Library);
  // A property with a getter alone, such as modules, is read-only, while version also has a
  // setter. Twice is a lambda whose first parameter takes the object, so a class can get methods
  // it does not have in C++.
  env.Class<Manifest>("AssetsManager.AssetsUpdate.Manifests.Manifest")
      .Base<Document>()
      .Constructor<>()
      .Constructor<std::string>({"version"})
      .Constructor<std::string, int>({"version", "modules"})
      .Method("GetVersion", &Manifest::GetVersion)
      .Method("SetVersion", &Manifest::SetVersion, {"v"})
      .Method("Self", &Manifest::Self)
      .Method("Fail", &Manifest::Fail)
      .Method("Add", Named(static_cast<int (Manifest::*)(int, int) const>(&Manifest::Add), {"a", "b"}),
              Named(static_cast<std::string (Manifest::*)(const std::string&, const std::string&) const>(&Manifest::Add), {"a", "b"}))
      .Method("Twice", [](const Manifest& m, int x) { return m.GetModules() * 0 + 2 * x; }, {"x"})
      .Static("CompareVersion", &Manifest::CompareVersion, {"version1", "version2"})
      .Property("version", &Manifest::GetVersion, &Manifest::SetVersion)
      .Property("modules", &Manifest::GetModules)
      .Field("moduleNames", &Manifest::moduleNames)
      .Field("items", &Manifest::items)
      .Field("byName", &Manifest::byName)
      .Field("labels", &Manifest::labels)
      .Field("schema", &Manifest::schema)
      .StaticField("build", &Manifest::build);
  env.Enum<ECompleteResult>("AssetsManager.AssetsUpdate.ECompleteResult",
                            {{"Success", ECompleteResult::Success},
                             {"Failed", ECompleteResult::Failed},
                             {"NetworkError", ECompleteResult::NetworkError},
                             {"Cancelled", ECompleteResult::Cancelled}});
  env.Class<Widget>("Widget").Method("Poke", &Widget::Poke).Field("pokes", &Widget::pokes);
  env.Class<Probe>("Probe").Method("Hello", &Probe::Hello);
  env.Function("Describe", [](const Document& d) { return d.Describe(); }, {"d"});
  // A pointer parameter accepts nil as a null pointer, so the function must test it. The reference
  // parameter of Describe above has no null form, so nil is a bad argument there.
  env.Function("TitleOrNone", [](const Document* d) { return d ? d->title : std::string("none"); }, {"d"});
  // A destroyed Widget also arrives as null here and gives -1, while calling w:Poke() on it raises
  // an error.
  env.Function("PokeOrNone", [](Widget* w) { return w ? w->Poke() : -1; }, {"w"});
  env.Function("Result", [](ECompleteResult r) { return static_cast<int>(r) * 10; }, {"r"});
  env.Function("Worst", [] { return ECompleteResult::NetworkError; });
  // Both branches return the same declared type, so the class a script sees has to come from the
  // object itself.
  env.Function("MakeDocument", [](bool asManifest) -> std::shared_ptr<Document> {
    if (asManifest) return std::make_shared<Manifest>("9.9");
    return std::make_shared<Document>();
  }, {"asManifest"});
}

// GoogleTest builds a new fixture for each test, so each starts with a new env and new bindings.
// C++ statics such as Manifest::build and Timer::speed are not reset that way, so the tests that
// change them put them back.
class Usertypes : public ::testing::Test {
 protected:
  void SetUp() override { BindAll(env); }

  template <class T>
  T Eval(const std::string& expr) {
    // The chunk is named test, so positions in error messages read test:1:. If the result does not
    // convert to T, As throws and the test fails.
    return env.DoString("return " + expr, "test").As<T>();
  }
  std::string ErrorOf(const std::string& code) {
    try {
      env.DoString(code, "test");
    } catch (const LuaError& e) {
      // This is the message alone, without the traceback that what() adds, so it can be compared
      // whole.
      return e.message();
    }
    return "";
  }

  LuaEnv env;
};

TEST_F(Usertypes, ClassesSitInNestedNamespaceTables) {
  EXPECT_EQ(Eval<std::string>("type(AssetsManager.AssetsUpdate.Manifests)"), "table");
  EXPECT_EQ(Eval<std::string>("type(AssetsManager.AssetsUpdate.Manifests.Manifest)"), "table");
  EXPECT_EQ(Eval<std::string>("type(Widget)"), "table");
  // Binding the same class again adds to it instead of starting over.
  env.Class<Widget>("Widget").Method("Twice", [](Widget& w) { return 2 * w.Poke(); });
  auto w = std::make_shared<Widget>();
  env.Global().Set("w", w);
  // Poke runs first and returns 1. Twice then raises the count to 2 and returns 4, so the sum is 5
  // and shows that the old and the new method are both bound.
  EXPECT_EQ(Eval<int>("w:Poke() + w:Twice()"), 1 + 4);
  // A name already taken by a value or by another class is refused.
  env.Set("Taken.value", 1);
  EXPECT_THROW(env.Class<Counters>("Taken.value"), std::logic_error);
  EXPECT_THROW(env.Class<Counters>("Widget"), std::logic_error);
  // The refused binding must leave the name as it was.
  EXPECT_EQ(Eval<int>("Taken.value"), 1);
}

TEST_F(Usertypes, ConstructorsByNewAndByCallWithOverloads) {
  // Calling the class table does the same as New. The number and types of the arguments pick the
  // constructor: none, a version, or a version and a module count.
  env.DoString(R"(
    local M = AssetsManager.AssetsUpdate.Manifests.Manifest
    a = M.New()
    b = M('2.0')
    c = M.New('3.0', 7)
  )");
  EXPECT_EQ(Eval<std::string>("a:GetVersion()"), "1.0.0");
  EXPECT_EQ(Eval<std::string>("b:GetVersion()"), "2.0");
  EXPECT_EQ(Eval<std::string>("c:GetVersion() .. '/' .. c.modules"), "3.0/7");
  auto c = env.Global().Get<std::shared_ptr<Manifest>>("c");
  // An ASSERT ends the test here, since the next line would dereference a null pointer.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetModules(), 7);
  EXPECT_NE(ErrorOf("AssetsManager.AssetsUpdate.Manifests.Manifest.New({})")
                .find("no overload of 'AssetsManager.AssetsUpdate.Manifests.Manifest' takes (table)"),
            std::string::npos);
}

TEST_F(Usertypes, StaticsMethodsPropertiesAndFields) {
  env.DoString("m = AssetsManager.AssetsUpdate.Manifests.Manifest.New('1.2')");
  // Results are compared as text, so the number 5 reads "5". Reading an unknown member gives nil,
  // although assigning to one is an error. The match pattern takes the leading letters, digits and
  // dots of tostring(m), which is the full class name.
  const struct {
    const char* expr;
    const char* expected;
  } reads[] = {
      {"AssetsManager.AssetsUpdate.Manifests.Manifest.CompareVersion('1', '2')", "-1"},
      {"m:GetVersion()", "1.2"},
      {"m.version", "1.2"},
      {"m.modules", "0"},
      {"m.schema", "3"},
      {"m:Add(2, 3)", "5"},
      {"m:Add('a', 'b')", "ab"},
      {"m:Twice(21)", "42"},
      {"m.title", "untitled"},
      {"tostring(m.missingMember)", "nil"},
      {"AssetsManager.AssetsUpdate.Manifests.Manifest.build", "dev"},
      {"tostring(m):match('^[%w%.]+')", "AssetsManager.AssetsUpdate.Manifests.Manifest"},
  };
  for (const auto& r : reads) {
    EXPECT_EQ(Eval<std::string>("tostring(" + std::string(r.expr) + ")"), r.expected) << r.expr;
  }

  // These writes take different ways: version goes through its setter, title into a field of the
  // base class, moduleNames turns a whole Lua list into a vector, and build changes the C++
  // static.
  env.DoString(R"(
    m.version = '2.5'
    m.title = 'main'
    m.moduleNames = { 'base', 'ui' }
    AssetsManager.AssetsUpdate.Manifests.Manifest.build = 'release'
  )");
  auto m = env.Global().Get<std::shared_ptr<Manifest>>("m");
  EXPECT_EQ(m->GetVersion(), "2.5");
  EXPECT_EQ(m->title, "main");
  EXPECT_EQ(m->moduleNames, (std::vector<std::string>{"base", "ui"}));
  EXPECT_EQ(Manifest::build, "release");
  // The static outlives this env, so its value is put back for the other tests.
  Manifest::build = "dev";
}

TEST_F(Usertypes, WrongUseGivesClearErrors) {
  env.DoString("m = AssetsManager.AssetsUpdate.Manifests.Manifest.New()");
  // Arguments are numbered without the object, so SetVersion({}) reports argument #1. With a dot
  // in place of the colon no object is passed, and the error speaks of a bad self instead. For
  // overloads the message lists all the types received, the object included.
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"m.modules = 3", "property 'modules' of AssetsManager.AssetsUpdate.Manifests.Manifest is read-only"},
      {"m.schema = 4", "property 'schema' of AssetsManager.AssetsUpdate.Manifests.Manifest is read-only"},
      {"m.nothing = 1", "AssetsManager.AssetsUpdate.Manifests.Manifest has no member 'nothing'"},
      {"m.GetVersion = 1", "cannot assign to method 'GetVersion'"},
      {"m:SetVersion({})", "bad argument #1 to 'SetVersion' (string expected, got table)"},
      {"m.GetVersion()", "bad self to 'GetVersion' (AssetsManager.AssetsUpdate.Manifests.Manifest expected, got no value)"},
      {"m.GetVersion(Widget)", "got table"},
      {"m.version = {}", "bad value for 'version' (string expected, got table)"},
      {"m.moduleNames = {'a', {}}", "bad value for 'moduleNames' (bad element #2 (string expected, got table))"},
      {"m:Add(1, {})", "no overload of 'Add' takes (AssetsManager.AssetsUpdate.Manifests.Manifest, number, table)"},
      {"m:Add(1, 2, 3)", "no overload of 'Add' takes"},
      {"m:Fail()", "test:1: the manifest is corrupt"},
      // A missing text is the empty text (nil is the scripts' null); a missing number is an error.
      {"Result()", "bad argument #1 to 'Result' (number expected, got no value)"},
      {"Result(1.5)", "number has no integer representation"},
      {"Describe(nil)", "bad argument #1 to 'Describe' (Docs.Document expected, got nil)"},
      {"Describe(AssetsManager.AssetsUpdate.Manifests.AssetItem.New())", "Docs.Document expected, got AssetsManager.AssetsUpdate.Manifests.AssetItem"},
  };
  for (const auto& c : cases) {
    const std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.code << " -> " << err;
  }
  // A script catches the errors of bound functions like any other error.
  EXPECT_EQ(Eval<std::string>("select(2, pcall(m.Fail, m))"), "the manifest is corrupt");
}

TEST_F(Usertypes, BasesGiveTheirMembersAndDerivedObjectsPassAsBases) {
  env.DoString("m = AssetsManager.AssetsUpdate.Manifests.Manifest.New('4.0')");
  EXPECT_EQ(Eval<std::string>("m:Describe()"), "doc:untitled");
  EXPECT_EQ(Eval<std::string>("m:Kind()"), "manifest");  // virtual call through the base member
  EXPECT_EQ(Eval<std::string>("Describe(m)"), "doc:untitled");
  EXPECT_EQ(Eval<std::string>("TitleOrNone(m)"), "untitled");
  EXPECT_EQ(Eval<std::string>("TitleOrNone(nil)"), "none");
  // Statics of a base through the derived class table.
  EXPECT_EQ(Eval<std::string>("AssetsManager.AssetsUpdate.Manifests.Manifest.Library()"), "docs");
  // An object reached through a base pointer shows its own class.
  EXPECT_EQ(Eval<std::string>("MakeDocument(true):GetVersion()"), "9.9");
  // The plain Document has no members of the derived class, so GetVersion reads as nil here,
  // though the same function returned the Manifest above.
  EXPECT_EQ(Eval<std::string>("tostring(MakeDocument(false).GetVersion)"), "nil");
  EXPECT_EQ(Eval<std::string>("MakeDocument(false):Kind()"), "document");
}

TEST_F(Usertypes, EnumerationsAreTablesOfIntegers) {
  const struct {
    const char* name;
    ECompleteResult value;
  } cases[] = {
      {"Success", ECompleteResult::Success},
      {"Failed", ECompleteResult::Failed},
      {"NetworkError", ECompleteResult::NetworkError},
      {"Cancelled", ECompleteResult::Cancelled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval<int>(std::string("AssetsManager.AssetsUpdate.ECompleteResult.") + c.name), static_cast<int>(c.value));
    EXPECT_EQ(Eval<ECompleteResult>(std::string("AssetsManager.AssetsUpdate.ECompleteResult.") + c.name), c.value);
  }
  // In Lua 0 == 0.0 is true, so comparing values could not show that the constants are integers;
  // math.type can.
  EXPECT_TRUE(Eval<bool>("math.type(AssetsManager.AssetsUpdate.ECompleteResult.Success) == 'integer'"));
  EXPECT_EQ(Eval<int>("Result(AssetsManager.AssetsUpdate.ECompleteResult.Cancelled)"), 30);
  EXPECT_TRUE(Eval<bool>("Worst() == AssetsManager.AssetsUpdate.ECompleteResult.NetworkError"));
  EXPECT_TRUE(Eval<bool>("AssetsManager.AssetsUpdate.ECompleteResult.Unknown == nil"));
}

TEST_F(Usertypes, ObjectsKeepTheirIdentityAlsoInListsAndMaps) {
  auto m = std::make_shared<Manifest>("1.0");
  auto a = std::make_shared<AssetItem>(AssetItem{"a.ab", 10});
  auto b = std::make_shared<AssetItem>(AssetItem{"b.ab", 20});
  m->items = {a, b};
  m->byName = {{"a.ab", a}, {"b.ab", b}};
  m->labels = {{1, "one"}, {2, "two"}};
  env.Global().Set("m", m);
  env.Global().Set("again", m);

  // rawequal bypasses any __eq metamethod, so m and again must be one userdata and not two that
  // compare as equal.
  EXPECT_TRUE(Eval<bool>("m == again and rawequal(m, again) and m:Self() == m"));
  EXPECT_EQ(Eval<int>("#m.items"), 2);
  EXPECT_TRUE(Eval<bool>("m.items[1] == m.byName['a.ab'] and m.items[2] == m.byName['b.ab']"));
  EXPECT_TRUE(Eval<bool>("m.items[3] == nil and m.labels[1] == 'one' and m.labels[2] == 'two'"));

  // Changes through Lua reach the C++ objects; lists passed back keep the same objects.
  env.DoString(R"(
    m.items[1].size = 11
    local list = m.items
    local extra = AssetsManager.AssetsUpdate.Manifests.AssetItem.New()
    extra.name = 'c.ab'
    list[#list + 1] = extra
    m.items = { list[3], list[2], list[1] }
    m.byName = { first = list[1] }
    m.labels = { [5] = 'five' }
  )");
  // list held a, b and the new item. Assigning it in reverse puts c.ab first, b second and a last.
  // The pointer comparisons show that the original objects came back and not copies of them.
  EXPECT_EQ(a->size, 11);
  ASSERT_EQ(m->items.size(), 3u);
  EXPECT_EQ(m->items[0]->name, "c.ab");
  EXPECT_EQ(m->items[1], b);
  EXPECT_EQ(m->items[2], a);
  ASSERT_EQ(m->byName.size(), 1u);
  EXPECT_EQ(m->byName.at("first"), a);
  // Assigning a map replaces the old content; the labels 1 and 2 are gone and not merged with 5.
  EXPECT_EQ(m->labels, (std::unordered_map<int, std::string>{{5, "five"}}));
  EXPECT_TRUE(Eval<bool>("m.items[1] == m.items[1]"));
  // Absent lists read as empty ones.
  env.DoString("m.moduleNames = nil");
  EXPECT_TRUE(m->moduleNames.empty());
}

TEST_F(Usertypes, PlainObjectsAreSharedWithLua) {
  // The weak_ptr observes the object without owning it. The C++ owner ends with the block, so only
  // the share held by Lua can keep the object alive after that.
  std::weak_ptr<Manifest> watch;
  {
    auto m = std::make_shared<Manifest>("5.0");
    watch = m;
    env.Global().Set("kept", m);
  }
  env.FullGc();
  ASSERT_FALSE(watch.expired()) << "Lua holds a share of the object";
  EXPECT_EQ(Eval<std::string>("kept:GetVersion()"), "5.0");
  env.DoString("kept = nil");
  // Clearing the global only makes the userdata garbage. Its share is given back when the
  // collector finalizes it, so the full collection is needed before the check.
  env.FullGc();
  EXPECT_TRUE(watch.expired()) << "released once Lua dropped it";

  // Objects returned by value become new objects owned by Lua.
  EXPECT_EQ(Counters::alive, 0);
  env.Class<Counters>("Counters");
  env.Function("MakeCounters", [] { return Counters(); });
  env.DoString("c = MakeCounters()");
  // Exactly one object may be left: temporaries made on the way into Lua must already be gone.
  EXPECT_EQ(Counters::alive, 1);
  env.DoString("c = nil");
  env.FullGc();
  EXPECT_EQ(Counters::alive, 0);
}

TEST_F(Usertypes, EngineObjectsAreWeakAndReadAsAbsentOnceDestroyed) {
  auto w = std::make_shared<Widget>();
  env.Global().Set("w", w);
  // A raw pointer carries no owner, yet it must lead to the userdata already made for this object.
  env.Global().Set("same", w.get());
  EXPECT_TRUE(Eval<bool>("w == same"));
  EXPECT_EQ(Eval<int>("w:Poke()"), 1);
  EXPECT_FALSE(Eval<bool>("engine.IsNull(w)"));

  // w still owns the Widget, so the checks that follow test the destroyed flag and not an expired
  // handle, which comes further down.
  w->Destroy();
  EXPECT_TRUE(Eval<bool>("engine.IsNull(w)"));
  EXPECT_EQ(Eval<int>("PokeOrNone(w)"), -1);  // passes as absent
  EXPECT_NE(ErrorOf("w:Poke()").find("attempt to use a destroyed object (Widget)"), std::string::npos);
  EXPECT_NE(ErrorOf("return w.pokes").find("attempt to use a destroyed object (Widget)"), std::string::npos);
  EXPECT_EQ(Eval<std::string>("tostring(w)"), "Widget (destroyed)");
  // The count is still 1, so neither PokeOrNone(w) nor w:Poke() reached the object after Destroy.
  EXPECT_EQ(w->pokes, 1);
  // Pushing a destroyed object gives nil.
  env.Global().Set("again", w);
  EXPECT_TRUE(Eval<bool>("again == nil"));

  // Lua does not keep an engine object alive.
  auto v = std::make_shared<Widget>();
  std::weak_ptr<Widget> watch = v;
  env.Global().Set("v", v);
  // This was the only owner, so the Widget is freed at once without any collection. The userdata
  // remains in Lua and reports its object as destroyed.
  v.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(Eval<bool>("engine.IsNull(v)"));
  EXPECT_NE(ErrorOf("v:Poke()").find("destroyed"), std::string::npos);

  // A new object at the address of a freed one is a different userdata.
  auto first = std::make_shared<Widget>();
  env.Global().Set("first", first);
  first.reset();
  // The allocator may hand out the address just freed. A lookup by address alone would then return
  // the userdata of the dead Widget; the check holds whether or not the address is reused.
  auto second = std::make_shared<Widget>();
  env.Global().Set("second", second);
  EXPECT_TRUE(Eval<bool>("first ~= second and engine.IsNull(first) and not engine.IsNull(second)"));
}

TEST_F(Usertypes, RealEngineObjectsAndRefs) {
  auto p = std::make_shared<Probe>();
  p->setName("alpha");
  env.Global().Set("p", engine::Ref<Probe>(p));
  EXPECT_EQ(Eval<std::string>("p:Hello()"), "probe alpha");
  auto back = env.Global().Get<engine::Ref<Probe>>("p");
  EXPECT_EQ(back.get(), p.get());
  p->Kill();
  EXPECT_TRUE(Eval<bool>("engine.IsNull(p)"));
  // p still owns the Probe, so the null here comes from the destroyed mark. Reading it as a raw
  // pointer follows the same rule.
  EXPECT_EQ(env.Global().Get<engine::Ref<Probe>>("p").get(), nullptr);
  EXPECT_EQ(env.Global().Get<Probe*>("p"), nullptr);
}

TEST_F(Usertypes, StaticPropertiesFactoriesAndReadOnlyMembers) {
  // Factory lets Timer(7) work without a bound constructor. The callbacks of a static property
  // take no object, and Count has no setter, which makes it read-only.
  env.Class<Timer>("Timer")
      .Factory([](int id) { return std::make_shared<Timer>(id); }, {"id"})
      .StaticProperty("Instance", [] { return Timer::Instance(); },
                      [](std::shared_ptr<Timer> t) { Timer::Instance() = std::move(t); })
      .StaticProperty("Count", [] { return Timer::Instance() ? 1 : 0; })
      .StaticField("speed", &Timer::speed)
      .ReadOnlyStaticField("maxTimers", &Timer::kMaxTimers)
      .ReadOnlyField("id", &Timer::id);
  env.Function("Pick", Named([](int x) { return "int:" + std::to_string(x); }, {"x"}),
               Named([](const std::string& s) { return "string:" + s; }, {"s"}));

  EXPECT_TRUE(env.DoString("return Timer.Instance == nil").As<bool>());
  // extra is not bound, yet the class table accepts it as a script field, while an object refuses
  // to take an unknown member.
  env.DoString("Timer.Instance = Timer(7); Timer.speed = 3; Timer.extra = 'script field'");
  ASSERT_NE(Timer::Instance(), nullptr);
  EXPECT_EQ(Timer::Instance()->id, 7);
  EXPECT_EQ(Timer::speed, 3);
  EXPECT_EQ(Eval<int>("Timer.Instance.id + Timer.Count + Timer.maxTimers"), 7 + 1 + 64);
  EXPECT_TRUE(Eval<bool>("Timer.Instance == Timer.Instance"));
  EXPECT_EQ(Eval<std::string>("Timer.extra"), "script field");
  // The argument type picks the overload: the number goes to the int version and the text to the
  // string version.
  EXPECT_EQ(Eval<std::string>("Pick(3) .. ' ' .. Pick('x')"), "int:3 string:x");
  EXPECT_NE(ErrorOf("Timer.Count = 2").find("property 'Count' of Timer is read-only"), std::string::npos);
  EXPECT_NE(ErrorOf("Timer.maxTimers = 2").find("read-only"), std::string::npos);
  EXPECT_NE(ErrorOf("Timer.Instance.id = 2").find("read-only"), std::string::npos);
  EXPECT_NE(ErrorOf("Timer.speed = 'fast'").find("bad value for 'speed' (number expected, got string)"), std::string::npos);
  EXPECT_EQ(Timer::kMaxTimers, 64);
  // Both statics outlive the env. Without the reset, a repeated run would find an instance where
  // the first check expects nil.
  Timer::Instance() = nullptr;
  Timer::speed = 1;
  // Naming the same class again reopens its binding instead of refusing the name.
  EXPECT_FALSE(env.Class<Timer>("Timer").Table().IsNil());
}

TEST_F(Usertypes, AnObjectFirstSeenThroughABaseKeepsItsIdentityAsItsOwnClass) {
  env.Class<PlainBase>("PlainBase").Field("a", &PlainBase::a);
  env.Class<PlainDerived>("PlainDerived").Base<PlainBase>().Field("b", &PlainDerived::b);
  auto d = std::make_shared<PlainDerived>();
  // The object is pushed as a PlainBase and so far known only as that, which is why b reads as
  // nil.
  env.Global().Set("asBase", std::shared_ptr<PlainBase>(d));
  EXPECT_TRUE(Eval<bool>("asBase.b == nil and asBase.a == 1"));
  env.Global().Set("asDerived", d);
  // Pushing the same object as PlainDerived raises the existing userdata to that class instead of
  // making a second one, so b is now visible through the older name asBase too.
  EXPECT_TRUE(Eval<bool>("rawequal(asBase, asDerived) and asBase.b == 2"));
  // A later push through the base must find that userdata again and not create one for PlainBase.
  env.Global().Set("again", std::shared_ptr<PlainBase>(d));
  EXPECT_TRUE(Eval<bool>("rawequal(again, asDerived)"));
}

TEST_F(Usertypes, ValueClassesAreCopiedAcrossTheBoundary) {
  AssetItem item{"x.ab", 5};
  env.Global().Set("item", item);  // a copy
  env.DoString("item.size = 6");
  EXPECT_EQ(item.size, 5);
  // Get copies the object out of Lua, which holds its own AssetItem with the size 6, while the
  // local item keeps its 5.
  EXPECT_EQ(env.Global().Get<AssetItem>("item").size, 6);
}

}  // namespace
