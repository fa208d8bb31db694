#include "platform/scene/loader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/scene/build_pace.h"
#include "platform/scene/registry.h"

namespace rd {

using nlohmann::json;

namespace {
std::string& AssetDirectoryOverride() {
  static std::string dir;
  return dir;
}

SceneFileHooks& Hooks() {
  static SceneFileHooks hooks;
  return hooks;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}
}  // namespace

void SetAssetDirectory(std::string dir) { AssetDirectoryOverride() = std::move(dir); }

void SetSceneFileHooks(const SceneFileHooks& hooks) { Hooks() = hooks; }

std::vector<std::string> AssetDirectoryCandidates() {
  std::string exeDir = ExecutableDirectory();
  if (exeDir.empty()) return {};
  // Beside the binary (a copied game, the build tree's link), then the installed layout,
  // whose path from the binary's folder the build works out for whatever prefix it has.
  return {exeDir + "/assets",
          (std::filesystem::path(exeDir) / RINGDROP_ASSETS_FROM_BINARY).lexically_normal().string()};
}

bool LooksLikeAssetDirectory(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_regular_file(dir + "/scenes/Main.json", ec);
}

std::string AssetDirectory() {
  if (!AssetDirectoryOverride().empty()) return AssetDirectoryOverride();
  if (const char* env = std::getenv("RINGDROP_ASSETS"); env && *env) return env;
  // Looked up once: the binary does not move while it runs.
  static const std::string found = [] {
    std::vector<std::string> dirs = AssetDirectoryCandidates();
    for (const std::string& d : dirs)
      if (LooksLikeAssetDirectory(d)) return d;
    return dirs.empty() ? std::string("assets") : dirs.front();
  }();
  return found;
}

namespace {

/// Carries the one line that says what went wrong and where.
struct LoadError {
  std::string line;
};

/// Where in a file a value sits, for error lines. It points at strings that outlive the load
/// (the loader's file names, the plans, the parsed files) and copies none: every reference
/// field keeps one until the references are resolved, and a scene has thousands.
struct Where {
  std::string_view file;
  std::string_view object;
  std::string_view component;
  std::string_view field;
  /// The element of an array field, outermost first: "field[2][0]".
  std::array<int, 4> index{};
  int depth = 0;

  /// The same place, one element into the array field.
  Where Element(int i) const {
    Where e = *this;
    if (e.depth < static_cast<int>(e.index.size())) e.index[static_cast<std::size_t>(e.depth++)] = i;
    return e;
  }
  std::string Field() const {
    std::string s(field);
    for (int i = 0; i < depth; ++i) s += "[" + std::to_string(index[static_cast<std::size_t>(i)]) + "]";
    return s;
  }
  std::string Describe(const std::string& what) const {
    std::string s(file);
    if (!object.empty()) s += ": object '" + std::string(object) + "'";
    if (!component.empty()) s += ", component " + std::string(component);
    if (!field.empty()) s += ", field '" + Field() + "'";
    return s + ": " + what;
  }
};

[[noreturn]] void Fail(const Where& w, const std::string& what) { throw LoadError{w.Describe(what)}; }

/// What an object entry of a file says, checked once: an object is built from it with no
/// further checks, no lookups by name and no copies of the strings that say where it is.
struct ComponentPlan {
  const TypeInfo* info = nullptr;
  std::string type;
  int enabled = -1;  // -1: not given
  struct Field {
    const FieldInfo* info;
    const json* value;
    const std::string* key;
  };
  std::vector<Field> fields;
};

struct ObjectPlan {
  std::string name, id, tag;
  bool hasTag = false, hasPosition = false, hasRotation = false, hasScale = false;
  int active = -1;  // -1: not given
  Vector3 position, rotation, scale;
  std::vector<ComponentPlan> components;
  std::vector<const json*> children;
};

/// A file's parsed form, kept for the process: every level's end loads the same scene
/// again, and parsing its files, then checking each entry, is most of a load. The plans of
/// its object entries live with it, keyed by the entry's place in the parsed tree.
struct ParsedFile {
  json value;

