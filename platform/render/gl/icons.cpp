/*
 * Describes icons as signed distance fields and packs them into a two-channel texture atlas, with
 * an optional disk cache. Each icon function combines simple shapes into two distances, outline
 * and inner detail, over a unit square with y up and negative values inside. The kIcons table ties
 * each function to a name and an index, and the index also picks its atlas cell. PrepareIconAtlas
 * can start the work on another thread, through the cache if it has a directory; BuildIconAtlas
 * then claims that result once, or builds in memory when none was started for its cell size.
 */
#include "platform/render/gl/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include <unistd.h>

#include "platform/core/threads.h"

namespace rd::gl {

namespace {

constexpr float kPi = 3.14159265358979f;
// Stands for no shape at all. It encodes to 0 and passes the far test in BuildIconAtlasNow, so an
// icon without detail is held back there by its outline alone.
constexpr float kFar = 10.0f;

struct P {
  float x, y;
};
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator*(P a, float s) { return {a.x * s, a.y * s}; }
float Dot(P a, P b) { return a.x * b.x + a.y * b.y; }
float Len(P a) { return std::sqrt(Dot(a, a)); }

float Circle(P p, P c, float r) { return Len(p - c) - r; }

// The corner radius is taken out of the half extents and added back at the end, so the box keeps
// its outer size; r must not exceed either half extent. With half 0.20 by 0.10, r 0.02 and a point
// 0.25 right of the centre, d is (0.07, -0.08), o has length 0.07 and the result is 0.05. The min
// term supplies the negative depth when both parts of d are below zero.
float Box(P p, P c, P half, float r) {
  P d{std::fabs(p.x - c.x) - half.x + r, std::fabs(p.y - c.y) - half.y + r};
  P o{std::max(d.x, 0.0f), std::max(d.y, 0.0f)};
  return Len(o) + std::min(std::max(d.x, d.y), 0.0f) - r;
}

// h is the place of the nearest point along the segment, held to 0..1 so that the ends come out
// round. The floor under the divisor keeps a segment of no length from dividing by zero; it then
// measures as a circle at a.
float Capsule(P p, P a, P b, float r) {
  P pa = p - a, ba = b - a;
  float h = std::clamp(Dot(pa, ba) / std::max(Dot(ba, ba), 1e-9f), 0.0f, 1.0f);
  return Len(pa - ba * h) - r;
}

template <std::size_t N>
float Polygon(P p, const std::array<P, N>& v) {
  // Exact distance to a simple polygon with the sign from the crossing count.
  float d = Dot(p - v[0], p - v[0]);
  // Starts as outside; an odd number of crossings leaves it negative. Either winding works, but
  // neighbouring corners must differ, as the division by Dot(e, e) needs an edge with length.
  float s = 1.0f;
  for (std::size_t i = 0, j = N - 1; i < N; j = i, ++i) {
    P e = v[j] - v[i];
    P w = p - v[i];
    P b = w - e * std::clamp(Dot(w, e) / Dot(e, e), 0.0f, 1.0f);
    d = std::min(d, Dot(b, b));
    // The height tests are half-open, so a corner exactly level with p is not counted twice where
    // the outline passes through it.
    bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

/// A ring of radius `r` and half thickness `t` from angle a0 to a1 (degrees, counter-clockwise),
/// with round ends.
float Arc(P p, P c, float r, float t, float a0, float a1) {
  P q = p - c;
  // The angle is brought into [a0, a0 + 360) so that one comparison with a1 settles the case, also
  // for sweeps over half a turn. On Restart's ring from 75 to 340, a point at 10 degrees becomes
  // 370, lies past the end and is measured to the nearer end cap.
  float a = std::atan2(q.y, q.x) * 180.0f / kPi;
  while (a < a0) a += 360.0f;
  while (a >= a0 + 360.0f) a -= 360.0f;
  if (a <= a1) return std::fabs(Len(q) - r) - t;
  P e0 = c + P{std::cos(a0 * kPi / 180), std::sin(a0 * kPi / 180)} * r;
  P e1 = c + P{std::cos(a1 * kPi / 180), std::sin(a1 * kPi / 180)} * r;
  return std::min(Len(p - e0), Len(p - e1)) - t;
}

// Min and max keep the rule that the distance changes by no more than the point moves, which the
// block test in BuildIconAtlasNow relies on. Inside a union or around a cut the value may be
// smaller in size than the true distance.
float Union(float a, float b) { return std::min(a, b); }
float Cut(float a, float b) { return std::max(a, -b); }

// Corners alternate between the two radii every 36 degrees, starting straight up. Both radii lose
// round before the outline grows by it, so a tip still reaches outer: 0.44 - 0.03 + 0.03 for
// StarIcon.
float Star(P p, P c, float outer, float inner, float round) {
  std::array<P, 10> v{};
  for (int i = 0; i < 10; ++i) {
    float ang = (90.0f + 36.0f * static_cast<float>(i)) * kPi / 180.0f;
    float r = (i % 2 == 0 ? outer : inner) - round;
    v[static_cast<std::size_t>(i)] = {c.x + std::cos(ang) * r, c.y + std::sin(ang) * r};
  }
  return Polygon(p, v) - round;
}

IconDistance Hand(P p) {
  float d = Capsule(p, {0.42f, 0.50f}, {0.42f, 0.86f}, 0.085f);      // index finger
  d = Union(d, Box(p, {0.53f, 0.37f}, {0.21f, 0.20f}, 0.11f));       // palm
  d = Union(d, Capsule(p, {0.54f, 0.48f}, {0.54f, 0.56f}, 0.075f));  // folded fingers
  d = Union(d, Capsule(p, {0.64f, 0.46f}, {0.64f, 0.52f}, 0.07f));
  d = Union(d, Capsule(p, {0.72f, 0.42f}, {0.72f, 0.47f}, 0.06f));
  d = Union(d, Capsule(p, {0.34f, 0.38f}, {0.21f, 0.52f}, 0.07f));  // thumb
  d = Union(d, Box(p, {0.55f, 0.12f}, {0.16f, 0.09f}, 0.03f));      // cuff
  float detail = Capsule(p, {0.40f, 0.20f}, {0.70f, 0.20f}, 0.012f);
  return {d, detail};
}

IconDistance Crystal(P p) {
  std::array<P, 5> gem{{{0.16f, 0.63f}, {0.33f, 0.84f}, {0.67f, 0.84f}, {0.84f, 0.63f}, {0.5f, 0.12f}}};
  float d = Polygon(p, gem) - 0.015f;
  std::array<P, 4> table{{{0.34f, 0.82f}, {0.66f, 0.82f}, {0.59f, 0.64f}, {0.41f, 0.64f}}};
  // Its top at 0.62 stays below the table's lower edge at 0.64, leaving a thin strip without
  // detail that reads as a facet edge.
  std::array<P, 3> side{{{0.41f, 0.62f}, {0.59f, 0.62f}, {0.5f, 0.18f}}};
  float detail = Union(Polygon(p, table), Polygon(p, side));
  return {d, detail};
}

IconDistance Music(P p) {
  float d = Circle(p, {0.30f, 0.25f}, 0.12f);
  d = Union(d, Circle(p, {0.70f, 0.33f}, 0.12f));
  d = Union(d, Box(p, {0.395f, 0.52f}, {0.035f, 0.27f}, 0.01f));
  d = Union(d, Box(p, {0.795f, 0.60f}, {0.035f, 0.27f}, 0.01f));
  std::array<P, 4> beam{{{0.36f, 0.70f}, {0.83f, 0.78f}, {0.83f, 0.90f}, {0.36f, 0.82f}}};
  d = Union(d, Polygon(p, beam));
  return {d, kFar};
}

IconDistance Sound(P p) {
  float d = Box(p, {0.22f, 0.5f}, {0.09f, 0.12f}, 0.025f);
  std::array<P, 4> cone{{{0.27f, 0.38f}, {0.49f, 0.18f}, {0.49f, 0.82f}, {0.27f, 0.62f}}};
  d = Union(d, Polygon(p, cone) - 0.01f);
  d = Union(d, Arc(p, {0.50f, 0.5f}, 0.17f, 0.038f, -48.0f, 48.0f));
  d = Union(d, Arc(p, {0.50f, 0.5f}, 0.31f, 0.038f, -50.0f, 50.0f));
  return {d, kFar};
}

IconDistance Vibro(P p) {
  // The absolute value turns the solid box into a frame 0.07 thick, centred on the box's edge.
  float phone = std::fabs(Box(p, {0.5f, 0.5f}, {0.17f, 0.31f}, 0.07f)) - 0.035f;
  float d = Union(phone, Circle(p, {0.5f, 0.27f}, 0.03f));
  const float zig[] = {0.30f, 0.40f, 0.50f, 0.60f, 0.70f};
  for (int side = 0; side < 2; ++side) {
    float x0 = side == 0 ? 0.19f : 0.81f;
    float x1 = side == 0 ? 0.10f : 0.90f;
    // Five heights make four strokes; swapping x0 and x1 on odd strokes starts each one where the
    // last ended.
    for (int i = 0; i + 1 < 5; ++i) {
      P a{i % 2 == 0 ? x0 : x1, zig[i]};
      P b{i % 2 == 0 ? x1 : x0, zig[i + 1]};
      d = Union(d, Capsule(p, a, b, 0.025f));
    }
  }
  return {d, kFar};
}

IconDistance Settings(P p) {
  P c{0.5f, 0.5f};
  float d = Circle(p, c, 0.27f);
  for (int i = 0; i < 8; ++i) {
    float a = static_cast<float>(i) * kPi / 4.0f;
    // The tooth's own frame: rotate the point into it.
    P q = p - c;
    // Turning the point by -a lets one box on the +x axis serve all eight teeth. For i = 2, a
    // point 0.32 straight above the centre lands at (0.32, 0), the middle of the box. The box
    // begins at 0.22, within the disc of 0.27, so the teeth join it without a seam.
    P r{q.x * std::cos(a) + q.y * std::sin(a), -q.x * std::sin(a) + q.y * std::cos(a)};
    d = Union(d, Box(r, {0.32f, 0.0f}, {0.1f, 0.07f}, 0.025f));
  }
  d = Cut(d, Circle(p, c, 0.11f));
  return {d, kFar};
}

IconDistance StarIcon(P p) {
  float d = Star(p, {0.5f, 0.47f}, 0.44f, 0.19f, 0.03f);
  float detail = Star(p, {0.5f, 0.47f}, 0.24f, 0.10f, 0.02f);
  return {d, detail};
}

IconDistance Leaderboard(P p) {
  float d = Box(p, {0.27f, 0.31f}, {0.1f, 0.17f}, 0.03f);
  d = Union(d, Box(p, {0.5f, 0.41f}, {0.1f, 0.27f}, 0.03f));
  d = Union(d, Box(p, {0.73f, 0.26f}, {0.1f, 0.12f}, 0.03f));
  d = Union(d, Box(p, {0.5f, 0.12f}, {0.33f, 0.03f}, 0.02f));
  float detail = Star(p, {0.5f, 0.55f}, 0.07f, 0.03f, 0.005f);
  return {d, detail};
}

IconDistance Store(P p) {
  float d = Box(p, {0.5f, 0.38f}, {0.29f, 0.26f}, 0.06f);
  d = Union(d, Arc(p, {0.5f, 0.64f}, 0.14f, 0.04f, 0.0f, 180.0f));
  float detail = Union(Circle(p, {0.36f, 0.55f}, 0.035f), Circle(p, {0.64f, 0.55f}, 0.035f));
  return {d, detail};
}

IconDistance Lock(P p) {
  float d = Box(p, {0.5f, 0.35f}, {0.25f, 0.21f}, 0.06f);
  d = Union(d, Arc(p, {0.5f, 0.58f}, 0.155f, 0.045f, 0.0f, 180.0f));
  // The legs carry on from the arc's ends, at 0.5 minus and plus 0.155, and stop below the body's
  // top at 0.56, so no gap shows.
  d = Union(d, Capsule(p, {0.345f, 0.58f}, {0.345f, 0.5f}, 0.045f));
  d = Union(d, Capsule(p, {0.655f, 0.58f}, {0.655f, 0.5f}, 0.045f));
  float hole = Union(Circle(p, {0.5f, 0.39f}, 0.055f), Box(p, {0.5f, 0.30f}, {0.022f, 0.07f}, 0.01f));
  d = Cut(d, hole);
  return {d, kFar};
}

// The max with 0.1 - p.y or 0.2 - p.y keeps only the part of a body above that height, which gives
// the rounded box a flat base.
IconDistance Social(P p) {
  // Two people: the front one whole, the back one peeking over its shoulder.
  float front =
      Union(Circle(p, {0.40f, 0.62f}, 0.13f), std::max(Box(p, {0.40f, 0.22f}, {0.25f, 0.2f}, 0.19f), 0.1f - p.y));
  float back =
      Union(Circle(p, {0.67f, 0.68f}, 0.11f), std::max(Box(p, {0.70f, 0.32f}, {0.2f, 0.18f}, 0.16f), 0.2f - p.y));
  // The front figure grown by 0.04 is what gets cut from the back one, leaving a clear strip
  // between the two.
  float gap = front - 0.04f;
  float d = Union(front, Cut(back, gap));
  return {d, kFar};
}

IconDistance Play(P p) {
  std::array<P, 3> tri{{{0.34f, 0.22f}, {0.34f, 0.78f}, {0.80f, 0.5f}}};
  return {Polygon(p, tri) - 0.04f, kFar};
}

IconDistance Restart(P p) {
  P c{0.5f, 0.5f};
  float r = 0.27f;
  float d = Arc(p, c, r, 0.06f, 75.0f, 340.0f);
  // The arrow head at the 75° end, pointing the way the arc runs (clockwise from there).
  float a = 75.0f * kPi / 180.0f;
  P e = c + P{std::cos(a), std::sin(a)} * r;
  P radial{std::cos(a), std::sin(a)};
  P along{std::sin(a), -std::cos(a)};
  // The base spans 0.14 to each side of the ring's centre line, wider than the ring's own 0.06,
  // and the tip reaches 0.16 into the 95 degrees the arc leaves open.
  std::array<P, 3> head{{e + radial * 0.14f, e - radial * 0.14f, e + along * 0.16f}};
  d = Union(d, Polygon(p, head) - 0.01f);
  return {d, kFar};
}

IconDistance Next(P p) {
  float d = Capsule(p, {0.18f, 0.5f}, {0.56f, 0.5f}, 0.07f);
  std::array<P, 3> head{{{0.50f, 0.22f}, {0.50f, 0.78f}, {0.84f, 0.5f}}};
  d = Union(d, Polygon(p, head) - 0.03f);
  return {d, kFar};
}

IconDistance Close(P p) {
  float d = Capsule(p, {0.24f, 0.24f}, {0.76f, 0.76f}, 0.075f);
  d = Union(d, Capsule(p, {0.24f, 0.76f}, {0.76f, 0.24f}, 0.075f));
  return {d, kFar};
}

IconDistance Ball(P p) {
  float d = Circle(p, {0.5f, 0.5f}, 0.42f);
  float detail = Circle(p, {0.37f, 0.63f}, 0.11f);
  return {d, detail};
}

IconDistance Clock(P p) {
  float d = std::fabs(Circle(p, {0.5f, 0.5f}, 0.34f)) - 0.05f;
  d = Union(d, Capsule(p, {0.5f, 0.5f}, {0.5f, 0.72f}, 0.045f));
  d = Union(d, Capsule(p, {0.5f, 0.5f}, {0.65f, 0.42f}, 0.045f));
  // Slightly larger than the ring's inner edge at 0.29, so the detail leaves no bare line beside
  // the ring.
  float detail = Circle(p, {0.5f, 0.5f}, 0.3f);
  return {d, detail};
}

IconDistance Heart(P p) {
  float d = Union(Circle(p, {0.35f, 0.62f}, 0.18f), Circle(p, {0.65f, 0.62f}, 0.18f));
  std::array<P, 4> tip{{{0.18f, 0.56f}, {0.5f, 0.16f}, {0.82f, 0.56f}, {0.5f, 0.66f}}};
  d = Union(d, Polygon(p, tip) - 0.02f);
  float detail = Circle(p, {0.33f, 0.66f}, 0.06f);
  return {d, detail};
}

IconDistance Trophy(P p) {
  // The bowl: a box whose lower half is rounded off into a cup.
  float bowl = std::max(Box(p, {0.5f, 0.62f}, {0.22f, 0.2f}, 0.02f), Circle(p, {0.5f, 0.66f}, 0.25f));
  float d = Union(bowl, Arc(p, {0.28f, 0.66f}, 0.1f, 0.035f, 90.0f, 270.0f));
  d = Union(d, Arc(p, {0.72f, 0.66f}, 0.1f, 0.035f, -90.0f, 90.0f));
  d = Union(d, Box(p, {0.5f, 0.34f}, {0.05f, 0.1f}, 0.01f));
  d = Union(d, Box(p, {0.5f, 0.2f}, {0.18f, 0.05f}, 0.02f));
  float detail = Star(p, {0.5f, 0.64f}, 0.1f, 0.045f, 0.005f);
  return {d, detail};
}

IconDistance Slash(P p) { return {Capsule(p, {0.14f, 0.86f}, {0.86f, 0.14f}, 0.065f), kFar}; }

struct IconDef {
  std::string_view name;
  IconDistance (*sdf)(P);
  float detailTone;
};

// The position in this table is the icon's index and its atlas cell. Reordering entries moves
// cells without changing the atlas size, so only the key then tells an older cached atlas apart.
constexpr IconDef kIcons[] = {
    {"hand", Hand, -0.25f},     {"crystal", Crystal, 0.35f},
    {"music", Music, 0.0f},     {"sound", Sound, 0.0f},
    {"vibro", Vibro, 0.0f},     {"settings", Settings, 0.0f},
    {"star", StarIcon, 0.3f},   {"leaderboard", Leaderboard, -0.35f},
    {"store", Store, -0.4f},    {"lock", Lock, 0.0f},
    {"social", Social, 0.0f},   {"play", Play, 0.0f},
    {"restart", Restart, 0.0f}, {"next", Next, 0.0f},
    {"close", Close, 0.0f},     {"ball", Ball, 0.55f},
    {"slash", Slash, 0.0f},     {"clock", Clock, 0.0f},
    {"heart", Heart, 0.4f},     {"trophy", Trophy, 0.35f},
};
constexpr int kIconCount = static_cast<int>(sizeof(kIcons) / sizeof(kIcons[0]));

}  // namespace

int IconCount() { return kIconCount; }

std::string_view IconName(int index) { return index >= 0 && index < kIconCount ? kIcons[index].name : ""; }

// An unknown name gives -1, which the other lookups accept: they answer with an empty name, a tone
// of 0 or distances of kFar.
int IconIndex(std::string_view name) {
  for (int i = 0; i < kIconCount; ++i)
    if (kIcons[i].name == name) return i;
  return -1;
}

float IconDetailTone(int index) { return index >= 0 && index < kIconCount ? kIcons[index].detailTone : 0.0f; }

IconDistance IconSdf(int index, float x, float y) {
  if (index < 0 || index >= kIconCount) return {kFar, kFar};
  return kIcons[index].sdf({x, y});
}

namespace {

// The row count rounds up: 20 icons in rows of 8 need 3. A cell of 64 therefore gives 512 by 192
// texels of two bytes, and a range of 4 texels. ReadCachedAtlas takes the same layout as the one a
// file must match.
IconAtlas EmptyAtlas(int cell) {
  IconAtlas a;
  a.cell = cell;
  a.columns = 8;
  a.rows = (kIconCount + a.columns - 1) / a.columns;
  a.width = a.columns * cell;
  a.height = a.rows * cell;
  a.range = static_cast<float>(cell) / 16.0f;
  a.texels.assign(static_cast<std::size_t>(a.width) * a.height * 2, 0);
  return a;
}

// Puts the edge in the middle of the byte. With a cell of 64 and a range of 4, the edge gives 128,
// 2 texels outside give 64, and from 4 texels on the value stays at 0 outside or 255 inside.
struct Encoder {
  float cell, range;
  std::uint8_t operator()(float dUnits) const {
    float dTexels = dUnits * cell;
    float v = 0.5f - dTexels / (2.0f * range);
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  }
};

IconDistance TexelDistance(int icon, int x, int y, int cell) {
  // Texel centres; texel row 0 is the bottom of the cell, as GL samples it.
  float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(cell);
  float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(cell);
  return kIcons[icon].sdf({u, v});
}

}  // namespace

IconAtlas BuildIconAtlasTexelByTexel(int cell) {
  IconAtlas a = EmptyAtlas(cell);
  const Encoder encode{static_cast<float>(cell), a.range};
  for (int i = 0; i < kIconCount; ++i) {
    int cx = (i % a.columns) * cell;
    int cy = (i / a.columns) * cell;
    for (int y = 0; y < cell; ++y) {
      for (int x = 0; x < cell; ++x) {
        IconDistance d = TexelDistance(i, x, y, cell);
        std::size_t at = (static_cast<std::size_t>(cy + y) * a.width + (cx + x)) * 2;
        a.texels[at] = encode(d.shape);
        a.texels[at + 1] = encode(d.detail);
      }
    }
  }
  return a;
}

namespace {

IconAtlas BuildIconAtlasNow(int cell) {
  // Most texels lie far inside or far outside both outlines, where the stored value is
  // clamped to 0 or 255 anyway. The shapes are distance fields (a point moves the distance
  // by at most as much as it moves itself), so one distance at a block's centre tells when
  // the whole block is that far: twice the block's half-diagonal more than the stored
  // range, for safety. Such blocks are filled without a distance per texel; the rest are
  // worked out texel by texel, exactly as BuildIconAtlasTexelByTexel does (tests compare).
  constexpr int kBlock = 8;
  // Blocks of eight would run past the border of such a cell, into the next icon or off the atlas.
  if (cell % kBlock != 0) return BuildIconAtlasTexelByTexel(cell);
  IconAtlas a = EmptyAtlas(cell);
  const Encoder encode{static_cast<float>(cell), a.range};
  // In icon units, as the distances are: for a cell of 64 it is (4 + 11.3) / 64, about 0.24.
  const float reach = (a.range + 2.0f * 0.7072f * static_cast<float>(kBlock)) / static_cast<float>(cell);
  for (int i = 0; i < kIconCount; ++i) {
    const int cx = (i % a.columns) * cell;
    const int cy = (i / a.columns) * cell;
    for (int by = 0; by < cell; by += kBlock) {
      for (int bx = 0; bx < cell; bx += kBlock) {
        // Half a block in is the corner shared by the four middle texels, the block's true centre,
        // so no half texel is added as in TexelDistance.
        const float u = static_cast<float>(bx + kBlock / 2) / static_cast<float>(cell);
        const float v = static_cast<float>(by + kBlock / 2) / static_cast<float>(cell);
        const IconDistance c = kIcons[i].sdf({u, v});
        // Both channels must be far, since one nearby outline already calls for a distance per
        // texel. The sign cannot change within a far block, so the centre's two codes hold for all
        // of it.
        const bool far = std::fabs(c.shape) > reach && std::fabs(c.detail) > reach;
        const std::uint8_t shape = encode(c.shape), detail = encode(c.detail);
        for (int y = by; y < by + kBlock; ++y) {
          for (int x = bx; x < bx + kBlock; ++x) {
            std::size_t at = (static_cast<std::size_t>(cy + y) * a.width + (cx + x)) * 2;
            if (far) {
              a.texels[at] = shape;
              a.texels[at + 1] = detail;
            } else {
              IconDistance d = TexelDistance(i, x, y, cell);
              a.texels[at] = encode(d.shape);
              a.texels[at + 1] = encode(d.detail);
            }
          }
        }
      }
    }
  }
  return a;
}

// Guards the future and its cell size as a pair. The future is valid from PrepareIconAtlas until
// BuildIconAtlas moves it out.
std::mutex preparedMutex;
std::future<IconAtlas> prepared;
int preparedCell = 0;

}  // namespace

IconAtlas BuildIconAtlas(int cell) {
  std::unique_lock lock(preparedMutex);
  if (prepared.valid() && preparedCell == cell) {
    // The move leaves the shared future invalid, so a later call builds again. The lock goes
    // before get, which may wait for the whole build and rethrows what the task threw.
    std::future<IconAtlas> taken = std::move(prepared);
    lock.unlock();
    return taken.get();
  }
  lock.unlock();
  return BuildIconAtlasNow(cell);
}

void PrepareIconAtlas(int cell, const std::string& cacheDir) {
  if constexpr (!kHaveThreads) return;
  std::lock_guard lock(preparedMutex);
  // One unclaimed result at a time: a further request is ignored, even for another cell size.
  if (prepared.valid()) return;
  preparedCell = cell;
  // The task copies its arguments because it can outlive the caller's string. The async policy
  // makes it start on its own thread instead of waiting for get.
  prepared = std::async(std::launch::async, [cell, cacheDir] {
    return cacheDir.empty() ? BuildIconAtlasNow(cell) : CachedIconAtlas(cell, cacheDir);
  });
}

namespace {

constexpr char kCacheMagic[8] = {'R', 'D', 'I', 'C', 'O', 'N', 'S', '1'};

// FNV-1a: xor comes before the multiply, and the product wraps at 64 bits by the rules of unsigned
// arithmetic.
std::uint64_t Fnv1a(const std::uint8_t* p, std::size_t n, std::uint64_t h = 14695981039346656037ULL) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

// The header's fields, in the order the file holds them (host byte order: the file never
// leaves the machine that wrote it).
struct CacheHeader {
  char magic[8];
  // These five fields and the float end at byte 32, so the 8-byte hashes follow without padding
  // and the struct can be written and read whole, as 48 bytes.
  std::int32_t cell, columns, rows, width, height;
  float range;
  std::uint64_t keyHash, texelHash;
};

// Path, size and modification time of the running executable, so a rebuilt program does not take
// up icons cached by an earlier build. Any failure gives an empty key, which CachedIconAtlas
// answers by building without the cache.
std::string ProgramKey() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto size = std::filesystem::file_size(exe, ec);
  if (ec) return {};
  const auto time = std::filesystem::last_write_time(exe, ec);
  if (ec) return {};
  return exe.string() + ":" + std::to_string(size) + ":" +
         std::to_string(static_cast<long long>(time.time_since_epoch().count()));
}

std::optional<IconAtlas> ReadCachedAtlas(const std::filesystem::path& file, int cell, std::uint64_t keyHash) {
  std::ifstream in(file, std::ios::binary);
  CacheHeader h{};
  // A file that could not be opened fails here too, so a first start needs no separate check.
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) return std::nullopt;
  // The expected layout is made first and the header compared with it, so the buffer's size
  // follows from cell and never from the file. The range can be compared exactly because both
  // sides come from the same division.
  IconAtlas a = EmptyAtlas(cell);
  if (std::memcmp(h.magic, kCacheMagic, sizeof kCacheMagic) != 0 || h.keyHash != keyHash || h.cell != a.cell ||
      h.columns != a.columns || h.rows != a.rows || h.width != a.width || h.height != a.height || h.range != a.range)
    return std::nullopt;
  // A short file fails the read and an overlong one fails the peek; the hash below then catches
  // changed texels.
  if (!in.read(reinterpret_cast<char*>(a.texels.data()), static_cast<std::streamsize>(a.texels.size())) ||
      in.peek() != std::char_traits<char>::eof())
    return std::nullopt;
  if (Fnv1a(a.texels.data(), a.texels.size()) != h.texelHash) return std::nullopt;
  return a;
}

// Errors are not reported: the caller already holds the atlas, so a failed write costs only
// another build later.
void WriteCachedAtlas(const std::filesystem::path& dir, const std::filesystem::path& file, const IconAtlas& a,
                      std::uint64_t keyHash) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  CacheHeader h{};
  std::memcpy(h.magic, kCacheMagic, sizeof kCacheMagic);
  h.cell = a.cell;
  h.columns = a.columns;
  h.rows = a.rows;
  h.width = a.width;
  h.height = a.height;
  h.range = a.range;
  h.keyHash = keyHash;
  h.texelHash = Fnv1a(a.texels.data(), a.texels.size());
  // Written beside the file under a name of this process's own, then renamed over it: a
  // start that reads meanwhile sees the old file or the new one, never half of one.
  std::filesystem::path tmp = file;
  tmp += "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(reinterpret_cast<const char*>(a.texels.data()), static_cast<std::streamsize>(a.texels.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flushing
    // covers them all.
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  // The inner block has closed the stream by now, so the complete file is what gets the final
  // name.
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}

}  // namespace

// The file name holds only the cell size while the key sits in the header as a hash. Another key
// therefore misses and replaces the file instead of adding one beside it.
IconAtlas CachedIconAtlas(int cell, const std::string& cacheDir, std::string key) {
  if (cacheDir.empty()) return BuildIconAtlasNow(cell);
  if (key.empty()) key = ProgramKey();
  if (key.empty()) return BuildIconAtlasNow(cell);
  const std::uint64_t keyHash = Fnv1a(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  const std::filesystem::path dir(cacheDir);
  const std::filesystem::path file = dir / ("icons-" + std::to_string(cell) + ".bin");
  if (std::optional<IconAtlas> kept = ReadCachedAtlas(file, cell, keyHash)) return std::move(*kept);
  IconAtlas a = BuildIconAtlasNow(cell);
  WriteCachedAtlas(dir, file, a, keyHash);
  return a;
}

// A variable that is set but empty counts as unset. With neither usable the result is empty, which
// turns caching off in PrepareIconAtlas and CachedIconAtlas.
std::string IconCacheDirectory() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/ringdrop";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache/ringdrop";
  return {};
}

}  // namespace rd::gl
