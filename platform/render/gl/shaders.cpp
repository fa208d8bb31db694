#include "platform/render/gl/shaders.h"

namespace rd::gl::shaders {

// Compiled once per shading model with SHADING defined as 0 (lit), 1 (unlit) or 2 (glow),
// and BLOB_SHADOW as 1 or 0 for meshes that may or cannot show the ball's shadow: no
// branch per pixel, which a software rasteriser would pay on both sides. The light is worked out per vertex: on a
// software rasteriser the fragment stage is most of a frame, and the game's smooth, broad shapes lose little of their
// look; only the ball's blob shadow stays per pixel, and the fog with it where the shadow may fall
// (elsewhere the fog is mixed in per vertex as well: a difference of one or two levels in 255).
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform vec3 uCameraPos;
uniform vec2 uFog;         // fog start and end distance
uniform vec4 uColor;
uniform vec4 uEmission;
uniform float uGloss;
uniform vec3 uLightDir;    // towards the light
uniform vec3 uLightColor;
uniform float uAmbient;
uniform vec3 uSky;
uniform vec3 uGround;
uniform vec3 uFogColor;
out vec3 vWorld;
out vec3 vColor;
out float vUp;
out float vFog;
void main() {
  vec4 w = uModel * vec4(aPosition, 1.0);
  vWorld = w.xyz;
  vec3 base = uColor.rgb;
#if SHADING == 1
  vColor = base + uEmission.rgb;
  vUp = 1.0;
#else
  vec3 n = normalize(uNormalMatrix * aNormal);
  vec3 v = normalize(uCameraPos - w.xyz);
  float ndl = dot(n, uLightDir);
  // Wrapped Lambert: the shadow side never goes black, which keeps colours friendly.
  float wrap = clamp(ndl * 0.6 + 0.4, 0.0, 1.0);
  vec3 h = normalize(uLightDir + v);
  float shine = pow(max(dot(n, h), 0.0), 8.0 + 56.0 * uGloss) * uGloss * 0.55 * step(0.0, ndl);
  float r1 = 1.0 - max(dot(n, v), 0.0);
  float rim = r1 * r1 * r1;
#if SHADING == 2
  vColor = base * (0.6 + 0.4 * wrap) + uEmission.rgb * (0.75 + 0.7 * rim) + vec3(shine);
#else
  vec3 hemi = mix(uGround, uSky, n.y * 0.5 + 0.5);
  vColor = base * (uLightColor * wrap * (1.0 - uAmbient) + hemi * uAmbient * 1.5)
         + uLightColor * shine + uSky * rim * 0.16 + uEmission.rgb;
#endif
  vUp = max(n.y, 0.0);
#endif
  vFog = smoothstep(uFog.x, uFog.y, length(uCameraPos - w.xyz)) * 0.9;
#if !BLOB_SHADOW
  vColor = mix(vColor, uFogColor, vFog);
#endif
  gl_Position = uViewProj * w;
}
)";

const char* const kMeshFragment = R"(
in vec3 vWorld;
in vec3 vColor;
in float vUp;
in float vFog;
uniform vec4 uColor;
uniform vec4 uBlob;        // the ball: centre and radius (radius 0: no ball)
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
#if BLOB_SHADOW
  // The ball's soft blob shadow on the surfaces facing up below it.
  float dy = uBlob.y - vWorld.y;
  vec2 dxz = vWorld.xz - uBlob.xz;
  float d = sqrt(dot(dxz, dxz));
  float s = (1.0 - smoothstep(uBlob.w * 0.25, uBlob.w * 1.6, d))
          * clamp(1.0 - dy / 3.5, 0.0, 1.0) * step(uBlob.w * 0.6, dy) * vUp * step(0.0, uBlob.w);
  vec3 shaded = vColor * (1.0 - 0.42 * s);
  fragColor = vec4(mix(shaded, uFogColor, vFog), uColor.a);
#else
  fragColor = vec4(vColor, uColor.a);
#endif
}
)";

const char* const kBackgroundVertex = R"(
// A grid of 8 x 16 cells made from gl_VertexID alone; the colour is worked out per vertex,
// so each pixel only interpolates (the background covers the whole screen).
uniform vec3 uTop;
uniform vec3 uBottom;
uniform float uAspect;
uniform float uDepth;
out vec3 vColor;
void main() {
  int cell = gl_VertexID / 6;
  int corner = gl_VertexID - cell * 6;
  int cx = cell - (cell / 8) * 8;
  int cy = cell / 8;
  // Two triangles a cell: corners (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1).
  int dx = (corner == 1 || corner == 2 || corner == 4) ? 1 : 0;
  int dy = (corner == 2 || corner == 4 || corner == 5) ? 1 : 0;
  vec2 uv = vec2(float(cx + dx) / 8.0, float(cy + dy) / 16.0);
  float t = smoothstep(0.0, 1.0, uv.y);
  vec3 c = mix(uBottom, uTop, t);
  vec2 q = vec2((uv.x - 0.5) * uAspect, uv.y - 0.8);
  c += vec3(0.05) * exp(-dot(q, q) * 4.0);
  vColor = c;
  gl_Position = vec4(uv * 2.0 - 1.0, uDepth, 1.0);
}
)";

