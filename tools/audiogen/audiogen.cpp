// audiogen: synthesises every sound clip of ringdrop and writes them as WAV files.
//
//   audiogen OUTDIR
//
// writes OUTDIR/<Clip>.wav for each clip the Audio component plays (MainTheme, DoneRing,
// Crash, Win, Error, Platform, Cristal, Click, BallMusic00..15). tools/audiogen/make-clips
// builds this file and turns the WAVs into the committed OGG files under assets/audio/.
//
// Everything is additive/FM synthesis plus filtered noise from a fixed-seed generator, so two
// runs give the same samples. Build without -ffast-math: the output should not depend on how
// the compiler feels about reassociating sums.
//
// Tuning: equal temperament, A4 = 440 Hz. The game is in D major; the music, the fanfare and
// the sixteen skin notes (D major pentatonic) all sit in it, so a skin note over the music never
// clashes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Buffer = std::vector<double>;

struct Stereo {
  Buffer l, r;
  explicit Stereo(std::size_t n) : l(n, 0.0), r(n, 0.0) {}
  std::size_t size() const { return l.size(); }
};

long samples(double seconds) { return std::lround(seconds * kRate); }

double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// splitmix64: tiny, good enough for noise, and identical on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double bipolar() { return 2.0 * uniform() - 1.0; }
  double range(double a, double b) { return a + (b - a) * uniform(); }

 private:
  std::uint64_t state_;
};

// Raised-cosine ramp 0 -> 1 over [0, len]; smooth at both ends, so no corner to click on.
double ramp(double t, double len) {
  if (len <= 0.0 || t >= len) return 1.0;
  if (t <= 0.0) return 0.0;
  return 0.5 - 0.5 * std::cos(kPi * t / len);
}

// Attack ramp, then an exponential decay with time constant tau.
double strike(double t, double attack, double tau) {
  if (t < 0.0) return 0.0;
  if (t < attack) return ramp(t, attack);
  return std::exp(-(t - attack) / tau);
}

// Attack, hold, raised-cosine release to exactly zero.
double ahr(double t, double attack, double hold, double release) {
  if (t < 0.0) return 0.0;
  if (t < attack) return ramp(t, attack);
  if (t < hold) return 1.0;
  if (t < hold + release) return 1.0 - ramp(t - hold, release);
  return 0.0;
}

// Equal-power pan, p in [-1, 1].
void panGains(double p, double& gl, double& gr) {
  const double a = (p + 1.0) * 0.25 * kPi;
  gl = std::cos(a);
  gr = std::sin(a);
}

