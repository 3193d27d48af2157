// The attribute log's byte forms: messages with compact headers, several to a frame, and
// primitives in network byte order (docs/wire-format.md).
//
// A reader is bounded by the message it reads: it is made over exactly the bytes of one message,
// and every read checks that the bytes it needs are there before it touches them. Running past
// the end raises a RangeException; nothing reads outside the message, and no buffer is sized from
// a length the peer declares without first checking that the message holds that many bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
#include "Vor/Types.h"

namespace Vor {

// Selects the constructors that read a value from the attribute log.
struct StreamBogon {};

namespace NboAttrLog {

// Codes of the messages the framework itself writes.
inline constexpr U32 kCodeAttribute = 0;
inline constexpr U32 kCodeChildAnnouncement = 151;
inline constexpr U32 kCodeTransactionMarker = 160;

// The header of every attribute-log message, as the writer means it and the reader decodes it.
struct MsgHeader {
  MsgHeader() = default;
  MsgHeader(EntityId entity, AttributeId attr, bool variable, U32 fixed, U32 messageCode = 0, bool isLast = false)
      : entityId(entity), attrId(attr), variableSize(variable), fixedSize(fixed), code(messageCode), last(isLast) {}

  EntityId entityId = 0;
  AttributeId attrId = 0;
  bool variableSize = false;
  U32 fixedSize = 0;
  U32 code = 0;
  bool last = false;

  // The most bytes a header takes on the wire before its payload's length: its flags, the entity
  // id, the attribute id, the code and a declared size, each as short as its value allows (most
  // headers take two or three bytes in all).
  static constexpr std::size_t kSize = 1 + 10 + 5 + 5 + 5;
  // Bytes of a frame's length, before its messages.
  static constexpr std::size_t kLengthSize = 4;
  // A header of variable size that declares a fixed size nonetheless, or one of fixed size whose
  // payload differs from it: the declared size goes on the wire.
  bool declaresSize(std::size_t payload) const { return variableSize ? fixedSize != 0 : fixedSize != payload; }
  friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

// The flags of a message's header, its first byte (docs/wire-format.md): the entity id follows
// (otherwise the previous message's of the frame), the attribute id's magnitude follows (otherwise
// the previous message's), the id is negated, the payload has a fixed size, last, the code (0,
// 151, 160, or one that follows), a declared size other than the payload's follows.
struct HeaderFlags {
  static constexpr U8 kHasEntity = 0x01;
  static constexpr U8 kHasAttr = 0x02;
  static constexpr U8 kNegated = 0x04;
  static constexpr U8 kFixed = 0x08;
  static constexpr U8 kLast = 0x10;
  static constexpr U8 kCodeMask = 0x60;
  static constexpr U8 kCodeChild = 0x20;
  static constexpr U8 kCodeMarker = 0x40;
  static constexpr U8 kCodeGiven = 0x60;
  static constexpr U8 kDeclaredSize = 0x80;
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
  // The message begun last was dropped before its end: it was not written.
  virtual void dropped() {}
};

// An attribute-log output. On a connection it assembles each message (header, payload) in place in
// the connection's room and hands its frame to the connection at the message's end token; a
// message is never split across frames. While it batches (for the length of a flow-out pass), the
// messages go into one frame after the other, handed over once the frame holds a block of them,
// when a message outgrows the room the connection keeps at hand, and when batching ends: the
// connection takes a frame rather than each message. Without a connection it only collects the
// bytes written, for values written alone.
class Out : public VFPtrInterface {
 public:
  static constexpr std::size_t kMaxMessageSize = 32768;
  static constexpr std::size_t kBufferBlockSize = 49152;
  // A batch's frame is handed over once it holds this many bytes.
  static constexpr std::size_t kFrameBlockSize = 16384;

  Out() = default;
  explicit Out(Ptr<Connection::Out> connection) : connection_(std::move(connection)) {}

  Connection::Out* connection() const { return connection_.ptr(); }