  template <class Make>
  const ObjectPlan& PlanFor(const json& entry, Make make) const {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (auto it = plans.find(&entry); it != plans.end()) return *it->second;
    }
    auto plan = std::make_unique<const ObjectPlan>(make());  // a faulty entry throws, and stays unplanned
    std::lock_guard<std::mutex> hold(lock);
    return *plans.try_emplace(&entry, std::move(plan)).first->second;
  }

 private:
  mutable std::mutex lock;
  mutable std::unordered_map<const json*, std::unique_ptr<const ObjectPlan>> plans;
};

/// Reads a file, or finds it parsed before. The bytes are read every time and compared
/// with the ones parsed (a few kilobytes: cheap beside parsing them), so a file that changed
/// is parsed anew however quickly it changed; times on disk are too coarse to tell.
std::shared_ptr<const ParsedFile> ReadJson(const std::string& path) {
  struct Entry {
    std::string text;
    std::shared_ptr<const ParsedFile> file;
  };
  static std::mutex lock;
  static std::map<std::string, Entry, std::less<>> parsed;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LoadError{path + ": cannot open file"};
  // Read in one block into a buffer kept for the thread: every level's end reads the scene's
  // files again (about 250 KB) to see whether they changed, and only a changed file needs a
  // string of its own.
  static thread_local std::string text;
  text.clear();
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = parsed.find(path);
    if (it != parsed.end() && it->second.text == text) return it->second.file;
  }
  auto file = std::make_shared<ParsedFile>();
  try {
    file->value = json::parse(text);
  } catch (const json::parse_error& e) {
    throw LoadError{path + ": " + e.what()};
  }
  std::lock_guard<std::mutex> hold(lock);
  parsed[path] = {text, file};
  return file;
}

/// A reference to resolve once every object of the file exists.
struct PendingRef {
  Where where;
  const FieldType* type;  // the registry's, which outlives every load
  void* address;
  std::string_view target;  // in a parsed file the load holds
};

class FileLoader;

/// Loads one scene and the templates it names, keeping ids per file.
class SceneBuilder {
 public:
  SceneBuilder(Scene& scene, std::string assetDir) : scene_(scene), assetDir_(std::move(assetDir)) {}
  GameObject* Template(const std::string& name, const Where& from);
  Scene& scene() { return scene_; }
  const std::string& assetDir() const { return assetDir_; }
  /// Reads a file of the scene (ReadJson), keeping which one it was.
  std::shared_ptr<const ParsedFile> Read(const std::string& path) {
    std::shared_ptr<const ParsedFile> file = ReadJson(path);
    sources_.emplace_back(path, file);
    return file;
  }
  /// The files read, each with what it held.
  std::vector<std::pair<std::string, std::shared_ptr<const ParsedFile>>> sources_;

 private:
  Scene& scene_;
  std::string assetDir_;
  std::map<std::string, GameObject*> templates_;
  std::set<std::string> loading_;
};

class FileLoader {
 public:
  FileLoader(SceneBuilder& builder, std::string path) : b_(builder) { SetFile(std::move(path)); }

  std::unique_ptr<GameObject> ReadObject(const json& j, GameObject* parent) {
    (void)parent;
    if (!file_) {
      // Kept to the load's end: the ids point into it.
      unplanned_.push_back(std::make_unique<ObjectPlan>(Plan(j)));
      return Build(*unplanned_.back());
    }
    return Build(file_->PlanFor(j, [&] { return Plan(j); }));
  }

  /// Entries read from now on come from this parsed file (null: from elsewhere, unplanned).
  void SetParsedFile(const ParsedFile* file) { file_ = file; }

  /// Objects read from now on are reported as coming from `path`.
  void SetFile(std::string path) { path_ = paths_.emplace_back(std::move(path)); }
  std::string file() const { return std::string(path_); }

  /// Keeps an {"extend": "#id", "components": [...], "children": [...]} entry of `file` for
  /// later: it adds to an object that another file of the scene defines.
  void DeferExtension(const json& j, const ParsedFile& file) { extensions_.push_back({path_, &j, &file}); }

