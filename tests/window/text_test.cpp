// Text: UTF-8 decoding, the two fonts covering every language's strings, layout.
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "game/ui/SceneWord.h"
#include "harness/harness.h"
#include "platform/render/gl/text.h"
#include "platform/ui/components.h"

namespace rd::gl {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u32string want;
};

TEST(DecodeUtf8, ReadsGoodTextAndReplacesBrokenBytes) {
  const Utf8Case cases[] = {
      {"ascii", "Level:", U"Level:"},
      {"two-byte", "Ё", U"Ё"},
      {"three-byte", "水平", U"水平"},
      {"four-byte", "\xF0\x9F\x8E\x89", U"\U0001F389"},
      {"lone continuation",
       "a\x80"
       "b",
       U"a\uFFFDb"},
      {"truncated at the end", "a\xE6\xB0", U"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"line feed kept", "a\nb", U"a\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.want) << c.name;
}

class Fonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fonts_ = new FontSet();
    std::string error;
    ASSERT_TRUE(fonts_->Open(error)) << error;
  }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }
  static std::string Missing(const std::string& s) {
    std::string out;
    for (char32_t c : fonts_->MissingGlyphs(s)) out += "U+" + std::to_string(static_cast<unsigned>(c)) + " ";
    return out;
  }
  static FontSet* fonts_;
};
FontSet* Fonts::fonts_ = nullptr;

TEST_F(Fonts, TheMainFontFirstTheCjkFontForWhatItLacks) {
  EXPECT_EQ(fonts_->FontFor(U'A'), 0);
  EXPECT_EQ(fonts_->FontFor(U'Ж'), 0);
  EXPECT_EQ(fonts_->FontFor(U'ą'), 0);  // Polish: not in the CJK font's preferred set
  EXPECT_EQ(fonts_->FontFor(U'ğ'), 0);
  EXPECT_EQ(fonts_->FontFor(U'ώ'), 0);  // accented Greek
  EXPECT_EQ(fonts_->FontFor(U'水'), 1);
  EXPECT_EQ(fonts_->FontFor(U'레'), 1);
  EXPECT_EQ(fonts_->FontFor(U'\U000E0001'), -1);  // a tag character: no font draws it
}

TEST_F(Fonts, EveryStringOfTheLanguageTableHasItsGlyphs) {
  // Every string literal of the game's language table, whatever row it sits in.
  std::ifstream in(std::string(RINGDROP_SOURCE_DIR) + "/game/ui/Localizator.cpp");
  ASSERT_TRUE(in) << "the language table moved";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string src = ss.str();
  std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  int strings = 0;
  bool sawCjk = false, sawGreek = false;
  for (auto it = std::sregex_iterator(src.begin(), src.end(), literal); it != std::sregex_iterator(); ++it) {
    std::string s = (*it)[1].str();
    if (s.find('\\') != std::string::npos) continue;  // escapes are not words of a language
    ++strings;
    sawCjk = sawCjk || s.find("水平") != std::string::npos;
    sawGreek = sawGreek || s.find("Επίπεδο") != std::string::npos;
    EXPECT_EQ(Missing(s), "") << "in \"" << s << "\"";
  }
  EXPECT_GT(strings, 80);
  EXPECT_TRUE(sawCjk && sawGreek) << "the table no longer holds the words this test expects";
}

TEST_F(Fonts, EveryWordOfTheScenesInEveryLanguageHasItsGlyphs) {
  std::size_t keys = 0, languages = 0;
  const std::string_view* k = SceneWord::Keys(keys);
  const std::string_view* l = SceneWord::Languages(languages);
  ASSERT_GE(keys, 4u);
  ASSERT_EQ(languages, 11u);
  for (std::size_t j = 0; j < languages; ++j)
    for (std::size_t i = 0; i < keys; ++i) {
      const char* w = SceneWord::Word(k[i], l[j]);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(Missing(w), "") << k[i] << " in " << l[j] << ": \"" << w << "\"";
    }
}

TEST_F(Fonts, RepresentativeStringsOfEachScriptHaveTheirGlyphs) {
  const char* samples[] = {"ЖМИ, ЧТОБЫ НАЧАТЬ ЁЩ",
                           "Тисни, що б почати ЇЄІҐ",
                           "DRÜCKEN Nächste ß",
                           "NACIŚNIJ, ABY ROZPOCZĄĆ zdał żółć",
                           "TEKRAR BAŞLAT geçti İıŞşĞğ",
                           "按开始 下一级 继续",
                           "重新開始 繼續 點擊",
                           "시작하려면 누르십시오 통과",
                           "Livello successivo è à",
                           "REDÉMARRER passé ç œ",
                           "ΠΡΕΠΕΙ ΝΑ ΕΝΑΡΞΗ Επόμενο πέρασε ώ ΐ"};
  for (const char* s : samples) EXPECT_EQ(Missing(s), "") << s;
}

