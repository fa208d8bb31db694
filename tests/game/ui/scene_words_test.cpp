// The scenes' own words (store title, price tags, game-over title, second-chance caption)
// follow the language the language table shows, on the real Main scene.
#include <set>
#include <string>

#include "game/names.h"
#include "game/ui/Localizator.h"
#include "game/ui/SceneWord.h"
#include "harness/main_game.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

// MainScene supplies the harness h, the bound components such as server, and Press, which clicks
// without running a frame; checks straight after a press therefore see what the click itself
// changed.
class SceneWords : public MainScene {
 protected:
  // A missing object or text yields a marker with its name, so the comparison fails readably
  // instead of dereferencing null.
  std::string TextOf(const std::string& name) {
    auto* t = h.Get<rd::Text>(name);
    return t ? t->text : "<no text " + name + ">";
  }
};

// device and language differ where a system language is shown under another row:
// ChineseTraditional as Chinese, and Spanish, which has none, as English.
struct LanguageWords {
  const char* device;      // the system language
  const char* language;    // the row the table shows
  const char* storeTitle;  // spot checks, one per key
  const char* free;
  const char* gameOver;
  const char* secondChance;
};

TEST_F(SceneWords, EachLanguageShowsItsOwnWordsAndOthersShowEnglish) {
  const LanguageWords cases[] = {
      {"English", "English", "BALLS", "FREE", "GAME OVER", "SECOND CHANCE"},
      {"Russian", "Russian", "ШАРЫ", "БЕСПЛАТНО", "ИГРА ОКОНЧЕНА", "ВТОРОЙ ШАНС"},
      {"ChineseTraditional", "Chinese", "小球", "免费", "游戏结束", "第二次机会"},
      {"Greek", "Greek", "ΜΠΑΛΕΣ", "ΔΩΡΕΑΝ", "ΤΕΛΟΣ ΠΑΙΧΝΙΔΙΟΥ", "ΔΕΥΤΕΡΗ ΕΥΚΑΙΡΙΑ"},
      {"Spanish", "English", "BALLS", "FREE", "GAME OVER", "SECOND CHANCE"},
  };
  for (const LanguageWords& c : cases) {
    SCOPED_TRACE(c.device);
    // Each case gets its own harness, so it starts with an empty data directory and no language
    // saved by the case before. The language is set before the load so that the start-up sees it.
    rd::test::Harness fresh;
    fresh.device().language = c.device;
    ASSERT_TRUE(fresh.Load("Main"));
    fresh.Step();
    auto text = [&](const char* name) { return fresh.Get<rd::Text>(name)->text; };
    EXPECT_EQ(fresh.Get<Localizator>(names::kManager)->ShownLanguage_(), c.language);
    EXPECT_EQ(text("BallPanelTitle"), c.storeTitle);
    EXPECT_EQ(text("StorePriceText4"), c.free);
    EXPECT_EQ(text("StorePriceText5"), c.free);
    EXPECT_EQ(text("GameOverTitle"), c.gameOver);
    EXPECT_EQ(text("SecondChanceText"), c.secondChance);
  }
}

TEST_F(SceneWords, TheLanguageButtonChangesThemWithTheTablesWords) {
  h.device().language = "English";
  Start();
  ASSERT_EQ(TextOf("BallPanelTitle"), "BALLS");
  Press("LangButton");  // English -> Russian
  EXPECT_EQ(TextOf("LangText"), "RUS");
  EXPECT_EQ(TextOf("BallPanelTitle"), "ШАРЫ");
  EXPECT_EQ(TextOf("GameOverTitle"), "ИГРА ОКОНЧЕНА");
  // One press above plus ten here make eleven, the length of the whole cycle.
  for (int i = 0; i < 10; ++i) Press("LangButton");  // round the cycle back to English
  EXPECT_EQ(TextOf("LangText"), "ENG");
  EXPECT_EQ(TextOf("BallPanelTitle"), "BALLS");
}

TEST_F(SceneWords, EveryKeyHasAWordInEveryLanguageAndNoTwoLanguagesShareAllOfThem) {
  std::size_t keys = 0, languages = 0;
  const std::string_view* k = SceneWord::Keys(keys);
  const std::string_view* l = SceneWord::Languages(languages);
  ASSERT_EQ(languages, 11u);
  std::set<std::string> rows;
  for (std::size_t j = 0; j < languages; ++j) {
    std::string row;
    for (std::size_t i = 0; i < keys; ++i) {
      const char* w = SceneWord::Word(k[i], l[j]);
      ASSERT_NE(w, nullptr);
      EXPECT_STRNE(w, "") << k[i] << " in " << l[j];
      // The bar marks where a word ends, so that "ab" + "c" and "a" + "bc" do not join into the
      // same row.
      row += std::string(w) + "|";
    }
    // insert reports false for a row already in the set. Two languages may share single words, but
    // not the whole row.
    EXPECT_TRUE(rows.insert(row).second) << l[j] << " repeats another language's words";
  }
  EXPECT_EQ(SceneWord::Word("no such word", "English"), nullptr);
}

TEST_F(SceneWords, TheGameOverTitleComesAndGoesWithTheRestartButton) {
  Start();
  // FindAny is needed as the title starts inactive and Find returns active objects only.
  rd::GameObject* title = h.FindAny("GameOverTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->activeSelf()) << "start screen";
  Press("StartButton");
  // With no ball in play, the direct server calls and the presses below are what changes the
  // state.
  RemoveBall();
  server->GameOver();
  EXPECT_TRUE(title->activeSelf()) << "game over";
  server->SecondChance();
  EXPECT_FALSE(title->activeSelf()) << "a second chance goes back to play";
  server->GameOver();
  EXPECT_TRUE(title->activeSelf()) << "the second game over";
  Press("BallPanelButton");
  EXPECT_FALSE(title->activeSelf()) << "behind the ball panel";
  Press("CloseBallPanelButton");
  EXPECT_TRUE(title->activeSelf()) << "back from the ball panel";
}

TEST_F(SceneWords, TheEndOfLevelScreenHasNoGameOverTitle) {
  Start();
  Press("StartButton");
  RemoveBall();
  server->SaveParametrs();
  EXPECT_FALSE(h.FindAny("GameOverTitle")->activeSelf());
}

}  // namespace
}  // namespace rd::test