  /// Keeps a parsed file alive while this load may still point into it.
  void Hold(std::shared_ptr<const ParsedFile> file) { held_.push_back(std::move(file)); }

  /// Adds the deferred extensions to their objects.
  void ApplyExtensions() {
    for (auto& [file, entry, parsedFile] : extensions_) {
      const json& j = *entry;
      file_ = parsedFile;
      Where w{file, "", "", ""};
      for (auto& [key, val] : j.items()) {
        (void)val;
        if (key != "extend" && key != "components" && key != "children" && key != "comment")
          Fail(w, "unknown key '" + key + "' in an extension");
      }
      if (!j["extend"].is_string() || j["extend"].get<std::string>().rfind("#", 0) != 0)
        Fail(w, "'extend' must name an object as \"#id\"");
      std::string id = j["extend"].get<std::string>().substr(1);
      auto it = ids_.find(id);
      if (it == ids_.end()) Fail(w, "extension of unknown object '#" + id + "'");
      if (it->second.count != 1) Fail(w, "extension of ambiguous object '#" + id + "'");
      GameObject* target = it->second.first;
      w.object = target->name;
      const std::string_view outer = path_;
      path_ = file;
      if (j.contains("components")) {
        if (!j["components"].is_array()) Fail(w, "'components' must be an array");
        for (const json& c : j["components"]) ReadComponent(c, *target, w);
      }
      if (j.contains("children")) {
        if (!j["children"].is_array()) Fail(w, "'children' must be an array");
        for (const json& ch : j["children"]) target->AdoptChild_(ReadObject(ch, target));
      }
      path_ = outer;
    }
    extensions_.clear();
    file_ = nullptr;
  }

  void ResolveReferences() {
    for (PendingRef& r : refs_) Resolve(r);
  }

 private:
  // Checks an entry in the order a reader meets it, so the first fault is the one said.
  ObjectPlan Plan(const json& j) {
    Where w{path_, "", "", ""};
    if (!j.is_object()) Fail(w, "an object must be a JSON object");
    ObjectPlan p;
    p.name = j.value("name", std::string("GameObject"));
    w.object = p.name;
    for (auto& [key, val] : j.items()) {
      static const std::set<std::string> known = {"name",     "id",    "tag",        "active",  "position",
                                                  "rotation", "scale", "components", "children"};
      if (!known.count(key)) Fail(w, "unknown key '" + key + "'");
      (void)val;
    }
    if (j.contains("tag")) {
      p.hasTag = true;
      p.tag = Expect<std::string>(j["tag"], w, "tag");
    }
    if (j.contains("active")) p.active = Expect<bool>(j["active"], w, "active") ? 1 : 0;
    if ((p.hasPosition = j.contains("position"))) p.position = ReadVector(j["position"], w, "'position'");
    if ((p.hasRotation = j.contains("rotation"))) p.rotation = ReadVector(j["rotation"], w, "'rotation'");
    if ((p.hasScale = j.contains("scale"))) p.scale = ReadVector(j["scale"], w, "'scale'");
    p.id = j.contains("id") ? Expect<std::string>(j["id"], w, "id") : p.name;
    if (j.contains("components")) {
      if (!j["components"].is_array()) Fail(w, "'components' must be an array");
      for (const json& c : j["components"]) p.components.push_back(PlanComponent(c, w));
    }
    if (j.contains("children")) {
      if (!j["children"].is_array()) Fail(w, "'children' must be an array");
      for (const json& ch : j["children"]) p.children.push_back(&ch);
    }
    return p;
  }

