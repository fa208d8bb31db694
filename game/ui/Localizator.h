#pragma once
// Picks the display language and writes its words into the screens' texts.
#include <string>

#include "platform/scene/registry.h"
#include "platform/ui/components.h"

class Localizator : public rd::Component {
  RD_COMPONENT(Localizator)
 public:
  /// Level label of the current language ("Level:").
  std::string Level;
  /// Held for the scene; nothing reads or writes it.
  std::string Record;
  /// The "passed" word of the current language.
  std::string passed;
  /// Caption of the language button: the three-letter code.
  rd::Ref<rd::Text> LangText;
  rd::Ref<rd::Text> ContinueText;
  /// Start screen: level label, line feed, level number.
  rd::Ref<rd::Text> LevelText;
  rd::Ref<rd::Text> RestartText;
  rd::Ref<rd::Text> NextLevelText;
  rd::Ref<rd::Text> StartText;
  /// Set when a non-English row was applied; decides the English fallback.
  bool TranslateLang = false;

  /// Applies the current language to every text (never writes the file).
  void CheckLang();
  /// Language button: one step of the cycle, kept as the player's choice, saved, applied.
  void ChangeLang();

  /// The language the button moves to from `name`; a name without a row moves on as "English" does.
  static std::string NextLanguage(const std::string& name);

  /// Engine-side: the language whose row the last CheckLang applied ("English" for the
  /// fallback); the scenes' own words follow it.
  const std::string& ShownLanguage_() const { return shown_; }

 private:
  std::string shown_;
};
