/*
 * Turns a byte stream in the binary record format into one Sohraniatel. A first pass walks the
 * records in order and notes each object's id, kind and position in the input, leaving primitive
 * values undecoded. Once the stream has ended, every reference is checked against the known ids.
 * Only then is the root object matched with the record by member name, and its values are read
 * from the noted positions. Names and texts are views into the input until they are copied into
 * the record, so the bytes must outlive the parse. Any mismatch is thrown as a Failure, which the
 * entry function turns into an error with an offset.
 */
#include "game/persist/nrbf_reader.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/persist/nrbf_format.h"
#include "platform/core/bit_cast.h"

namespace persist {
namespace {

using nrbf::BinaryType;
using nrbf::PrimitiveType;
using nrbf::RecordType;

// Objects written inline inside other objects nest on the C++ stack; a file
// cannot make us recurse deeper than this.
constexpr int kMaxNesting = 64;

// Thrown by Parser::Fail and caught in DecodeSohraniatel, so it does not leave the decoder. The
// offset counts bytes from the start of the input.
struct Failure {
  std::size_t offset;
  std::string message;
};

// Gives the number with its name for messages: 9 becomes "9 (MemberReference)", while 19, which
// has no name, stays "19".
std::string RecordTypeName(std::uint8_t t) {
  // Indexed by the type number, so the order must follow RecordType from 0 to 17. The numbers then
  // jump to 21 and 22, which are handled below the table.
  static constexpr const char* kNames[] = {"SerializedStreamHeader",
                                           "ClassWithId",
                                           "SystemClassWithMembers",
                                           "ClassWithMembers",
                                           "SystemClassWithMembersAndTypes",
                                           "ClassWithMembersAndTypes",
                                           "BinaryObjectString",
                                           "BinaryArray",
                                           "MemberPrimitiveTyped",
                                           "MemberReference",
                                           "ObjectNull",
                                           "MessageEnd",
                                           "BinaryLibrary",
                                           "ObjectNullMultiple256",
                                           "ObjectNullMultiple",
                                           "ArraySinglePrimitive",
                                           "ArraySingleObject",
                                           "ArraySingleString"};
  std::string s = std::to_string(t);
  if (t < std::size(kNames)) return s + " (" + kNames[t] + ")";
  if (t == 21) return s + " (MethodCall)";
  if (t == 22) return s + " (MethodReturn)";
  return s;
}

const char* PrimitiveName(std::uint8_t p) {
  // The "?" at 0 and 4 hold the places of numbers without a type, so that the index stays equal to
  // the type number.
  static constexpr const char* kNames[] = {"?",      "Boolean", "Byte",   "Char",  "?",      "Decimal",  "Double",
                                           "Int16",  "Int32",   "Int64",  "SByte", "Single", "TimeSpan", "DateTime",
                                           "UInt16", "UInt32",  "UInt64", "Null",  "String"};
  return p < std::size(kNames) ? kNames[p] : "?";
}

const char* BinaryTypeName(BinaryType t) {
  static constexpr const char* kNames[] = {"Primitive", "String",      "Object",      "SystemClass",
                                           "Class",     "ObjectArray", "StringArray", "PrimitiveArray"};
  // An enum made from a raw byte can hold a number without a name, hence the range check before
  // the lookup.
  auto i = static_cast<std::size_t>(t);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// Size of a value of a primitive type we can skip or read; 0 for the types a
// save file never carries (Char and Decimal are variable-length, Null and
// String are not values).
std::size_t PrimitiveSize(std::uint8_t p) {
  switch (static_cast<PrimitiveType>(p)) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte: return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16: return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single: return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime: return 8;
    // Numbers outside the enum land here too, so callers can take 0 as the one sign that a type
    // must be refused.
    default: return 0;
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Names are ASCII: eight letters at a time.
    std::uint64_t word;
    while (n - i >= 8 && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
    // The eight-byte loop may have used up the text exactly, and s[i] would then lie past its end.
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2. Bytes from 80
    // to C1 and above F4 cannot begin a letter and fall through to the refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A letter cut off by the end of the text is refused before its missing bytes are read.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone does not rule out every bad form. E0 80 AF gives 0x2F, which is below
    // 0x800 and so overlong; ED A0 80 gives 0xD800, a surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// A name taken from the file, fit for a one-line message: control characters
// are shown as '?', and long names are cut at a letter boundary.
std::string Printable(std::string_view s) {
  constexpr std::size_t kMax = 64;
  std::string out;
  std::size_t i = 0;
  for (; i < s.size() && out.size() < kMax; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  // Text was left over, so the end of the copy may be half a letter. Continuation bytes go first,
  // then their lead byte. A multi-byte letter that happened to fit whole is dropped as well: 62
  // ASCII bytes and a two-byte letter leave 62 bytes and the dots.
  if (i < s.size()) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "...";
  }
  return out;
}

// Ids to indexes. Open addressing in one vector: a decode of a save file
// does a handful of lookups, and a node-based map would allocate per entry.
class IdMap {
 public:
  // Serves both as the mark of an empty slot and as the answer "not found", so it must not be
  // stored as a value.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  std::uint32_t Find(std::int32_t id) const {
    // Without slots Mask() would wrap round to all ones and the first probe would read outside the
    // vector.
    if (slots_.empty()) return kNone;
    // Linear probing: an id sits at its hash position or in the run of filled slots after it, so
    // the first empty slot proves it absent. The loop ends because Insert keeps at least half of
    // the slots empty.
    for (std::size_t i = Hash(id) & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i].value == kNone) return kNone;
      if (slots_[i].key == id) return slots_[i].value;
    }
  }

  /// False when the id is there already.
  bool Insert(std::int32_t id, std::uint32_t value) {
    // Keeps the table at most half full, counting the entry to come. With 16 slots the ninth
    // insert finds 18 > 16 and doubles the table first; the very first insert finds 2 > 0 and
    // creates it.
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (std::size_t i = Hash(id) & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i].value == kNone) {
        slots_[i] = Slot{id, value};
        ++size_;
        return true;
      }
      if (slots_[i].key == id) return false;
    }
  }