  ComponentPlan PlanComponent(const json& c, Where w) {
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) Fail(w, "a component needs a \"type\"");
    ComponentPlan cp;
    cp.type = c["type"].get<std::string>();
    w.component = cp.type;
    cp.info = ComponentRegistry::Find(cp.type);
    if (!cp.info) Fail(w, "unknown component type");
    for (auto& [key, val] : c.items()) {
      if (key == "type") continue;
      if (key == "enabled") {
        if (!val.is_boolean()) Fail(w, "'enabled' must be true or false");
        cp.enabled = val.get<bool>() ? 1 : 0;
        continue;
      }
      const FieldInfo* f = cp.info->FindField(key);
      Where fw = w;
      fw.field = key;
      if (!f) Fail(fw, "unknown field");
      ReadValue(f->type, val, nullptr, fw);  // the check alone
      cp.fields.push_back({f, &val, &key});
    }
    return cp;
  }

  static bool KeepsWhere(const FieldType& t) {
    return t.kind == FieldKind::ObjectRef || t.kind == FieldKind::ComponentRef || t.kind == FieldKind::Array;
  }

  std::unique_ptr<GameObject> Build(const ObjectPlan& p) {
    BuildPace::Step();
    auto obj = std::make_unique<GameObject>(p.name);
    if (p.hasTag) obj->tag = p.tag;
    if (p.active >= 0) obj->SetActive(p.active == 1);
    if (p.hasPosition) obj->transform()->SetLocalPosition(p.position);
    if (p.hasRotation) obj->transform()->SetLocalEulerAngles(p.rotation);
    if (p.hasScale) obj->transform()->SetLocalScale(p.scale);
    Ids& named = ids_[p.id];
    if (named.count++ == 0) named.first = obj.get();
    // Values were checked when planned: only references keep where they came from, for
    // the line that says one dangles.
    const Where unused{};
    obj->ReserveComponents_(p.components.size());
    obj->ReserveChildren_(p.children.size());
    for (const ComponentPlan& cp : p.components) {
      Component* comp = obj->AddComponent(cp.info->create());
      if (cp.enabled >= 0) comp->enabled = cp.enabled == 1;
      for (const ComponentPlan::Field& f : cp.fields) {
        if (KeepsWhere(f.info->type))
          ReadValue(f.info->type, *f.value, f.info->address(comp), Where{path_, p.name, cp.type, *f.key});
        else ReadValue(f.info->type, *f.value, f.info->address(comp), unused);
      }
    }
    for (const json* ch : p.children) obj->AdoptChild_(ReadObject(*ch, obj.get()));
    return obj;
  }

  template <class T>
  T Expect(const json& v, const Where& w, const char* key) {
    bool ok = false;
    if constexpr (std::is_same_v<T, bool>) ok = v.is_boolean();
    if constexpr (std::is_same_v<T, std::string>) ok = v.is_string();
    if (!ok) Fail(w, std::string("'") + key + "' has the wrong type");
    return v.get<T>();
  }

  // `what` names the value in the error line, quoted; null: the field `w` names.
  Vector3 ReadVector(const json& v, const Where& w, const char* what) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
      Fail(w, (what ? std::string(what) : "'" + w.Field() + "'") + " must be an array of 3 numbers");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
  }

  void ReadComponent(const json& c, GameObject& obj, Where w) {
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) Fail(w, "a component needs a \"type\"");
    const std::string& type = c["type"].get_ref<const std::string&>();
    w.component = type;
    const TypeInfo* info = ComponentRegistry::Find(type);
    if (!info) Fail(w, "unknown component type");
    Component* comp = obj.AddComponent(info->create());
    for (auto& [key, val] : c.items()) {
      if (key == "type") continue;
      if (key == "enabled") {
        if (!val.is_boolean()) Fail(w, "'enabled' must be true or false");
        comp->enabled = val.get<bool>();
        continue;
      }
      const FieldInfo* f = info->FindField(key);
      Where fw = w;
      fw.field = key;
      if (!f) Fail(fw, "unknown field");
      ReadValue(f->type, val, f->address(comp), fw);
    }
  }

  /// Reads a value into `addr`, or with a null `addr` only checks it.
  void ReadValue(const FieldType& t, const json& v, void* addr, const Where& w) {
    switch (t.kind) {
      case FieldKind::Bool:
        if (!v.is_boolean()) Fail(w, "expected true or false");
        if (addr) *static_cast<bool*>(addr) = v.get<bool>();
        break;
      case FieldKind::Int:
        if (!v.is_number_integer() || v.get<std::int64_t>() < std::numeric_limits<int>::min() ||
            v.get<std::int64_t>() > std::numeric_limits<int>::max())
          Fail(w, "expected a 32-bit integer");
        if (addr) *static_cast<int*>(addr) = v.get<int>();
        break;
      case FieldKind::Int64:
        if (!v.is_number_integer()) Fail(w, "expected an integer");
        if (addr) *static_cast<std::int64_t*>(addr) = v.get<std::int64_t>();
        break;
      case FieldKind::Float:
        if (!v.is_number()) Fail(w, "expected a number");
        if (addr) *static_cast<float*>(addr) = v.get<float>();
        break;
      case FieldKind::String:
        if (!v.is_string()) Fail(w, "expected a string");
        if (addr) *static_cast<std::string*>(addr) = v.get<std::string>();
        break;
      case FieldKind::OptionalString:
        if (v.is_null()) {
          if (addr) static_cast<std::optional<std::string>*>(addr)->reset();
        } else {
          if (!v.is_string()) Fail(w, "expected a string or null");
          if (addr) *static_cast<std::optional<std::string>*>(addr) = v.get<std::string>();
        }
        break;
      case FieldKind::Vector2:
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
          Fail(w, "expected an array of 2 numbers");
        if (addr) *static_cast<Vector2*>(addr) = {v[0].get<float>(), v[1].get<float>()};
        break;
      case FieldKind::Vector3: {
        const Vector3 value = ReadVector(v, w, nullptr);
        if (addr) *static_cast<Vector3*>(addr) = value;
        break;
      }
      case FieldKind::Rotation: {
        const Vector3 value = ReadVector(v, w, nullptr);
        if (addr) *static_cast<Quaternion*>(addr) = Quaternion::Euler(value);
        break;
      }
      case FieldKind::Color: {
        bool ok = v.is_array() && (v.size() == 3 || v.size() == 4);
        if (ok)
          for (auto& e : v) ok = ok && e.is_number();
        if (!ok) Fail(w, "expected a colour [r, g, b] or [r, g, b, a]");
        if (addr)
          *static_cast<Color*>(addr) = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                                        v.size() == 4 ? v[3].get<float>() : 1.0f};
        break;
      }
      case FieldKind::Material: {
        if (v.is_null()) {
          if (addr) *static_cast<Material**>(addr) = nullptr;
          break;
        }
        if (!v.is_string()) Fail(w, "expected a material name");
        Material* m = Hooks().findMaterial ? Hooks().findMaterial(v.get<std::string>()) : nullptr;
        if (!m) Fail(w, "unknown material '" + v.get<std::string>() + "'");
        if (addr) *static_cast<Material**>(addr) = m;
        break;
      }
      case FieldKind::ObjectRef:
      case FieldKind::ComponentRef:
        if (v.is_null()) break;
        if (!v.is_string()) Fail(w, "expected a reference \"#id\" or \"@Template\"");
        if (addr) refs_.push_back({w, &t, addr, v.get_ref<const std::string&>()});
        break;
      case FieldKind::Array: {
        if (!v.is_array()) Fail(w, "expected an array of " + std::to_string(t.length));
        if (static_cast<int>(v.size()) != t.length)
          Fail(w, "wrong array length " + std::to_string(v.size()) + ", expected " + std::to_string(t.length));
        for (int i = 0; i < t.length; ++i) {
          ReadValue(*t.element, v[static_cast<std::size_t>(i)],
                    addr ? static_cast<char*>(addr) + i * t.stride : nullptr, w.Element(i));
        }
        break;
      }
    }
  }

  void Resolve(PendingRef& r) {
    GameObject* target = nullptr;
    auto quoted = [&] { return "'" + std::string(r.target) + "'"; };
    if (r.target.starts_with("@")) {
      target = b_.Template(std::string(r.target.substr(1)), r.where);
    } else if (r.target.starts_with("#")) {
      auto it = ids_.find(r.target.substr(1));
      if (it == ids_.end()) Fail(r.where, "dangling reference " + quoted());
      if (it->second.count != 1) Fail(r.where, "ambiguous reference " + quoted() + " (give the object an id)");
      target = it->second.first;
    } else {
      Fail(r.where, "a reference must start with # (object) or @ (template)");
    }
    auto* ref = static_cast<Ref<Object>*>(r.address);
    if (r.type->kind == FieldKind::ObjectRef) {
      Set(ref, target);
      return;
    }
    for (auto& c : target->components())
      if (r.type->isComponentOfType(c.get())) {
        Set(ref, c.get());
        return;
      }
    Fail(r.where, quoted() + " has no " + std::string(r.type->componentType));
  }

  // A scene built ahead holds stand-in handles until it is loaded: it keeps what each
  // reference points at, to set it again then.
  void Set(Ref<Object>* ref, Object* target) {
    ref->SetObject_(target);
    if (DeferredHandles::Recording()) b_.scene().NoteReference_(ref, target);
  }

  SceneBuilder& b_;
  std::deque<std::string> paths_;  // every file name the load has read from: the Wheres point here
  std::string_view path_;
  // The objects an id names: the first, and how many (one is the only count a reference
  // accepts). Keyed by the ids in the plans, which outlive the load.
  struct Ids {
    GameObject* first = nullptr;
    int count = 0;
  };
  std::unordered_map<std::string_view, Ids> ids_;
  std::vector<std::unique_ptr<ObjectPlan>> unplanned_;
  std::vector<PendingRef> refs_;
  struct Extension {
    std::string_view file;
    const json* entry;
    const ParsedFile* parsed;
  };
  std::vector<Extension> extensions_;
  std::vector<std::shared_ptr<const ParsedFile>> held_;
  const ParsedFile* file_ = nullptr;
};