const char* const kBackgroundFragment = R"(
in vec3 vColor;
out vec4 fragColor;
void main() {
  // A little noise keeps the gradient from banding on 8-bit screens. An integer hash, so
  // every GPU (and both GL profiles) dithers alike.
  uvec2 q = uvec2(gl_FragCoord.xy);
  uint h = q.x * 1973u + q.y * 9277u;
  h = (h ^ (h >> 13u)) * 1274126177u;
  h ^= h >> 16u;
  fragColor = vec4(vColor + (float(h & 255u) / 255.0 - 0.5) / 255.0, 1.0);
}
)";

const char* const kTrailVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aAcross;
uniform mat4 uViewProj;
out vec4 vColor;
out float vAcross;
void main() {
  vColor = aColor;
  vAcross = aAcross;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

const char* const kTrailFragment = R"(
in vec4 vColor;
in float vAcross;
out vec4 fragColor;
void main() {
  float edge = 1.0 - pow(abs(vAcross * 2.0 - 1.0), 3.0);
  fragColor = vec4(vColor.rgb, vColor.a * edge);
}
)";

const char* const kParticleVertex = R"(
layout(location = 0) in vec3 aCenter;
layout(location = 1) in vec4 aCorner;   // corner x, y; rotation; shape
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aSize;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vUv;
out vec4 vColor;
out float vShape;
void main() {
  float c = cos(aCorner.z), s = sin(aCorner.z);
  vec2 r = vec2(aCorner.x * c - aCorner.y * s, aCorner.x * s + aCorner.y * c);
  vec3 p = aCenter + (uRight * r.x + uUp * r.y) * aSize;
  vUv = aCorner.xy;
  vColor = aColor;
  vShape = aCorner.w;
  gl_Position = uViewProj * vec4(p, 1.0);
}
)";

const char* const kParticleFragment = R"(
in vec2 vUv;
in vec4 vColor;
in float vShape;
out vec4 fragColor;
float star5(vec2 p, float r, float rf) {
  const vec2 k1 = vec2(0.809016994375, -0.587785252292);
  const vec2 k2 = vec2(-k1.x, k1.y);
  p.x = abs(p.x);
  p -= 2.0 * max(dot(k1, p), 0.0) * k1;
  p -= 2.0 * max(dot(k2, p), 0.0) * k2;
  p.x = abs(p.x);
  p.y -= r;
  vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
  float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);
  return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);
}
void main() {
  float r = length(vUv);
  float a;
  vec3 col = vColor.rgb;
#if PARTICLE_SHAPE == 2
  // A streak: an ellipse as long as the quad, bright in its core.
  vec2 e = vec2(vUv.x / (vShape - 1.0), vUv.y);
  float re = length(e);
  a = smoothstep(0.6, 0.25, re) + 0.35 * exp(-re * re * 5.0);
  col = mix(col, vec3(1.0), smoothstep(0.3, 0.0, re) * 0.7);
#elif PARTICLE_SHAPE == 0
  // A round spark with a glow.
  a = smoothstep(0.55, 0.35, r) + 0.45 * exp(-r * r * 6.0);
  col = mix(col, vec3(1.0), smoothstep(0.35, 0.0, r) * 0.6);
#else
  float d = star5(vUv * vec2(1.0, -1.0) - vec2(0.0, -0.08), 0.78, 0.45);
  a = smoothstep(0.04, -0.04, d) + 0.25 * exp(-r * r * 5.0);
  // A deeper rim and a light heart: the star reads against a pale sky.
  col = mix(col * 0.78, col, smoothstep(0.0, -0.12, d));
  col = mix(col, vec3(1.0), smoothstep(-0.15, -0.4, d) * 0.35);
#endif
  fragColor = vec4(col, vColor.a * clamp(a, 0.0, 1.0));
}
)";

const char* const kFullScreenVertex = R"(
out vec2 vUv;
void main() {
  // Two triangles, (-1,-1) (1,-1) (1,1) and (-1,-1) (1,1) (-1,1): a software rasteriser
  // draws a screen-aligned rectangle on a faster path than one large triangle.
  int c = gl_VertexID;
  vec2 p = vec2(c == 1 || c == 2 || c == 4 ? 1.0 : -1.0, c == 2 || c == 4 || c == 5 ? 1.0 : -1.0);
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The 3D picture scaled up to the screen, bilinear: drawn by the game's own program rather
// than a framebuffer blit, which a software rasteriser serves with shaders of its own,
// compiled at first use (a start-up cost) for each format and filter it meets.
const char* const kUpscaleFragment = R"(
in vec2 vUv;
uniform sampler2D uScene;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uScene, vUv).rgb, 1.0); }
)";