 private:
  struct Slot {
    std::int32_t key = 0;
    std::uint32_t value = kNone;
  };

  // Ids are often sequential, sometimes spaced; mix every bit into the low ones.
  static std::size_t Hash(std::int32_t id) {
    // Unsigned arithmetic wraps by definition, so negative ids hash without signed overflow.
    auto x = static_cast<std::uint32_t>(id);
    x ^= x >> 16;
    x *= 0x7FEB352DU;
    x ^= x >> 15;
    x *= 0x846CA68BU;
    x ^= x >> 16;
    return x;
  }
  // Works as a remainder only because the size is a power of two: 16 at first, then doubled.
  std::size_t Mask() const { return slots_.size() - 1; }

  // Positions depend on the mask, so every entry must be placed anew. The calls to Insert cannot
  // grow the table again, since the old entries fill at most a quarter of the doubled one.
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    // Insert counts the entries again as they are moved.
    size_ = 0;
    for (const Slot& s : old) {
      if (s.value != kNone) Insert(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// One member as the class record declares it. The name is a view into the input.
struct MemberDecl {
  std::string_view name;
  BinaryType type = BinaryType::Primitive;
  std::uint8_t primitive = 0;  // for Primitive and PrimitiveArray members
  std::size_t offset = 0;      // of the member's type byte
};

// Kept apart from the objects because a ClassWithId record takes over the member list of an
// earlier class.
struct ClassMeta {
  std::string_view name;
  std::vector<MemberDecl> members;
};

// A member's value as found in the stream. Only its place is kept: how to read it is settled in
// MapMember, once the type the record expects is known.
struct Value {
  enum class Kind : std::uint8_t { Primitive, Null, Ref };
  Kind kind = Kind::Null;
  std::int32_t id = 0;     // Ref: the object, whether written inline or referenced
  std::size_t offset = 0;  // where the value begins; Primitive: its bytes
};

// One type for all kinds of object; the notes on the fields say which kind fills them. Primitive
// arrays keep the place of their elements, and other arrays keep nothing of theirs.
struct Object {
  enum class Kind : std::uint8_t { Class, String, PrimitiveArray, OtherArray };
  Kind kind = Kind::Class;
  std::size_t offset = 0;
  std::size_t meta = 0;       // Class
  std::vector<Value> values;  // Class
  std::string_view text;      // String
  std::uint8_t element = 0;   // PrimitiveArray
  std::int32_t length = 0;    // PrimitiveArray
  std::size_t data = 0;       // PrimitiveArray: offset of the first element
};

// The article is part of each text, because the messages put it straight after "the root is" or
// "refers to".
const char* KindName(Object::Kind k) {
  switch (k) {
    case Object::Kind::Class: return "a class record";
    case Object::Kind::String: return "a string";
    case Object::Kind::PrimitiveArray: return "a primitive array";
    case Object::Kind::OtherArray: return "an object array";
  }
  return "?";
}

// Lets MapMember choose its array branch at compile time.
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// The type code a file must declare for a member of C++ type T. A record member or array element
// of a type not listed here stops the build at the assertion, so a new type needs a branch here
// and one in ReadPrimitive.
template <class T>
constexpr std::uint8_t PrimitiveOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<std::uint8_t>(PrimitiveType::Boolean);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return static_cast<std::uint8_t>(PrimitiveType::Int32);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return static_cast<std::uint8_t>(PrimitiveType::Int64);
  } else {
    static_assert(std::is_same_v<T, float>);
    return static_cast<std::uint8_t>(PrimitiveType::Single);
  }
}

class Parser {
 public:
  // Keeps a view of the bytes, not a copy.
  explicit Parser(std::span<const std::uint8_t> bytes) : b_(bytes) {
    // A save file holds 7 or 8 objects and references 5 of them.
    objects_.reserve(16);
    refs_.reserve(16);
  }

