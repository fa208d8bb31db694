/*
 * Finds a word by key and language in fixed tables and writes it into the element's Text.
 * Localizator's CheckLang stores the language it has just applied and then calls ApplyAll, while
 * an element created later picks up that same language in OnCreate. Both paths end in Apply, which
 * gets the word from Word.
 */
#include "game/ui/SceneWord.h"

#include <array>

#include "game/names.h"
#include "game/ui/Localizator.h"
#include "platform/core/log.h"
#include "platform/ui/components.h"

namespace {

// The position here is the column in each `words` array, so both must keep one order. The names
// must equal the first name of Localizator's rows, since that is what it passes on:
// "ChineseSimplified" arrives as "Chinese".
constexpr std::array<std::string_view, 11> kLanguages{"Russian", "Ukrainian", "German", "Polish", "Turkish", "Chinese",
                                                      "Korean",  "Italian",   "French", "Greek",  "English"};
// Must stay the index of "English" above, because unmatched languages use this column.
constexpr std::size_t kEnglish = 10;

struct Words {
  std::string_view key;
  // One per language, in the order of kLanguages.
  std::array<const char*, 11> words;
};

// Capitals as the screens' other captions; short enough for their places at their font sizes.
constexpr std::array<Words, 4> kWords{{
    {"balls", {"ШАРЫ", "КУЛЬКИ", "BÄLLE", "PIŁKI", "TOPLAR", "小球", "공", "PALLINE", "BALLES", "ΜΠΑΛΕΣ", "BALLS"}},
    {"free",
     {"БЕСПЛАТНО", "БЕЗКОШТОВНО", "GRATIS", "ZA DARMO", "ÜCRETSİZ", "免费", "무료", "GRATIS", "GRATUIT", "ΔΩΡΕΑΝ",
      "FREE"}},
    {"gameOver",
     {"ИГРА ОКОНЧЕНА", "ГРУ ЗАКІНЧЕНО", "SPIEL VORBEI", "KONIEC GRY", "OYUN BİTTİ", "游戏结束", "게임 오버",
      "FINE PARTITA", "PARTIE TERMINÉE", "ΤΕΛΟΣ ΠΑΙΧΝΙΔΙΟΥ", "GAME OVER"}},
    {"secondChance",
     {"ВТОРОЙ ШАНС", "ДРУГИЙ ШАНС", "ZWEITE CHANCE", "DRUGA SZANSA", "İKİNCİ ŞANS", "第二次机会", "두 번째 기회",
      "SECONDA CHANCE", "SECONDE CHANCE", "ΔΕΥΤΕΡΗ ΕΥΚΑΙΡΙΑ", "SECOND CHANCE"}},
}};

// The keys are copied out of the rows because Keys hands out one contiguous array of them.
constexpr std::array<std::string_view, kWords.size()> kKeys = [] {
  std::array<std::string_view, kWords.size()> k{};
  for (std::size_t i = 0; i < kWords.size(); ++i) k[i] = kWords[i].key;
  return k;
}();

}  // namespace

// "balls" in "German" takes column 2 and gives "BÄLLE"; an unlisted language keeps column 10 and
// gives "BALLS".
const char* SceneWord::Word(std::string_view key, std::string_view language) {
  std::size_t column = kEnglish;
  for (std::size_t i = 0; i < kLanguages.size(); ++i)
    if (kLanguages[i] == language) column = i;
  for (const Words& w : kWords)
    if (w.key == key) return w.words[column];
  return nullptr;
}

const std::string_view* SceneWord::Keys(std::size_t& count) {
  count = kKeys.size();
  return kKeys.data();
}

const std::string_view* SceneWord::Languages(std::size_t& count) {
  count = kLanguages.size();
  return kLanguages.data();
}

void SceneWord::Apply(const std::string& language) {
  auto* text = gameObject()->GetComponent<rd::Text>();
  if (!text) return;
  if (const char* w = Word(key, language)) {
    text->text = w;
  } else if (!warned_) {
    // A misspelt key in a scene file: say so once and leave the scene's own text.
    warned_ = true;
    rd::Log::Line("scene word: " + gameObject()->name + " asks for the unknown word \"" + key + "\"");
  }
}

// An empty shown language means CheckLang has not applied a row yet; its ApplyAll will write this
// text when it does.
void SceneWord::OnCreate() {
  rd::GameObject* manager = scene().Find(names::kManager);
  auto* loc = manager ? manager->GetComponent<Localizator>() : nullptr;
  if (loc && !loc->ShownLanguage_().empty()) Apply(loc->ShownLanguage_());
}

void SceneWord::ApplyAll(rd::Scene& scene, const std::string& language) {
  scene.ForEachObject([&](rd::GameObject& o) {
    for (auto& c : o.components())
      if (auto* w = dynamic_cast<SceneWord*>(c.get())) w->Apply(language);
  });
}

REFLECT_COMPONENT(SceneWord) { FIELD(key); }