// Smooths stair steps along edges: where the brightness jumps, the pixel is blended with
// its two neighbours along the edge (left and right of a flat edge, above and below a
// steep one). Five fetches of whole texels, no filtering: a software rasteriser pays per
// filtered sample, and this pass covers the whole 3D picture.
const char* const kEdgeFilterFragment = R"(
uniform sampler2D uScene;
out vec4 fragColor;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(uScene, 0) - 1;
  vec3 c = texelFetch(uScene, p, 0).rgb;
  vec3 n = texelFetch(uScene, min(p + ivec2(0, 1), last), 0).rgb;
  vec3 s = texelFetch(uScene, max(p - ivec2(0, 1), ivec2(0)), 0).rgb;
  vec3 e = texelFetch(uScene, min(p + ivec2(1, 0), last), 0).rgb;
  vec3 w = texelFetch(uScene, max(p - ivec2(1, 0), ivec2(0)), 0).rgb;
  float lc = luma(c), ln = luma(n), ls = luma(s), le = luma(e), lw = luma(w);
  float range = max(max(max(ln, ls), max(le, lw)), lc) - min(min(min(ln, ls), min(le, lw)), lc);
  float across = abs(ln + ls - 2.0 * lc), along = abs(le + lw - 2.0 * lc);
  vec3 mate = across >= along ? 0.5 * (e + w) : 0.5 * (n + s);
  fragColor = vec4(mix(c, mate, 0.5 * smoothstep(0.03, 0.15, range)), 1.0);
}
)";

const char* const kUiVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aShape;   // half width, half height, corner radius, softness
layout(location = 5) in vec4 aExtra;   // mode, fill edge, detail tone, unused
uniform vec2 uViewport;
out vec2 vLocal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShape;
out vec4 vExtra;
void main() {
  vLocal = aLocal;
  vUv = aUv;
  vColor = aColor;
  vShape = aShape;
  vExtra = aExtra;
  gl_Position = vec4(aPos / uViewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Two fragment bodies for the canvas, so that a software rasteriser, which runs both sides
// of a branch, never pays for texture lookups on plain shapes or for the box on glyphs.
const char* const kUiShapeFragment = R"(
in vec2 vLocal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;
in vec4 vExtra;
out vec4 fragColor;
float roundBox(vec2 p, vec2 h, float r) {
  vec2 q = abs(p) - h + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  float d = roundBox(vLocal, vShape.xy, vShape.z);
  d = max(d, vLocal.x - vExtra.y);
  float soft = max(vShape.w, 0.6);
  fragColor = vec4(vColor.rgb, vColor.a * (1.0 - smoothstep(-soft, soft, d)));
}
)";

// A text's quads: which channel of its texture they show (the glyphs, their blurred shadow
// or an outline's rim) is picked per vertex, so no pixel runs the other cases.
const char* const kUiTextVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 5) in vec4 aExtra;   // mode: 1 text, 2 shadow, 4 rim
uniform vec2 uViewport;
out vec2 vUv;
out vec4 vColor;
out vec3 vChannel;
void main() {
  vUv = aUv;
  vColor = aColor;
  // The shadow reads the blur, dense near the glyphs.
  vChannel = aExtra.x < 1.5 ? vec3(1.0, 0.0, 0.0) : aExtra.x < 2.5 ? vec3(0.0, 1.7, 0.0) : vec3(0.0, 0.0, 1.0);
  gl_Position = vec4(aPos / uViewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kUiTextFragment = R"(
in vec2 vUv;
in vec4 vColor;
in vec3 vChannel;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
  float alpha = min(dot(texture(uTexture, vUv).rgb, vChannel), 1.0);
  fragColor = vec4(vColor.rgb, vColor.a * alpha);
}
)";

// Icons from the atlas: distance fields for the shape (r) and its detail (g), sharp at any size.
const char* const kUiIconFragment = R"(
in vec2 vLocal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;
in vec4 vExtra;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
  vec2 t = texture(uTexture, vUv).rg;
  float fw = max(fwidth(t.r), 0.002);
  float alpha = smoothstep(0.5 - fw, 0.5 + fw, t.r);
  float fd = max(fwidth(t.g), 0.002);
  float detail = smoothstep(0.5 - fd, 0.5 + fd, t.g) * vExtra.z;
  vec3 col = detail > 0.0 ? mix(vColor.rgb, vec3(1.0), detail) : vColor.rgb * (1.0 + detail);
  alpha *= step(vLocal.x, vExtra.y);
  fragColor = vec4(col, vColor.a * alpha);
}
)";

// The middles of panels: their colour, nothing to work out.
const char* const kUiFlatFragment = R"(
in vec2 vLocal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;
in vec4 vExtra;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

}  // namespace rd::gl::shaders
