// The attribute log's byte forms: primitives in network byte order.
//
// A reader is bounded by the message it reads: it is made over exactly the bytes of one message,
// and every read checks that the bytes it needs are there before it touches them. Running past
// the end raises a RangeException; nothing reads outside the message, and no buffer is sized from
// a length the peer declares without first checking that the message holds that many bytes.
#pragma once

#include <cstddef>
#include <vector>

#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Vor {

// Selects the constructors that read a value from the attribute log.
struct StreamBogon {};

namespace NboAttrLog {

class Out : public VFPtrInterface {
 public:
  void writeU8(U8 v);
  void writeU16(U16 v);
  void writeU32(U32 v);
  void writeU64(U64 v);
  void writeS32(S32 v) { writeU32(static_cast<U32>(v)); }
  void writeBool(bool v) { writeU8(v ? 1 : 0); }
  // IEEE 754 binary64, its bits in network byte order.
  void writeSeconds(double v);
  // A string written whole: its length as U32, then its bytes.
  void writeString(String8 const& s);
  void writeBytes(void const* data, std::size_t size);

  std::vector<U8> const& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::vector<U8> bytes_;
};

class In : public VFPtrInterface {
 public:
  // Reads the message held in [data, data + size); the bytes must outlive the reader.
  In(U8 const* data, std::size_t size) : data_(data), size_(size) {}
  explicit In(std::vector<U8> const& message) : In(message.data(), message.size()) {}

  U8 nextU8();
  U16 nextU16();
  U32 nextU32();
  U64 nextU64();
  S32 nextS32() { return static_cast<S32>(nextU32()); }
  bool nextBool() { return nextU8() != 0; }
  double nextSeconds();
  String8 nextString();
  void nextBytes(void* out, std::size_t size);

  std::size_t remaining() const { return size_ - pos_; }
  std::size_t position() const { return pos_; }

 private:
  U8 const* take(std::size_t size);
  U8 const* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace NboAttrLog
}  // namespace Vor
