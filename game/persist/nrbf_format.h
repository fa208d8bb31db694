#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Numbers of the binary record format the save file is written in, shared by
// the writer and the reader.
namespace persist::nrbf {

/// Full name of the code library that declares the record class.
inline constexpr std::string_view kLibraryName = "ringdrop, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
/// Name of the record class as the format spells a class nested in SaveLoad.
inline constexpr std::string_view kClassName = "SaveLoad+Sohraniatel";

/// Record type byte that opens every record.
enum class RecordType : std::uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

/// How a class record declares the type of one member.
enum class BinaryType : std::uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

/// Primitive value types (4 is unused by the format).
enum class PrimitiveType : std::uint8_t {
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

/// Ids the writer hands out, in order of first appearance.
inline constexpr std::int32_t kRootId = 1;
inline constexpr std::int32_t kLibraryId = 2;

/// Header, library and class record as the writer puts them before the values: the same for every record.
const std::vector<std::uint8_t>& RecordPrefix();

}  // namespace persist::nrbf