GameObject* SceneBuilder::Template(const std::string& name, const Where& from) {
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  if (loading_.count(name)) Fail(from, "template '" + name + "' refers to itself");
  std::string path = assetDir_ + "/templates/" + name + ".json";
  if (!std::filesystem::exists(path)) Fail(from, "unknown template '" + name + "' (no " + path + ")");
  loading_.insert(name);
  std::shared_ptr<const ParsedFile> file = Read(path);
  FileLoader loader(*this, path);
  loader.SetParsedFile(file.get());
  std::unique_ptr<GameObject> root = loader.ReadObject(file->value, nullptr);
  GameObject* raw = scene_.Adopt(std::move(root), true);
  templates_[name] = raw;
  loader.ResolveReferences();
  loading_.erase(name);
  return raw;
}

// The files being read while includes are followed, outermost first. Without it a cycle
// (world.json <-> field.json) or a file that includes itself recurses until the stack or the
// path length gives out, and the message, if any, names the wrong file.
class IncludeGuard {
 public:
  static constexpr std::size_t kMaxDepth = 16;

  IncludeGuard(const Where& w, const std::string& from, const std::string& to, const std::string& name) {
    std::vector<std::string>& chain = Chain();
    if (chain.empty()) {
      chain.push_back(Key(from));
      seeded_ = true;
    }
    const std::string key = Key(to);
    auto seen = std::find(chain.begin(), chain.end(), key);
    std::string error;
    if (seen != chain.end()) {
      std::string loop;
      for (auto it = seen; it != chain.end(); ++it) loop += std::filesystem::path(*it).filename().string() + " -> ";
      error = "include '" + name + "' makes a cycle (" + loop + std::filesystem::path(key).filename().string() + ")";
    } else if (chain.size() >= kMaxDepth) {
      error = "include '" + name + "' nests files deeper than " + std::to_string(kMaxDepth);
    }
    if (!error.empty()) {
      if (seeded_) chain.clear();
      Fail(w, error);
    }
    chain.push_back(key);
  }
  ~IncludeGuard() {
    std::vector<std::string>& chain = Chain();
    chain.pop_back();
    if (seeded_) chain.clear();
  }
  IncludeGuard(const IncludeGuard&) = delete;
  IncludeGuard& operator=(const IncludeGuard&) = delete;