  // Messages.
  void nextHeaderIs(MsgHeader const& header) {
    if (headerFits()) {
      writeHeader(header);
      return;
    }
    nextHeaderIsSlow(header);
  }
  void transactTokenIs(Connection::Out::TransactToken token) {
    if (token == Connection::Out::tokenEnd && endFits()) {
      endWritten();
      return;
    }
    transactTokenIsSlow(token);
  }
  // The two steps every message begins and ends with, in one call each: the header and the begin
  // token; the end token and the hand-over. The common case of the end is taken in line.
  void beginMessage(MsgHeader const& header) { beginMessageInLine(header); }
  // The begin taken in line, for the framework's writers that make the header there: most of its
  // fields are constants then, and so is most of what the header's flags say.
  [[gnu::always_inline]] void beginMessageInLine(MsgHeader const& header) {
    if (headerFits()) {
      writeHeader(header);
      return;
    }
    beginMessageSlow(header.entityId, header.attrId, header.fixedSize, header.code, header.variableSize, header.last);
  }
  [[gnu::always_inline]] void endMessage() {
    if (endFits()) {
      endWritten();
      return;
    }
    transactTokenIsSlow(Connection::Out::tokenEnd);
  }
  // Opens payload section `number` (announcements); the section runs to the next one or the end.
  void currentPayloadSectionIs(U8 number);
  bool inMessage() const { return inMessage_; }
  // Whether the message being written, as far as it goes, fits the room the connection has for its
  // frame now. A writer weighs the room of a message of the largest size before it writes, so only
  // a message larger than that is asked about; one that does not fit is dropped (dropMessage), and
  // the connection's drain handler runs once it has that much room.
  [[gnu::always_inline]] bool messageFits() {
    if (size_ - messageAt_ <= kMaxMessageSize - kHeadRoom || !connection_) [[likely]] return true;
    return connection_->hasRoomFor(size_ + kLongestLength);
  }
  void dropMessage();

  // Batching: while on, the messages written share frames; turning it off hands over the frame in
  // progress. An output whose connection keeps no frames in place writes each message alone.
  void batchingIs(bool batching);

  // Room: the connection's free space less the frame not handed over yet (0 without a
  // connection), whether another message of the largest size fits, and the sizes the writers
  // weigh.
  std::size_t freeSpace() const {
    if (!connection_) return 0;
    std::size_t const free = connection_->freeSpace();
    return free > pending() ? free - pending() : 0;
  }
  // Whether `size` bytes fit now; a connection that is short of them drains later.
  bool hasRoomFor(std::size_t size) const { return connection_ && connection_->hasRoomFor(size + pending()); }
  bool hasSufficientBuffer() const { return hasRoomFor(maxMessageSize()); }
  std::size_t maxMessageSize() const { return kMaxMessageSize; }
  std::size_t bufferBlockSize() const { return kBufferBlockSize; }

  // A run of messages under one header, written one after the other with nothing between them
  // (the elements of a full send). A message of the run that follows another of its frame takes
  // the flags byte the run made once: its entity and attribute are the previous message's. And
  // whether another message of the largest size fits is asked of the connection once a frame:
  // until the output hands a frame over or asks the connection for room, the connection's free
  // space stays what it said, and the frame in progress is the output's own to count.
  class Run {
   public:
    Run(Out& out, MsgHeader const& header)
        : out_(out),
          header_(header),
          flags_(flagsOf(header)),
          repeats_(!out.recorder_ && (flags_ & HeaderFlags::kCodeMask) != HeaderFlags::kCodeGiven),
          askEpoch_(out.roomEpoch_ - 1) {}
    // The message's header: its flags byte alone when the run's last message is the last one of
    // the frame in progress, which has room for another header.
    [[gnu::always_inline]] void beginMessage() {
      if (repeats_ && endEpoch_ == out_.roomEpoch_ && end_ == out_.size_ && out_.size_ < kFrameBlockSize &&
          out_.room_ - out_.size_ >= kHeadRoom) {
        out_.writeRepeatedHeader(flags_);
        return;
      }
      out_.beginMessageInLine(header_);
    }
    [[gnu::always_inline]] void endMessage() {
      out_.endMessage();
      end_ = out_.size_;
      endEpoch_ = out_.roomEpoch_;
    }
    // Out::hasSufficientBuffer().
    [[gnu::always_inline]] bool hasSufficientBuffer() {
      std::size_t const wanted = kMaxMessageSize + out_.pending();
      if (askEpoch_ == out_.roomEpoch_ && wanted <= free_) return true;
      return ask(wanted);
    }

