/*
 * Keeps the process-wide table of component types and finds them by name or by type key. The key
 * index points into the name table; those pointers hold because std::map doesn't move its entries
 * and nothing here erases them.
 */
#include "platform/scene/registry.h"

namespace rd {

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
  for (const FieldInfo& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

std::map<std::string, TypeInfo, std::less<>>& ComponentRegistry::Types() {
  // Built on first use, so types can register even while other static objects are being
  // initialized.
  static std::map<std::string, TypeInfo, std::less<>> types;
  return types;
}

const TypeInfo* ComponentRegistry::Find(std::string_view name) {
  auto& types = Types();
  auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

// Filled while types register (before any engine runs), read-only after: safe for the board's
// replay workers, which clone on several threads.
std::unordered_map<const void*, const TypeInfo*>& ComponentRegistry::Keys() {
  static std::unordered_map<const void*, const TypeInfo*> keys;
  return keys;
}

void ComponentRegistry::AddKey(const void* typeKey, const TypeInfo& info) { Keys()[typeKey] = &info; }

const TypeInfo* ComponentRegistry::Of(const Component& c) {
  auto& keys = Keys();
  auto it = keys.find(c.TypeKey());
  // A type without a key entry is still found by its name; null means neither table has it.
  return it != keys.end() ? it->second : Find(c.TypeName());
}

TypeInfo& ComponentRegistry::Add(std::string name, std::function<std::unique_ptr<Component>()> create) {
  // A known name returns its existing entry with its fields kept, but `create` is replaced. The
  // key is copied here, before `name` is moved from.
  TypeInfo& info = Types()[name];
  info.name = std::move(name);
  info.create = std::move(create);
  return info;
}

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  for (auto& [n, _] : Types()) out.push_back(n);
  return out;
}

bool ComponentRegistry::Invoke(GameObject& obj, std::string_view typeDotMethod) {
  auto dot = typeDotMethod.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view type = typeDotMethod.substr(0, dot);
  std::string_view method = typeDotMethod.substr(dot + 1);
  const TypeInfo* info = Find(type);
  if (!info) return false;
  auto it = info->methods.find(method);
  if (it == info->methods.end()) return false;
  for (auto& c : obj.components())
    if (c->TypeName() == type) {
      // The exact name match above makes the handler's static_cast valid. Returning right after
      // the call means the loop doesn't go on over a list the handler may have changed.
      it->second(c.get());
      return true;
    }
  return false;
}

}  // namespace rd
