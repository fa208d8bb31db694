#pragma once
// Words that belong to the scenes rather than to the language table (the store's title,
// the game-over title ...): a text element names its word by key, and the word follows the
// language that the language table shows.
#include <string>
#include <string_view>

#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

class SceneWord : public rd::Component {
  RD_COMPONENT(SceneWord)
 public:
  /// Which word the element's text shows ("balls", "free", "gameOver", "secondChance").
  std::string key;
  /// Takes the word of the language shown now (a copy cloned later, an element shown later).
  void OnCreate() override;

  /// The word for `key` in `language` (a language table name: "Russian", "Chinese" ...);
  /// English for a language without words of its own; null for an unknown key.
  static const char* Word(std::string_view key, std::string_view language);
  /// Writes the words of `language` into every SceneWord text of the scene, shown or not.
  static void ApplyAll(rd::Scene& scene, const std::string& language);
  /// Every key the table knows, and every language it has words for (tests walk them).
  static const std::string_view* Keys(std::size_t& count);
  static const std::string_view* Languages(std::size_t& count);

 private:
  void Apply(const std::string& language);
  bool warned_ = false;
};
