#pragma once
// Scenes and templates as JSON files under assets/.
#include <memory>
#include <string>

#include "platform/core/engine.h"

namespace rd {

/// Root folder of the game's assets (RINGDROP_ASSETS overrides the built-in path).
std::string AssetDirectory();

/// Loads assets/scenes/<name>.json. On failure returns null and sets `error` to one
/// line naming the file, the object and the field.
std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::string& name, std::string& error);

/// Loads a scene from an explicit file path (tests use small fixture files).
std::unique_ptr<Scene> LoadSceneFromPath(Engine& engine, const std::string& sceneName, const std::string& path,
                                         std::string& error);

/// A scene factory for the engine that reads files under AssetDirectory().
SceneFactory FileSceneFactory();

}  // namespace rd
