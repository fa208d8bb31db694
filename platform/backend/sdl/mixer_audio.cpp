#include "platform/backend/sdl/mixer_audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/audio/limiter.h"
#include "platform/core/log.h"
#include "platform/scene/loader.h"

namespace rd {

namespace {

constexpr int kChannels = 32;

/// The SDL_mixer calls the sound makes. On the desktop the library is opened when the sound
/// is: linked into the game, it and the dozen codec and synthesiser libraries it pulls in
/// would load before main, and every library loaded then also slows the GL driver's
/// loading, whose symbols are looked up through all of them. The browser build links it.
struct MixerCalls {
// clang-format off
#define RD_MIX_CALLS(X) \
  X(Mix_AllocateChannels) X(Mix_CloseAudio) X(Mix_FreeChunk) X(Mix_FreeMusic) \
  X(Mix_GetMusicPosition) X(Mix_HaltChannel) X(Mix_HaltMusic) X(Mix_LoadMUS) X(Mix_LoadWAV) \
  X(Mix_OpenAudio) X(Mix_Pause) X(Mix_PauseMusic) X(Mix_PlayChannel) X(Mix_PlayMusic) \
  X(Mix_Playing) X(Mix_PlayingMusic) X(Mix_QuerySpec) X(Mix_Resume) X(Mix_ResumeMusic) \
  X(Mix_SetMusicPosition) X(Mix_SetPostMix) X(Mix_Volume) X(Mix_VolumeMusic)
// clang-format on
#define RD_MIX_POINTER(name) decltype(&::name) name = nullptr;
  RD_MIX_CALLS(RD_MIX_POINTER)
#undef RD_MIX_POINTER
  /// Why the library cannot be used; empty when every call was found.
  std::string error;
};

/// Opens SDL_mixer (once per process) and finds its calls; kept open until the process ends.
const MixerCalls& LoadMixer() {
  static const MixerCalls calls = [] {
    MixerCalls c;
#ifdef __EMSCRIPTEN__
#define RD_MIX_TAKE(name) c.name = &::name;
    RD_MIX_CALLS(RD_MIX_TAKE)
#undef RD_MIX_TAKE
#else
    void* lib = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      c.error = std::string("cannot open SDL_mixer: ") + (why ? why : "libSDL2_mixer-2.0.so.0 not found");
      return c;
    }
#define RD_MIX_FIND(name)                                          \
  c.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!c.name && c.error.empty()) c.error = "SDL_mixer has no " #name;
    RD_MIX_CALLS(RD_MIX_FIND)
#undef RD_MIX_FIND
#endif
    return c;
  }();
  return calls;
}

// The calls, once Open has found them; nothing calls them before (or without) that.
const MixerCalls* mix = nullptr;

/// Whether any sound output could be there: a sound server's socket or a sound card.
/// Without one, asking ALSA only fills the terminal with its complaints.
bool SoundOutputLikely() {
  if (const char* d = std::getenv("SDL_AUDIODRIVER"); d && *d) return true;
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    for (const char* sock : {"/pulse/native", "/pipewire-0"})
      if (std::filesystem::exists(std::string(run) + sock, ec)) return true;
  }
  return std::getenv("PULSE_SERVER") != nullptr;
}

// The sources are mixed this much below their levels, so that several at full level add up
// without saturating inside SDL_mixer; the limiter at the end of the mix makes it up again.
constexpr float kHeadroom = 0.5f;
// The limiter's ceiling, 1 dB below full scale, and how fast it lets go after a peak.
constexpr float kCeiling = 0.891f;
constexpr float kReleaseSeconds = 0.08f;

// kHeadroom while the limiter is installed (SDL_mixer is one per process, and so is this).
float g_headroom = 1.0f;

int MixVolume(const AudioSource& s) {
  if (s.mute) return 0;
  const float level = std::clamp(s.volume, 0.0f, 1.0f) * std::clamp(s.gain, 0.0f, 1.0f) * g_headroom;
  return static_cast<int>(std::lround(level * MIX_MAX_VOLUME));
}

