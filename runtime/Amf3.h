// AMF3 encoding of rt::Value: the format of the level data files and of the local stores.
//
// Decoding maps AMF3 types onto Value: integer -> Int, double and date -> Number (dates as
// milliseconds), string, xml and xmldoc -> Text, dense array -> Array, array with named members
// and objects -> Record, bytearray -> Bytes, vectors -> Array. References are resolved by copy.
// Encoding writes Int inside the 29-bit range as integer and any other Int as double, so such an
// Int reads back as a Number; a Record is written as an anonymous dynamic object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/Value.h"

namespace rt {

// Malformed input or a value that AMF3 cannot hold; offset is the byte where decoding failed.
class Amf3Error : public std::runtime_error {
public:
    Amf3Error(const std::string& what, std::size_t offset);
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

namespace amf3 {

constexpr std::int64_t kIntMin = -(std::int64_t{1} << 28);
constexpr std::int64_t kIntMax = (std::int64_t{1} << 28) - 1;
constexpr int kMaxDepth = 256;

Bytes encode(const Value& v);

// The whole buffer must hold exactly one value.
Value decode(const Bytes& data);
Value decode(const std::uint8_t* data, std::size_t size);

// The members of a record that can still be read from damaged bytes: when the buffer opens
// with an object, every member read in full before the damage (all of them when only bytes
// after the object are wrong); an empty record otherwise. Never throws. *whole tells whether
// the buffer held exactly that one record.
Record decodeRecordMembers(const Bytes& data, bool* whole = nullptr);

// Decodes the first value of the buffer; *used receives the bytes it took.
Value decodePrefix(const std::uint8_t* data, std::size_t size, std::size_t* used);

}  // namespace amf3
}  // namespace rt