   private:
    bool ask(std::size_t wanted) {
      if (!out_.connection_) return false;
      askEpoch_ = out_.roomEpoch_;
      return out_.connection_->hasRoomFor(wanted, &free_);
    }

    Out& out_;
    MsgHeader const header_;
    U8 const flags_;
    bool const repeats_;
    // Where the run's last message ended (none yet), and the output's epoch then.
    std::size_t end_ = ~std::size_t(0);
    U32 endEpoch_ = 0;
    // The connection's free space when it was last asked, and the output's epoch then (one that
    // has not come yet until it is asked).
    U32 askEpoch_;
    std::size_t free_ = 0;
  };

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
  // A U64 in as few bytes as its value needs: seven bits a byte, the lowest first, the top bit of
  // each byte set when another follows. The recorder sees it as the U64 it is.
  void writeVarU64(U64 v) {
    if (recorder_) noteU64("U64", v);
    if (v < (U64(1) << 56) && room_ - size_ >= 8) {
      // Up to eight bytes, spread into one word and stored at once where the room holds a word.
      unsigned const bits = 64 - static_cast<unsigned>(std::countl_zero(v | 1));
      unsigned const n = (bits + 6) / 7;
      U64 x = ((v << 4) & 0x0FFFFFFF00000000u) | (v & 0x000000000FFFFFFFu);
      x = ((x << 2) & 0x3FFF00003FFF0000u) | (x & 0x00003FFF00003FFFu);
      x = ((x << 1) & 0x7F007F007F007F00u) | (x & 0x007F007F007F007Fu);
      x |= 0x8080808080808080u & ((U64(1) << (8 * (n - 1))) - 1);
      storeLittle(base_ + size_, x);
      size_ += n;
      return;
    }
    U8* const p = grow(varSize(v));
    storeVar(p, v);
  }
  void writeS32(S32 v);
  void writeBool(bool v) {
    if (recorder_) noteBool(v);
    *grow(1) = v ? 1 : 0;
  }
  // IEEE 754 binary64, its bits in network byte order.
  void writeSeconds(double v);
  // A string written whole: its length (as writeVarU64 writes it), then its bytes. Most strings
  // are short: their bytes are copied in line.
  void writeString(String8 const& s) {
    std::size_t const n = s.size();
    if (n <= 16 && !recorder_ && room_ - size_ >= 17) {
      U8* const p = base_ + size_;
      p[0] = static_cast<U8>(n);
      copyShort(p + 1, reinterpret_cast<U8 const*>(s.data()), n);
      size_ += 1 + n;
      return;
    }
    writeStringSlow(s);
  }
  void writeBytes(void const* data, std::size_t size);
  // The next piece of `text` from `at`, as much as one message takes and at most `limit` bytes
  // (a piece beside a key in its message is shorter); advances `at`. A piece is the text's whole
  // length, the piece's offset and length (each U32), then its bytes, so that a reader knows when
  // it has the whole text. An empty text is one empty piece.
  void writeTextPiece(String8 const& text, String8::IteratorConst& at, std::size_t limit = ~std::size_t(0));
  // The most bytes of a text a piece takes when nothing else shares its message.
  static constexpr std::size_t kTextPieceRoom = kMaxMessageSize - MsgHeader::kLengthSize - MsgHeader::kSize - 2 - 12;

  void recorderIs(Recorder* recorder) { recorder_ = recorder; }

