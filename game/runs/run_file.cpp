/*
 * Turns a recorded run into a small byte string and back, and works out how many rings a tower
 * has. Encode sends magic, version, start state, score and frames through a Writer, storing for
 * each frame just what differs from the one before, then adds a checksum. Decode checks size,
 * magic, version and checksum before it parses the rest through a Reader, which remembers its
 * first error so that a long row of reads can be checked once. The order of the calls is the
 * format, so a change on one side needs the same change on the other.
 */
#include "game/runs/run_file.h"

#include "platform/core/bit_cast.h"

#include <cstring>

namespace runs {

namespace {

// Frame flags: which parts follow; a frame like the one before is a single zero byte.
enum : std::uint8_t {
  kDeltaX = 1 << 0,
  kButtons = 1 << 1,
  kSeconds = 1 << 2,
  kPressAt = 1 << 3,
  kReleaseAt = 1 << 4,
  kViewport = 1 << 5,
  kEvents = 1 << 6,  // pauses, a confirm key
  // Lets a drag that stops cost the flag byte alone instead of four more bytes for 0.0. It
  // excludes kDeltaX, and Decode refuses both together.
  kDeltaXZero = 1 << 7,
};

constexpr std::size_t kMaxText = 64;
constexpr std::size_t kMaxPausesPerFrame = 16;

// 32-bit FNV-1a; the product wraps modulo 2^32 by the rules of unsigned arithmetic. It catches
// accidental damage such as a changed byte, and its result is part of the format.
std::uint32_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

class Writer {
 public:
  std::vector<std::uint8_t> out;
  void U8(std::uint8_t v) { out.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Seven bits a byte, lowest group first, with the top bit set while more follow: 300 becomes
  // 0xAC 0x02. Values below 128 take one byte, a full 64-bit value ten.
  void Var(std::uint64_t v) {
    while (v >= 0x80) {
      U8(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<std::uint8_t>(v));
  }
  void SVar(std::int64_t v) {
    // Zigzag in unsigned arithmetic, so the most negative value has no overflow.
    const auto u = static_cast<std::uint64_t>(v);
    Var((u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
  }
  // Floats go bit for bit: a replay must see the very values the run saw.
  void F32(float f) { U32(rd::BitCast<std::uint32_t>(f)); }
  void F64(double d) { U64(rd::BitCast<std::uint64_t>(d)); }
  void Text(const std::string& s) {
    Var(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  template <std::size_t N>
  void Bits(const std::array<bool, N>& a) {
    for (std::size_t i = 0; i < N; i += 8) {
      std::uint8_t b = 0;
      for (std::size_t k = 0; k < 8 && i + k < N; ++k)
        if (a[i + k]) b |= static_cast<std::uint8_t>(1u << k);
      U8(b);
    }
  }
};

// After a failure the read calls still return, and U8 gives 0 past the end, so a caller may read a
// whole group first. What was read must not be used until failed() has been checked.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool failed() const { return !error_.empty(); }
  std::string error() const { return error_ + " at byte " + std::to_string(at_); }
  std::size_t at() const { return at_; }
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  std::uint8_t U8() {
    if (at_ >= n_) {
      Fail("file ends early");
      return 0;
    }
    return p_[at_++];
  }
  std::uint16_t U16() {
    // The low byte needs its own statement: C++ does not fix which operand of | is evaluated
    // first, so two U8 calls in one expression could swap the bytes.
    std::uint16_t v = U8();
    return static_cast<std::uint16_t>(v | (U8() << 8));
  }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
    return v;
  }
  std::uint64_t U64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(U8()) << (8 * i);
    return v;
  }
  std::uint64_t Var() {
    std::uint64_t v = 0;
    // Ten bytes at most, with shifts 0 to 63; a tenth byte that still asks for more is refused. At
    // the end of the input U8 gives 0, which has no continuation bit and so ends the loop.
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b = U8();
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    Fail("number too long");
    return 0;
  }
  std::int64_t SVar() {
    std::uint64_t u = Var();
    // Undoes the zigzag: the mask is all ones for an odd u and 0 for an even one, so 3 gives 1 ^
    // ~0 = -2.
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  }
  float F32() { return rd::BitCast<float>(U32()); }
  double F64() { return rd::BitCast<double>(U64()); }
  std::string Text() {
    std::uint64_t n = Var();
    // at_ never passes n_, so the subtraction cannot wrap, and comparing with what is left avoids
    // the overflow that at_ + n could have.
    if (n > kMaxText || n > n_ - at_) {
      Fail("text too long");
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_ + at_), static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return s;
  }
  template <std::size_t N>
  void Bits(std::array<bool, N>& a) {
    for (std::size_t i = 0; i < N; i += 8) {
      std::uint8_t b = U8();
      for (std::size_t k = 0; k < 8 && i + k < N; ++k) a[i + k] = (b >> k) & 1;
    }
  }
  std::int32_t I32() {
    std::int64_t v = SVar();
    if (v < INT32_MIN || v > INT32_MAX) Fail("number out of range");
    return static_cast<std::int32_t>(v);
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  std::string error_;
};

void WriteRecord(Writer& w, const persist::Sohraniatel& r) {
  w.Bits(r.ActiveBallSaveNew);
  w.Bits(r.PaidBallSaveNew);
  w.Bits(r.ActiveBallSave);
  w.Bits(r.PaidBallSave);
  // The position here is the index ReadRecord uses, f[0] to f[7], so a flag must keep its place.
  const std::array<bool, 8> flags{r.SaveOldInfoSave, r.UserLangSave, r.FirstTimeSave,     r.OffMusicSave,
                                  r.OffSoundSave,    r.OffVibroSave, r.NextLevelBoolSave, r.RestartGameBoolSave};
  w.Bits(flags);
  // The presence byte keeps a missing language apart from one that is an empty text.
  w.U8(r.LangSystemSave ? 1 : 0);
  if (r.LangSystemSave) w.Text(*r.LangSystemSave);
  for (std::int64_t d : r.DayActiveSave) w.SVar(d);
  w.SVar(r.ExtraCristalTimeSave);
  w.SVar(r.AdsTimeSave);
  w.F32(r.PlayMusicTimeSave);
  for (std::int32_t v : {r.RecordSave, r.CristalCountSave, r.LetChanceSave, r.CountTowersSave, r.LevelSave,
                         r.BallSkinSave, r.LevelMultipillerSave})
    w.SVar(v);
}

void ReadRecord(Reader& in, persist::Sohraniatel& r) {
  in.Bits(r.ActiveBallSaveNew);
  in.Bits(r.PaidBallSaveNew);
  in.Bits(r.ActiveBallSave);
  in.Bits(r.PaidBallSave);
  std::array<bool, 8> f{};
  in.Bits(f);
  r.SaveOldInfoSave = f[0];
  r.UserLangSave = f[1];
  r.FirstTimeSave = f[2];
  r.OffMusicSave = f[3];
  r.OffSoundSave = f[4];
  r.OffVibroSave = f[5];
  r.NextLevelBoolSave = f[6];
  r.RestartGameBoolSave = f[7];
  std::uint8_t hasLang = in.U8();
  if (hasLang > 1) in.Fail("bad language flag");
  if (hasLang == 1) r.LangSystemSave = in.Text();
  for (std::int64_t& d : r.DayActiveSave) d = in.SVar();
  r.ExtraCristalTimeSave = in.SVar();
  r.AdsTimeSave = in.SVar();
  r.PlayMusicTimeSave = in.F32();
  for (std::int32_t* v : {&r.RecordSave, &r.CristalCountSave, &r.LetChanceSave, &r.CountTowersSave, &r.LevelSave,
                          &r.BallSkinSave, &r.LevelMultipillerSave})
    *v = in.I32();
}

void WritePauses(Writer& w, const std::vector<bool>& p) {
  w.Var(p.size());
  for (bool b : p) w.U8(b ? 1 : 0);
}

// The count is checked before the loop, so a damaged one cannot grow the vector. Values are
// appended, which is why Decode clears the list first.
bool ReadPauses(Reader& in, std::vector<bool>& p) {
  std::uint64_t n = in.Var();
  if (n > kMaxPausesPerFrame) {
    in.Fail("too many pauses in one frame");
    return false;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint8_t b = in.U8();
    if (b > 1) in.Fail("bad pause value");
    p.push_back(b == 1);
  }
  return !in.failed();
}

}  // namespace

// Bump the run number whenever a change makes the same input play differently: the kept
// run in the tests fails first and says so.
std::string BuildId() { return std::string("ringdrop ") + RINGDROP_RELEASE + " run 1"; }

// Levels below 4 have one ring. The half and the quarter round down separately, so the steps run
// 4, 7, 11, 18: level 10 passes 4 and 7 and gets 3 rings.
int RingsForLevel(int level) {
  // The tower grows by a ring each time the level reaches the multiplier, which then
  // grows by a half and a quarter; a first start sets 4 and one ring.
  int rings = 1;
  // Wider than int, so that the step beyond a level near INT_MAX does not overflow and the loop
  // ends.
  long long m = 4;
  while (m <= level) {
    ++rings;
    m = m + m / 2 + m / 4;
  }
  return rings;
}

std::vector<std::uint8_t> Encode(const Run& run) {
  Writer w;
  for (char c : kMagic) w.U8(static_cast<std::uint8_t>(c));
  w.U16(kFormatVersion);
  w.Text(run.build);
  const Start& s = run.start;
  w.U32(s.random.seed);
  w.Var(s.random.draws);
  w.F64(s.gameTime);
  w.SVar(s.frameCount);
  w.F32(s.timeScale);
  w.SVar(s.clockTicks);
  w.Text(s.language);
  w.U8(s.reachable ? 1 : 0);
  w.U8(s.record ? 1 : 0);
  if (s.record) WriteRecord(w, *s.record);
  w.SVar(run.score);
  w.Var(run.frames.size());
  // The first frame is compared with a default Frame, just as Decode starts from one; a changed
  // default in Frame would therefore change what existing files mean.
  Frame prev;
  for (const Frame& f : run.frames) {
    std::uint8_t flags = 0;
    if (f.pointer.deltaX != prev.pointer.deltaX) flags |= f.pointer.deltaX == 0.0f ? kDeltaXZero : kDeltaX;
    if (f.pointer.down != prev.pointer.down || f.pointer.pressed != prev.pointer.pressed ||
        f.pointer.released != prev.pointer.released)
      flags |= kButtons;
    // Compared by bits, so that 0.0 and -0.0 count as different and a NaN that repeats counts as
    // the same.
    if (rd::BitCast<std::uint32_t>(f.seconds) != rd::BitCast<std::uint32_t>(prev.seconds)) flags |= kSeconds;
    if (f.pointer.pressAt != prev.pointer.pressAt) flags |= kPressAt;
    if (f.pointer.releaseAt != prev.pointer.releaseAt) flags |= kReleaseAt;
    if (f.viewportWidth != prev.viewportWidth || f.viewportHeight != prev.viewportHeight) flags |= kViewport;
    if (!f.pausesBefore.empty() || !f.pausesDuring.empty() || f.confirm) flags |= kEvents;
    w.U8(flags);
    if (flags & kDeltaX) w.F32(f.pointer.deltaX);
    if (flags & kButtons)
      w.U8(static_cast<std::uint8_t>((f.pointer.down ? 1 : 0) | (f.pointer.pressed ? 2 : 0) |
                                     (f.pointer.released ? 4 : 0)));
    if (flags & kSeconds) w.F32(f.seconds);
    if (flags & kPressAt) {
      w.F32(f.pointer.pressAt.x);
      w.F32(f.pointer.pressAt.y);
    }
    if (flags & kReleaseAt) {
      w.F32(f.pointer.releaseAt.x);
      w.F32(f.pointer.releaseAt.y);
    }
    if (flags & kViewport) {
      w.Var(static_cast<std::uint64_t>(f.viewportWidth));
      w.Var(static_cast<std::uint64_t>(f.viewportHeight));
    }
    if (flags & kEvents) {
      WritePauses(w, f.pausesBefore);
      WritePauses(w, f.pausesDuring);
      w.U8(f.confirm ? 1 : 0);
    }
    prev = f;
  }
  // Covers all bytes before it, magic and version included; it is computed before U32 appends its
  // own four.
  w.U32(Fnv1a(w.out.data(), w.out.size()));
  return std::move(w.out);
}

std::optional<Run> Decode(const std::vector<std::uint8_t>& bytes, std::string& error) {
  if (bytes.size() > kMaxFileBytes) {
    error = "run file too large (" + std::to_string(bytes.size()) + " bytes, at most " + std::to_string(kMaxFileBytes) +
            ")";
    return std::nullopt;
  }
  // At least 10 bytes: 4 of magic, 2 of version, 4 of checksum. This also keeps the subtraction
  // for body from wrapping.
  if (bytes.size() < sizeof kMagic + 2 + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    error = "not a run file (bad magic at byte 0)";
    return std::nullopt;
  }
  const std::size_t body = bytes.size() - 4;
  Reader in(bytes.data(), body);
  for (std::size_t i = 0; i < sizeof kMagic; ++i) in.U8();
  const std::uint16_t version = in.U16();
  // Tested before the checksum and the fields, so that a file of another layout is reported by its
  // version rather than as damaged.
  if (version != kFormatVersion) {
    error =
        "run file version " + std::to_string(version) + ", this build reads version " + std::to_string(kFormatVersion);
    return std::nullopt;
  }
  Reader tail(bytes.data() + body, 4);
  if (tail.U32() != Fnv1a(bytes.data(), body)) {
    error = "run file damaged (checksum mismatch at byte " + std::to_string(body) + ")";
    return std::nullopt;
  }
  Run run;
  run.build = in.Text();
  Start& s = run.start;
  s.random.seed = in.U32();
  s.random.draws = in.Var();
  s.gameTime = in.F64();
  s.frameCount = in.SVar();
  s.timeScale = in.F32();
  s.clockTicks = in.SVar();
  s.language = in.Text();
  const std::uint8_t reach = in.U8(), hasRecord = in.U8();
  if (reach > 1 || hasRecord > 1) in.Fail("bad flag");
  s.reachable = reach == 1;
  if (hasRecord == 1) {
    s.record.emplace();
    ReadRecord(in, *s.record);
  }
  run.score = in.SVar();
  const std::uint64_t count = in.Var();
  if (!in.failed() && count > kMaxFrames) in.Fail("too many frames (" + std::to_string(count) + ")");
  // Every frame takes at least a byte: a count the file cannot hold is refused before any allocation.
  if (!in.failed() && count > body - in.at()) in.Fail("frame count larger than the file");
  if (!in.failed()) run.frames.reserve(static_cast<std::size_t>(count));
  Frame prev;
  for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
    // Starts as a copy of the frame before, so an absent part keeps its value; events belong to
    // one frame and are cleared.
    Frame f = prev;
    f.pausesBefore.clear();
    f.pausesDuring.clear();
    f.confirm = false;
    const std::uint8_t flags = in.U8();
    if ((flags & kDeltaX) && (flags & kDeltaXZero)) in.Fail("bad frame flags");
    if (flags & kDeltaX) f.pointer.deltaX = in.F32();
    if (flags & kDeltaXZero) f.pointer.deltaX = 0.0f;
    if (flags & kButtons) {
      const std::uint8_t b = in.U8();
      if (b > 7) in.Fail("bad pointer buttons");
      f.pointer.down = b & 1;
      f.pointer.pressed = b & 2;
      f.pointer.released = b & 4;
    }
    if (flags & kSeconds) f.seconds = in.F32();
    // Braces fix the order of evaluation from left to right, so x is read before y, as it was
    // written.
    if (flags & kPressAt) f.pointer.pressAt = {in.F32(), in.F32()};
    if (flags & kReleaseAt) f.pointer.releaseAt = {in.F32(), in.F32()};
    if (flags & kViewport) {
      const std::uint64_t vw = in.Var(), vh = in.Var();
      // Checked as 64-bit values, before the casts to int could cut a huge size down to a
      // plausible one.
      if (vw < 1 || vh < 1 || vw > 16384 || vh > 16384) in.Fail("bad window size");
      f.viewportWidth = static_cast<int>(vw);
      f.viewportHeight = static_cast<int>(vh);
    }
    if (flags & kEvents) {
      ReadPauses(in, f.pausesBefore);
      ReadPauses(in, f.pausesDuring);
      const std::uint8_t confirm = in.U8();
      if (confirm > 1) in.Fail("bad confirm flag");
      f.confirm = confirm == 1;
    }
    // The copy must come before the move, which could leave the pause lists of f empty.
    run.frames.push_back(f);
    prev = std::move(f);
  }
  if (!in.failed() && in.at() != body) in.Fail("extra bytes after the last frame");
  if (in.failed()) {
    error = "run file unreadable: " + in.error();
    return std::nullopt;
  }
  return run;
}

}  // namespace runs
