// The attribute log's byte forms: primitives in network byte order.
//
// A reader is bounded by the message it reads: it is made over exactly the bytes of one message,
// and every read checks that the bytes it needs are there before it touches them. Running past
// the end raises a RangeException; nothing reads outside the message, and no buffer is sized from
// a length the peer declares without first checking that the message holds that many bytes.
#pragma once

#include <cstddef>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
#include "Vor/Types.h"

namespace Vor {

// Selects the constructors that read a value from the attribute log.
struct StreamBogon {};

namespace NboAttrLog {

// The header of every attribute-log message.
struct MsgHeader {
  EntityId entityId = 0;
  AttributeId attrId = 0;
  bool variableSize = false;
  U32 fixedSize = 0;
  U32 code = 0;
  bool last = false;

  // Bytes of the header on the wire.
  static constexpr std::size_t kSize = 8 + 4 + 1 + 4 + 4 + 1;
  // Bytes of a frame's length, before the header.
  static constexpr std::size_t kLengthSize = 4;
  friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

// Sees every part of every message an output writes, as the writer meant it: headers, tokens,
// payload sections and primitives. Tests use it to check decoded fields rather than bytes.
class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void header(MsgHeader const&) {}
  virtual void token(Connection::Out::TransactToken) {}
  virtual void section(U8) {}
  // `kind` names the writer ("U32", "string", "text piece", ...); `value` is its text form.
  virtual void primitive(char const*, String8 const&) {}
};

// An attribute-log output. On a connection it assembles each message (header, begin token,
// payload, end token) and hands the whole frame to the connection when the end token is written;
// a message is never split across frames. Without a connection it only collects the bytes written,
// for values written alone.
class Out : public VFPtrInterface {
 public:
  static constexpr std::size_t kMaxMessageSize = 32768;
  static constexpr std::size_t kBufferBlockSize = 49152;

  Out() = default;
  explicit Out(Ptr<Connection::Out> connection) : connection_(std::move(connection)) {}

  Connection::Out* connection() const { return connection_.ptr(); }

  // Messages.
  void nextHeaderIs(MsgHeader const& header);
  void transactTokenIs(Connection::Out::TransactToken token);
  // The two steps every message begins and ends with, in one call each: the header and the begin
  // token; the end token and the hand-over.
  void beginMessage(MsgHeader const& header) {
    nextHeaderIs(header);
    *grow(1) = Connection::Out::tokenBegin;
    if (recorder_) recorder_->token(Connection::Out::tokenBegin);
  }
  void endMessage() { transactTokenIs(Connection::Out::tokenEnd); }
  // Opens payload section `number` (announcements); the section runs to the next one or the end.
  void currentPayloadSectionIs(U8 number);
  bool inMessage() const { return inMessage_; }

  // Room: the connection's free space (0 without a connection), whether another message of the
  // largest size fits, and the sizes the writers weigh.
  std::size_t freeSpace() const { return connection_ ? connection_->freeSpace() : 0; }
  // Whether `size` bytes fit now; a connection that is short of them drains later.
  bool hasRoomFor(std::size_t size) const { return connection_ && connection_->hasRoomFor(size); }
  bool hasSufficientBuffer() const { return hasRoomFor(maxMessageSize()); }
  std::size_t maxMessageSize() const { return kMaxMessageSize; }
  std::size_t bufferBlockSize() const { return kBufferBlockSize; }

  // Primitives, in network byte order.
  void writeU8(U8 v) {
    if (recorder_) noteU64("U8", v);
    *grow(1) = v;
  }
  void writeU16(U16 v) {
    if (recorder_) noteU64("U16", v);
    storeU16(grow(2), v);
  }
  void writeU32(U32 v) {
    if (recorder_) noteU64("U32", v);
    storeU32(grow(4), v);
  }
  void writeU64(U64 v) {
    if (recorder_) noteU64("U64", v);
    storeU64(grow(8), v);
  }
  void writeS32(S32 v);
  void writeBool(bool v) {
    if (recorder_) noteBool(v);
    *grow(1) = v ? 1 : 0;
  }
  // IEEE 754 binary64, its bits in network byte order.
  void writeSeconds(double v);
  // A string written whole: its length as U32, then its bytes.
  void writeString(String8 const& s);
  void writeBytes(void const* data, std::size_t size);
  // The next piece of `text` from `at`, as much as one message takes; advances `at`. A piece is
  // the text's whole length, the piece's offset and length (each U32), then its bytes, so that a
  // reader knows when it has the whole text. An empty text is one empty piece.
  void writeTextPiece(String8 const& text, String8::IteratorConst& at);

  void recorderIs(Recorder* recorder) { recorder_ = recorder; }

  // Without a connection: the bytes written so far. On a connection: the message being assembled.
  std::vector<U8> const& bytes() const {
    copy_.assign(base_, base_ + size_);
    return copy_;
  }
  void clear() { size_ = 0; }

