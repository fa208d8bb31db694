#include "game/persist/nrbf_writer.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "game/persist/nrbf_format.h"
#include "platform/core/bit_cast.h"

namespace persist {
namespace {

using nrbf::BinaryType;
using nrbf::PrimitiveType;
using nrbf::RecordType;

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// The stream type of a record member follows from its C++ type alone.
template <class T>
constexpr BinaryType BinaryTypeOf() {
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return BinaryType::String;
  } else if constexpr (IsArray<T>::value) {
    return BinaryType::PrimitiveArray;
  } else {
    return BinaryType::Primitive;
  }
}

template <class T>
constexpr PrimitiveType PrimitiveTypeOf() {
  if constexpr (IsArray<T>::value) {
    return PrimitiveTypeOf<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return PrimitiveType::Boolean;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return PrimitiveType::Int32;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return PrimitiveType::Int64;
  } else {
    static_assert(std::is_same_v<T, float>, "record member of a type the stream cannot carry");
    return PrimitiveType::Single;
  }
}

// Writes into a buffer sized beforehand: the record has a known upper size, so
// no byte pays for a capacity check.
class Writer {
 public:
  explicit Writer(std::uint8_t* p) : p_(p) {}

  std::uint8_t* pos() const { return p_; }

  void Byte(std::uint8_t v) { *p_++ = v; }
  void Record(RecordType t) { Byte(static_cast<std::uint8_t>(t)); }

  // The format is little-endian whatever the host is.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }

  void Value(bool v) { Byte(v ? 1 : 0); }
  void Value(std::int32_t v) { I32(v); }
  void Value(std::int64_t v) { I64(v); }
  void Value(float v) { U32(rd::BitCast<std::uint32_t>(v)); }

  // Length prefix: 7 bits per byte, low group first, high bit set on all but the last.
  void String(std::string_view s) {
    auto n = static_cast<std::uint32_t>(s.size());
    while (n >= 0x80) {
      Byte(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    Byte(static_cast<std::uint8_t>(n));
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }

 private:
  std::uint8_t* p_;
};

// Header, library and class record: the same for every record, so built once.
std::vector<std::uint8_t> BuildPrefix() {
  std::vector<std::uint8_t> out(2048);
  Writer w(out.data());
  const Sohraniatel shape;

  w.Record(RecordType::SerializedStreamHeader);
  w.I32(nrbf::kRootId);
  w.I32(-1);  // header id: the stream carries no remoting headers
  w.I32(1);   // major version
  w.I32(0);   // minor version

  w.Record(RecordType::BinaryLibrary);
  w.I32(nrbf::kLibraryId);
  w.String(nrbf::kLibraryName);

  w.Record(RecordType::ClassWithMembersAndTypes);
  w.I32(nrbf::kRootId);
  w.String(nrbf::kClassName);
  w.I32(kSohraniatelMemberCount);
  VisitSohraniatel(shape, [&](std::string_view name, const auto&) { w.String(name); });
  VisitSohraniatel(shape, [&](std::string_view, const auto& m) {
    w.Byte(static_cast<std::uint8_t>(BinaryTypeOf<std::decay_t<decltype(m)>>()));
  });
  VisitSohraniatel(shape, [&](std::string_view, const auto& m) {
    using T = std::decay_t<decltype(m)>;
    if constexpr (BinaryTypeOf<T>() != BinaryType::String) {
      w.Byte(static_cast<std::uint8_t>(PrimitiveTypeOf<T>()));
    }
  });
  w.I32(nrbf::kLibraryId);
  out.resize(static_cast<std::size_t>(w.pos() - out.data()));
  return out;
}

// Bytes after the prefix, not counting the text: values, array headers and elements, MessageEnd.
constexpr std::size_t kBodyBound = 512;

}  // namespace

const std::vector<std::uint8_t>& nrbf::RecordPrefix() {
  static const std::vector<std::uint8_t> prefix = BuildPrefix();
  return prefix;
}

std::vector<std::uint8_t> EncodeSohraniatel(const Sohraniatel& record) {
  const std::vector<std::uint8_t>& prefix = nrbf::RecordPrefix();
  const std::size_t textSize = record.LangSystemSave ? record.LangSystemSave->size() : 0;
  std::vector<std::uint8_t> out(prefix.size() + kBodyBound + textSize);
  std::memcpy(out.data(), prefix.data(), prefix.size());
  Writer w(out.data() + prefix.size());

  // Ids follow first appearance: arrays get theirs where they are referenced,
  // the text where it is written inline.
  std::int32_t nextId = nrbf::kLibraryId + 1;
  VisitSohraniatel(record, [&](std::string_view, const auto& m) {
    using T = std::decay_t<decltype(m)>;
    if constexpr (BinaryTypeOf<T>() == BinaryType::String) {
      if (m) {
        w.Record(RecordType::BinaryObjectString);
        w.I32(nextId++);
        w.String(*m);
      } else {
        w.Record(RecordType::ObjectNull);
      }
    } else if constexpr (IsArray<T>::value) {
      w.Record(RecordType::MemberReference);
      w.I32(nextId++);
    } else {
      w.Value(m);
    }
  });

  // The referenced arrays follow the record, in member order; their ids are
  // the ones handed out above, skipping the text's.
  std::int32_t arrayId = nrbf::kLibraryId + 1;
  VisitSohraniatel(record, [&](std::string_view, const auto& m) {
    using T = std::decay_t<decltype(m)>;
    if constexpr (BinaryTypeOf<T>() == BinaryType::String) {
      if (m) ++arrayId;
    } else if constexpr (IsArray<T>::value) {
      w.Record(RecordType::ArraySinglePrimitive);
      w.I32(arrayId++);
      w.I32(static_cast<std::int32_t>(m.size()));
      w.Byte(static_cast<std::uint8_t>(PrimitiveTypeOf<T>()));
      for (auto v : m) w.Value(v);
    }
  });

  w.Record(RecordType::MessageEnd);
  out.resize(static_cast<std::size_t>(w.pos() - out.data()));
  return out;
}

}  // namespace persist
