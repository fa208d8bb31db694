/*
 * Checks how Localizator picks a language, shows its captions and stores the choice. The tests set
 * the language of a fresh device, call CheckLang to apply it and then compare the captions with
 * one shared table through ExpectShows. ChangeLang stands for the language button: it moves one
 * step along a fixed cycle, marks the result as the player's choice and writes the save file,
 * while CheckLang changes only the record in memory.
 */
#include <gtest/gtest.h>

#include "game/economy/manager_rig.h"

namespace rd::test {
namespace {

// The captions expected for one language. The name is both what the device reports and what the
// save record keeps; level and passed are compared with Localizator's own strings, the others with
// text components.
struct Row {
  const char* name;
  const char* code;
  const char* level;
  const char* passed;
  const char* continueCaption;
  const char* restart;
  const char* nextLevel;
  const char* start;
};

// Every row of the table, each stored name on its own line.
const Row kRows[] = {
    {"Russian", "RUS", "Уровень:", "пройден", "ПРОДОЛЖИТЬ", "ЕЩЁ РАЗ", "Следующий уровень", "ЖМИ, ЧТОБЫ НАЧАТЬ"},
    {"Ukrainian", "UKR", "Рівень:", "пройдений", "ПРОДОВЖИТИ", "ЩЕ РАЗ", "Наступний рівень", "Тисни, що б почати"},
    {"German", "DEU", "Niveau:", "bestanden", "FORTSETZEN", "NEUSTART", "Nächste Ebene", "DRÜCKEN, UM ZU STARTEN"},
    {"Polish", "POL", "Poziom:", "zdał", "DALEJ", "RESTART", "Następny poziom", "NACIŚNIJ, ABY ROZPOCZĄĆ"},
    {"Turkish", "TUR", "Seviye:", "geçti", "DEVAM ET", "TEKRAR BAŞLAT", "Sonraki seviye", "BAŞLA"},
    {"Chinese", "CHI", "水平：", "通过", "继续", "重新开始", "下一级", "按开始"},
    {"ChineseSimplified", "CHI", "水平：", "通过", "继续", "重新开始", "下一级", "按开始"},
    {"ChineseTraditional", "CHI", "水平：", "通过", "继续", "重新开始", "下一级", "按开始"},
    {"Korean", "KOR", "수평:", "통과", "잇다", "재시작", "다음 레벨", "시작하려면 누르십시오"},
    {"Italian", "ITA", "Livello:", "passato", "CONTINUA", "RICOMINCIA", "Livello successivo", "PREMI PER INIZIARE"},
    {"French", "FRA", "Niveau:", "passé", "CONTINUER", "REDÉMARRER", "Niveau suivant", "APPUYER POUR COMMENCER"},
    {"Greek", "GRE", "Επίπεδο:", "πέρασε", "ΝΑ ΣΥΝΕΧΙΣΕΙ", "ΕΠΑΝΕΚΚΙΝΗΣΗ", "Επόμενο επίπεδο", "ΠΡΕΠΕΙ ΝΑ ΕΝΑΡΞΗ"},
    {"English", "ENG", "Level:", "passed", "CONTINUE", "RESTART", "Next level", "PRESS TO START"},
};
// English has to stay the last row: a row added after it would become the expected fallback for
// languages the table lacks.
const Row& English() { return kRows[std::size(kRows) - 1]; }

// levelLoad counts from 0 and the caption from 1, so 9 is expected as the row's level word, a line
// break and 10.
void ExpectShows(const ManagerRig& rig, const Row& row, int levelLoad) {
  Localizator& l = *rig.loc;
  EXPECT_EQ(l.LangText->text, row.code);
  EXPECT_EQ(l.Level, row.level);
  EXPECT_EQ(l.passed, row.passed);
  EXPECT_EQ(l.ContinueText->text, row.continueCaption);
  EXPECT_EQ(l.RestartText->text, row.restart);
  EXPECT_EQ(l.NextLevelText->text, row.nextLevel);
  EXPECT_EQ(l.StartText->text, row.start);
  EXPECT_EQ(l.LevelText->text, std::string(row.level) + "\n" + std::to_string(levelLoad + 1));
}

TEST(LocalizatorTest, EachSystemLanguageShowsItsRowWithoutWritingTheFile) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ManagerRig rig(h);
    h.device().language = row.name;
    rig.loc->CheckLang();
    EXPECT_EQ(rig.save->LangSystemLoad, std::optional<std::string>(row.name));
    ExpectShows(rig, row, 0);
    EXPECT_EQ(rig.loc->TranslateLang, std::string(row.name) != "English");
    EXPECT_FALSE(rig.SaveExists()) << "CheckLang never writes the file";
  }
}