TEST_F(Fonts, TheShownTextsOfEveryLanguageHaveTheirGlyphs) {
  // The game itself, headless, in each language: every text of the scene, shown or not.
  const char* languages[] = {
      "English", "Russian", "Ukrainian", "German", "Polish", "Turkish", "ChineseSimplified", "ChineseTraditional",
      "Korean",  "Italian", "French",    "Greek"};
  for (const char* lang : languages) {
    SCOPED_TRACE(lang);
    test::Harness h;
    h.device().language = lang;
    ASSERT_TRUE(h.Load("Main"));
    h.Step(3);
    int texts = 0;
    h.scene().ForEachObject([&](GameObject& o) {
      if (auto* t = o.GetComponent<Text>()) {
        ++texts;
        EXPECT_EQ(Missing(t->text), "") << o.name << ": \"" << t->text << "\"";
      }
    });
    EXPECT_GT(texts, 5);
  }
}

/// Rows and columns of a bitmap that hold ink.
struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink InkOf(const TextBitmap& b) {
  Ink k;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.texels[(static_cast<std::size_t>(y) * b.width + x) * 2] > 128) {
        k.left = std::min(k.left, x);
        k.right = std::max(k.right, x);
        k.top = std::min(k.top, y);
        k.bottom = std::max(k.bottom, y);
      }
  return k;
}

TEST_F(Fonts, LinesBreakAtLineFeedsWrapToTheRectAndAlign) {
  TextBitmap one = fonts_->Render("Level:", 40, false, 0, "center");
  TextBitmap two = fonts_->Render("Level:\n7", 40, false, 0, "center");
  ASSERT_GT(one.blockHeight, 0);
  EXPECT_EQ(two.blockHeight, 2 * one.blockHeight);

  // A rect too narrow for the words wraps them onto more lines, never wider than the rect
  // unless a single word is.
  TextBitmap wide = fonts_->Render("PRESS TO START", 40, true, 0, "center");
  TextBitmap narrow = fonts_->Render("PRESS TO START", 40, true, wide.blockWidth / 2, "center");
  EXPECT_EQ(narrow.blockHeight, 3 * one.blockHeight);
  EXPECT_LE(narrow.blockWidth, wide.blockWidth / 2);
  // Chinese breaks between characters; Korean between its words; a word wider than the
  // rect is cut rather than left to run over.
  TextBitmap han = fonts_->Render("重新开始下一级继续", 40, false, 100, "center");
  EXPECT_GT(han.blockHeight, one.blockHeight);
  EXPECT_LE(han.blockWidth, 100);
  TextBitmap korean = fonts_->Render("시작하려면 누르십시오", 40, false, 260, "center");
  TextBitmap firstWord = fonts_->Render("시작하려면", 40, false, 0, "center");
  TextBitmap secondWord = fonts_->Render("누르십시오", 40, false, 0, "center");
  EXPECT_EQ(korean.blockHeight, 2 * firstWord.blockHeight);
  EXPECT_EQ(korean.blockWidth, std::max(firstWord.blockWidth, secondWord.blockWidth));
  TextBitmap cut = fonts_->Render("Nächste", 40, false, 60, "center");
  EXPECT_LE(cut.blockWidth, 60);
  EXPECT_GT(cut.blockHeight, one.blockHeight);

  // The short second line sits left, centred or right.
  Ink left = InkOf(fonts_->Render("WWWWWWWW\ni", 40, false, 0, "left"));
  Ink centre = InkOf(fonts_->Render("WWWWWWWW\ni", 40, false, 0, "center"));
  Ink right = InkOf(fonts_->Render("WWWWWWWW\ni", 40, false, 0, "right"));
  EXPECT_EQ(left.left, centre.left);  // the long line decides the left edge
  (void)right;
  TextBitmap l = fonts_->Render("WWWWWWWW\ni", 40, false, 0, "left");
  TextBitmap r = fonts_->Render("WWWWWWWW\ni", 40, false, 0, "right");
  auto secondLineInk = [](const TextBitmap& b) {
    int first = -1;
    for (int y = b.pad + b.blockHeight / 2; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (b.texels[(static_cast<std::size_t>(y) * b.width + x) * 2] > 128 && (first < 0 || x < first)) first = x;
    return first;
  };
  EXPECT_LT(secondLineInk(l), l.width / 4);
  EXPECT_GT(secondLineInk(r), r.width * 3 / 4);

  // The shadow channel is a blur of the glyphs: ink spreads into the margin.
  Ink k = InkOf(one);
  EXPECT_GT(k.right, k.left);
  bool spread = false;
  for (int x = 0; x < one.width; ++x)
    spread = spread || (one.texels[(static_cast<std::size_t>(k.top - 2) * one.width + x) * 2 + 1] > 0);
  EXPECT_TRUE(spread);
}

// The shadow channel, worked out the plain way: two rounds of a box of radius r across
// and then down, zero outside the bitmap, each direction rounded down.
std::vector<int> ShadowOf(const TextBitmap& b, int r) {
  const int w = b.width, h = b.height;
  std::vector<int> v(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = b.texels[2 * i];
  auto box = [&](bool across) {
    std::vector<int> out(v.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int k = -r; k <= r; ++k) {
          const int sx = across ? x + k : x, sy = across ? y : y + k;
          if (sx >= 0 && sx < w && sy >= 0 && sy < h) sum += v[static_cast<std::size_t>(sy) * w + sx];
        }
        out[static_cast<std::size_t>(y) * w + x] = sum / (2 * r + 1);
      }
    v = out;
  };
  for (int round = 0; round < 2; ++round) box(true), box(false);
  return v;
}

// Small, middling and the largest size a text is drawn at: blurs of radius 1 to 23.
TEST_F(Fonts, TheShadowIsTwoRoundsOfABoxBlurOfTheGlyphs) {
  for (int size : {12, 73, 512}) {
    SCOPED_TRACE(size);
    TextBitmap b = fonts_->Render("+30 W", size, true, 0, "center");
    ASSERT_GT(b.width, 0);
    const int r = (b.pad - 2) / 3;
    const std::vector<int> want = ShadowOf(b, r);
    std::size_t wrong = 0, inked = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      wrong += b.texels[2 * i + 1] != want[i];
      inked += want[i] > 0;
    }
    EXPECT_EQ(wrong, 0u) << "of " << want.size() << " texels, radius " << r;
    EXPECT_GT(inked, want.size() / 10);
  }
}