  // Reads top-level records until MessageEnd, then checks the references, then maps the root. The
  // order matters: a reference may come before the object it names, so it can be judged only after
  // the whole stream has been read.
  Sohraniatel Run() {
    ParseHeader();
    for (;;) {
      const std::size_t at = pos_;
      // A stream without its end record is refused even if all the objects in it are whole, as a
      // cut-off file would be.
      if (Left() == 0) Fail(at, "the stream ends before its MessageEnd record");
      const std::uint8_t rt = U8("a record type");
      if (rt == static_cast<std::uint8_t>(RecordType::MessageEnd)) break;
      if (rt == static_cast<std::uint8_t>(RecordType::BinaryLibrary)) {
        ParseLibrary(at);
        continue;
      }
      // The returned id is not needed here: the root is found later through objectIndex_.
      ParseObject(rt, at);
    }
    // Bytes after MessageEnd are not part of the message; the formatter ignores them too.
    for (const auto& [id, at] : refs_) {
      // Target depends on this check, as it indexes objects_ with the result of Find without
      // testing it.
      if (objectIndex_.Find(id) == IdMap::kNone) {
        Fail(at, "reference to object id " + std::to_string(id) + ", which the stream does not contain");
      }
    }
    return MapRoot();
  }

 private:
  // Throwing leaves any depth of nested parsing at once. Fields such as depth_ are not put back,
  // which is fine because the parser is discarded with the failure.
  [[noreturn]] static void Fail(std::size_t at, std::string message) { throw Failure{at, std::move(message)}; }

  // Cannot wrap below zero: each step of pos_ follows a check that the bytes are there.
  std::size_t Left() const { return b_.size() - pos_; }

  void Need(std::size_t n, const char* what) {
    // Compares with what is left instead of adding n to pos_, so a huge n cannot overflow the sum.
    if (n > Left()) {
      Fail(pos_, std::string("data ends inside ") + what + ": needs " + std::to_string(n) + " bytes, " +
                     std::to_string(Left()) + " left");
    }
  }

  std::uint8_t U8(const char* what) {
    Need(1, what);
    return b_[pos_++];
  }

  std::uint32_t U32(const char* what) {
    Need(4, what);
    std::uint32_t v = 0;
    // Built byte by byte, lowest first, so the result does not depend on the machine's byte order:
    // 01 02 00 00 gives 513.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }

  std::int32_t I32(const char* what) { return static_cast<std::int32_t>(U32(what)); }

  // Like U32At, reads at a noted position without moving pos_ and without a bounds check. The
  // caller must pass an offset whose bytes were checked during the parse.
  std::uint64_t U64At(std::size_t at) const {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b_[at + i]) << (8 * i);
    return v;
  }

  std::uint32_t U32At(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[at + i]) << (8 * i);
    return v;
  }

