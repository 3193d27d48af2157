#include "Vor/NboAttrLog.h"

#include <cstring>

#include "Vor/Exception.h"

namespace Vor::NboAttrLog {

void Out::writeU8(U8 v) { bytes_.push_back(v); }

void Out::writeU16(U16 v) {
  U8 const b[2] = {U8(v >> 8), U8(v)};
  writeBytes(b, sizeof b);
}

void Out::writeU32(U32 v) {
  U8 const b[4] = {U8(v >> 24), U8(v >> 16), U8(v >> 8), U8(v)};
  writeBytes(b, sizeof b);
}

void Out::writeU64(U64 v) {
  writeU32(U32(v >> 32));
  writeU32(U32(v));
}

void Out::writeSeconds(double v) {
  U64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  writeU64(bits);
}

void Out::writeString(String8 const& s) {
  writeU32(static_cast<U32>(s.size()));
  writeBytes(s.data(), s.size());
}

void Out::writeBytes(void const* data, std::size_t size) {
  auto const* p = static_cast<U8 const*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

U8 const* In::take(std::size_t size) {
  if (size > remaining()) {
    throwRangeException(format("attribute log message ends early: %zu bytes needed at offset %zu, %zu left", size,
                               pos_, remaining()));
  }
  U8 const* p = data_ + pos_;
  pos_ += size;
  return p;
}

U8 In::nextU8() { return *take(1); }

U16 In::nextU16() {
  U8 const* p = take(2);
  return U16((U16(p[0]) << 8) | p[1]);
}

U32 In::nextU32() {
  U8 const* p = take(4);
  return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
}

U64 In::nextU64() {
  U64 const high = nextU32();
  return (high << 32) | nextU32();
}

double In::nextSeconds() {
  U64 const bits = nextU64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

String8 In::nextString() {
  U32 const length = nextU32();
  // take() checks the declared length against the message before anything is allocated.
  U8 const* p = take(length);
  return String8(reinterpret_cast<char const*>(p), length);
}

void In::nextBytes(void* out, std::size_t size) { std::memcpy(out, take(size), size); }

}  // namespace Vor::NboAttrLog