// Runs on the audio thread after SDL_mixer has mixed a buffer; touches nothing but the limiter.
void LimitMix(void* limiter, Uint8* stream, int bytes) {
  static_cast<Limiter*>(limiter)->Process(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

}  // namespace

struct MixerAudio::Impl {
  struct Voice {
    Ref<AudioSource> source;
    int plays = 0;
    bool paused = false;
  };
  bool open = false;
  std::map<std::string, Mix_Music*, std::less<>> music;
  std::map<std::string, Mix_Chunk*, std::less<>> chunks;
  std::vector<Voice> voices = std::vector<Voice>(kChannels);
  Ref<AudioSource> musicSource;
  Mix_Music* musicPlaying = nullptr;
  int musicPlays = -1;
  bool musicPaused = false;
  std::vector<AudioSource*> sources;
  // The effects the first scene can play, decoded one a frame before they are first heard:
  // decoding a clip at its first play took a millisecond or two out of a frame of play.
  std::vector<std::string> toDecode;
  bool effectsListed = false;

  std::unique_ptr<Limiter> limiter;

  ~Impl() {
    if (!open) return;
    mix->Mix_SetPostMix(nullptr, nullptr);
    g_headroom = 1.0f;
    mix->Mix_HaltChannel(-1);
    mix->Mix_HaltMusic();
    for (auto& [k, m] : music)
      if (m) mix->Mix_FreeMusic(m);
    for (auto& [k, c] : chunks)
      if (c) mix->Mix_FreeChunk(c);
    mix->Mix_CloseAudio();
  }

  std::string PathOf(const std::string& clip) const { return AssetDirectory() + "/audio/" + clip + ".ogg"; }

  Mix_Music* MusicFor(const std::string& clip) {
    auto it = music.find(clip);
    if (it != music.end()) return it->second;
    Mix_Music* m = mix->Mix_LoadMUS(PathOf(clip).c_str());
    if (!m) Log::Line("audio: cannot load " + PathOf(clip) + ": " + Mix_GetError());
    music.emplace(clip, m);
    return m;
  }

  void ListEffects(const Scene& scene) {
    effectsListed = true;
    scene.ForEachObject([&](GameObject& o) {
      for (const auto& c : o.components())
        if (IsA<AudioSource>(*c)) {
          const auto& s = static_cast<const AudioSource&>(*c);
          if (!s.music && !s.clip.empty() && !chunks.contains(s.clip)) toDecode.push_back(s.clip);
        }
    });
    std::sort(toDecode.begin(), toDecode.end());
    toDecode.erase(std::unique(toDecode.begin(), toDecode.end()), toDecode.end());
  }

  void DecodeNextEffect() {
    while (!toDecode.empty()) {
      const std::string clip = std::move(toDecode.back());
      toDecode.pop_back();
      if (chunks.contains(clip)) continue;  // played before its turn came
      ChunkFor(clip);
      return;
    }
  }

  Mix_Chunk* ChunkFor(const std::string& clip) {
    auto it = chunks.find(clip);
    if (it != chunks.end()) return it->second;
    Mix_Chunk* c = mix->Mix_LoadWAV(PathOf(clip).c_str());
    if (!c) Log::Line("audio: cannot load " + PathOf(clip) + ": " + Mix_GetError());
    chunks.emplace(clip, c);
    return c;
  }

  static void Finish(AudioSource& s) {
    s.playing_ = false;
    s.finished_ = true;
    s.position_ = 0.0f;
  }

  void StartMusic(AudioSource& s) {
    Mix_Music* m = MusicFor(s.clip);
    musicSource = &s;
    musicPlays = s.plays_;
    musicPaused = false;
    musicPlaying = m;
    if (!m) {
      Finish(s);
      return;
    }
    mix->Mix_VolumeMusic(MixVolume(s));
    if (mix->Mix_PlayMusic(m, s.loop ? -1 : 1) != 0) {
      Log::Line(std::string("audio: cannot play ") + s.clip + ": " + Mix_GetError());
      Finish(s);
      return;
    }
    if (s.position_ > 0.0f) mix->Mix_SetMusicPosition(s.position_);
  }

  void FollowMusic(AudioSource& s, bool active) {
    const bool mine = musicSource.get() == &s;
    if (!mine) {
      if (!s.playing_ || !active) return;
      StartMusic(s);  // takes the one music slot over
      s.seekRequested_ = false;
      return;
    }
    if (!musicPlaying) return;
    if (!s.playing_ || !active) {
      if (!musicPaused && mix->Mix_PlayingMusic()) {
        // A position the game set in this frame (a seek, a stop) wins over the mixer's.
        if (!s.seekRequested_) s.position_ = static_cast<float>(mix->Mix_GetMusicPosition(musicPlaying));
        mix->Mix_PauseMusic();
        musicPaused = true;
      }
      if (s.seekRequested_) {
        mix->Mix_SetMusicPosition(s.position_);
        s.seekRequested_ = false;
      }
      return;
    }
    if (s.plays_ != musicPlays) {
      // Play again: from the position the source holds (0 after it had ended).
      StartMusic(s);
      s.seekRequested_ = false;
      return;
    }
    mix->Mix_VolumeMusic(MixVolume(s));
    if (musicPaused) {
      mix->Mix_ResumeMusic();
      musicPaused = false;
    }
    if (s.seekRequested_) {
      mix->Mix_SetMusicPosition(s.position_);
      s.seekRequested_ = false;
      return;
    }
    if (!mix->Mix_PlayingMusic()) {
      Finish(s);
      return;
    }
    s.position_ = static_cast<float>(mix->Mix_GetMusicPosition(musicPlaying));
  }

  void FollowEffect(AudioSource& s, bool active, float dt) {
    s.seekRequested_ = false;  // effects are short: they always start from their beginning
    int ch = s.channel_;
    bool owned = ch >= 0 && ch < kChannels && voices[static_cast<std::size_t>(ch)].source.get() == &s;
    if (!owned) ch = -1;
    if (s.playing_ && active && (ch < 0 || voices[static_cast<std::size_t>(ch)].plays != s.plays_)) {
      if (ch >= 0) mix->Mix_HaltChannel(ch);
      Mix_Chunk* c = ChunkFor(s.clip);
      if (!c) {
        Finish(s);
        return;
      }
      ch = mix->Mix_PlayChannel(-1, c, s.loop ? -1 : 0);
      if (ch < 0 || ch >= kChannels) {
        Finish(s);  // every channel busy: this one is not heard
        return;
      }
      Voice& v = voices[static_cast<std::size_t>(ch)];
      v.source = &s;
      v.plays = s.plays_;
      v.paused = false;
      s.channel_ = ch;
      s.position_ = 0.0f;
      mix->Mix_Volume(ch, MixVolume(s));
      return;
    }
    if (ch < 0) return;
    Voice& v = voices[static_cast<std::size_t>(ch)];
    if (!s.playing_ || !active) {
      if (!v.paused && mix->Mix_Playing(ch)) {
        mix->Mix_Pause(ch);
        v.paused = true;
      }
      return;
    }
    if (v.paused) {
      mix->Mix_Resume(ch);
      v.paused = false;
    }
    mix->Mix_Volume(ch, MixVolume(s));
    if (!mix->Mix_Playing(ch)) {
      v.source = nullptr;
      s.channel_ = -1;
      Finish(s);
      return;
    }
    s.position_ += dt;
  }
};

MixerAudio::MixerAudio() : impl_(std::make_unique<Impl>()) {}

MixerAudio::~MixerAudio() {
  impl_.reset();
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::Open(std::string& note) {
  const MixerCalls& calls = LoadMixer();
  if (!calls.error.empty()) {
    note = "no sound: " + calls.error;
    return false;
  }
  mix = &calls;
  auto tryOpen = [&]() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (mix->Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  };
  bool likely = SoundOutputLikely();
  bool ok = likely && tryOpen();
  if (!ok) {
    std::string why = likely ? SDL_GetError() : "no sound card or sound server found";
    // No sound card (a server, CI): the dummy driver takes the sound and drops it, so the
    // game runs exactly as it would with sound.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ok = tryOpen();
    if (!ok) {
      note = "no audio device (" + why + "), and the dummy driver failed too: " + SDL_GetError();
      return false;
    }
    silent_ = true;
    note = "no audio device (" + why + "): running silent";
  }
  const char* d = SDL_GetCurrentAudioDriver();
  driver_ = d ? d : "";
  if (driver_ == "dummy") {
    silent_ = true;
    if (note.empty()) note = "audio goes to SDL's dummy driver: running silent";
  } else if (driver_ == "disk") {
    // The disk driver writes the mix to a file (a recording of the session, not silence).
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    note = std::string("audio goes to SDL's disk driver, written to ") + (file && *file ? file : "sdlaudio.raw");
  }
  mix->Mix_AllocateChannels(kChannels);
  int rate = 0, channels = 0;
  Uint16 format = 0;
  // The limiter works on 16-bit stereo, what the device is opened with; with anything else the
  // sources play at their plain levels.
  if (mix->Mix_QuerySpec(&rate, &format, &channels) != 0 && format == AUDIO_S16SYS && channels == 2) {
    impl_->limiter = std::make_unique<Limiter>(1.0f / kHeadroom, kCeiling, kReleaseSeconds, rate);
    g_headroom = kHeadroom;
    mix->Mix_SetPostMix(LimitMix, impl_->limiter.get());
  }
  impl_->open = true;
  return true;
}

void MixerAudio::Draw(Engine& engine) {
  if (!impl_->open) return;
  Scene* scene = engine.scene();
  // Voices whose source went away (removed objects) stop, as their sound would.
  for (int ch = 0; ch < kChannels; ++ch) {
    auto& v = impl_->voices[static_cast<std::size_t>(ch)];
    if (v.plays != 0 && !v.source) {
      mix->Mix_HaltChannel(ch);
      v = {};
    }
  }
  if (impl_->musicPlaying && !impl_->musicSource) {
    mix->Mix_HaltMusic();
    impl_->musicPlaying = nullptr;
  }
  if (!scene) return;
  // The sources that can sound come from the frame's component list: a walk over the whole
  // scene (the store's hundred slots and more) with a cast of every component cost the
  // window a millisecond a frame. A source that is heard but no longer listed (disabled, or
  // its branch switched off) is told so, as the walk told it.
  auto& list = impl_->sources;
  scene->FrameComponentsOf_(list);
  std::erase_if(list, [](AudioSource* s) { return !s->enabled || !s->gameObject()->activeInHierarchy(); });
  const float dt = engine.time.realDeltaTime;
  auto listed = [&](const AudioSource* s) { return std::find(list.begin(), list.end(), s) != list.end(); };
  for (auto& v : impl_->voices)
    if (AudioSource* s = v.source.get(); s && !listed(s)) impl_->FollowEffect(*s, false, dt);
  if (AudioSource* s = impl_->musicSource.get(); s && !listed(s)) impl_->FollowMusic(*s, false);
  for (AudioSource* s : list) {
    if (s->music) impl_->FollowMusic(*s, true);
    else impl_->FollowEffect(*s, true, dt);
  }
  if (!impl_->effectsListed) impl_->ListEffects(*scene);
  impl_->DecodeNextEffect();
}

bool MixerAudio::EffectDecoded(const std::string& clip) const { return impl_->chunks.contains(clip); }

void MixerAudio::SceneUnloading(Engine&) {
  if (!impl_->open) return;
  // The sources go with the scene; the new scene's music seeks to where the game says.
  mix->Mix_HaltMusic();
  impl_->musicPlaying = nullptr;
  impl_->musicSource = nullptr;
  impl_->musicPlays = -1;
  impl_->musicPaused = false;
}

}  // namespace rd
