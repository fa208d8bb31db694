/*
 * Moves sound sources along by arithmetic, with no mixer behind them. Play reaches OnPlay through
 * a static hook set by the constructor, and OnPlay stores a copy of the source's state at that
 * moment. Draw passes the frame's clock time to Advance, which moves the active playing sources
 * and wraps or ends them at the clip length. ClipLength supplies that length by parsing the file
 * once per clip name.
 */
#include "platform/audio/headless_audio.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/log.h"
#include "platform/scene/loader.h"

namespace rd {

namespace {

// Builds the value from the highest byte down: 44 AC 00 00 (hex) reads as 44100. The caller must
// have checked that the bytes lie within `b`.
std::uint64_t ReadLE(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The hook is a plain function pointer and carries no instance, so the recorder is looked up
// through the source's own engine first, then the current one.
HeadlessAudio* Recorder(AudioSource& s) {
  Engine* e = nullptr;
  if (s.gameObject() && s.gameObject()->scene()) e = &s.gameObject()->scene()->engine();
  if (!e) e = Engine::Current();
  return e ? e->GetSystem<HeadlessAudio>() : nullptr;
}

}  // namespace

// Hops from page to page and keeps the last usable granule: 88200 at a rate of 44100 gives 2
// seconds. One malformed or cut-off page rejects the whole file, but a tail shorter than a page
// header is ignored.
std::optional<double> OggVorbisSeconds(std::string_view b) {
  // Pages: "OggS", version, type, granule (8), serial (4), sequence, crc, segment count,
  // segment table, body. The first body is the identification header with the rate.
  constexpr std::size_t kHeader = 27;
  std::size_t at = 0;
  std::uint32_t serial = 0;
  std::uint32_t rate = 0;
  std::optional<std::uint64_t> granule;
  bool first = true;
  while (at + kHeader <= b.size()) {
    if (b.compare(at, 4, "OggS") != 0 || b[at + 4] != 0) return std::nullopt;
    std::size_t segments = static_cast<unsigned char>(b[at + 26]);
    if (at + kHeader + segments > b.size()) return std::nullopt;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(b[at + kHeader + i]);
    std::size_t bodyAt = at + kHeader + segments;
    if (bodyAt + body > b.size()) return std::nullopt;
    std::uint32_t pageSerial = static_cast<std::uint32_t>(ReadLE(b, at + 14, 4));
    std::uint64_t pageGranule = ReadLE(b, at + 6, 8);
    if (first) {
      // 0x01 "vorbis", version (4), channels (1), rate (4).
      if (body < 16 || b[bodyAt] != 1 || b.compare(bodyAt + 1, 6, "vorbis") != 0) return std::nullopt;
      // Offset 12 skips the type byte, "vorbis", the version and the channel count; the size check
      // of 16 covers these four bytes.
      rate = static_cast<std::uint32_t>(ReadLE(b, bodyAt + 12, 4));
      serial = pageSerial;
      first = false;
    } else if (pageSerial == serial && pageGranule != ~std::uint64_t{0}) {
      // A granule of all ones marks a page on which no packet ends.
      granule = pageGranule;
    }
    at = bodyAt + body;
  }
  if (first || rate == 0 || !granule) return std::nullopt;
  return static_cast<double>(*granule) / rate;
}

HeadlessAudio::HeadlessAudio() {
  AudioSource::playHook_ = [](AudioSource& s) {
    if (HeadlessAudio* a = Recorder(s)) a->OnPlay(s);
  };
}

HeadlessAudio::~HeadlessAudio() = default;

std::optional<double> HeadlessAudio::ClipLength(const std::string& clip) {
  auto it = lengths_.find(clip);
  if (it != lengths_.end()) return it->second;
  std::string path = AssetDirectory() + "/audio/" + clip + ".ogg";
  std::ifstream in(path, std::ios::binary);
  std::optional<double> len;
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    len = OggVorbisSeconds(bytes);
    if (!len) Log::Line("audio: " + path + ": not an Ogg Vorbis file");
  } else {
    Log::Line("audio: no clip " + path);
  }
  // Failures are cached too, so a missing clip is logged and searched for once.
  lengths_.emplace(clip, len);
  return len;
}

void HeadlessAudio::OnPlay(AudioSource& s) {
  PlayedClip p;
  p.clip = s.clip;
  p.object = s.gameObject() ? s.gameObject()->name : std::string();
  p.volume = s.volume;
  p.mute = s.mute;
  p.loop = s.loop;
  p.music = s.music;
  p.position = s.position_;
  Engine* e = Engine::Current();
  p.frame = e ? e->time.frameCount : 0;
  played_.push_back(std::move(p));
}

void HeadlessAudio::Advance(Engine& engine, float seconds) {
  Scene* scene = engine.scene();
  if (!scene) return;
  // Sources on inactive branches stand still. The frame's component list spares a walk
  // over the whole scene, and its type keys a look at every component.
  scene->FrameComponentsOf_(sources_);
  std::erase_if(sources_, [](AudioSource* s) { return !s->gameObject()->activeInHierarchy(); });
  for (AudioSource* s : sources_) {
    // SetTime has already written position_, which is the only position here, so the request needs
    // no further work.
    s->seekRequested_ = false;
    if (!s->playing_ || !s->enabled) continue;
    std::optional<double> len = ClipLength(s->clip);
    if (!len || *len <= 0) {
      // Nothing to hear: the sound is over as soon as it began.
      s->playing_ = false;
      s->finished_ = true;
      s->position_ = 0.0f;
      continue;
    }
    double pos = static_cast<double>(s->position_) + seconds;
    if (pos >= *len) {
      if (s->loop) {
        // With a 2 s clip, 1.9 s plus a 0.25 s step lands at 0.15 s; a step longer than the clip
        // still lands inside it.
        pos = std::fmod(pos, *len);
      } else {
        s->playing_ = false;
        s->finished_ = true;
        pos = 0.0;
      }
    }
    s->position_ = static_cast<float>(pos);
  }
}

void HeadlessAudio::Draw(Engine& engine) { Advance(engine, engine.time.realDeltaTime); }

}  // namespace rd
