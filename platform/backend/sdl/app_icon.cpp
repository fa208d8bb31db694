#include "platform/backend/sdl/app_icon.h"

#include <algorithm>
#include <cmath>

namespace rd {

namespace {

struct Rgba {
  float r, g, b, a;
};

// Coverage of a shape from its signed distance (in pixels): a one-pixel soft edge.
float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

float RoundedBox(float x, float y, float cx, float cy, float hw, float hh, float radius) {
  const float qx = std::abs(x - cx) - hw + radius, qy = std::abs(y - cy) - hh + radius;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Close enough to a distance for an ellipse as flat as a ring seen from above.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  const float k = std::sqrt(dx * dx + dy * dy);
  return (k - 1.0f) * std::min(rx, ry);
}

void Over(Rgba& dst, Rgba src, float coverage) {
  const float a = src.a * coverage;
  const float out = a + dst.a * (1.0f - a);
  if (out <= 0.0f) return;
  dst.r = (src.r * a + dst.r * dst.a * (1.0f - a)) / out;
  dst.g = (src.g * a + dst.g * dst.a * (1.0f - a)) / out;
  dst.b = (src.b * a + dst.b * dst.a * (1.0f - a)) / out;
  dst.a = out;
}

}  // namespace

std::vector<std::uint8_t> AppIconPixels(int size) {
  size = std::max(size, 1);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
  const float s = static_cast<float>(size);
  // The game's palette: the night-blue of its badges, its ring colours, the star's gold.
  const Rgba night{0.16f, 0.18f, 0.26f, 1.0f};
  const Rgba pole{0.86f, 0.88f, 0.93f, 1.0f};
  const Rgba rings[3] = {{0.96f, 0.42f, 0.66f, 1.0f}, {0.27f, 0.64f, 1.0f, 1.0f}, {0.27f, 0.8f, 0.5f, 1.0f}};
  const Rgba gold{1.0f, 0.86f, 0.3f, 1.0f};
  const Rgba white{1.0f, 1.0f, 1.0f, 0.85f};
  for (int py = 0; py < size; ++py) {
    for (int pxl = 0; pxl < size; ++pxl) {
      const float x = static_cast<float>(pxl) + 0.5f, y = static_cast<float>(py) + 0.5f;
      Rgba c{0, 0, 0, 0};
      Over(c, night, Cover(RoundedBox(x, y, s * 0.5f, s * 0.5f, s * 0.46f, s * 0.46f, s * 0.2f)));
      Over(c, pole, Cover(RoundedBox(x, y, s * 0.5f, s * 0.6f, s * 0.045f, s * 0.3f, s * 0.02f)));
      for (int i = 0; i < 3; ++i) {
        const float cy = s * (0.44f + 0.17f * static_cast<float>(i));
        Rgba side = rings[i];
        side.r *= 0.62f;
        side.g *= 0.62f;
        side.b *= 0.62f;
        // The ring's edge below, its top face above: a flat disc seen from a little above.
        Over(c, side, Cover(Ellipse(x, y, s * 0.5f, cy + s * 0.035f, s * 0.33f, s * 0.085f)));
        Over(c, rings[i], Cover(Ellipse(x, y, s * 0.5f, cy, s * 0.33f, s * 0.085f)));
      }
      Over(c, gold, Cover(Ellipse(x, y, s * 0.5f, s * 0.24f, s * 0.095f, s * 0.095f)));
      Over(c, white, Cover(Ellipse(x, y, s * 0.47f, s * 0.21f, s * 0.028f, s * 0.028f)));
      std::uint8_t* o = &px[(static_cast<std::size_t>(py) * size + pxl) * 4];
      o[0] = static_cast<std::uint8_t>(std::lround(c.r * 255.0f));
      o[1] = static_cast<std::uint8_t>(std::lround(c.g * 255.0f));
      o[2] = static_cast<std::uint8_t>(std::lround(c.b * 255.0f));
      o[3] = static_cast<std::uint8_t>(std::lround(c.a * 255.0f));
    }
  }
  return px;
}

}  // namespace rd
