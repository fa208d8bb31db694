#include "game/ui/Localizator.h"

#include <array>
#include <optional>

#include "game/persist/SaveLoad.h"
#include "game/services/GPSControl.h"
#include "game/ui/SceneWord.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

namespace {

// The words of one language. Up to three stored names share a row (the Chinese ones).
struct LangRow {
  std::array<const char*, 3> names;
  const char* code;
  const char* level;
  const char* passed;
  const char* continueCaption;
  const char* restart;
  const char* nextLevel;
  const char* start;
};

// Tested in this order; the English row comes last and is also the fallback.
// One row per language: easier to read and compare than one string per line.
// clang-format off
constexpr std::array<LangRow, 11> kRows{{
    {{"Russian", nullptr, nullptr}, "RUS", "Уровень:", "пройден", "ПРОДОЛЖИТЬ", "ЕЩЁ РАЗ", "Следующий уровень",
     "ЖМИ, ЧТОБЫ НАЧАТЬ"},
    {{"Ukrainian", nullptr, nullptr}, "UKR", "Рівень:", "пройдений", "ПРОДОВЖИТИ", "ЩЕ РАЗ", "Наступний рівень",
     "Тисни, що б почати"},
    {{"German", nullptr, nullptr}, "DEU", "Niveau:", "bestanden", "FORTSETZEN", "NEUSTART", "Nächste Ebene",
     "DRÜCKEN, UM ZU STARTEN"},
    {{"Polish", nullptr, nullptr}, "POL", "Poziom:", "zdał", "DALEJ", "RESTART", "Następny poziom",
     "NACIŚNIJ, ABY ROZPOCZĄĆ"},
    {{"Turkish", nullptr, nullptr}, "TUR", "Seviye:", "geçti", "DEVAM ET", "TEKRAR BAŞLAT", "Sonraki seviye", "BAŞLA"},
    {{"Chinese", "ChineseSimplified", "ChineseTraditional"}, "CHI", "水平：", "通过", "继续", "重新开始", "下一级",
     "按开始"},
    {{"Korean", nullptr, nullptr}, "KOR", "수평:", "통과", "잇다", "재시작", "다음 레벨", "시작하려면 누르십시오"},
    {{"Italian", nullptr, nullptr}, "ITA", "Livello:", "passato", "CONTINUA", "RICOMINCIA", "Livello successivo",
     "PREMI PER INIZIARE"},
    {{"French", nullptr, nullptr}, "FRA", "Niveau:", "passé", "CONTINUER", "REDÉMARRER", "Niveau suivant",
     "APPUYER POUR COMMENCER"},
    {{"Greek", nullptr, nullptr}, "GRE", "Επίπεδο:", "πέρασε", "ΝΑ ΣΥΝΕΧΙΣΕΙ", "ΕΠΑΝΕΚΚΙΝΗΣΗ", "Επόμενο επίπεδο",
     "ΠΡΕΠΕΙ ΝΑ ΕΝΑΡΞΗ"},
    {{"English", nullptr, nullptr}, "ENG", "Level:", "passed", "CONTINUE", "RESTART", "Next level", "PRESS TO START"},
}};
// clang-format on
constexpr const LangRow& kEnglish = kRows[10];

// The language button's order, one step per press; the last wraps to the first.
constexpr std::array<const char*, 11> kCycle{"Russian", "Ukrainian", "German", "Polish", "Turkish", "Chinese",
                                             "Korean",  "Italian",   "French", "Greek",  "English"};

// The stored name is none until the first start-up has read the system language.
std::string Name(const std::optional<std::string>& s) { return s.value_or(std::string()); }

bool Matches(const LangRow& row, const std::string& name) {
  for (const char* n : row.names)
    if (n && name == n) return true;
  return false;
}

void SetText(const rd::Ref<rd::Text>& t, const std::string& s) {
  if (t) t->text = s;
}

}  // namespace

std::string Localizator::NextLanguage(const std::string& name) {
  if (name == "ChineseSimplified" || name == "ChineseTraditional") return "Korean";
  for (std::size_t i = 0; i < kCycle.size(); ++i)
    if (name == kCycle[i]) return kCycle[(i + 1) % kCycle.size()];
  // A name without a row is shown in English, so the button moves on as from English.
  return kCycle[0];
}

void Localizator::CheckLang() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  if (!save->UserLangLoad) save->LangSystemLoad = engine().device().SystemLanguage();
  const std::string lang = Name(save->LangSystemLoad);

  auto apply = [this](const LangRow& row) {
    shown_ = row.names[0];
    SetText(LangText, row.code);
    Level = row.level;
    passed = row.passed;
    SetText(ContinueText, row.continueCaption);
    SetText(RestartText, row.restart);
    SetText(NextLevelText, row.nextLevel);
    SetText(StartText, row.start);
  };
  // Each of the ten rows is tested on its own, not as a chain; the names differ, so at most one matches.
  for (std::size_t i = 0; i + 1 < kRows.size(); ++i) {
    if (Matches(kRows[i], lang)) {
      apply(kRows[i]);
      TranslateLang = true;
    }
  }
  if (lang == "English" || !TranslateLang) apply(kEnglish);

  SetText(LevelText, Level + "\n" + std::to_string(save->LevelLoad + 1));
  // The scenes' own words (store, game over) and the leaderboard's, in the language the
  // table just showed.
  SceneWord::ApplyAll(scene(), shown_);
  if (auto* gps = gameObject()->GetComponent<GPSControl>()) gps->CheckBoardWords(shown_);
}

void Localizator::ChangeLang() {
  auto* save = gameObject()->GetComponent<SaveLoad>();
  if (!save) return;
  TranslateLang = false;
  save->UserLangLoad = true;
  save->LangSystemLoad = NextLanguage(Name(save->LangSystemLoad));
  save->Save();
  CheckLang();
}

REFLECT_COMPONENT(Localizator) {
  FIELD(Level);
  FIELD(Record);
  FIELD(passed);
  FIELD(LangText);
  FIELD(ContinueText);
  FIELD(LevelText);
  FIELD(RestartText);
  FIELD(NextLevelText);
  FIELD(StartText);
  FIELD(TranslateLang);
  METHOD(CheckLang);
  METHOD(ChangeLang);
}
