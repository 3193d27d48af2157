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

void Out::growBuffer(std::size_t size) {
  if (connection_ && inMessage_) {
    base_ = connection_->frameSpace(size_, size, &room_);
    return;
  }
  bytes_.resize(std::max<std::size_t>(2 * bytes_.size(), std::max<std::size_t>(256, size_ + size)));
  base_ = bytes_.data();
  room_ = bytes_.size();
}

void Out::put(void const* data, std::size_t size) {
  if (size) std::memcpy(grow(size), data, size);
}

void Out::noteU64(char const* kind, U64 v) { note(kind, valueToStrep(v)); }

void Out::noteBool(bool v) { note("bool", valueToStrep(v)); }

void Out::nextHeaderIs(MsgHeader const& header) {
  if (inMessage_) throwInternalException("attribute log: a message was begun before the last one ended");
  if (recorder_) recorder_->header(header);
  // The frame's length (patched at the end token), then the header's fields, in one piece; on a
  // connection, in the room it gives the frame.
  constexpr std::size_t kHead = kLengthSize + MsgHeader::kSize;
  if (connection_) {
    base_ = connection_->frameStart(kHead + 64, &room_);
  } else if (bytes_.size() < kHead + 64) {
    bytes_.resize(256);
    base_ = bytes_.data();
    room_ = bytes_.size();
  }
  inMessage_ = true;
  sectionLengthAt_ = 0;
  U8* const p = base_;
  size_ = kHead;
  storeU32(p, 0);
  storeU64(p + 4, header.entityId);
  storeU32(p + 12, static_cast<U32>(header.attrId));
  p[16] = header.variableSize ? 1 : 0;
  storeU32(p + 17, header.fixedSize);
  storeU32(p + 21, header.code);
  p[25] = header.last ? 1 : 0;
}

void Out::closeSection() {
  if (sectionLengthAt_ == 0) return;
  patchU32(sectionLengthAt_, static_cast<U32>(size_ - sectionLengthAt_ - 4));
  sectionLengthAt_ = 0;
}

void Out::currentPayloadSectionIs(U8 number) {
  closeSection();
  if (recorder_) recorder_->section(number);
  U8* const p = grow(5);
  p[0] = number;
  storeU32(p + 1, 0);
  sectionLengthAt_ = size_ - 4;
}

void Out::transactTokenIs(Connection::Out::TransactToken token) {
  if (!inMessage_) throwInternalException("attribute log: a token outside a message");
  if (recorder_) recorder_->token(token);
  if (token == Connection::Out::tokenEnd) closeSection();
  *grow(1) = token;
  if (token != Connection::Out::tokenEnd) return;
  inMessage_ = false;
  patchU32(0, static_cast<U32>(size_ - kLengthSize));
  if (connection_) {
    std::size_t const size = size_;
    size_ = 0;
    base_ = nullptr;
    room_ = 0;
    connection_->commitFrame(size);
  }
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token) {
  out->transactTokenIs(token);
  return out;
}

void Out::writeS32(S32 v) {
  if (recorder_) note("S32", valueToStrep(v));
  storeU32(grow(4), static_cast<U32>(v));
}

void Out::writeSeconds(double v) {
  if (recorder_) note("double", valueToStrep(v));
  U64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  storeU64(grow(8), bits);
}

void Out::writeString(String8 const& s) {
  if (recorder_) note("string", valueToStrep(s));
  U8* const p = grow(4 + s.size());
  storeU32(p, static_cast<U32>(s.size()));
  if (!s.empty()) std::memcpy(p + 4, s.data(), s.size());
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
  if (recorder_) recorder_->primitive("text piece", valueToStrep(String8(text.data() + offset, length)));
  U8* const p = grow(12 + length);
  storeU32(p, static_cast<U32>(text.size()));
  storeU32(p + 4, static_cast<U32>(offset));
  storeU32(p + 8, static_cast<U32>(length));
  if (length) std::memcpy(p + 12, text.data() + offset, length);
  at += static_cast<std::ptrdiff_t>(length);
}

Message decodeFrame(U8 const* data, std::size_t size) {
  if (size < kPayloadAt + 1) throwRangeException(format("attribute log: a frame of %zu bytes is too short", size));
  U8 const* p = data;
  if (readU32(p) != size - kLengthSize) {
    throwRangeException(format("attribute log: a frame's length %u disagrees with its %zu bytes", readU32(p),
                               size - kLengthSize));
  }
  Message m;
  p += kLengthSize;
  m.header.entityId = readU64(p);
  m.header.attrId = static_cast<AttributeId>(readU32(p + 8));
  m.header.variableSize = p[12] != 0;
  m.header.fixedSize = readU32(p + 13);
  m.header.code = readU32(p + 17);
  m.header.last = p[21] != 0;
  if (data[kPayloadAt - 1] != Connection::Out::tokenBegin || data[size - 1] != Connection::Out::tokenEnd) {
    throwRangeException("attribute log: a message without its begin and end tokens");
  }
  m.bytes = data;
  m.payloadAt = kPayloadAt;
  m.payloadSize = size - kPayloadAt - 1;
  if (!m.header.variableSize && m.payloadSize != m.header.fixedSize) {
    throwRangeException(format("attribute log: a payload of %zu bytes where the header says %u", m.payloadSize,
                               m.header.fixedSize));
  }
  return m;
}

Message decodeFrame(std::vector<U8> frame) {
  Message m = decodeFrame(frame.data(), frame.size());
  m.bytes = nullptr;
  m.frame = std::move(frame);
  return m;
}

void In::endsEarly(std::size_t size) const {
  throwRangeException(format("attribute log message ends early: %zu bytes needed at offset %zu, %zu left", size, pos_,
                             remaining()));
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

bool In::nextTextPiece(String8* text) { return nextTextPiece(text, nullptr, ~std::size_t(0)); }

bool In::nextTextPiece(String8* text, U32* total, std::size_t limit) {
  std::size_t const start = pos_;
  U32 const declared = nextU32();
  U32 const offset = nextU32();
  U32 const length = nextU32();
  // A piece at offset 0 begins a new text: whatever was held of an earlier one is dropped.
  std::size_t const held = offset == 0 ? 0 : text->size();
  if (offset != held || U64(offset) + length > declared || length > remaining()) {
    pos_ = start;
    throwRangeException(format("attribute log: a text piece of %u bytes at %u of %u does not follow %zu bytes held",
                               length, offset, declared, text->size()));
  }
  if (total && offset != 0 && declared != *total) {
    pos_ = start;
    throwRangeException(format("attribute log: a text piece declares %u bytes where the text's earlier pieces declared %u",
                               declared, *total));
  }
  if (declared > limit) {
    pos_ = start;
    throwRangeException(format("attribute log: a text of %u bytes is over the limit of %zu bytes (maxTextSize)", declared, limit));
  }
  U8 const* piece = take(length);
  if (offset == 0) text->clear();
  text->append(reinterpret_cast<char const*>(piece), length);
  if (total) *total = declared;
  return text->size() == declared;
}

}  // namespace Vor::NboAttrLog