  // Without a connection: the bytes written so far (after a header, its frame). On a
  // connection: the frame being assembled.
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
  // The eight bytes of `v` at `p`, the least significant first.
  static void storeLittle(U8* p, U64 v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
  }
  // `n` bytes (at most 16) from `from` to `to`, in at most two loads and two stores that may
  // overlap, reading nothing outside the `n` bytes.
  static void copyShort(U8* to, U8 const* from, std::size_t n) {
    if (n >= 8) {
      U64 a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      U32 a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  // The bytes of `v` as a varint, and the varint itself (at most 10 bytes).
  static std::size_t varSize(U64 v) {
    std::size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      ++n;
    }
    return n;
  }
  static U8* storeVar(U8* p, U64 v) {
    while (v >= 0x80) {
      *p++ = U8(v) | 0x80;
      v >>= 7;
    }
    *p++ = U8(v);
    return p;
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
  void writeStringSlow(String8 const& s);
  // Called only when a recorder is set, so that nothing is formatted otherwise.
  void note(char const* kind, String8 const& value) { recorder_->primitive(kind, value); }
  void noteU64(char const* kind, U64 v);
  void noteBool(bool v);
  void patchU32(std::size_t at, U32 v) { storeU32(base_ + at, v); }
  void closeSection();
  // Most headers: the next message of a frame that has room for it, with nothing recorded.
  bool headerFits() const {
    return !inMessage_ && !recorder_ && frameOpen_ && size_ < kFrameBlockSize && room_ - size_ >= kHeadRoom;
  }
  void nextHeaderIsSlow(MsgHeader const& header);
  // The header of a message that may open a frame, or hand over the one in progress first.
  void headerOpeningFrame(MsgHeader const& header);
  // Field by field, in registers: the header of the common case stays out of memory, and the
  // caller stores none of it for a copy to load back in wider words (which waits for the stores).
  void beginMessageSlow(EntityId entityId, AttributeId attrId, U32 fixedSize, U32 code, bool variableSize, bool last);
  // Most ends: a short payload of a message that declares no other size, nothing recorded.
  bool endFits() const {
    return inMessage_ && !recorder_ && sectionLengthAt_ == 0 && size_ - payloadAt_ < 0x80 && !header_.declaresSize(size_ - payloadAt_);
  }
  // The end of such a message: its length, then the frame goes when it holds a block of messages
  // or when the output does not let messages share frames.
  void endWritten() {
    base_[lengthAt_] = static_cast<U8>(size_ - payloadAt_);
    messageWritten();
    if (sharing_ && size_ < kFrameBlockSize) return;
    endOfFrame();
  }
  void endOfFrame();
  void transactTokenIsSlow(Connection::Out::TransactToken token);
  // The room a header needs at the frame's end, with its payload's length and a little payload.
  static constexpr std::size_t kHeadRoom = MsgHeader::kSize + 64;
  // The header of the next message, where the frame is at.
  [[gnu::always_inline]] void writeHeader(MsgHeader const& header) {
    if (size_ + MsgHeader::kSize + 1 > room_) growBuffer(MsgHeader::kSize + 1);
    // Field by field: most writers make the header in line, so that its fields are at hand (and
    // most of them constants) rather than in memory.
    header_.entityId = header.entityId;
    header_.attrId = header.attrId;
    header_.variableSize = header.variableSize;
    header_.fixedSize = header.fixedSize;
    header_.code = header.code;
    header_.last = header.last;
    inMessage_ = true;
    sectionLengthAt_ = 0;
    messageAt_ = size_;
    U32 const magnitude = header.attrId < 0 ? U32(0) - U32(header.attrId) : U32(header.attrId);
    messageAttr_ = magnitude;
    U8 flags = flagsOf(header);
    if (!frameHasMessage_ || header.entityId != frameEntity_) flags |= HeaderFlags::kHasEntity;
    if (!frameHasMessage_ || magnitude != frameAttr_) flags |= HeaderFlags::kHasAttr;
    U32 const code = header.code;
    U8* p = base_ + size_;
    *p++ = flags;
    if (flags & HeaderFlags::kHasEntity) p = storeVar(p, header.entityId);
    if (flags & HeaderFlags::kHasAttr) p = storeVar(p, magnitude);
    if ((flags & HeaderFlags::kCodeMask) == HeaderFlags::kCodeGiven) p = storeVar(p, code);
    // One byte for the payload's length, which the end token writes; a longer length moves the
    // payload then.
    lengthAt_ = static_cast<std::size_t>(p - base_);
    size_ = lengthAt_ + 1;
    payloadAt_ = size_;
  }
  // The flags of a header but for whether its entity and attribute follow.
  [[gnu::always_inline]] static U8 flagsOf(MsgHeader const& header) {
    U8 flags = 0;
    if (header.attrId < 0) flags |= HeaderFlags::kNegated;
    if (!header.variableSize) flags |= HeaderFlags::kFixed;
    if (header.last) flags |= HeaderFlags::kLast;
    U32 const code = header.code;
    flags |= code == 0                        ? 0
             : code == kCodeChildAnnouncement ? HeaderFlags::kCodeChild
             : code == kCodeTransactionMarker ? HeaderFlags::kCodeMarker
                                              : HeaderFlags::kCodeGiven;
    return flags;
  }
  // The header of a message whose header is the previous one's of the frame, with `flags`: the
  // flags byte and the byte kept for its payload's length. (headerFits() has held.)
  [[gnu::always_inline]] void writeRepeatedHeader(U8 flags) {
    inMessage_ = true;
    sectionLengthAt_ = 0;
    messageAt_ = size_;
    base_[size_] = flags;
    lengthAt_ = size_ + 1;
    size_ += 2;
    payloadAt_ = size_;
  }
  // The message ends: the next one of the frame may refer to its entity and attribute.
  void messageWritten() {
    inMessage_ = false;
    frameHasMessage_ = true;
    frameEntity_ = header_.entityId;
    frameAttr_ = messageAttr_;
  }
  // The bytes of the frame in progress that the connection has not taken yet.
  std::size_t pending() const { return frameOpen_ ? size_ : 0; }
  // Whether this output lets messages share frames now: it batches, on a connection that keeps
  // frames in place.
  bool sharesFrames() const { return sharing_; }
  // Hands the frame in progress (its whole messages) to the connection.
  void commitFrame();
  // The message in progress outgrew the room at hand: the messages before it go as their frame,
  // and it begins a frame of its own.
  void restartFrame();

  Ptr<Connection::Out> connection_;
  static constexpr std::size_t kLengthSize = MsgHeader::kLengthSize;
  // The most bytes a message's payload length takes beyond the byte kept for it.
  static constexpr std::size_t kLongestLength = 10;
  // Where the frame is assembled: on a connection, in place in the connection's room for it;
  // otherwise in bytes_.
  std::vector<U8> bytes_;
  mutable std::vector<U8> copy_;
  U8* base_ = nullptr;
  std::size_t room_ = 0;  // the bytes at base_
  std::size_t size_ = 0;  // the bytes at base_ written
  bool inMessage_ = false;
  bool frameOpen_ = false;  // a frame is in progress on the connection
  bool batching_ = false;
  bool sharing_ = false;
  std::size_t messageAt_ = 0;        // where the message in progress begins
  std::size_t lengthAt_ = 0;         // where its payload's length goes (one byte kept for it)
  std::size_t payloadAt_ = 0;        // where its payload begins
  MsgHeader header_;                 // the message in progress, as its writer means it
  U32 messageAttr_ = 0;              // the magnitude of its attribute id
  // The previous message of the frame, which the next one's header may refer to.
  EntityId frameEntity_ = 0;
  U32 frameAttr_ = 0;
  bool frameHasMessage_ = false;
  std::size_t sectionLengthAt_ = 0;  // where the open section's length goes; 0 when none is open
  // Counts the frames handed over and the room asked of the connection, after which what it said
  // of its free space may no longer hold.
  U32 roomEpoch_ = 0;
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
  // A U64 as writeVarU64 writes it; one that runs past the message or takes more than ten bytes
  // is refused.
  U64 nextVarU64() {
    std::size_t const at = pos_;
    if (at < size_ && data_[at] < 0x80) {
      pos_ = at + 1;
      return data_[at];
    }
    if (size_ - at >= 8) {
      // Eight bytes at hand: a varint of up to eight bytes is taken as one word. Its last byte is
      // the first without the top bit, and its seven-bit groups close up pairwise.
      U64 const word = loadLittle(data_ + at);
      U64 const stops = ~word & 0x8080808080808080u;
      if (stops != 0) {
        unsigned const last = static_cast<unsigned>(std::countr_zero(stops));  // 8 * index + 7
        pos_ = at + (last >> 3) + 1;
        U64 x = word & (~U64(0) >> (63 - last)) & 0x7F7F7F7F7F7F7F7Fu;
        x = ((x & 0x7F007F007F007F00u) >> 1) | (x & 0x007F007F007F007Fu);
        x = ((x & 0x3FFF00003FFF0000u) >> 2) | (x & 0x00003FFF00003FFFu);
        return ((x & 0x0FFFFFFF00000000u) >> 4) | (x & 0x000000000FFFFFFFu);
      }
    }
    return nextVarU64Slow();
  }
  // The eight bytes at `p`, the first the least significant.
  static U64 loadLittle(U8 const* p) {
    U64 word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  S32 nextS32() { return static_cast<S32>(nextU32()); }
  bool nextBool() { return nextU8() != 0; }
  double nextSeconds();
  // A string as writeString writes it; a length that runs past the message is refused before
  // anything is allocated.
  String8 nextString() { return String8(nextStringView()); }
  // The same where the message holds it, copied nowhere.
  std::string_view nextStringView() {
    U64 const length = nextVarU64();
    if (length > remaining()) endsEarly(length > ~std::size_t(0) ? ~std::size_t(0) : static_cast<std::size_t>(length));
    char const* const p = reinterpret_cast<char const*>(data_ + pos_);
    pos_ += static_cast<std::size_t>(length);
    return std::string_view(p, static_cast<std::size_t>(length));
  }
  void nextBytes(void* out, std::size_t size) {
    U8 const* p = take(size);
    for (std::size_t i = 0; i < size; ++i) static_cast<U8*>(out)[i] = p[i];
  }

  std::size_t remaining() const { return size_ - pos_; }
  // The message is read whole once `what` is read: bytes left after it, which its layout does not
  // have, refuse it with a RangeException that says how many.
  void expectEnd(char const* what) const {
    if (pos_ != size_) [[unlikely]] bytesLeft(what);
  }
  // The bytes not read yet, left unread.
  U8 const* restBytes() const { return data_ + pos_; }
  std::size_t position() const { return pos_; }
  // Moves the read position within the message; a position outside it is refused.
  void seek(std::size_t position);
  // Moves the read position forward, past what is not read; a position before the current one
  // (back over what was read) or outside the message is refused.
  void skipTo(std::size_t position);

  // The next payload section of an announcement: its number, and a reader over its bytes alone.
  // False when the payload is exhausted.
  bool nextSection(U8* number, Ptr<In>* section);
  // The same into a reader the caller holds, made to read the section's bytes.
  bool nextSection(U8* number, In* section);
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
  // nextVarU64's other cases (nine or ten bytes, or near the end), byte by byte.
  U64 nextVarU64Slow();
  [[noreturn]] void varRefused() const;
  [[noreturn]] void endsEarly(std::size_t size) const;
  [[noreturn]] void bytesLeft(char const* what) const;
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

// The messages of one frame, one after the other. The frame is checked whole when the reader is
// made: a frame whose length field disagrees with its size, that holds no message, or any of whose
// messages is malformed (a header cut short or with flags it does not know, a first message that
// names no entity or attribute, ids out of range, a payload that runs past the frame) is refused
// whole with a RangeException, before anything of it is taken. The messages are then taken
// without bounding each of their fields again: the check has.
class FrameReader {
 public:
  FrameReader(U8 const* data, std::size_t size);
  // The next message, its payload where the frame holds it; false at the frame's end.
  bool next(Message* message) {
    if (at_ == size_) return false;
    at_ = decode(at_, &message->header, &message->payloadSize);
    message->bytes = data_;
    message->payloadAt = at_;
    at_ += message->payloadSize;
    return true;
  }
  // The flags byte of the message taken last.
  U8 lastFlags() const { return flags_; }
  // Whether every message of the frame has been taken.
  bool atEnd() const { return at_ == size_; }
  // The next message when its flags byte is `flags`, which says that its header is the one
  // `message` holds (its entity and attribute are the previous message's, its code 0, its size
  // variable and not declared): only its payload is taken, into `message`. False, with nothing
  // taken, for any other message and at the frame's end.
  bool nextRepeating(U8 flags, Message* message) {
    if (at_ == size_ || data_[at_] != flags) return false;
    U64 length;
    U8 const* const payload = checkedVar(data_ + at_ + 1, &length);
    message->payloadAt = static_cast<std::size_t>(payload - data_);
    message->payloadSize = static_cast<std::size_t>(length);
    at_ = message->payloadAt + message->payloadSize;
    return true;
  }
  // Whether a message of flags `flags` that follows another of its frame repeats its header, as
  // nextRepeating() takes it.
  static constexpr bool repeatsHeader(U8 flags) {
    return (flags & (kHasEntity | kHasAttr | kFixed | kCodeMask | kDeclaredSize)) == 0;
  }

  using Flags = HeaderFlags;
  static constexpr U8 kHasEntity = Flags::kHasEntity;
  static constexpr U8 kHasAttr = Flags::kHasAttr;
  static constexpr U8 kNegated = Flags::kNegated;
  static constexpr U8 kFixed = Flags::kFixed;
  static constexpr U8 kLast = Flags::kLast;
  static constexpr U8 kCodeMask = Flags::kCodeMask;
  static constexpr U8 kCodeChild = Flags::kCodeChild;
  static constexpr U8 kCodeMarker = Flags::kCodeMarker;
  static constexpr U8 kCodeGiven = Flags::kCodeGiven;
  static constexpr U8 kDeclaredSize = Flags::kDeclaredSize;

 private:
  // The varint at `p` of the checked frame: its value, and the byte after it.
  static U8 const* checkedVar(U8 const* p, U64* value) {
    U64 v = *p;
    if (v < 0x80) {
      *value = v;
      return p + 1;
    }
    v &= 0x7F;
    unsigned shift = 7;
    U64 byte;
    while ((byte = *++p) >= 0x80) {
      v |= (byte & 0x7F) << shift;
      shift += 7;
    }
    *value = v | (byte << shift);
    return p + 1;
  }
  // The message at `at` of the checked frame (the previous message's entity and attribute in
  // entity_ and attr_, which it updates): its header, its payload's length, and the position of
  // its payload.
  std::size_t decode(std::size_t at, MsgHeader* h, std::size_t* payload) {
    static constexpr U32 kCodes[4] = {0, kCodeChildAnnouncement, kCodeTransactionMarker, 0};
    U8 const* p = data_ + at;
    U8 const flags = *p++;
    flags_ = flags;
    U64 value;
    if (flags & kHasEntity) p = checkedVar(p, &entity_);
    if (flags & kHasAttr) {
      p = checkedVar(p, &value);
      attr_ = static_cast<U32>(value);
    }
    U32 code = kCodes[(flags & kCodeMask) >> 5];
    if ((flags & kCodeMask) == kCodeGiven) {
      p = checkedVar(p, &value);
      code = static_cast<U32>(value);
    }
    U64 declared = 0;
    if (flags & kDeclaredSize) p = checkedVar(p, &declared);
    U64 length;
    p = checkedVar(p, &length);
    h->entityId = entity_;
    h->attrId = (flags & kNegated) ? static_cast<AttributeId>(U32(0) - attr_) : static_cast<AttributeId>(attr_);
    h->variableSize = !(flags & kFixed);
    h->fixedSize = (flags & kDeclaredSize) ? static_cast<U32>(declared) : h->variableSize ? 0 : static_cast<U32>(length);
    h->code = code;
    h->last = (flags & kLast) != 0;
    *payload = static_cast<std::size_t>(length);
    return static_cast<std::size_t>(p - data_);
  }
  // Checks the message at `at`, given the attribute id the frame's previous message left (which
  // it updates): the position after its payload. Refuses a malformed one.
  std::size_t check(std::size_t at, U32* attr) const;
  // The same for any message, near the frame's end or malformed: each field bounded by the frame.
  std::size_t checkSlow(std::size_t at, U32* attr) const;

  U8 const* data_;
  std::size_t size_;
  std::size_t at_;
  EntityId entity_ = 0;
  U32 attr_ = 0;
  U8 flags_ = 0;
};

// Takes a frame apart: its first message (the frame checked whole, as FrameReader does).
Message decodeFrame(std::vector<U8> frame);
// The same over bytes the caller keeps for as long as the message is used.
Message decodeFrame(U8 const* data, std::size_t size);
// Every message of a frame, over bytes the caller keeps.
std::vector<Message> decodeMessages(U8 const* data, std::size_t size);

}  // namespace NboAttrLog
}  // namespace Vor
