#include "Vor/NboAttrLog.h"

#include <cstring>

#include "Vor/Exception.h"
#include "Vor/Text.h"

#include <algorithm>

namespace Vor::NboAttrLog {

namespace {
// The frame: its length (U32, of what follows), the header, the begin token, the payload, the end
// token.
constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kPayloadAt = kLengthSize + MsgHeader::kSize + 1;

U32 readU32(U8 const* p) { return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]); }
U64 readU64(U8 const* p) { return (U64(readU32(p)) << 32) | readU32(p + 4); }
}  // namespace

void Out::put(void const* data, std::size_t size) {
  auto const* p = static_cast<U8 const*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void Out::patchU32(std::size_t at, U32 v) {
  U8 const b[4] = {U8(v >> 24), U8(v >> 16), U8(v >> 8), U8(v)};
  std::memcpy(bytes_.data() + at, b, 4);
}

void Out::nextHeaderIs(MsgHeader const& header) {
  if (inMessage_) throwInternalException("attribute log: a message was begun before the last one ended");
  if (recorder_) recorder_->header(header);
  Recorder* const recorder = recorder_;
  recorder_ = nullptr;  // the header's own fields are not primitives of the payload
  bytes_.clear();
  writeU32(0);
  writeU64(header.entityId);
  writeS32(header.attrId);
  writeBool(header.variableSize);
  writeU32(header.fixedSize);
  writeU32(header.code);
  writeBool(header.last);
  recorder_ = recorder;
  inMessage_ = true;
  sectionLengthAt_ = 0;
}

void Out::closeSection() {
  if (sectionLengthAt_ == 0) return;
  patchU32(sectionLengthAt_, static_cast<U32>(bytes_.size() - sectionLengthAt_ - 4));
  sectionLengthAt_ = 0;
}

void Out::currentPayloadSectionIs(U8 number) {
  closeSection();
  if (recorder_) recorder_->section(number);
  bytes_.push_back(number);
  sectionLengthAt_ = bytes_.size();
  bytes_.insert(bytes_.end(), 4, 0);
}

void Out::transactTokenIs(Connection::Out::TransactToken token) {
  if (!inMessage_) throwInternalException("attribute log: a token outside a message");
  if (recorder_) recorder_->token(token);
  if (token == Connection::Out::tokenEnd) closeSection();
  bytes_.push_back(token);
  if (token != Connection::Out::tokenEnd) return;
  inMessage_ = false;
  patchU32(0, static_cast<U32>(bytes_.size() - kLengthSize));
  if (connection_) {
    connection_->writeFrame(bytes_);
    bytes_.clear();
  }
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token) {
  out->transactTokenIs(token);
  return out;
}

void Out::writeU8(U8 v) {
  if (recorder_) note("U8", valueToStrep(v));
  bytes_.push_back(v);
}

void Out::writeU16(U16 v) {
  if (recorder_) note("U16", valueToStrep(v));
  U8 const b[2] = {U8(v >> 8), U8(v)};
  put(b, sizeof b);
}

void Out::writeU32(U32 v) {
  if (recorder_) note("U32", valueToStrep(v));
  U8 const b[4] = {U8(v >> 24), U8(v >> 16), U8(v >> 8), U8(v)};
  put(b, sizeof b);
}

void Out::writeU64(U64 v) {
  if (recorder_) note("U64", valueToStrep(v));
  U8 const b[8] = {U8(v >> 56), U8(v >> 48), U8(v >> 40), U8(v >> 32), U8(v >> 24), U8(v >> 16), U8(v >> 8), U8(v)};
  put(b, sizeof b);
}

void Out::writeS32(S32 v) {
  if (recorder_) note("S32", valueToStrep(v));
  U32 const u = static_cast<U32>(v);
  U8 const b[4] = {U8(u >> 24), U8(u >> 16), U8(u >> 8), U8(u)};
  put(b, sizeof b);
}

void Out::writeBool(bool v) {
  if (recorder_) note("bool", valueToStrep(v));
  bytes_.push_back(v ? 1 : 0);
}

void Out::writeSeconds(double v) {
  if (recorder_) note("double", valueToStrep(v));
  U64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  U8 const b[8] = {U8(bits >> 56), U8(bits >> 48), U8(bits >> 40), U8(bits >> 32),
                   U8(bits >> 24), U8(bits >> 16), U8(bits >> 8),  U8(bits)};
  put(b, sizeof b);
}

void Out::writeString(String8 const& s) {
  if (recorder_) note("string", valueToStrep(s));
  U32 const length = static_cast<U32>(s.size());
  U8 const b[4] = {U8(length >> 24), U8(length >> 16), U8(length >> 8), U8(length)};
  put(b, sizeof b);
  put(s.data(), s.size());
}

void Out::writeBytes(void const* data, std::size_t size) {
  if (recorder_) note("bytes", format("%zu", size));
  put(data, size);
}

void Out::writeTextPiece(String8 const& text, String8::IteratorConst& at) {
  // What one message takes, less its header, tokens and the piece's own fields.
  std::size_t const room = maxMessageSize() - kPayloadAt - 1 - 12;
  std::size_t const offset = static_cast<std::size_t>(at - text.begin());
  std::size_t const length = std::min(room, text.size() - offset);
  Recorder* const recorder = recorder_;
  if (recorder) recorder->primitive("text piece", valueToStrep(String8(text.data() + offset, length)));
  recorder_ = nullptr;
  writeU32(static_cast<U32>(text.size()));
  writeU32(static_cast<U32>(offset));
  writeU32(static_cast<U32>(length));
  put(text.data() + offset, length);
  recorder_ = recorder;
  at += static_cast<std::ptrdiff_t>(length);
}

Message decodeFrame(std::vector<U8> frame) {
  if (frame.size() < kPayloadAt + 1) throwRangeException(format("attribute log: a frame of %zu bytes is too short", frame.size()));
  U8 const* p = frame.data();
  if (readU32(p) != frame.size() - kLengthSize) {
    throwRangeException(format("attribute log: a frame's length %u disagrees with its %zu bytes", readU32(p),
                               frame.size() - kLengthSize));
  }
  Message m;
  p += kLengthSize;
  m.header.entityId = readU64(p);
  m.header.attrId = static_cast<AttributeId>(readU32(p + 8));
  m.header.variableSize = p[12] != 0;
  m.header.fixedSize = readU32(p + 13);
  m.header.code = readU32(p + 17);
  m.header.last = p[21] != 0;
  if (frame[kPayloadAt - 1] != Connection::Out::tokenBegin || frame.back() != Connection::Out::tokenEnd) {
    throwRangeException("attribute log: a message without its begin and end tokens");
  }
  m.payloadAt = kPayloadAt;
  m.payloadSize = frame.size() - kPayloadAt - 1;
  if (!m.header.variableSize && m.payloadSize != m.header.fixedSize) {
    throwRangeException(format("attribute log: a payload of %zu bytes where the header says %u", m.payloadSize,
                               m.header.fixedSize));
  }
  m.frame = std::move(frame);
  return m;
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

void In::seek(std::size_t position) {
  if (position > size_) throwRangeException(format("attribute log: offset %zu outside a message of %zu bytes", position, size_));
  pos_ = position;
}

bool In::nextSection(U8* number, Ptr<In>* section) {
  if (remaining() == 0) return false;
  *number = nextU8();
  U32 const length = nextU32();
  U8 const* body = take(length);
  *section = new In(body, length);
  return true;
}

bool In::nextTextPiece(String8* text) {
  std::size_t const start = pos_;
  U32 const total = nextU32();
  U32 const offset = nextU32();
  U32 const length = nextU32();
  // A piece at offset 0 begins a new text: whatever was held of an earlier one is dropped.
  std::size_t const held = offset == 0 ? 0 : text->size();
  if (offset != held || U64(offset) + length > total || length > remaining()) {
    pos_ = start;
    throwRangeException(format("attribute log: a text piece of %u bytes at %u of %u does not follow %zu bytes held",
                               length, offset, total, text->size()));
  }
  U8 const* piece = take(length);
  if (offset == 0) *text = String8();
  *text += String8(reinterpret_cast<char const*>(piece), length);
  return text->size() == total;
}

}  // namespace Vor::NboAttrLog