// RBJ biquad. Coefficients can be changed per sample for sweeps.
class Biquad {
 public:
  enum class Kind { LowPass, HighPass, BandPass };
  void set(Kind kind, double hz, double q) {
    hz = std::clamp(hz, 10.0, 0.45 * kRate);
    const double w = kTwoPi * hz / kRate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    double b0 = 0, b1 = 0, b2 = 0;
    switch (kind) {
      case Kind::LowPass:
        b0 = (1 - cw) / 2;
        b1 = 1 - cw;
        b2 = (1 - cw) / 2;
        break;
      case Kind::HighPass:
        b0 = (1 + cw) / 2;
        b1 = -(1 + cw);
        b2 = (1 + cw) / 2;
        break;
      case Kind::BandPass:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    }
    const double a0 = 1 + alpha;
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    b2_ = b2 / a0;
    a1_ = -2 * cw / a0;
    a2_ = (1 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

class OnePole {
 public:
  void setLowPass(double hz) { k_ = 1.0 - std::exp(-kTwoPi * hz / kRate); }
  double operator()(double x) { return y_ += k_ * (x - y_); }

 private:
  double k_ = 1.0, y_ = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Building blocks

struct Partial {
  double ratio;  // of the fundamental
  double amp;
  double tau;  // decay time constant, seconds
};

// A struck tone made of decaying sine partials. Partials above ~20 kHz are left out so nothing
// folds back into the audible band.
void addStruck(Buffer& out, double start, double hz, std::span<const Partial> partials, double gain,
               double attack = 0.002) {
  const long s0 = samples(start);
  for (const Partial& p : partials) {
    const double f = hz * p.ratio;
    if (f > 0.45 * kRate) continue;
    const long len = std::min<long>(samples(attack + p.tau * 9.2), static_cast<long>(out.size()) - s0);
    for (long i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / kRate;
      out[s0 + i] += gain * p.amp * strike(t, attack, p.tau) * std::sin(kTwoPi * f * t);
    }
  }
}

// Fade the first and last moments of a clip so it starts and stops on silence.
void fadeEdges(Buffer& b, double in, double out) {
  const long n = static_cast<long>(b.size());
  const long ni = std::min(n, samples(in));
  const long no = std::min(n, samples(out));
  for (long i = 0; i < ni; ++i) b[i] *= ramp(static_cast<double>(i) / kRate, in);
  for (long i = 0; i < no; ++i) b[n - 1 - i] *= ramp(static_cast<double>(i) / kRate, out);
}

void highPass(Buffer& b, double hz) {
  Biquad hp;
  hp.set(Biquad::Kind::HighPass, hz, 0.707);
  for (double& x : b) x = hp(x);
}

double peakOf(const Buffer& b) {
  double p = 0.0;
  for (double x : b) p = std::max(p, std::abs(x));
  return p;
}

void scaleTo(Buffer& b, double peakDb) {
  const double p = peakOf(b);
  if (p <= 0.0) return;
  const double g = dbToGain(peakDb) / p;
  for (double& x : b) x *= g;
}

// ---------------------------------------------------------------------------------------------
// WAV output (PCM, 16-bit, little endian)

void put16(std::ofstream& f, std::uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
void put32(std::ofstream& f, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  f.write(b, 4);
}

std::int16_t toPcm(double x) {
  const double s = std::clamp(x, -1.0, 1.0) * 32767.0;
  return static_cast<std::int16_t>(std::lround(s));
}

bool writeWav(const std::filesystem::path& path, const std::vector<const Buffer*>& channels) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const std::uint16_t nch = static_cast<std::uint16_t>(channels.size());
  const std::uint32_t frames = static_cast<std::uint32_t>(channels[0]->size());
  const std::uint32_t dataBytes = frames * nch * 2;
  f.write("RIFF", 4);
  put32(f, 36 + dataBytes);
  f.write("WAVE", 4);
  f.write("fmt ", 4);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, nch);
  put32(f, kRate);
  put32(f, kRate * nch * 2);
  put16(f, static_cast<std::uint16_t>(nch * 2));
  put16(f, 16);
  f.write("data", 4);
  put32(f, dataBytes);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (const Buffer* c : channels) put16(f, static_cast<std::uint16_t>(toPcm((*c)[i])));
  return static_cast<bool>(f);
}

// ---------------------------------------------------------------------------------------------
// Sound effects. Each returns a mono buffer, edges faded; main() scales it to -1 dBFS.

Buffer makeDoneRing() {
  // A ring bursting: a quick rising D major chime over a soft body note, with a puff of
  // bright air on the attack.
  Buffer b(samples(1.3), 0.0);
  static constexpr Partial bell[] = {
      {1.0, 1.0, 0.45}, {2.0, 0.35, 0.22}, {3.0, 0.16, 0.12}, {4.16, 0.10, 0.07}, {5.43, 0.06, 0.05}};
  const double notes[] = {86, 90, 93, 98};  // D6 F#6 A6 D7
  for (int k = 0; k < 4; ++k) addStruck(b, 0.045 * k, midiHz(notes[k]), bell, 0.55 - 0.06 * k);
  static constexpr Partial body[] = {{1.0, 1.0, 0.35}, {2.0, 0.25, 0.15}};
  addStruck(b, 0.0, midiHz(74), body, 0.35, 0.004);  // D5

  Rng rng(0xD0E5);
  Biquad hp;
  hp.set(Biquad::Kind::HighPass, 5000.0, 0.7);
  const long n = samples(0.35);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    b[i] += 0.18 * strike(t, 0.004, 0.07) * hp(rng.bipolar());
  }
  highPass(b, 40.0);
  fadeEdges(b, 0.002, 0.12);
  return b;
}

Buffer makeCrash() {
  // The ball breaking: a low thud sweeping down, a burst of noise that darkens as it dies,
  // and a few soft crumbs of debris.
  Buffer b(samples(1.1), 0.0);
  double phase = 0.0;
  for (long i = 0; i < static_cast<long>(b.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = 42.0 + 78.0 * std::exp(-t / 0.06);
    phase += kTwoPi * f / kRate;
    b[i] += 0.9 * strike(t, 0.003, 0.22) * std::sin(phase);
  }
  Rng rng(0xC2A5);
  Biquad lp;
  for (long i = 0; i < static_cast<long>(b.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    lp.set(Biquad::Kind::LowPass, 250.0 + 3200.0 * std::exp(-t / 0.12), 0.8);
    b[i] += 0.55 * strike(t, 0.004, 0.28) * lp(rng.bipolar());
  }
  // Debris: short filtered ticks scattered over the first half second, getting quieter.
  Buffer crumbs(b.size(), 0.0);
  for (int k = 0; k < 14; ++k) {
    const double at = 0.03 + 0.5 * std::pow(rng.uniform(), 1.6);
    const double amp = 0.35 * std::exp(-at / 0.25) * rng.range(0.5, 1.0);
    const long s0 = samples(at);
    const long len = samples(0.02);
    for (long i = 0; i < len && s0 + i < static_cast<long>(crumbs.size()); ++i) {
      const double t = static_cast<double>(i) / kRate;
      crumbs[s0 + i] += amp * strike(t, 0.0005, 0.004) * rng.bipolar();
    }
  }
  Biquad bp;
  bp.set(Biquad::Kind::BandPass, 1800.0, 0.9);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] += bp(crumbs[i]);
  highPass(b, 30.0);
  fadeEdges(b, 0.002, 0.25);
  return b;
}

// A soft brass-like voice: harmonics whose brightness opens on the attack.
void addBrass(Buffer& out, double start, double hz, double len, double gain) {
  const long s0 = samples(start);
  const long n = std::min<long>(samples(len + 0.3), static_cast<long>(out.size()) - s0);
  const double detune[] = {1.0, std::pow(2.0, 6.0 / 1200.0)};
  for (double d : detune) {
    std::array<double, 14> phase{};
    for (long i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = ahr(t, 0.035, len, 0.3) * (0.8 + 0.2 * std::exp(-t / 0.15));
      // Rolloff per harmonic: steep at the very start, opening in ~50 ms, then settling.
      const double rolloff = 0.55 + 0.35 * std::exp(-t / 0.05) + 0.12 * (1.0 - std::exp(-t / 0.4));
      const double vib = 1.0 + 0.003 * std::sin(kTwoPi * 5.2 * t) * ramp(t, 0.4);
      double s = 0.0;
      for (int h = 1; h <= 14; ++h) {
        const double f = hz * d * h * vib;
        if (f > 0.45 * kRate) break;
        phase[h - 1] += kTwoPi * f / kRate;
        s += std::pow(rolloff, h - 1) / h * std::sin(phase[h - 1]);
      }
      out[s0 + i] += 0.5 * gain * env * s;
    }
  }
}

Buffer makeWin() {
  // Level passed: a short rising call (A4 D5 F#5) landing on a held D major chord, with a
  // glockenspiel sparkle and a soft drum under the landing. The game fades it out over ~3 s.
  Buffer b(samples(2.7), 0.0);
  addBrass(b, 0.00, midiHz(69), 0.13, 0.55);    // A4
  addBrass(b, 0.15, midiHz(74), 0.13, 0.55);    // D5
  addBrass(b, 0.30, midiHz(78), 0.13, 0.55);    // F#5
  const double chord[] = {62, 69, 74, 78, 81};  // D4 A4 D5 F#5 A5
  for (double m : chord) addBrass(b, 0.45, midiHz(m), 1.55, m == 81 ? 0.5 : 0.38);

  double phase = 0.0;  // drum under the landing
  const long d0 = samples(0.45);
  for (long i = 0; d0 + i < static_cast<long>(b.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += kTwoPi * (70.0 + 40.0 * std::exp(-t / 0.05)) / kRate;
    b[d0 + i] += 0.45 * strike(t, 0.003, 0.3) * std::sin(phase);
  }
  static constexpr Partial glock[] = {{1.0, 1.0, 0.6}, {2.76, 0.25, 0.15}, {5.40, 0.1, 0.06}};
  const double sparkle[] = {86, 90, 93, 98, 93, 98, 102};  // D6 F#6 A6 D7 A6 D7 F#7
  for (int k = 0; k < 7; ++k) addStruck(b, 0.45 + 0.09 * k, midiHz(sparkle[k]), glock, 0.16);
  highPass(b, 35.0);
  fadeEdges(b, 0.003, 0.6);
  return b;
}

Buffer makeError() {
  // A penalised touch: a dull low buzz, two slightly sour tones beating against each other,
  // sagging a little in pitch, with the top filtered away.
  Buffer b(samples(0.45), 0.0);
  const double base[] = {87.31, 92.50};  // F2 and F#2, a semitone apart: rough on purpose
  for (double f0 : base) {
    double phase = 0.0;
    for (long i = 0; i < static_cast<long>(b.size()); ++i) {
      const double t = static_cast<double>(i) / kRate;
      phase += kTwoPi * f0 * (1.0 - 0.04 * t) / kRate;
      double s = 0.0;
      for (int h = 1; h <= 25; ++h) s += (h % 2 ? 1.0 : 0.45) / h * std::sin(h * phase);
      b[i] += 0.5 * s * ahr(t, 0.012, 0.28, 0.14);
    }
  }
  Biquad lp1, lp2;
  lp1.set(Biquad::Kind::LowPass, 900.0, 0.6);
  lp2.set(Biquad::Kind::LowPass, 1400.0, 0.6);
  for (double& x : b) x = lp2(lp1(x));
  highPass(b, 40.0);
  fadeEdges(b, 0.002, 0.03);
  return b;
}

Buffer makePlatform() {
  // The ball landing on a ring's platform: a soft low thump and the knock of a wooden board.
  Buffer b(samples(0.35), 0.0);
  double phase = 0.0;
  for (long i = 0; i < static_cast<long>(b.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += kTwoPi * (85.0 + 75.0 * std::exp(-t / 0.025)) / kRate;
    b[i] += 0.8 * strike(t, 0.002, 0.07) * std::sin(phase);
  }
  static constexpr Partial wood[] = {{1.0, 1.0, 0.045}, {2.57, 0.45, 0.022}, {4.21, 0.22, 0.012}, {6.3, 0.1, 0.007}};
  addStruck(b, 0.0, 310.0, wood, 0.45, 0.0015);
  Rng rng(0x91A7);
  Biquad lp;
  lp.set(Biquad::Kind::LowPass, 2500.0, 0.7);
  for (long i = 0; i < samples(0.015); ++i) {
    const double t = static_cast<double>(i) / kRate;
    b[i] += 0.25 * strike(t, 0.0008, 0.003) * lp(rng.bipolar());
  }
  highPass(b, 40.0);
  fadeEdges(b, 0.0015, 0.08);
  return b;
}

Buffer makeCristal() {
  // A crystal picked up: two glassy notes leaping up a fourth, then a dusting of tiny tinkles.
  Buffer b(samples(0.85), 0.0);
  static constexpr Partial glass[] = {{1.0, 1.0, 0.30}, {2.32, 0.3, 0.12}, {4.25, 0.18, 0.06}, {6.8, 0.08, 0.03}};
  addStruck(b, 0.00, midiHz(93), glass, 0.5);   // A6
  addStruck(b, 0.07, midiHz(98), glass, 0.55);  // D7
  Rng rng(0xC815);
  static constexpr Partial tink[] = {{1.0, 1.0, 0.06}, {2.0, 0.2, 0.03}};
  const double pent[] = {98, 100, 102, 105, 107, 110};  // D7 E7 F#7 A7 B7 D8
  for (int k = 0; k < 12; ++k) {
    const double at = 0.08 + 0.4 * rng.uniform();
    const double m = pent[rng.next() % 6];
    addStruck(b, at, midiHz(m), tink, 0.16 * std::exp(-at / 0.3) * rng.range(0.6, 1.0), 0.001);
  }
  highPass(b, 200.0);
  fadeEdges(b, 0.0015, 0.15);
  return b;
}

Buffer makeClick() {
  // A button: a short, clean tick with a little body under it.
  Buffer b(samples(0.07), 0.0);
  static constexpr Partial tick[] = {{1.0, 1.0, 0.006}, {2.7, 0.3, 0.003}};
  addStruck(b, 0.0, 1900.0, tick, 0.6, 0.0006);
  static constexpr Partial body[] = {{1.0, 1.0, 0.012}};
  addStruck(b, 0.0, 620.0, body, 0.5, 0.0008);
  Rng rng(0xC11C);
  Biquad hp;
  hp.set(Biquad::Kind::HighPass, 3000.0, 0.7);
  for (long i = 0; i < samples(0.006); ++i) {
    const double t = static_cast<double>(i) / kRate;
    b[i] += 0.2 * strike(t, 0.0004, 0.0012) * hp(rng.bipolar());
  }
  highPass(b, 80.0);
  fadeEdges(b, 0.0005, 0.02);
  return b;
}

// ---------------------------------------------------------------------------------------------
// The sixteen skin notes: D major pentatonic from A3 to A6, each skin one step higher, the
// timbre cycling through four voices (harp pluck, marimba, music box, electric piano), so
// neighbouring skins differ in both pitch and colour.

constexpr std::array<int, 16> kSkinNotes = {57, 59, 62, 64, 66, 69, 71, 74, 76, 78, 81, 83, 86, 88, 90, 93};

Buffer makeBallMusic(int skin) {
  const double hz = midiHz(kSkinNotes[skin]);
  Buffer b(samples(0.9), 0.0);
  switch (skin % 4) {
    case 0: {  // harp pluck: plucked-string harmonic spread, upper harmonics dying first
      std::vector<Partial> p;
      for (int h = 1; h <= 12; ++h) {
        const double a = std::abs(std::sin(h * kPi * 0.2)) / std::pow(h, 1.3);
        p.push_back({static_cast<double>(h), a, 0.55 / (1.0 + 0.7 * (h - 1))});
      }
      addStruck(b, 0.0, hz, p, 0.8, 0.0015);
      break;
    }
    case 1: {  // marimba: a warm fundamental with the tuned bar's high overtones
      static constexpr Partial p[] = {{1.0, 1.0, 0.28}, {3.93, 0.3, 0.07}, {9.2, 0.08, 0.025}};
      addStruck(b, 0.0, hz, p, 0.8, 0.002);
      break;
    }
    case 2: {  // music box: bright and bell-like, long ring
      static constexpr Partial p[] = {{1.0, 1.0, 0.4}, {2.0, 0.2, 0.25}, {3.0, 0.12, 0.12}, {5.04, 0.1, 0.05}};
      addStruck(b, 0.0, hz, p, 0.8, 0.0012);
      break;
    }
    default: {  // electric piano: FM whose brightness dies away, and a soft tine ping
      for (long i = 0; i < static_cast<long>(b.size()); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double index = 1.4 * std::exp(-t / 0.12) + 0.2;
        const double m = std::sin(kTwoPi * hz * t);
        b[i] += 0.7 * strike(t, 0.002, 0.35) * std::sin(kTwoPi * hz * t + index * m);
      }
      static constexpr Partial tine[] = {{7.0, 1.0, 0.015}};
      addStruck(b, 0.0, hz, tine, 0.08, 0.001);
      break;
    }
  }
  highPass(b, 60.0);
  fadeEdges(b, 0.0015, 0.2);
  return b;
}

// ---------------------------------------------------------------------------------------------
// MainTheme: 16 bars at 100 bpm in D major (38.4 s), a seamless loop.
//
//   | Dmaj7 | Bm7 | Gmaj7 | Asus4 -> A |  x4
//
// First pass pads, bass and a sparse arpeggio; second adds the full arpeggio; third and fourth
// bring a soft flute-like melody. Every note is written into the loop modulo its length, so
// the tails of the last bar ring on into the first, and the delay and reverb are run over the
// loop twice so their state at the start equals the state at the end.

constexpr double kBeat = 0.6;  // 100 bpm: 26460 samples exactly
constexpr double kBar = 4 * kBeat;
constexpr int kBars = 16;

struct Chord {
  std::array<int, 4> pad;
  int bass;
  std::array<int, 5> arp;
};

constexpr std::array<Chord, 4> kChords = {{
    {{50, 54, 57, 61}, 50, {62, 66, 69, 73, 76}},  // Dmaj7: D3 F#3 A3 C#4 / D3 / D4..E5
    {{50, 54, 57, 59}, 47, {62, 66, 69, 71, 74}},  // Bm7:   D3 F#3 A3 B3  / B2
    {{50, 55, 59, 66}, 43, {62, 67, 71, 74, 78}},  // Gmaj7: D3 G3 B3 F#4  / G2 (7th on top, not rubbing G3)
    {{52, 57, 62, 64}, 45, {64, 69, 74, 76, 81}},  // Asus4: E3 A3 D4 E4   / A2 (D4 falls to C#4)
}};

class Loop {
 public:
  explicit Loop(long n) : n_(n) {}
  long wrap(long i) const { return ((i % n_) + n_) % n_; }
  long size() const { return n_; }

 private:
  long n_;
};

void padNote(Stereo& bus, const Loop& loop, double start, double hold, double hz, double gain, Rng& rng) {
  const double attack = 0.9, release = 1.7;
  const double cents[] = {-7.0, 0.0, 7.0};
  const double pans[] = {-0.55, 0.0, 0.55};
  const long s0 = samples(start);
  const long n = samples(hold + release);
  for (int v = 0; v < 3; ++v) {
    const double f = hz * std::pow(2.0, cents[v] / 1200.0);
    double gl, gr;
    panGains(pans[v], gl, gr);
    const double ph = kTwoPi * rng.uniform();
    const double lfoRate = rng.range(0.08, 0.17), lfoPhase = kTwoPi * rng.uniform();
    static const std::array<double, 8> level = [] {
      std::array<double, 8> a{};
      for (int h = 1; h < 8; ++h) a[h] = 1.0 / std::pow(h, 1.2);
      return a;
    }();
    for (long i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = ahr(t, attack, hold, release);
      const double bright = 0.55 + 0.25 * std::sin(kTwoPi * lfoRate * (start + t) + lfoPhase);
      // Harmonics by the recurrence sin((h+1)x) = 2 cos x sin(hx) - sin((h-1)x): one sin
      // and one cos per sample instead of seven.
      const double x = kTwoPi * f * t + ph;
      const double c2 = 2.0 * std::cos(x);
      double prev = 0.0, cur = std::sin(x), s = 0.0, w = 1.0;
      for (int h = 1; h <= 7; ++h) {
        s += w * level[h] * cur;
        const double next = c2 * cur - prev;
        prev = cur;
        cur = next;
        w *= bright;
      }
      const double y = gain * env * s / 3.0;
      const long k = loop.wrap(s0 + i);
      bus.l[k] += gl * y;
      bus.r[k] += gr * y;
    }
  }
}

void bassNote(Stereo& bus, const Loop& loop, double start, double hold, double hz, double gain) {
  const long s0 = samples(start);
  const long n = samples(hold + 0.5);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = ahr(t, 0.06, hold, 0.5) * (0.7 + 0.3 * std::exp(-t / 0.8));
    const double w = kTwoPi * hz * t;
    const double y = gain * env * (std::sin(w) + 0.22 * std::sin(2 * w) + 0.07 * std::sin(3 * w));
    const long k = loop.wrap(s0 + i);
    bus.l[k] += y;
    bus.r[k] += y;
  }
}

void arpNote(Stereo& bus, const Loop& loop, double start, double hz, double gain, double pan) {
  const long s0 = samples(start);
  const double len = 1.6;
  const long n = samples(len);
  double gl, gr;
  panGains(pan, gl, gr);
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = strike(t, 0.004, 0.5) * (1.0 - ramp(t - (len - 0.3), 0.3));
    const double index = 1.1 * std::exp(-t / 0.15) + 0.2;
    const double w = kTwoPi * hz * t;
    double y = std::sin(w + index * std::sin(w));
    if (hz * 7 < 0.45 * kRate) y += 0.06 * std::exp(-t / 0.02) * std::sin(7 * w);
    y *= gain * env;
    const long k = loop.wrap(s0 + i);
    bus.l[k] += gl * y;
    bus.r[k] += gr * y;
  }
}

void melodyNote(Stereo& bus, const Loop& loop, double start, double len, double hz, double gain) {
  const long s0 = samples(start);
  const double release = 0.45;
  const long n = samples(len + release);
  double phase = 0.0;
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = ahr(t, 0.12, len, release);
    const double vib = 1.0 + 0.0035 * std::sin(kTwoPi * 4.8 * t) * ramp(t - 0.25, 0.4);
    phase += kTwoPi * hz * vib / kRate;
    const double y = gain * env * (std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.04 * std::sin(3 * phase));
    const long k = loop.wrap(s0 + i);
    bus.l[k] += 0.92 * y;
    bus.r[k] += 0.98 * y;
  }
}

// Ping-pong echo of the arpeggio, dotted eighth, darkened on every repeat.
void pingPong(Stereo& bus, double delaySeconds, double feedback, double mix) {
  const long d = samples(delaySeconds);
  const long n = static_cast<long>(bus.size());
  Buffer dl(d, 0.0), dr(d, 0.0);
  OnePole fl, fr;
  fl.setLowPass(3500.0);
  fr.setLowPass(3500.0);
  Stereo out(bus.size());
  long pos = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (long i = 0; i < n; ++i) {
      const double el = dl[pos], er = dr[pos];
      const double inL = bus.l[i], inR = bus.r[i];
      // cross-fed so each echo jumps to the other side
      dl[pos] = fl(0.5 * (inL + inR) + feedback * er);
      dr[pos] = fr(feedback * el);
      pos = (pos + 1) % d;
      if (pass == 1) {
        out.l[i] = inL + mix * el;
        out.r[i] = inR + mix * er;
      }
    }
  }
  bus = std::move(out);
}

// A small Schroeder/Moorer room (eight damped combs, four allpasses per side), the usual
// Freeverb tunings, right side spread by 23 samples.
class Reverb {
 public:
  Reverb(double room, double damp) {
    static constexpr int combs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int alls[] = {556, 441, 341, 225};
    for (int side = 0; side < 2; ++side) {
      for (int c : combs) comb_[side].push_back(Comb(c + 23 * side));
      for (int a : alls) all_[side].push_back(AllPass(a + 23 * side));
    }
    feedback_ = 0.7 + 0.28 * room;
    damp_ = 0.4 * damp;
  }
  void process(double in, double& l, double& r) {
    const double x = in * 0.015;
    double out[2] = {0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
      for (Comb& c : comb_[side]) out[side] += c.run(x, feedback_, damp_);
      for (AllPass& a : all_[side]) out[side] = a.run(out[side]);
    }
    l = out[0];
    r = out[1];
  }