  // A length-prefixed UTF-8 string; the view points into the input.
  std::string_view Lps(const char* what) {
    const std::size_t at = pos_;
    std::uint32_t len = 0;
    for (int i = 0;; ++i) {
      const std::uint8_t byte = U8(what);
      // Each byte carries seven bits of the length, lowest group first, and its top bit says that
      // another follows. C8 01 gives 72 + (1 << 7) = 200.
      len |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) {
        // The fifth byte supplies the bits from 28 up. With 7 there the length can reach
        // 0x7FFFFFFF; anything larger would pass the signed 32-bit range.
        if (i == 4 && byte > 0x07) Fail(at, std::string("length of ") + what + " is larger than 2^31 - 1");
        break;
      }
      if (i == 4) Fail(at, std::string("length prefix of ") + what + " runs over 5 bytes");
    }
    // Checked before the view is made, so a false length cannot reach past the input. A length of
    // 0 passes and gives an empty text.
    if (len > Left()) {
      Fail(at, std::string("length ") + std::to_string(len) + " of " + what + " exceeds the " + std::to_string(Left()) +
                   " bytes left");
    }
    std::string_view s(reinterpret_cast<const char*>(b_.data() + pos_), len);
    // The reported offset is where the text begins, not the faulty byte. Printable depends on this
    // check when it cuts a name at a letter boundary.
    if (!IsValidUtf8(s)) Fail(pos_, std::string(what) + " is not valid UTF-8");
    pos_ += len;
    return s;
  }

  std::int32_t Count(const char* what) {
    const std::size_t at = pos_;
    const std::int32_t n = I32(what);
    // With negatives refused here, callers can cast the count to size_t without getting a huge
    // number.
    if (n < 0) Fail(at, std::string(what) + " " + std::to_string(n) + " is negative");
    return n;
  }

  // Reads 17 bytes: the type byte and four 32-bit numbers. The root id is kept for MapRoot, and
  // the header id is read only to step over it.
  void ParseHeader() {
    if (b_.empty()) Fail(0, "the stream is empty");
    // Tested before anything else is read, so a file of another kind is named as such and not
    // reported as cut short.
    if (b_[0] != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader)) {
      Fail(0, "not a serialization stream: it begins with record type " + RecordTypeName(b_[0]));
    }
    pos_ = 1;
    rootId_ = I32("the header's root id");
    I32("the header's header id");
    const std::size_t at = pos_;
    const std::int32_t major = I32("the header's major version");
    const std::int32_t minor = I32("the header's minor version");
    if (major != 1 || minor != 0) {
      Fail(at, "unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
    }
  }

  void ParseLibrary(std::size_t at) {
    const std::int32_t id = I32("a library id");
    Lps("a library name");  // any library may declare the record class
    // The map is used as a set here, so the stored 0 has no meaning.
    if (!libraries_.Insert(id, 0)) Fail(at, "library id " + std::to_string(id) + " is declared twice");
  }

  // The object's index; objects_ may grow while nested objects are parsed, so
  // callers hold on to the index, not to a reference.
  std::size_t Register(std::int32_t id, std::size_t at, Object::Kind kind) {
    if (id == 0) Fail(at, "object id 0 is not allowed");
    const std::size_t index = objects_.size();
    // Ids are unique across classes, strings and arrays alike, because all of them are registered
    // in this one map.
    if (!objectIndex_.Insert(id, static_cast<std::uint32_t>(index))) {
      Fail(at, "object id " + std::to_string(id) + " appears twice");
    }
    Object& obj = objects_.emplace_back();
    obj.kind = kind;
    obj.offset = at;
    return index;
  }

  // An object record (class, string or array) whose type byte at `at` has been read.
  std::int32_t ParseObject(std::uint8_t rt, std::size_t at) {
    switch (static_cast<RecordType>(rt)) {
      case RecordType::ClassWithMembersAndTypes:
      case RecordType::SystemClassWithMembersAndTypes: return ParseClassWithTypes(rt, at);
      case RecordType::ClassWithId: return ParseClassWithId(at);
      case RecordType::BinaryObjectString: {
        const std::int32_t id = I32("a string's object id");
        const std::string_view text = Lps("a string");
        // Register runs before the element is looked up, so growth of objects_ cannot leave this
        // assignment with a stale reference.
        objects_[Register(id, at, Object::Kind::String)].text = text;
        return id;
      }
      case RecordType::ArraySinglePrimitive: return ParsePrimitiveArray(at);
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString: return ParseObjectArray(rt, at);
      // Also refuses types that are valid only in another place, such as a reference or a null at
      // the top level, or a null run as a member value.
      default: Fail(at, "unexpected record type " + RecordTypeName(rt));
    }
  }

  // The record lists all names, then all type bytes, then the extra type details, then the library
  // id, and the values come last. The separate loops follow that layout and cannot be merged.
  std::int32_t ParseClassWithTypes(std::uint8_t rt, std::size_t at) {
    const std::int32_t id = I32("a class's object id");
    ClassMeta meta;
    meta.name = Lps("a class name");
    const std::size_t countAt = pos_;
    const std::int32_t count = Count("member count");
    // Each member takes at least a name byte and a type byte: a count the
    // bytes cannot hold is refused before anything is allocated for it.
    if (static_cast<std::size_t>(count) > Left() / 2) {
      Fail(countAt, "member count " + std::to_string(count) + " exceeds the " + std::to_string(Left()) + " bytes left");
    }
    meta.members.resize(static_cast<std::size_t>(count));
    for (auto& m : meta.members) m.name = Lps("a member name");
    for (auto& m : meta.members) {
      m.offset = pos_;
      const std::uint8_t t = U8("a member type");
      // Checked before the cast, so the switch below meets only named types.
      if (t > static_cast<std::uint8_t>(BinaryType::PrimitiveArray)) {
        Fail(m.offset, "member " + Printable(m.name) + " has unknown member type " + std::to_string(t));
      }
      m.type = static_cast<BinaryType>(t);
    }
    for (auto& m : meta.members) {
      // What follows depends on the type: one byte for primitives and their arrays, a name for a
      // system class, a name and a library id for a class, nothing for the rest. Reading the wrong
      // amount would shift every later field.
      switch (m.type) {
        case BinaryType::Primitive:
        case BinaryType::PrimitiveArray: {
          const std::size_t pAt = pos_;
          m.primitive = U8("a member's primitive type");
          // Refusing unsized types here lets ParseValue step over every primitive member by its
          // size.
          if (PrimitiveSize(m.primitive) == 0) {
            Fail(pAt, "member " + Printable(m.name) + " has unexpected primitive type " + std::to_string(m.primitive) +
                          " (" + PrimitiveName(m.primitive) + ")");
          }
          break;
        }
        case BinaryType::SystemClass: Lps("a member's class name"); break;
        case BinaryType::Class:
          Lps("a member's class name");
          I32("a member's library id");
          break;
        default: break;
      }
    }
    // A system class record carries no library id, so reading one would swallow the first bytes of
    // its values.
    if (rt == static_cast<std::uint8_t>(RecordType::ClassWithMembersAndTypes)) {
      const std::size_t libAt = pos_;
      const std::int32_t lib = I32("a class's library id");
      if (libraries_.Find(lib) == IdMap::kNone) {
        Fail(libAt, "library id " + std::to_string(lib) + " is not declared before its class");
      }
    }
    const std::size_t metaIndex = metas_.size();
    metas_.push_back(std::move(meta));
    // Must come before the values, since an object nested in them may already use this class by
    // id. The result can be ignored: an id seen before was also registered as an object, and
    // Register refuses it next.
    metaByObject_.Insert(id, static_cast<std::uint32_t>(metaIndex));
    return ParseClassValues(id, at, metaIndex);
  }

  // An object of a class declared earlier carries only its own id and the id of the object that
  // brought the declaration. Objects read here are not entered in metaByObject_, so they cannot
  // serve as that source themselves.
  std::int32_t ParseClassWithId(std::size_t at) {
    const std::int32_t id = I32("a class's object id");
    const std::size_t refAt = pos_;
    const std::int32_t metaId = I32("a class's metadata id");
    const std::uint32_t meta = metaByObject_.Find(metaId);
    if (meta == IdMap::kNone) {
      Fail(refAt, "class metadata id " + std::to_string(metaId) + " refers to no earlier class");
    }
    return ParseClassValues(id, at, meta);
  }

  std::int32_t ParseClassValues(std::int32_t id, std::size_t at, std::size_t metaIndex) {
    // The object takes its id before its values are read, so an object nested inside it cannot
    // claim the same one.
    const std::size_t index = Register(id, at, Object::Kind::Class);
    objects_[index].meta = metaIndex;
    const std::size_t count = metas_[metaIndex].members.size();
    // Every value takes at least one byte.
    if (count > Left()) Fail(pos_, "the values of " + std::to_string(count) + " members exceed the bytes left");
    std::vector<Value> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Copied: a nested class may grow metas_ while this one is parsed.
      const MemberDecl decl = metas_[metaIndex].members[i];
      // One value for each declared member, in the same order; MapRoot uses one index for both
      // lists.
      values.push_back(ParseValue(decl.type, decl.primitive));
    }
    // Stored only now, through the index, because nested objects may have moved objects_ in the
    // meantime.
    objects_[index].values = std::move(values);
    return id;
  }

  std::int32_t ParsePrimitiveArray(std::size_t at) {
    const std::int32_t id = I32("an array's object id");
    const std::size_t lenAt = pos_;
    const std::int32_t length = Count("array length");
    const std::size_t typeAt = pos_;
    const std::uint8_t element = U8("an array's element type");
    const std::size_t size = PrimitiveSize(element);
    if (size == 0) {
      Fail(typeAt,
           "array of unexpected primitive type " + std::to_string(element) + " (" + PrimitiveName(element) + ")");
    }
    // Division keeps the test free of overflow and bounds the product added to pos_ below. With 10
    // bytes left and 4-byte elements, a length of 2 passes and 3 is refused.
    if (static_cast<std::size_t>(length) > Left() / size) {
      Fail(lenAt, "array length " + std::to_string(length) + " exceeds the " + std::to_string(Left()) + " bytes left");
    }
    Object& obj = objects_[Register(id, at, Object::Kind::PrimitiveArray)];
    obj.element = element;
    obj.length = length;
    // The elements stay in the input; MapMember reads them from here if the record wants this
    // array.
    obj.data = pos_;
    pos_ += static_cast<std::size_t>(length) * size;
    return id;
  }

  std::int32_t ParseObjectArray(std::uint8_t rt, std::size_t at) {
    const std::int32_t id = I32("an array's object id");
    const std::int32_t length = Count("array length");
    // The array is registered so that references to it resolve. No record member accepts this
    // kind, so a member that points to it is refused in Target.
    Register(id, at, Object::Kind::OtherArray);
    const bool strings = rt == static_cast<std::uint8_t>(RecordType::ArraySingleString);
    // Elements are not kept (no member of the record is such an array); runs
    // of nulls may stand for many elements, so the loop is over records.
    std::int64_t remaining = length;
    while (remaining > 0) {
      const std::size_t elAt = pos_;
      const std::uint8_t t = U8("an array element");
      if (t == static_cast<std::uint8_t>(RecordType::ObjectNullMultiple256) ||
          t == static_cast<std::uint8_t>(RecordType::ObjectNullMultiple)) {
        // The short form of a null run holds its count in one byte, the other in a signed 32-bit
        // number.
        const std::int64_t n = t == static_cast<std::uint8_t>(RecordType::ObjectNullMultiple256) ? U8("a null count")
                                                                                                 : Count("null count");
        // A run of 0 would fill no element, and one longer than the rest would overrun the array.
        // In an array of 5, one reference may be followed by a run of at most 4.
        if (n < 1 || n > remaining) Fail(elAt, "null run of " + std::to_string(n) + " does not fit the array");
        remaining -= n;
        continue;
      }
      --remaining;
      // The result is dropped, but the call still registers objects written in place and records
      // references for the check in Run.
      ParseReferenceValue(t, elAt, !strings);
    }
    return id;
  }

  // A primitive member is bare bytes without a record type in front, since the class has declared
  // its type. Every other member begins with a record type byte.
  Value ParseValue(BinaryType type, std::uint8_t primitive) {
    const std::size_t at = pos_;
    if (type == BinaryType::Primitive) {
      Need(PrimitiveSize(primitive), "a member value");
      pos_ += PrimitiveSize(primitive);
      return Value{Value::Kind::Primitive, 0, at};
    }
    // Only a member declared as Object may hold a boxed primitive. For string and array members
    // the result is therefore a null or a reference, which Target counts on.
    return ParseReferenceValue(U8("a member value"), at, type == BinaryType::Object);
  }

  // A value that is a record: a reference, a null, or an object written in place.
  Value ParseReferenceValue(std::uint8_t rt, std::size_t at, bool boxedAllowed) {
    // A library is declared just before the first class it holds, which may be inline.
    while (rt == static_cast<std::uint8_t>(RecordType::BinaryLibrary)) {
      ParseLibrary(at);
      // Moved past the library, so that later messages point at the value's own record.
      at = pos_;
      rt = U8("a member value");
    }
    switch (static_cast<RecordType>(rt)) {
      case RecordType::MemberReference: {
        const std::int32_t id = I32("a reference id");
        // Only noted, not looked up: the object may follow later in the stream.
        refs_.emplace_back(id, at);
        return Value{Value::Kind::Ref, id, at};
      }
      case RecordType::ObjectNull: return Value{Value::Kind::Null, 0, at};
      case RecordType::MemberPrimitiveTyped: {
        if (!boxedAllowed) Fail(at, "unexpected record type " + RecordTypeName(rt));
        const std::size_t pAt = pos_;
        const std::uint8_t p = U8("a boxed value's type");
        if (PrimitiveSize(p) == 0) {
          Fail(pAt, "boxed value of unexpected primitive type " + std::to_string(p) + " (" + PrimitiveName(p) + ")");
        }
        Need(PrimitiveSize(p), "a boxed value");
        pos_ += PrimitiveSize(p);
        // The value begins right after its type byte.
        return Value{Value::Kind::Primitive, 0, pAt + 1};
      }
      default: {
        // Counts only objects written in place, starting from 0 at the top level: 64 levels below
        // a top-level object pass, and the next one is refused.
        if (depth_ >= kMaxNesting) {
          Fail(at, "objects nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        ++depth_;
        const std::int32_t id = ParseObject(rt, at);
        --depth_;
        return Value{Value::Kind::Ref, id, at};
      }
    }
  }

  // --- from the object graph to the record ---------------------------------

  Sohraniatel MapRoot() {
    const std::uint32_t rootIndex = objectIndex_.Find(rootId_);
    if (rootIndex == IdMap::kNone) {
      // Offset 1 is where the header stores the root id, just after the type byte.
      Fail(1, "root object id " + std::to_string(rootId_) + " is not in the stream");
    }
    // Holding references is fine from here on, as nothing is added to objects_ or metas_ after the
    // parse.
    const Object& root = objects_[rootIndex];
    if (root.kind != Object::Kind::Class) {
      Fail(root.offset, std::string("the root is ") + KindName(root.kind) + ", not " + std::string(nrbf::kClassName));
    }
    const ClassMeta& meta = metas_[root.meta];
    if (meta.name != nrbf::kClassName) {
      Fail(root.offset, "the root is class '" + Printable(meta.name) + "', not " + std::string(nrbf::kClassName));
    }
    // Where each of the record's members sits in the file's class record. A
    // file in our own order matches at the same position at once.
    static const std::array<std::string_view, kSohraniatelMemberCount> kNames = [] {
      std::array<std::string_view, kSohraniatelMemberCount> names{};
      std::size_t k = 0;
      const Sohraniatel shape;
      // Taken from the record's own visitor, so the list follows any change to its members. The
      // names are string literals and remain valid for the static array.
      VisitSohraniatel(shape, [&](std::string_view name, const auto&) { names[k++] = name; });
      return names;
    }();
    constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    // found[k] is the position in the file of the record's member k.
    std::array<std::size_t, kSohraniatelMemberCount> found;
    found.fill(kAbsent);
    for (std::size_t j = 0; j < meta.members.size(); ++j) {
      const std::string_view name = meta.members[j].name;
      // The same position is tried first, and the whole list is searched only when that fails. If
      // a file has one foreign member in front, each later name sits one place off and is found by
      // the search.
      std::size_t k = j < kNames.size() && kNames[j] == name ? j : kAbsent;
      for (std::size_t i = 0; k == kAbsent && i < kNames.size(); ++i) {
        if (kNames[i] == name) k = i;
      }
      if (k == kAbsent) continue;  // not ours: ignored
      // Without this a second declaration would silently replace the first.
      if (found[k] != kAbsent) {
        Fail(meta.members[j].offset, "member " + std::string(name) + " is declared twice");
      }
      found[k] = j;
    }
    // Filled locally, so a failure halfway through the members hands no partial record to the
    // caller.
    Sohraniatel record;
    std::size_t k = 0;
    VisitSohraniatel(record, [&](std::string_view name, auto& member) {
      // The counter fits because this visit runs in the same order as the one that built kNames.
      const std::size_t j = found[k++];
      // There is no default for a missing member: the whole file is refused.
      if (j == kAbsent) Fail(root.offset, "member " + std::string(name) + " is missing");
      MapMember(name, meta.members[j], root.values[j], member);
    });
    return record;
  }

  void ExpectType(std::string_view name, const MemberDecl& decl, BinaryType type, std::uint8_t primitive) {
    // A primitive of 0 means that there is no element type to compare, as for strings.
    if (decl.type == type && (primitive == 0 || decl.primitive == primitive)) return;
    auto describe = [](BinaryType t, std::uint8_t p) {
      std::string s = BinaryTypeName(t);
      if (t == BinaryType::Primitive || t == BinaryType::PrimitiveArray) s += std::string(" ") + PrimitiveName(p);
      return s;
    };
    Fail(decl.offset, "member " + std::string(name) + " is declared as " + describe(decl.type, decl.primitive) +
                          ", expected " + describe(type, primitive));
  }

  const Object& Target(std::string_view name, const Value& v, Object::Kind kind) {
    // Reached by strings only when they are not null, so in effect this refuses null arrays.
    if (v.kind == Value::Kind::Null) Fail(v.offset, "member " + std::string(name) + " is null");
    const Object& obj = objects_[objectIndex_.Find(v.id)];  // every id was checked above
    if (obj.kind != kind) {
      Fail(v.offset,
           "member " + std::string(name) + " refers to " + KindName(obj.kind) + ", expected " + KindName(kind));
    }
    return obj;
  }

  template <class T>
  void MapMember(std::string_view name, const MemberDecl& decl, const Value& v, T& member) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      ExpectType(name, decl, BinaryType::String, 0);
      // Null is a valid value for a string and stays distinct from an empty text.
      if (v.kind == Value::Kind::Null) {
        member.reset();
      } else {
        member = std::string(Target(name, v, Object::Kind::String).text);
      }
    } else if constexpr (IsArray<T>::value) {
      using E = typename T::value_type;
      ExpectType(name, decl, BinaryType::PrimitiveArray, PrimitiveOf<E>());
      const Object& arr = Target(name, v, Object::Kind::PrimitiveArray);
      // The array record states its element type a second time, apart from the member's
      // declaration. Both must agree with E, or the reads below would use the wrong width.
      if (arr.element != PrimitiveOf<E>()) {
        Fail(arr.offset, "member " + std::string(name) + " holds an array of " + PrimitiveName(arr.element) +
                             ", expected " + PrimitiveName(PrimitiveOf<E>()));
      }
      // For a member of 13 slots, an array of 12 is refused, while one of 20 gives its first 13
      // elements.
      if (static_cast<std::size_t>(arr.length) < member.size()) {
        Fail(arr.offset, "member " + std::string(name) + " has " + std::to_string(arr.length) +
                             " elements, the record needs " + std::to_string(member.size()));
      }
      // Longer arrays are read as far as the record's length.
      for (std::size_t i = 0; i < member.size(); ++i) member[i] = ReadPrimitive<E>(arr.data + i * sizeof(E));
    } else {
      ExpectType(name, decl, BinaryType::Primitive, PrimitiveOf<T>());
      // ParseValue has checked that these bytes exist, using the size of the type that was just
      // confirmed.
      member = ReadPrimitive<T>(v.offset);
    }
  }

  // Does no checks of its own: the type and the bounds at this offset must be settled before the
  // call.
  template <class T>
  T ReadPrimitive(std::size_t at) const {
    if constexpr (std::is_same_v<T, bool>) {
      return b_[at] != 0;  // as the formatter reads it: any non-zero byte is true
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return static_cast<std::int32_t>(U32At(at));
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return static_cast<std::int64_t>(U64At(at));
    } else {
      // Takes over the bit pattern as it is; a numeric conversion would turn the bits into a
      // different number.
      return rd::BitCast<float>(U32At(at));
    }
  }

  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::int32_t rootId_ = 0;
  // Library ids have a map of their own, so a library and an object may carry the same number.
  IdMap libraries_;
  // From object id to position in objects_.
  IdMap objectIndex_;
  std::vector<Object> objects_;
  // From the id of an object that declared its class in full to the position of that class in
  // metas_.
  IdMap metaByObject_;
  std::vector<ClassMeta> metas_;
  // Each reference's id and its offset, kept so that a dangling one can be reported where it
  // stands.
  std::vector<std::pair<std::int32_t, std::size_t>> refs_;
};

}  // namespace

NrbfDecodeResult DecodeSohraniatel(std::span<const std::uint8_t> bytes) {
  NrbfDecodeResult result;

  try {
    result.record = Parser(bytes).Run();
    // Set only after Run has returned, so a failed decode does not reach it and its record is left
    // unassigned.
    result.ok = true;
  } catch (const Failure& f) {
    result.error = NrbfError{f.offset, f.message};
  } catch (const std::bad_alloc&) {
    // No single byte is to blame here, so the offset is 0.
    result.error = NrbfError{0, "out of memory while decoding"};
  }
  return result;
}

// An empty input, for example, reads "the stream is empty at offset 0".
std::string DescribeNrbfError(const NrbfError& error) {
  return error.message + " at offset " + std::to_string(error.offset);
}

}  // namespace persist
