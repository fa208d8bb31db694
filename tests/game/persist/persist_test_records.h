#pragma once

// Records and a hand-rolled stream builder shared by the persistence tests.
// The builder is deliberately separate from the game's writer: it states the
// expected layout record by record, and lets a test bend any part of it.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/persist/Sohraniatel.h"

namespace persist::test {

inline Sohraniatel FirstStartRecord() { return Sohraniatel{}; }

/// Every member away from its first-start value.
inline Sohraniatel FullRecord() {
  Sohraniatel r;
  r.SaveOldInfoSave = true;
  r.ActiveBallSaveNew[7] = true;
  for (std::size_t i = 0; i < r.PaidBallSaveNew.size(); i += 3) r.PaidBallSaveNew[i] = true;
  r.PaidBallSaveNew[99] = true;
  r.ActiveBallSave[2] = true;
  r.PaidBallSave[2] = r.PaidBallSave[7] = r.PaidBallSave[12] = true;
  r.LangSystemSave = "Ελληνικά";
  r.UserLangSave = true;
  r.FirstTimeSave = true;
  r.OffMusicSave = true;
  r.OffSoundSave = true;
  r.OffVibroSave = true;
  r.NextLevelBoolSave = true;
  r.RestartGameBoolSave = true;
  r.DayActiveSave = {638400000000000000, 1, 2};
  r.ExtraCristalTimeSave = 638400123456789012;
  r.AdsTimeSave = -638400000000000001;
  r.PlayMusicTimeSave = 12.375f;
  r.RecordSave = 2147483647;
  r.CristalCountSave = -20;
  r.LetChanceSave = 7;
  r.CountTowersSave = 13;
  r.LevelSave = 41;
  r.BallSkinSave = 15;
  r.LevelMultipillerSave = -2147483647 - 1;
  return r;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

/// Little-endian byte sink with the format's string and record helpers.
struct Bytes {
  std::vector<std::uint8_t> b;

  Bytes& U8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& I32(std::int32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& I64(std::int64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& F32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return I32(static_cast<std::int32_t>(u));
  }
  /// Length prefix alone (7 bits a byte), for strings that lie about their length.
  Bytes& Len(std::uint32_t n) {
    while (n >= 0x80) {
      U8(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    return U8(static_cast<std::uint8_t>(n));
  }
  Bytes& Str(const std::string& s) {
    Len(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  std::size_t size() const { return b.size(); }
};

// Record, member and primitive type numbers, written out here rather than
// taken from the game so that a wrong number there shows up as a failure.
namespace rt {
inline constexpr std::uint8_t Header = 0, ClassWithId = 1, SystemClassWithMembersAndTypes = 4,
                              ClassWithMembersAndTypes = 5, String = 6, BinaryArray = 7, MemberPrimitiveTyped = 8,
                              MemberReference = 9, ObjectNull = 10, MessageEnd = 11, Library = 12, NullMultiple256 = 13,
                              ArraySinglePrimitive = 15, ArraySingleObject = 16, ArraySingleString = 17,
                              MethodCall = 21;
}
namespace bt {
inline constexpr std::uint8_t Primitive = 0, String = 1, Object = 2, SystemClass = 3, Class = 4, ObjectArray = 5,
                              StringArray = 6, PrimitiveArray = 7;
}
namespace pt {
inline constexpr std::uint8_t Boolean = 1, Char = 3, Decimal = 5, Int16 = 7, Int32 = 8, Int64 = 9, Single = 11,
                              Null = 17;
}

inline std::size_t ElementSize(std::uint8_t p) {
  switch (p) {
    case pt::Boolean: return 1;
    case pt::Int16: return 2;
    case pt::Int32:
    case pt::Single: return 4;
    default: return 8;
  }
}

/// One member of the class record: name, type, extra type info and how its value is written.
struct MemberSpec {
  std::string name;
  std::uint8_t type = bt::Primitive;
  std::function<void(Bytes&)> info;   // additional type info, if the type has any
  std::function<void(Bytes&)> value;  // the value inside the class record
};

/// One ArraySinglePrimitive record after the class record.
struct ArraySpec {
  std::string member;
  std::int32_t id = 0;
  std::uint8_t element = pt::Boolean;
  std::vector<std::int64_t> values;
  std::optional<std::int32_t> declaredLength{};  // a length that may lie; none: the real one
};

inline void WriteArray(Bytes& o, const ArraySpec& a) {
  o.U8(rt::ArraySinglePrimitive).I32(a.id);
  o.I32(a.declaredLength.value_or(static_cast<std::int32_t>(a.values.size())));
  o.U8(a.element);
  for (auto v : a.values) {
    const std::size_t n = ElementSize(a.element);
    for (std::size_t i = 0; i < n; ++i) o.U8(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
}

/// The whole stream as a list of parts a test can change before building.
struct StreamSpec {
  std::int32_t rootId = 1, headerId = -1, major = 1, minor = 0;
  std::int32_t libraryId = 2;
  std::string library = "ringdrop, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
  std::int32_t classId = 1;
  std::string className = "SaveLoad+Sohraniatel";
  std::int32_t classLibraryId = 2;
  std::vector<MemberSpec> members;
  std::vector<std::function<void(Bytes&)>> extraRecords;  // between the class record and the arrays
  std::vector<ArraySpec> arrays;
  bool messageEnd = true;

  /// Offsets of the parts of the last Build: "library", "class", "values", "array:<member>", "end".
  mutable std::map<std::string, std::size_t> at;

  MemberSpec& Member(const std::string& name) {
    for (auto& m : members)
      if (m.name == name) return m;
    throw std::logic_error("no member " + name);
  }
  ArraySpec& Array(const std::string& member) {
    for (auto& a : arrays)
      if (a.member == member) return a;
    throw std::logic_error("no array " + member);
  }

  std::vector<std::uint8_t> Build() const {
    Bytes o;
    o.U8(rt::Header).I32(rootId).I32(headerId).I32(major).I32(minor);
    at["library"] = o.size();
    o.U8(rt::Library).I32(libraryId).Str(library);
    at["class"] = o.size();
    o.U8(rt::ClassWithMembersAndTypes).I32(classId).Str(className).I32(static_cast<std::int32_t>(members.size()));
    for (const auto& m : members) o.Str(m.name);
    at["types"] = o.size();
    for (const auto& m : members) o.U8(m.type);
    for (const auto& m : members)
      if (m.info) m.info(o);
    o.I32(classLibraryId);
    at["values"] = o.size();
    for (const auto& m : members) {
      at["value:" + m.name] = o.size();
      m.value(o);
    }
    for (const auto& r : extraRecords) r(o);
    for (const auto& a : arrays) {
      at["array:" + a.member] = o.size();
      WriteArray(o, a);
    }
    at["end"] = o.size();
    if (messageEnd) o.U8(rt::MessageEnd);
    return o.b;
  }
};

inline std::function<void(Bytes&)> PrimitiveInfo(std::uint8_t p) {
  return [p](Bytes& o) { o.U8(p); };
}

/// The layout a save file must have for this record: the one the .NET formatter writes.
inline StreamSpec StandardStream(const Sohraniatel& r) {
  StreamSpec s;
  std::int32_t nextId = 3;
  auto boolMember = [&](const char* name, bool v) {
    s.members.push_back({name, bt::Primitive, PrimitiveInfo(pt::Boolean), [v](Bytes& o) { o.U8(v ? 1 : 0); }});
  };
  auto i32Member = [&](const char* name, std::int32_t v) {
    s.members.push_back({name, bt::Primitive, PrimitiveInfo(pt::Int32), [v](Bytes& o) { o.I32(v); }});
  };
  auto i64Member = [&](const char* name, std::int64_t v) {
    s.members.push_back({name, bt::Primitive, PrimitiveInfo(pt::Int64), [v](Bytes& o) { o.I64(v); }});
  };
  auto arrayMember = [&](const char* name, std::uint8_t element, std::vector<std::int64_t> values) {
    const std::int32_t id = nextId++;
    s.members.push_back(
        {name, bt::PrimitiveArray, PrimitiveInfo(element), [id](Bytes& o) { o.U8(rt::MemberReference).I32(id); }});
    s.arrays.push_back({name, id, element, std::move(values)});
  };
  auto bools = [](const auto& a) { return std::vector<std::int64_t>(a.begin(), a.end()); };

  boolMember("SaveOldInfoSave", r.SaveOldInfoSave);
  arrayMember("ActiveBallSaveNew", pt::Boolean, bools(r.ActiveBallSaveNew));
  arrayMember("PaidBallSaveNew", pt::Boolean, bools(r.PaidBallSaveNew));
  arrayMember("ActiveBallSave", pt::Boolean, bools(r.ActiveBallSave));
  arrayMember("PaidBallSave", pt::Boolean, bools(r.PaidBallSave));
  if (r.LangSystemSave) {
    const std::int32_t id = nextId++;
    const std::string text = *r.LangSystemSave;
    s.members.push_back(
        {"LangSystemSave", bt::String, nullptr, [id, text](Bytes& o) { o.U8(rt::String).I32(id).Str(text); }});
  } else {
    s.members.push_back({"LangSystemSave", bt::String, nullptr, [](Bytes& o) { o.U8(rt::ObjectNull); }});
  }
  boolMember("UserLangSave", r.UserLangSave);
  boolMember("FirstTimeSave", r.FirstTimeSave);
  boolMember("OffMusicSave", r.OffMusicSave);
  boolMember("OffSoundSave", r.OffSoundSave);
  boolMember("OffVibroSave", r.OffVibroSave);
  boolMember("NextLevelBoolSave", r.NextLevelBoolSave);
  boolMember("RestartGameBoolSave", r.RestartGameBoolSave);
  arrayMember("DayActiveSave", pt::Int64, {r.DayActiveSave.begin(), r.DayActiveSave.end()});
  i64Member("ExtraCristalTimeSave", r.ExtraCristalTimeSave);
  i64Member("AdsTimeSave", r.AdsTimeSave);
  const float music = r.PlayMusicTimeSave;
  s.members.push_back(
      {"PlayMusicTimeSave", bt::Primitive, PrimitiveInfo(pt::Single), [music](Bytes& o) { o.F32(music); }});
  i32Member("RecordSave", r.RecordSave);
  i32Member("CristalCountSave", r.CristalCountSave);
  i32Member("LetChanceSave", r.LetChanceSave);
  i32Member("CountTowersSave", r.CountTowersSave);
  i32Member("LevelSave", r.LevelSave);
  i32Member("BallSkinSave", r.BallSkinSave);
  i32Member("LevelMultipillerSave", r.LevelMultipillerSave);
  return s;
}

}  // namespace persist::test
