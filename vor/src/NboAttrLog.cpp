#include "Vor/NboAttrLog.h"

#include <algorithm>
#include <cstring>

#include "Vor/Exception.h"
#include "Vor/Text.h"

namespace Vor::NboAttrLog {

namespace {

// The frame: its length (U32, of what follows), then its messages. A message: its flags, the
// fields they announce, its payload's length (a varint), its payload.
constexpr std::size_t kLengthSize = MsgHeader::kLengthSize;

constexpr U8 kDeclaredSize = HeaderFlags::kDeclaredSize;

U32 readU32(U8 const* p) { return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]); }

// The varint at `at`, byte by byte, each byte bounded: the position after it, or 0 as
// In::nextVarU64 refuses it.
[[gnu::always_inline]] inline std::size_t readVarBytes(U8 const* data, std::size_t size, std::size_t at, U64* value) {
  U64 v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (at >= size) return 0;
    U8 const byte = data[at++];
    if (shift == 63 && byte > 1) return 0;
    v |= U64(byte & 0x7F) << shift;
    if (byte < 0x80) {
      *value = v;
      return at;
    }
  }
  return 0;
}

// A varint at `*at`, as In::nextVarU64 reads it; false when it is malformed. Where this is asked the
// frame's end is near: after the common one or two bytes, the plain loop.
[[gnu::always_inline]] inline bool readVar(U8 const* data, std::size_t size, std::size_t* at, U64* value) {
  std::size_t const from = *at;
  if (from < size && data[from] < 0x80) {
    *value = data[from];
    *at = from + 1;
    return true;
  }
  if (size - from >= 2 && from < size && data[from + 1] < 0x80) {
    *value = U64(data[from] & 0x7F) | (U64(data[from + 1]) << 7);
    *at = from + 2;
    return true;
  }
  std::size_t const after = readVarBytes(data, size, *at, value);
  if (after == 0) return false;
  *at = after;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The output

void Out::growBuffer(std::size_t size) {
  ++roomEpoch_;
  if (connection_ && frameOpen_) {
    // The messages before this one go as their frame rather than move with it.
    if (inMessage_ && messageAt_ > kLengthSize && connection_->keepsFramesInPlace()) {
      restartFrame();
      if (size_ + size <= room_) return;
    }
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

void Out::batchingIs(bool batching) {
  if (batching == batching_) return;
  batching_ = batching;
  sharing_ = batching && connection_ && connection_->keepsFramesInPlace();
  if (!connection_) return;
  if (batching) {
    connection_->corkIs(true);
    return;
  }
  // A message left unfinished (its writer failed) is dropped; the whole ones go, and the
  // connection hands on what it held.
  if (frameOpen_) {
    if (inMessage_) {
      size_ = messageAt_;
      inMessage_ = false;
    }
    try {
      commitFrame();
    } catch (...) {
      connection_->corkIs(false);
      throw;
    }
  }
  connection_->corkIs(false);
}

void Out::commitFrame() {
  ++roomEpoch_;
  frameOpen_ = false;
  frameHasMessage_ = false;
  std::size_t const size = size_;
  if (size > kLengthSize) patchU32(0, static_cast<U32>(size - kLengthSize));
  size_ = 0;
  base_ = nullptr;
  room_ = 0;
  if (size > kLengthSize) connection_->commitFrame(size);
}

void Out::restartFrame() {
  // The message so far, its header written again as the first of a frame: its payload is kept.
  std::vector<U8> const payload(base_ + payloadAt_, base_ + size_);
  std::size_t const sectionAt = sectionLengthAt_ ? sectionLengthAt_ - payloadAt_ : 0;
  MsgHeader const header = header_;
  std::size_t const whole = messageAt_;
  inMessage_ = false;
  size_ = whole;
  commitFrame();
  base_ = connection_->frameSpace(0, kLengthSize + MsgHeader::kSize + 1 + payload.size() + 64, &room_);
  frameOpen_ = true;
  size_ = kLengthSize;
  writeHeader(header);
  if (!payload.empty()) std::memcpy(grow(payload.size()), payload.data(), payload.size());
  if (sectionAt) sectionLengthAt_ = payloadAt_ + sectionAt;
}

void Out::dropMessage() {
  if (!inMessage_) return;
  if (recorder_) recorder_->dropped();
  // The frame ends where the message began: the messages before it stay as they were.
  size_ = messageAt_;
  inMessage_ = false;
  sectionLengthAt_ = 0;
}

void Out::nextHeaderIsSlow(MsgHeader const& header) { headerOpeningFrame(header); }

[[gnu::always_inline]] inline void Out::headerOpeningFrame(MsgHeader const& header) {
  if (inMessage_) throwInternalException("attribute log: a message was begun before the last one ended");
  if (recorder_) recorder_->header(header);
  // The frame's length (patched when the frame is handed over), then the messages; on a
  // connection, in the room it gives the frame.
  constexpr std::size_t kHead = kLengthSize + kHeadRoom;
  if (connection_) {
    // A frame that holds a block of messages, or whose room at hand runs out, goes first.
    if (frameOpen_ && (size_ >= kFrameBlockSize || room_ - size_ < kHead)) commitFrame();
    if (!frameOpen_) {
      base_ = connection_->frameStart(kHead, &room_);
      size_ = kLengthSize;
      frameOpen_ = true;
    }
  } else {
    if (bytes_.size() < kHead) bytes_.resize(256);
    base_ = bytes_.data();
    room_ = bytes_.size();
    size_ = kLengthSize;
    frameHasMessage_ = false;
  }
  writeHeader(header);
}

void Out::beginMessageSlow(EntityId entityId, AttributeId attrId, U32 fixedSize, U32 code, bool variableSize, bool last) {
  // In line: the header stays in registers on its way into the frame.
  headerOpeningFrame(MsgHeader(entityId, attrId, variableSize, fixedSize, code, last));
  if (recorder_) recorder_->token(Connection::Out::tokenBegin);
}

void Out::endOfFrame() {
  if (connection_) {
    commitFrame();
  } else {
    patchU32(0, static_cast<U32>(size_ - kLengthSize));
  }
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

void Out::transactTokenIsSlow(Connection::Out::TransactToken token) {
  if (!inMessage_) throwInternalException("attribute log: a token outside a message");
  if (recorder_) recorder_->token(token);
  // Every message begins and ends with its tokens; the frame says where it ends, so they take no
  // bytes of their own.
  if (token != Connection::Out::tokenEnd) return;
  if (sectionLengthAt_) closeSection();
  std::size_t const payload = size_ - payloadAt_;
  bool const declared = header_.declaresSize(payload);
  if (payload < 0x80 && !declared) {
    base_[lengthAt_] = static_cast<U8>(payload);
  } else {
    std::size_t const between = (declared ? varSize(header_.fixedSize) : 0) + varSize(payload);
    if (between > 1) {
      grow(between - 1);
      std::memmove(base_ + payloadAt_ + between - 1, base_ + payloadAt_, payload);
      payloadAt_ += between - 1;
    }
    U8* p = base_ + lengthAt_;
    if (declared) {
      base_[messageAt_] |= kDeclaredSize;
      p = storeVar(p, header_.fixedSize);
    }
    storeVar(p, payload);
  }
  messageWritten();
  if (!connection_) {
    patchU32(0, static_cast<U32>(size_ - kLengthSize));
  } else if (!sharesFrames() || size_ >= kFrameBlockSize) {
    commitFrame();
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

void Out::writeStringSlow(String8 const& s) {
  if (recorder_) note("string", valueToStrep(s));
  std::size_t const length = varSize(s.size());
  U8* const p = grow(length + s.size());
  storeVar(p, s.size());
  if (!s.empty()) std::memcpy(p + length, s.data(), s.size());
}

void Out::writeBytes(void const* data, std::size_t size) {
  if (recorder_) note("bytes", format("%zu", size));
  put(data, size);
}

void Out::writeTextPiece(String8 const& text, String8::IteratorConst& at, std::size_t limit) {
  // What one message takes, less the frame's length, the header, the three bytes of the piece's
  // length and the piece's own fields.
  std::size_t const offset = static_cast<std::size_t>(at - text.begin());
  std::size_t const length = std::min({kTextPieceRoom, limit, text.size() - offset});
  if (recorder_) recorder_->primitive("text piece", valueToStrep(String8(text.data() + offset, length)));
  U8* const p = grow(12 + length);
  storeU32(p, static_cast<U32>(text.size()));
  storeU32(p + 4, static_cast<U32>(offset));
  storeU32(p + 8, static_cast<U32>(length));
  if (length) std::memcpy(p + 12, text.data() + offset, length);
  at += static_cast<std::ptrdiff_t>(length);
}

// ---------------------------------------------------------------------------------------------
// Frames

namespace {

// The bytes a header may take when each of its fields takes a varint's ten bytes at most.
constexpr std::size_t kLongestHeader = 1 + 5 * 10;

// The bytes of the varint at `p`, where the frame holds ten bytes at least: 0 when it takes more
// than ten or its value needs more than 64 bits, as In::nextVarU64 refuses it.
[[gnu::always_inline]] inline std::size_t varLength(U8 const* p, U64* value) {
  if (p[0] < 0x80) {
    *value = p[0];
    return 1;
  }
  U64 v = p[0] & 0x7F;
  for (unsigned i = 1; i < 10; ++i) {
    v |= U64(p[i] & 0x7F) << (7 * i);
    if (p[i] < 0x80) {
      if (i == 9 && p[i] > 1) return 0;
      *value = v;
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

[[gnu::always_inline]] inline std::size_t FrameReader::check(std::size_t at, U32* attr) const {
  // Most messages stand far enough from the frame's end that no field of theirs needs a bound of
  // its own. Only what checkSlow accepts passes here; anything else it refuses, with its error.
  U8 const* const start = data_ + at;
  U8 const flags = start[0];
  if (size_ - at < kLongestHeader ||
      (at == kLengthSize && (flags & (kHasEntity | kHasAttr)) != (kHasEntity | kHasAttr))) {
    return checkSlow(at, attr);
  }
  U8 const* p = start + 1;
  U64 value = 0;
  std::size_t n = 1;
  if (flags & kHasEntity) {
    n = varLength(p, &value);
    p += n;
  }
  U32 a = *attr;
  if ((flags & kHasAttr) && n != 0) {
    n = varLength(p, &value);
    p += n;
    if (value > 0x80000000ull) n = 0;
    a = static_cast<U32>(value);
  }
  if (a == 0x80000000u && !(flags & kNegated)) n = 0;
  if ((flags & kCodeMask) == kCodeGiven && n != 0) {
    n = varLength(p, &value);
    p += n;
    if (value > 0xFFFFFFFFull) n = 0;
  }
  U64 declared = 0;
  if ((flags & kDeclaredSize) && n != 0) {
    n = varLength(p, &declared);
    p += n;
    if (declared > 0xFFFFFFFFull) n = 0;
  }
  U64 payload = 0;
  if (n != 0) n = varLength(p, &payload);
  std::size_t const payloadAt = static_cast<std::size_t>(p - data_) + n;
  if (n == 0 || payload > size_ - payloadAt || ((flags & (kFixed | kDeclaredSize)) == (kFixed | kDeclaredSize) && declared != payload)) {
    return checkSlow(at, attr);
  }
  *attr = a;
  return payloadAt + static_cast<std::size_t>(payload);
}

FrameReader::FrameReader(U8 const* data, std::size_t size) : data_(data), size_(size), at_(kLengthSize) {
  if (size < kLengthSize + 2) throwRangeException(format("attribute log: a frame of %zu bytes is too short", size));
  if (readU32(data) != size - kLengthSize) {
    throwRangeException(format("attribute log: a frame's length %u disagrees with its %zu bytes", readU32(data),
                               size - kLengthSize));
  }
  // The whole frame is checked before anything of it is taken. Most messages after the first
  // repeat the header of the one before but for their payload, whose length takes one byte: the
  // flags byte holds nothing to check then, once the attribute the frame stands at may stand.
  U32 attr = 0;
  for (std::size_t at = kLengthSize; at != size_;) {
    U8 const flags = data_[at];
    if (at != kLengthSize && (flags & (kHasEntity | kHasAttr | kDeclaredSize)) == 0 && (flags & kCodeMask) != kCodeGiven &&
        size_ - at >= 2 && data_[at + 1] < 0x80 && data_[at + 1] <= size_ - at - 2 &&
        (attr != 0x80000000u || (flags & kNegated))) {
      at += 2 + data_[at + 1];
      continue;
    }
    at = check(at, &attr);
  }
}

std::size_t FrameReader::checkSlow(std::size_t at, U32* attr) const {
  U8 const flags = data_[at++];
  auto const cutShort = [] { throwRangeException("attribute log: a message header is cut short"); };
  if (at == kLengthSize + 1 && (flags & (kHasEntity | kHasAttr)) != (kHasEntity | kHasAttr)) {
    throwRangeException("attribute log: the first message of a frame names no entity or attribute");
  }
  U64 value = 0;
  if (flags & kHasEntity) {
    if (!readVar(data_, size_, &at, &value)) cutShort();
  }
  if (flags & kHasAttr) {
    if (!readVar(data_, size_, &at, &value)) cutShort();
    if (value > 0x80000000ull) throwRangeException("attribute log: an attribute id out of range");
    *attr = static_cast<U32>(value);
  }
  if (*attr == 0x80000000u && !(flags & kNegated)) throwRangeException("attribute log: an attribute id out of range");
  if ((flags & kCodeMask) == kCodeGiven) {
    if (!readVar(data_, size_, &at, &value)) cutShort();
    if (value > 0xFFFFFFFFull) throwRangeException("attribute log: a message code out of range");
  }
  U64 declared = 0;
  if (flags & kDeclaredSize) {
    if (!readVar(data_, size_, &at, &declared)) cutShort();
    if (declared > 0xFFFFFFFFull) throwRangeException("attribute log: a declared size out of range");
  }
  U64 payload = 0;
  if (!readVar(data_, size_, &at, &payload)) cutShort();
  if (payload > size_ - at) {
    throwRangeException(format("attribute log: a payload of %llu bytes runs past its frame", (unsigned long long)payload));
  }
  // A message of fixed size: its payload is the size it declares, when it declares one.
  U32 const fixedSize = (flags & kDeclaredSize) ? static_cast<U32>(declared) : static_cast<U32>(payload);
  if ((flags & kFixed) && payload != fixedSize) {
    throwRangeException(format("attribute log: a payload of %llu bytes where the header says %u", (unsigned long long)payload,
                               fixedSize));
  }
  return at + static_cast<std::size_t>(payload);
}

Message decodeFrame(U8 const* data, std::size_t size) {
  FrameReader reader(data, size);
  Message m;
  reader.next(&m);
  return m;
}

Message decodeFrame(std::vector<U8> frame) {
  Message m = decodeFrame(frame.data(), frame.size());
  m.bytes = nullptr;
  m.frame = std::move(frame);
  return m;
}

std::vector<Message> decodeMessages(U8 const* data, std::size_t size) {
  FrameReader reader(data, size);
  std::vector<Message> messages;
  Message m;
  while (reader.next(&m)) messages.push_back(m);
  return messages;
}

// ---------------------------------------------------------------------------------------------
// The input

U64 In::nextVarU64Slow() {
  U64 value;
  std::size_t const at = readVarBytes(data_, size_, pos_, &value);
  if (at == 0) varRefused();
  pos_ = at;
  return value;
}

void In::endsEarly(std::size_t size) const {
  throwRangeException(format("attribute log message ends early: %zu bytes needed at offset %zu, %zu left", size, pos_,
                             remaining()));
}

void In::bytesLeft(char const* what) const {
  std::size_t const left = remaining();
  throwRangeException(format("attribute log: %zu byte%s left in the message after %s", left, left == 1 ? "" : "s", what));
}

void In::varRefused() const {
  for (std::size_t at = pos_; at < size_ && at - pos_ < 10; ++at) {
    if (data_[at] < 0x80) throwRangeException(format("attribute log: a number out of range at offset %zu", pos_));
  }
  if (size_ - pos_ < 10) endsEarly(size_ - pos_ + 1);
  throwRangeException(format("attribute log: a number of more than ten bytes at offset %zu", pos_));
}

double In::nextSeconds() {
  U64 const bits = nextU64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void In::seek(std::size_t position) {
  if (position > size_) throwRangeException(format("attribute log: offset %zu outside a message of %zu bytes", position, size_));
  pos_ = position;
}

void In::skipTo(std::size_t position) {
  if (position < pos_) {
    throwRangeException(format("attribute log: offset %zu lies before the %zu bytes read of the message", position, pos_));
  }
  seek(position);
}

bool In::nextSection(U8* number, In* section) {
  if (remaining() == 0) return false;
  *number = nextU8();
  U32 const length = nextU32();
  U8 const* body = take(length);
  section->resetTo(body, length);
  return true;
}

bool In::nextSection(U8* number, Ptr<In>* section) {
  In view(nullptr, 0);
  if (!nextSection(number, &view)) return false;
  *section = new In(view.restBytes(), view.remaining());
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
