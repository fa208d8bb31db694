/*
 * Keeps the process's materials in one name-to-material map and fills it from a JSON file. Find
 * loads the file on the first lookup, LoadFile writes entry after entry into the map through
 * GetOrCreate, and a flag shared by both stops a second automatic load.
 */
#include "platform/render/material_library.h"

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/scene/loader.h"

namespace rd {

namespace {
// Each material sits behind a unique_ptr, so pointers handed out stay good while the map grows;
// std::less<> lets a string_view search it without building a string.
std::map<std::string, std::unique_ptr<Material>, std::less<>>& Table() {
  static std::map<std::string, std::unique_ptr<Material>, std::less<>> table;
  return table;
}
bool& Loaded() {
  static bool loaded = false;
  return loaded;
}

Color ReadColor(const nlohmann::json& j, Color fallback) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return fallback;
  return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
}
}  // namespace

Material* MaterialLibrary::GetOrCreate(std::string_view name) {
  auto& t = Table();
  auto it = t.find(name);
  if (it != t.end()) return it->second.get();
  auto m = std::make_unique<Material>();
  m->name = std::string(name);
  Material* raw = m.get();
  t.emplace(std::string(name), std::move(m));
  return raw;
}

bool MaterialLibrary::LoadFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  if (!j.is_object()) {
    error = path + ": expected an object of materials";
    return false;
  }
  for (auto& [name, def] : j.items()) {
    if (!def.is_object()) {
      error = path + ": material '" + name + "': expected an object";
      return false;
    }
    Material* m = GetOrCreate(name);
    // The material's present values are the fallbacks, so a key the file leaves out changes
    // nothing.
    m->color = ReadColor(def.value("color", nlohmann::json()), m->color);
    m->emission = ReadColor(def.value("emission", nlohmann::json()), m->emission);
    m->shading = def.value("shading", m->shading);
    m->gloss = def.value("gloss", m->gloss);
  }
  Loaded() = true;
  return true;
}

Material* MaterialLibrary::Find(std::string_view name) {
  if (!Loaded()) {
    std::string error;
    // Set before the load, so a file that fails is not read again at every lookup.
    Loaded() = true;
    LoadFile(AssetDirectory() + "/materials.json", error);
  }
  auto& t = Table();
  auto it = t.find(name);
  return it == t.end() ? nullptr : it->second.get();
}

}  // namespace rd
