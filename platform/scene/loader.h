#pragma once
// Scenes and templates as JSON files under assets/.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/engine.h"

namespace rd {

class Material;

/// What reading a scene file needs from the layers above the scene: the material table
/// (render) and the check that what the scene plays is there (ui). The runtime sets them
/// (InstallEngineSystems); unset, a file's material names are unknown and nothing is checked.
struct SceneFileHooks {
  /// Reads the material table from `path` once, before the first scene; false with `error` set.
  bool (*loadMaterials)(const std::string& path, std::string& error) = nullptr;
  /// The material a scene file names, or null.
  Material* (*findMaterial)(std::string_view name) = nullptr;
  /// Checks a scene just built; false with `error` set to one line naming the file.
  bool (*checkScene)(const Scene& scene, std::string& error) = nullptr;
};

/// Sets the hooks of every scene file read from now on.
void SetSceneFileHooks(const SceneFileHooks& hooks);

/// Root folder of the game's assets: the one set by SetAssetDirectory, else $RINGDROP_ASSETS,
/// else the first of AssetDirectoryCandidates() that holds the game's scenes.
std::string AssetDirectory();
/// Replaces the lookup (the command line's --assets; a backend with its own file system).
void SetAssetDirectory(std::string dir);
/// Where the assets are looked for by default: beside the executable, then the installed
/// share folder relative to it.
std::vector<std::string> AssetDirectoryCandidates();
/// Whether `dir` holds the game's assets (its main scene).
bool LooksLikeAssetDirectory(const std::string& dir);

/// Loads assets/scenes/<name>.json. On failure returns null and sets `error` to one
/// line naming the file, the object and the field.
std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& name, std::string& error);

/// Loads a scene from an explicit file path (tests use small fixture files).
std::unique_ptr<Scene> LoadSceneFromPath(Engine& engine, const std::string& sceneName, const std::string& path,
                                         std::string& error);

/// A scene factory for the engine that reads files under AssetDirectory().
SceneFactory FileSceneFactory();

}  // namespace rd