 private:
  struct Comb {
    explicit Comb(int n) : buf(n, 0.0) {}
    double run(double x, double fb, double damp) {
      const double y = buf[pos];
      store = y * (1.0 - damp) + store * damp;
      buf[pos] = x + store * fb;
      pos = (pos + 1) % buf.size();
      return y;
    }
    Buffer buf;
    std::size_t pos = 0;
    double store = 0.0;
  };
  struct AllPass {
    explicit AllPass(int n) : buf(n, 0.0) {}
    double run(double x) {
      const double b = buf[pos];
      buf[pos] = x + b * 0.5;
      pos = (pos + 1) % buf.size();
      return b - x;
    }
    Buffer buf;
    std::size_t pos = 0;
  };
  std::vector<Comb> comb_[2];
  std::vector<AllPass> all_[2];
  double feedback_, damp_;
};

Stereo makeMainTheme() {
  const Loop loop(samples(kBars * kBar));
  Stereo pads(loop.size()), bass(loop.size()), arp(loop.size()), mel(loop.size());
  Rng rng(0x5EED1234);

  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& c = kChords[bar % 4];
    const double t0 = bar * kBar;
    const int cycle = bar / 4;
    // Pads: one swell per bar; the A bar resolves its suspension half way through.
    for (int k = 0; k < 4; ++k) {
      int note = c.pad[k];
      if (bar % 4 == 3 && note == 62) {
        padNote(pads, loop, t0, 2 * kBeat, midiHz(62), 0.22, rng);
        padNote(pads, loop, t0 + 2 * kBeat, 2 * kBeat, midiHz(61), 0.22, rng);
        continue;
      }
      padNote(pads, loop, t0, kBar, midiHz(note), 0.22, rng);
    }
    // Bass: the root, held, with a soft repeat on beat 4.
    bassNote(bass, loop, t0, 2.8 * kBeat, midiHz(c.bass), 0.2);
    bassNote(bass, loop, t0 + 3 * kBeat, 0.8 * kBeat, midiHz(c.bass), 0.14);
    // Arpeggio in eighths; the first pass plays only the quarters, softly.
    static constexpr int pattern[8] = {0, 2, 1, 3, 2, 4, 3, 1};
    for (int step = 0; step < 8; ++step) {
      if (cycle == 0 && step % 2) continue;
      int note = c.arp[pattern[step]];
      if (bar % 4 == 3 && step >= 4 && note == 74) note = 73;  // sus4 -> 3rd
      double vel = (step % 2 ? 0.6 : 0.85) * (step == 0 ? 1.1 : 1.0);
      if (cycle == 0) vel *= 0.7;
      const double pan = (step % 2 ? 0.35 : -0.35);
      arpNote(arp, loop, t0 + step * kBeat / 2, midiHz(note), 0.2 * vel, pan);
    }
  }