 private:
  static std::vector<std::string>& Chain() {
    static thread_local std::vector<std::string> chain;
    return chain;
  }
  static std::string Key(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
  }
  bool seeded_ = false;
};

void LoadObjectsFile(SceneBuilder& b, const std::string& path, const ParsedFile& file, FileLoader& loader,
                     std::vector<std::unique_ptr<GameObject>>& out) {
  const json& j = file.value;
  Where w{path, "", "", ""};
  if (!j.is_object()) Fail(w, "a scene file must be a JSON object");
  for (auto& [key, val] : j.items()) {
    if (key == "objects") {
      if (!val.is_array()) Fail(w, "'objects' must be an array");
      for (const json& o : val) {
        if (o.is_object() && o.contains("extend")) loader.DeferExtension(o, file);
        else {
          loader.SetParsedFile(&file);  // an include read before may have pointed it elsewhere
          out.push_back(loader.ReadObject(o, nullptr));
        }
      }
    } else if (key == "templates") {
      if (!val.is_array()) Fail(w, "'templates' must be an array of names");
      for (const json& t : val) {
        if (!t.is_string()) Fail(w, "'templates' must be an array of names");
        b.Template(t.get<std::string>(), w);
      }
    } else if (key == "include") {
      if (!val.is_array()) Fail(w, "'include' must be an array of file names");
      std::filesystem::path dir = std::filesystem::path(path).parent_path();
      for (const json& inc : val) {
        if (!inc.is_string()) Fail(w, "'include' must be an array of file names");
        std::string incPath = (dir / inc.get<std::string>()).string();
        IncludeGuard guard(w, path, incPath, inc.get<std::string>());
        std::string outer = loader.file();
        loader.SetFile(incPath);
        std::shared_ptr<const ParsedFile> included = b.Read(incPath);
        loader.Hold(included);
        LoadObjectsFile(b, incPath, *included, loader, out);
        loader.SetFile(outer);
      }
    } else if (key != "comment") {
      Fail(w, "unknown key '" + key + "'");
    }
  }
}

}  // namespace

