// Every caption of every screen reads at 4.5 : 1 or better against what is drawn behind it:
// either its own colour against the panels under it (over the brightest and the darkest 3D
// scene alike), or against its outline.
#include <algorithm>
#include <cmath>
#include <string>

#include "harness/main_game.h"
#include "platform/ui/canvas_system.h"

namespace rd::test {
namespace {

float Linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float Luminance(const rd::Color& c) { return 0.2126f * Linear(c.r) + 0.7152f * Linear(c.g) + 0.0722f * Linear(c.b); }
float Contrast(const rd::Color& a, const rd::Color& b) {
  float la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
rd::Color Over(const rd::Color& top, float alpha, const rd::Color& below) {
  return {top.r * alpha + below.r * (1 - alpha), top.g * alpha + below.g * (1 - alpha),
          top.b * alpha + below.b * (1 - alpha), 1};
}

class Contrast45 : public MainScene {
 protected:
  // Checks every shown text of the canvases as they stand; returns how many it checked.
  int Check(const char* screen) {
    auto* canvas = h.engine().GetSystem<rd::CanvasSystem>();
    // The panels drawn so far, for the texts that follow them.
    struct Layer {
      rd::CanvasRect rect;
      rd::Color color;
      bool fade;
    };
    std::vector<Layer> layers;
    int texts = 0;
    canvas->ForEachElement([&](rd::GameObject& o, const rd::CanvasRect& r, const rd::CanvasFit&) {
      if (auto* img = o.GetComponent<rd::Image>(); img && img->enabled) {
        const std::string& s = img->sprite;
        if (s == "rect" || s == "panel" || s == "circle" || s == "fade") layers.push_back({r, img->color, s == "fade"});
      }
      auto* t = o.GetComponent<rd::Text>();
      if (!t || !t->enabled || t->text.empty()) return;
      ++texts;
      rd::Vector2 c = r.center();
      rd::Color onWhite{1, 1, 1, 1}, onBlack{0, 0, 0, 1};
      for (const Layer& l : layers) {
        if (!l.rect.Contains(c)) continue;
        float a = l.color.a;
        if (l.fade) a *= std::clamp((c.y - l.rect.y) / l.rect.height, 0.0f, 1.0f);  // full at the top
        onWhite = Over(l.color, a, onWhite);
        onBlack = Over(l.color, a, onBlack);
      }
      float plain = std::min(Contrast(t->color, onWhite), Contrast(t->color, onBlack));
      float rim = t->outline && t->outlineColor.a >= 0.9f ? Contrast(t->color, t->outlineColor) : 0.0f;
      EXPECT_GE(std::max(plain, rim), 4.5f)
          << screen << ": " << o.name << " \"" << t->text << "\" reads at " << plain << " : 1 without an outline";
    });
    return texts;
  }
};

TEST_F(Contrast45, EveryCaptionOfEveryScreenReadsAtLeastFourAndAHalfToOne) {
  Start();
  EXPECT_GT(Check("start screen"), 3);
  Press("StartButton");
  h.Step(2);
  server->BonusInfoTextGame->text = "+1";
  server->CreateInfoBonusText(0);
  h.Step();
  EXPECT_GT(Check("play, a bonus text floating"), 3);
  RemoveBall();
  server->GameOver();
  h.Step();
  EXPECT_GT(Check("game over"), 5);
  Press("BallPanelButton");
  h.Step();
  EXPECT_GT(Check("ball panel"), 10);
  Press("CloseBallPanelButton");
  server->PassedTLevel();
  h.Step(5);
  EXPECT_GT(Check("level passed"), 1);
  server->SaveParametrs();
  h.Step();
  EXPECT_GT(Check("end of level"), 3);
}

}  // namespace
}  // namespace rd::test