  // Melody, passes three and four. {bar, beat, beats long, note}
  struct M {
    int bar;
    double beat, len;
    int note;
  };
  static constexpr M tune[] = {
      {8, 0, 2, 69},    {8, 2, 1, 66},      {8, 3, 1, 64},  {9, 0, 3, 66},    {9, 3, 1, 62},
      {10, 0, 2, 71},   {10, 2, 1, 69},     {10, 3, 1, 66}, {11, 0, 3.5, 64}, {12, 0, 2, 69},
      {12, 2, 1, 71},   {12, 3, 1, 74},     {13, 0, 2, 73}, {13, 2, 1, 71},   {13, 3, 1, 69},
      {14, 0, 1.5, 71}, {14, 1.5, 0.5, 69}, {14, 2, 2, 66}, {15, 0, 2.5, 64},
  };
  for (const M& m : tune)
    melodyNote(mel, loop, m.bar * kBar + m.beat * kBeat, m.len * kBeat * 0.95, midiHz(m.note), 0.16);

  pingPong(arp, 0.75 * kBeat, 0.38, 0.45);

  // Gentle roll-off on the pads so they sit behind everything.
  {
    OnePole l1, r1;
    l1.setLowPass(2600.0);
    r1.setLowPass(2600.0);
    for (int pass = 0; pass < 2; ++pass)
      for (long i = 0; i < loop.size(); ++i) {
        const double a = l1(pads.l[i]), b = r1(pads.r[i]);
        if (pass == 1) {
          pads.l[i] = a;
          pads.r[i] = b;
        }
      }
  }