  static void storeU16(U8* p, U16 v) {
    p[0] = U8(v >> 8);
    p[1] = U8(v);
  }
  static void storeU32(U8* p, U32 v) {
    p[0] = U8(v >> 24);
    p[1] = U8(v >> 16);
    p[2] = U8(v >> 8);
    p[3] = U8(v);
  }
  static void storeU64(U8* p, U64 v) {
    storeU32(p, U32(v >> 32));
    storeU32(p + 4, U32(v));
  }

 private:
  // The next `size` bytes of the message, to be written at once: the buffer keeps its room, so
  // that a message costs no allocation once the output is warm.
  U8* grow(std::size_t size) {
    if (size_ + size > room_) growBuffer(size);
    U8* const p = base_ + size_;
    size_ += size;
    return p;
  }
  void growBuffer(std::size_t size);
  void put(void const* data, std::size_t size);
  // Called only when a recorder is set, so that nothing is formatted otherwise.
  void note(char const* kind, String8 const& value) { recorder_->primitive(kind, value); }
  void noteU64(char const* kind, U64 v);
  void noteBool(bool v);
  void patchU32(std::size_t at, U32 v) { storeU32(base_ + at, v); }
  void closeSection();

  Ptr<Connection::Out> connection_;
  static constexpr std::size_t kLengthSize = MsgHeader::kLengthSize;
  // Where the message is assembled: on a connection, in place in the connection's room for it;
  // otherwise in bytes_.
  std::vector<U8> bytes_;
  mutable std::vector<U8> copy_;
  U8* base_ = nullptr;
  std::size_t room_ = 0;  // the bytes at base_
  std::size_t size_ = 0;  // the bytes at base_ written
  bool inMessage_ = false;
  std::size_t sectionLengthAt_ = 0;  // where the open section's length goes; 0 when none is open
  Recorder* recorder_ = nullptr;
};

Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token);

class In : public VFPtrInterface {
 public:
  // Reads the message held in [data, data + size); the bytes must outlive the reader.
  In(U8 const* data, std::size_t size) : data_(data), size_(size) {}
  explicit In(std::vector<U8> const& message) : In(message.data(), message.size()) {}
  // Reads another message from its start.
  void resetTo(U8 const* data, std::size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
  }

  U8 nextU8() { return *take(1); }
  U16 nextU16() {
    U8 const* p = take(2);
    return U16((U16(p[0]) << 8) | p[1]);
  }
  U32 nextU32() {
    U8 const* p = take(4);
    return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
  }
  U64 nextU64() {
    U64 const high = nextU32();
    return (high << 32) | nextU32();
  }
  S32 nextS32() { return static_cast<S32>(nextU32()); }
  bool nextBool() { return nextU8() != 0; }
  double nextSeconds();
  String8 nextString();
  void nextBytes(void* out, std::size_t size) {
    U8 const* p = take(size);
    for (std::size_t i = 0; i < size; ++i) static_cast<U8*>(out)[i] = p[i];
  }

  std::size_t remaining() const { return size_ - pos_; }
  // The bytes not read yet, left unread.
  U8 const* restBytes() const { return data_ + pos_; }
  std::size_t position() const { return pos_; }
  // Moves the read position within the message; a position outside it is refused.
  void seek(std::size_t position);

  // The next payload section of an announcement: its number, and a reader over its bytes alone.
  // False when the payload is exhausted.
  bool nextSection(U8* number, Ptr<In>* section);
  // Appends the next text piece to `text`; true when the text is then whole. A piece at offset 0
  // begins a new text (what `text` held is dropped). A piece that does not continue where `text`
  // ends, or that claims more than its text or its message holds, is refused with a
  // RangeException and `text` is left as it was.
  bool nextTextPiece(String8* text);
  // The same for a text gathered across messages: `*total` (when given) is the length its earlier
  // pieces declared (ignored for a piece at offset 0, which begins the text) and becomes this
  // piece's. A piece that declares another length than the earlier ones, or more than `limit`
  // bytes, is refused too.
  bool nextTextPiece(String8* text, U32* total, std::size_t limit);

 private:
  U8 const* take(std::size_t size) {
    if (size > remaining()) endsEarly(size);
    U8 const* p = data_ + pos_;
    pos_ += size;
    return p;
  }
  [[noreturn]] void endsEarly(std::size_t size) const;
  U8 const* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One message taken from a frame: its header, and the frame, which holds the payload. The frame is
// the message's own, or bytes it only refers to (`bytes`).
struct Message {
  MsgHeader header;
  std::vector<U8> frame;
  U8 const* bytes = nullptr;
  std::size_t payloadAt = 0;
  std::size_t payloadSize = 0;

  U8 const* payload() const { return (bytes ? bytes : frame.data()) + payloadAt; }
  // A reader over the payload alone; the message must outlive it.
  Ptr<In> payloadReader() const { return new In(payload(), payloadSize); }
};

// Takes a frame apart. A frame whose length field disagrees with its size, that is shorter than a
// header and its two tokens, or whose tokens are not begin and end, is refused whole with a
// RangeException.
Message decodeFrame(std::vector<U8> frame);
// The same over bytes the caller keeps for as long as the message is used.
Message decodeFrame(U8 const* data, std::size_t size);

}  // namespace NboAttrLog
}  // namespace Vor