TEST(LocalizatorTest, ALanguageWithoutARowShowsEnglish) {
  // The lower-case names show that matching is case-sensitive: if case were ignored, "russian"
  // would show RUS instead of ENG.
  for (const char* name : {"Spanish", "Unknown", "english", "russian", ""}) {
    SCOPED_TRACE(name);
    Harness h;
    ManagerRig rig(h);
    h.device().language = name;
    rig.save->LevelLoad = 9;
    rig.loc->CheckLang();
    ExpectShows(rig, English(), 9);
    EXPECT_EQ(rig.loc->LevelText->text, "Level:\n10");
    EXPECT_FALSE(rig.loc->TranslateLang);
  }
}

TEST(LocalizatorTest, TheButtonStepsThroughTheCycleOnePressAtATime) {
  // Eleven stops for thirteen rows: the three Chinese rows have the same captions, and only the
  // plain one is a stop. The two variants step on from its place.
  const std::vector<std::string> cycle = {"Russian", "Ukrainian", "German", "Polish", "Turkish", "Chinese",
                                          "Korean",  "Italian",   "French", "Greek",  "English"};
  for (std::size_t i = 0; i < cycle.size(); ++i)
    EXPECT_EQ(Localizator::NextLanguage(cycle[i]), cycle[(i + 1) % cycle.size()]) << cycle[i];
  EXPECT_EQ(Localizator::NextLanguage("ChineseSimplified"), "Korean");
  EXPECT_EQ(Localizator::NextLanguage("ChineseTraditional"), "Korean");
  EXPECT_EQ(Localizator::NextLanguage("Spanish"), "Russian") << "shown as English, so it moves on as English";

  Harness h;
  ManagerRig rig(h);
  h.device().language = "German";
  rig.loc->CheckLang();
  for (std::size_t press = 1; press <= cycle.size(); ++press) {
    rig.loc->ChangeLang();
    // German is at index 2, so press 1 expects index 3, Polish; press 9 gives 11 % 11 = 0,
    // Russian; press 11 gives 13 % 11 = 2, German again.
    const std::string& expected = cycle[(2 + press) % cycle.size()];
    ASSERT_EQ(rig.save->LangSystemLoad, std::optional<std::string>(expected)) << "press " << press;
    for (const Row& row : kRows)
      if (row.name == expected) ExpectShows(rig, row, 0);
  }
  EXPECT_EQ(rig.save->LangSystemLoad, std::optional<std::string>("German")) << "eleven presses come back";
}

TEST(LocalizatorTest, ChineseTraditionalShowsChineseAndStepsToKorean) {
  Harness h;
  ManagerRig rig(h);
  h.device().language = "ChineseTraditional";
  rig.loc->CheckLang();
  EXPECT_EQ(rig.loc->LangText->text, "CHI");
  rig.loc->ChangeLang();
  EXPECT_EQ(rig.save->LangSystemLoad, std::optional<std::string>("Korean"));
  EXPECT_TRUE(rig.save->UserLangLoad);
  EXPECT_EQ(rig.loc->LangText->text, "KOR");
  EXPECT_EQ(rig.loc->Level, "수평:");
}

TEST(LocalizatorTest, FromEnglishAfterATranslationTheEnglishRowIsStillApplied) {
  Harness h;
  ManagerRig rig(h);
  h.device().language = "Greek";
  rig.loc->CheckLang();
  ASSERT_TRUE(rig.loc->TranslateLang);
  rig.save->UserLangLoad = true;
  rig.save->LangSystemLoad = "Greek";
  rig.loc->ChangeLang();  // Greek -> English: the flag is cleared first
  // English needs its captions written like the others: a switch that skipped them would leave the
  // Greek ones on screen.
  ExpectShows(rig, English(), 0);
  rig.loc->ChangeLang();  // English -> Russian
  EXPECT_EQ(rig.loc->LangText->text, "RUS");
}

TEST(LocalizatorTest, AChosenLanguageOutlivesTheSystemLanguage) {
  Harness h;
  ManagerRig rig(h);
  h.device().language = "Italian";
  rig.loc->CheckLang();
  rig.loc->ChangeLang();  // Italian -> French, chosen by hand
  h.device().language = "Polish";
  // The device now says Polish, but the press has marked French as the player's choice, and
  // CheckLang keeps that over the system language.
  rig.loc->CheckLang();
  EXPECT_EQ(rig.save->LangSystemLoad, std::optional<std::string>("French"));
  EXPECT_EQ(rig.loc->LangText->text, "FRA");
}

TEST(LocalizatorTest, EveryPressWritesTheFileAndCheckLangDoesNot) {
  Harness h;
  ManagerRig rig(h);
  rig.loc->CheckLang();
  EXPECT_FALSE(rig.SaveExists());
  for (int press = 0; press < 3; ++press) {
    // Without this, the file from the first press would satisfy the check after the later ones.
    rig.ForgetSave();
    rig.loc->ChangeLang();
    EXPECT_TRUE(rig.SaveExists()) << "press " << press;
  }
  rig.ForgetSave();
  rig.loc->CheckLang();
  EXPECT_FALSE(rig.SaveExists());
}

}  // namespace
}  // namespace rd::test