  Stereo mix(loop.size());
  Reverb verb(0.82, 0.45);
  for (int pass = 0; pass < 2; ++pass) {
    for (long i = 0; i < loop.size(); ++i) {
      const double send = 0.30 * (pads.l[i] + pads.r[i]) + 0.40 * (arp.l[i] + arp.r[i]) + 0.45 * (mel.l[i] + mel.r[i]) +
                          0.05 * bass.l[i];
      double wl, wr;
      verb.process(send, wl, wr);
      if (pass == 1) {
        mix.l[i] = pads.l[i] + bass.l[i] + arp.l[i] + mel.l[i] + wl;
        mix.r[i] = pads.r[i] + bass.r[i] + arp.r[i] + mel.r[i] + wr;
      }
    }
  }

  // Remove DC and sub-bass rumble, run round the loop twice for the same reason as above.
  for (Buffer* ch : {&mix.l, &mix.r}) {
    Biquad hp;
    hp.set(Biquad::Kind::HighPass, 30.0, 0.707);
    Buffer out(ch->size());
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < ch->size(); ++i) {
        const double y = hp((*ch)[i]);
        if (pass == 1) out[i] = y;
      }
    *ch = std::move(out);
  }

  // The loop has no natural silence. Start it at the quietest sample of the last 50 ms, so
  // that playing from the top begins on (nearly) nothing and the first downbeat follows a
  // moment later. Rotating a loop does not change how it sounds when looped.
  long best = loop.size() - 1;
  double bestLevel = 1e9;
  for (long i = loop.size() - samples(0.05); i < loop.size(); ++i) {
    const double level = std::abs(mix.l[i]) + std::abs(mix.r[i]);
    if (level < bestLevel) {
      bestLevel = level;
      best = i;
    }
  }
  std::rotate(mix.l.begin(), mix.l.begin() + best, mix.l.end());
  std::rotate(mix.r.begin(), mix.r.begin() + best, mix.r.end());

  const double peak = std::max(peakOf(mix.l), peakOf(mix.r));
  const double g = dbToGain(-6.0) / peak;
  for (double& x : mix.l) x *= g;
  for (double& x : mix.r) x *= g;
  return mix;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: audiogen OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "audiogen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  bool ok = true;
  auto mono = [&](const std::string& name, Buffer b) {
    scaleTo(b, -1.0);
    // 4 ms of silence in front: Vorbis spreads coding noise a little ahead of an attack,
    // and with nothing ahead of it the very first decoded samples jump off zero (a click
    // at every play). The lead-in takes that noise instead.
    b.insert(b.begin(), samples(0.004), 0.0);
    ok = writeWav(dir / (name + ".wav"), {&b}) && ok;
    std::printf("%-12s %6.3f s  mono\n", name.c_str(), static_cast<double>(b.size()) / kRate);
  };

  const Stereo theme = makeMainTheme();
  ok = writeWav(dir / "MainTheme.wav", {&theme.l, &theme.r}) && ok;
  std::printf("%-12s %6.3f s  stereo\n", "MainTheme", static_cast<double>(theme.size()) / kRate);

  mono("DoneRing", makeDoneRing());
  mono("Crash", makeCrash());
  mono("Win", makeWin());
  mono("Error", makeError());
  mono("Platform", makePlatform());
  mono("Cristal", makeCristal());
  mono("Click", makeClick());
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BallMusic%02d", i);
    mono(name, makeBallMusic(i));
  }
  if (!ok) {
    std::fprintf(stderr, "audiogen: writing into %s failed\n", dir.c_str());
    return 1;
  }
  return 0;
}