std::unique_ptr<Scene> LoadSceneFromPath(Engine& engine, const std::string& sceneName, const std::string& path,
                                         std::string& error) {
  auto scene = std::make_unique<Scene>(engine, sceneName);
  try {
    static std::atomic<bool> materialsLoaded = false;
    std::string materialsPath = AssetDirectory() + "/materials.json";
    if (!materialsLoaded && Hooks().loadMaterials && std::filesystem::exists(materialsPath)) {
      std::string merr;
      if (!Hooks().loadMaterials(materialsPath, merr)) throw LoadError{merr};
      materialsLoaded = true;
    }
    SceneBuilder builder(*scene, AssetDirectory());
    // One id space for the scene and the files it includes.
    FileLoader loader(builder, path);
    std::vector<std::unique_ptr<GameObject>> roots;
    std::shared_ptr<const ParsedFile> file = builder.Read(path);
    loader.Hold(file);
    LoadObjectsFile(builder, path, *file, loader, roots);
    loader.ApplyExtensions();
    loader.ResolveReferences();
    for (auto& r : roots) scene->Adopt(std::move(r), false);
    std::string checkError;
    if (Hooks().checkScene && !Hooks().checkScene(*scene, checkError)) throw LoadError{checkError};
    if (DeferredHandles::Recording()) {
      // Built ahead: taken only if a load would read the same bytes from the same place.
      scene->SetUpToDate_([sources = std::move(builder.sources_), dir = AssetDirectory()] {
        if (AssetDirectory() != dir) return false;
        try {
          for (const auto& [file, parsed] : sources)
            if (ReadJson(file) != parsed) return false;
        } catch (const LoadError&) {
          return false;
        }
        return true;
      });
    }
  } catch (const LoadError& e) {
    error = e.line;
    return nullptr;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return nullptr;
  }
  return scene;
}

std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& name, std::string& error) {
  return LoadSceneFromPath(engine, name, AssetDirectory() + "/scenes/" + name + ".json", error);
}

SceneFactory FileSceneFactory() {
  return [](Engine& e, const std::string& name, std::string& error) { return LoadSceneFile(e, name, error); };
}

}  // namespace rd