// Fonts keep their glyphs between texts of one size; a text must come out the same whatever
// was drawn before it, in whichever font and size.
TEST_F(Fonts, ATextComesOutTheSameWhateverWasDrawnBefore) {
  auto draw = [](const char* text, int size, bool bold) { return fonts_->Render(text, size, bold, 0, "left").texels; };
  const auto first = draw("Level 12", 32, true);
  const auto again = draw("Level 12", 32, true);
  draw("Level 12", 48, false);
  draw("\xE5\x85\xB3\xE5\x8D\xA1 3", 28, true);
  draw("Level 12", 20, true);
  EXPECT_EQ(again, first);
  EXPECT_EQ(draw("Level 12", 32, true), first);
  EXPECT_NE(draw("Level 12", 33, true), first);
}

TEST_F(Fonts, EmptyAndTinyRequestsMakeNoPicture) {
  EXPECT_EQ(fonts_->Render("x", 0, false, 0, "center").width, 0);
  TextBitmap empty = fonts_->Render("", 30, false, 0, "center");
  EXPECT_EQ(empty.blockWidth, 0);
}

// The window opens the fonts on a thread while the GL driver loads; the set that takes them
// must draw exactly what a set opening them itself draws, Latin and CJK, plain and bold.
// While a set is in use (SDL_ttf started), nothing is opened ahead: the next set opens its own.
TEST(FontsOpenedAhead, DrawAsFontsOpenedInPlace) {
  auto draw = [](FontSet& f) {
    TextBitmap a = f.Render("Level 12", 32, true, 0, "left");
    TextBitmap b = f.Render("\xE5\x85\xB3\xE5\x8D\xA1 3", 28, false, 0, "center");
    std::vector<std::uint8_t> all = a.texels;
    all.insert(all.end(), b.texels.begin(), b.texels.end());
    all.push_back(static_cast<std::uint8_t>(a.width));
    all.push_back(static_cast<std::uint8_t>(b.width));
    return all;
  };
  std::string error;
  std::vector<std::uint8_t> inPlace;
  {
    FontSet plain;
    ASSERT_TRUE(plain.Open(error)) << error;
    inPlace = draw(plain);
    ASSERT_FALSE(inPlace.empty());
  }
  ASSERT_EQ(TTF_WasInit(), 0) << "another set still holds SDL_ttf";
  FontSet::PrepareFonts();
  FontSet ahead;
  ASSERT_TRUE(ahead.Open(error)) << error;
  EXPECT_EQ(draw(ahead), inPlace);
  FontSet::PrepareFonts();  // SDL_ttf is in use: nothing is opened ahead
  FontSet second;
  ASSERT_TRUE(second.Open(error)) << error;
  EXPECT_EQ(draw(second), inPlace);
}

}  // namespace
}  // namespace rd::gl
