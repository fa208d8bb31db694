#pragma once
// Scenes and templates as JSON files under assets/.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rd {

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
