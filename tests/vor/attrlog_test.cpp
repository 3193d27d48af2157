// Attribute-log messages on a connection: framing, the bounded output and its drain, payload
// sections, text pieces, and the refusal of malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/NboAttrLog.h"

namespace {

using Vor::Connection;
using Vor::Ptr;
using Vor::NboAttrLog::In;
using Vor::NboAttrLog::MsgHeader;
using Vor::NboAttrLog::Out;
using Frame = std::vector<U8>;

// Notes every part of every message, in order.
class Parts : public Vor::NboAttrLog::Recorder {
 public:
  // All six header fields go on one line, so a test sees a change in any of them, including the
  // code and the last flag that it did not set itself.
  void header(MsgHeader const& h) override {
    lines.push_back("header " + std::to_string(h.entityId) + " " + std::to_string(h.attrId) + " " +
                    std::to_string(h.variableSize) + " " + std::to_string(h.fixedSize) + " " + std::to_string(h.code) +
                    " " + std::to_string(h.last));
  }
  // The token is an enumerator and is noted as its number: tokenBegin shows up as 1 and tokenEnd
  // as 3 in the expected lines.
  void token(Connection::Out::TransactToken t) override { lines.push_back("token " + std::to_string(t)); }
  void section(U8 n) override { lines.push_back("section " + std::to_string(n)); }
  // The value arrives already formatted. The quotes in "string 'c'" and the capital in "bool
  // False" come from the writer, not from this class.
  void primitive(char const* kind, Vor::String8 const& value) override {
    lines.push_back(std::string(kind) + " " + value.stdString());
  }
  std::vector<std::string> lines;
};

// Leaves code and last at their defaults, which the first test shows as the two trailing zeros of
// "header 42 258 0 1 0 0". Tests that need other values set them on the result.
MsgHeader header(Vor::EntityId id, Vor::AttributeId attr, bool variable, U32 fixed) {
  MsgHeader h;
  h.entityId = id;
  h.attrId = attr;
  h.variableSize = variable;
  h.fixedSize = fixed;
  return h;
}

// Tests write through end 0 and read whole frames at end 1. With both ends in one process, a test
// can look at what is in flight between two steps.
class AttrLogTest : public ::testing::Test {
 protected:
  // 4096 is the room each test starts with; the batching test counts down from it, and others
  // change it with capacityIs. The pair must stay declared before out, because out is built from
  // one of its ends and members are constructed in declaration order.
  Vor::LocalConnectionPair pair{4096};
  Ptr<Out> out = new Out(pair.end(0).out());

  // A missing frame is noted as a failure but does not stop the test. The empty frame then
  // returned is one that decodeFrame refuses as too short, so the test does not go on with made-up
  // data.
  Frame receive() {
    Frame frame;
    EXPECT_TRUE(pair.end(1).in()->nextFrame(&frame));
    return frame;
  }
};

TEST_F(AttrLogTest, AMessageGoesOutWholeAtItsEndTokenAndDecodesToWhatWasWritten) {
  Parts parts;
  // The recorder has to be in place before the header is set, since the expected lines begin with
  // the header and not with the begin token.
  out->recorderIs(&parts);
  out->nextHeaderIs(header(42, 258, false, 1));
  out << Connection::Out::tokenBegin;
  out->writeBool(false);
  Frame none;
  EXPECT_FALSE(pair.end(1).in()->nextFrame(&none)) << "nothing goes out before the end token";
  out << Connection::Out::tokenEnd;
  EXPECT_EQ(parts.lines, (std::vector<std::string>{"header 42 258 0 1 0 0", "token 1", "bool False", "token 3"}));

  auto const message = Vor::NboAttrLog::decodeFrame(receive());
  EXPECT_EQ(message.header, header(42, 258, false, 1));
  // A reader is given just the payload, so remaining() reaching 0 after the bool proves that the
  // message holds its one declared byte and nothing more.
  In in(message.payload(), message.payloadSize);
  EXPECT_FALSE(in.nextBool());
  EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(AttrLogTest, NegativeAttributeIdsAndLargeEntityIdsSurvive) {
  // The entity id has its top bit set, so a signed or 32-bit step on the way would change it. The
  // negative attribute id checks that the sign is carried too.
  out->nextHeaderIs(header(0xfedcba9876543210ull, -266, true, 0));
  out << Connection::Out::tokenBegin;
  out->writeU64(7);
  out << Connection::Out::tokenEnd;
  auto const message = Vor::NboAttrLog::decodeFrame(receive());
  EXPECT_EQ(message.header.entityId, 0xfedcba9876543210ull);
  EXPECT_EQ(message.header.attrId, -266);
  EXPECT_TRUE(message.header.variableSize);
  EXPECT_EQ(message.payloadSize, 8u);
}

TEST_F(AttrLogTest, TheOutputIsBoundedAndItsDrainHandlerRunsOnceRoomIsMade) {
  auto& end = pair.end(0);
  int drained = 0;
  // The handler counts its runs, so the test can tell one drain from two and not merely that a
  // drain happened.
  end.out()->drainHandlerIs([&] { ++drained; });
  end.capacityIs(64);
  EXPECT_EQ(out->freeSpace(), 64u);
  // With 64 bytes in total the output already counts as short before anything is written. That
  // state is what makes the handler due later, when a read makes room.
  EXPECT_FALSE(out->hasSufficientBuffer());

  out->nextHeaderIs(header(1, 258, false, 4));
  out << Connection::Out::tokenBegin;
  out->writeU32(9);
  out << Connection::Out::tokenEnd;
  // The size is taken from the connection and not written as a number, so the checks below hold
  // whatever the framing adds to the four payload bytes.
  std::size_t const frameSize = end.inFlight();
  EXPECT_EQ(out->freeSpace(), 64u - frameSize);

  // A frame larger than the room left is refused, and nothing of it goes out.
  out->nextHeaderIs(header(1, 259, true, 0));
  // The payload alone is 64 bytes, the whole capacity, and part of that is taken by the unread
  // first frame, so this message cannot fit whatever its header costs.
  out << Connection::Out::tokenBegin;
  out->writeBytes(std::string(64, 'x').data(), 64);
  // The refusal comes at the end token, not at writeBytes: the message is gathered first and its
  // full size is known just here. The unchanged inFlight() then shows that no part of it was sent.
  EXPECT_THROW(out << Connection::Out::tokenEnd, Vor::InternalException);
  EXPECT_EQ(end.inFlight(), frameSize);

  // Reading makes room; the output had been short, so its handler runs.
  receive();
  EXPECT_EQ(drained, 1);
  // Full room again also means that the refused message left nothing behind that still counts
  // against the capacity.
  EXPECT_EQ(out->freeSpace(), 64u);

  // Holding takes all room away; releasing it gives it back and drains once more.
  end.holdIs(true);
  EXPECT_EQ(out->freeSpace(), 0u);
  end.holdIs(false);
  EXPECT_EQ(drained, 2);
}

TEST_F(AttrLogTest, PayloadSectionsCarryTheirOwnLengths) {
  Parts parts;
  out->recorderIs(&parts);
  out->nextHeaderIs(header(1, 136, true, 0));
  out << Connection::Out::tokenBegin;
  // The caller gives a section number but no length. A section runs until the next number is set
  // or the message ends, so its length has to be filled in by the output. The numbers 1, 3, 4
  // leave a gap to show that they need not be consecutive.
  out->currentPayloadSectionIs(1);
  out->writeString("Mlag::Config");
  out->currentPayloadSectionIs(3);
  out->writeString("c");
  out->currentPayloadSectionIs(4);
  out->writeU64(42);
  out << Connection::Out::tokenEnd;
  EXPECT_EQ(parts.lines, (std::vector<std::string>{"header 1 136 1 0 0 0", "token 1", "section 1",
                                                   "string 'Mlag::Config'", "section 3", "string 'c'", "section 4",
                                                   "U64 42", "token 3"}));

  auto const message = Vor::NboAttrLog::decodeFrame(receive());
  In in(message.payload(), message.payloadSize);
  U8 number = 0;
  Ptr<In> section;
  std::vector<U8> numbers;
  // ASSERT and not EXPECT, because the section pointer is dereferenced on the next line and has no
  // reader to offer if the call failed.
  ASSERT_TRUE(in.nextSection(&number, &section));
  EXPECT_EQ(section->nextString(), "Mlag::Config");
  numbers.push_back(number);
  ASSERT_TRUE(in.nextSection(&number, &section));
  EXPECT_EQ(section->nextString(), "c");
  // Section 3 holds just "c". Without its own limit the reader would run on into the bytes of
  // section 4 and return one of them as a value.
  EXPECT_THROW(section->nextU8(), Vor::RangeException) << "a section's reader stops at its end";
  numbers.push_back(number);
  ASSERT_TRUE(in.nextSection(&number, &section));
  EXPECT_EQ(section->nextU64(), 42u);
  numbers.push_back(number);
  // The end of the payload is an ordinary false and not an exception, so a caller can loop on
  // nextSection.
  EXPECT_FALSE(in.nextSection(&number, &section));
  EXPECT_EQ(numbers, (std::vector<U8>{1, 3, 4}));
}

TEST_F(AttrLogTest, ALongTextGoesInPiecesThatEachFitAMessage) {
  // Nothing is read until the whole text is written, so the 4096 bytes of the fixture would not
  // hold its 100000. 1 << 20 is 1048576, enough for the text and the framing of its pieces.
  pair.end(0).capacityIs(1 << 20);
  std::string const long_(100000, 'a');
  Vor::String8 const text(long_);
  auto at = text.begin();
  int pieces = 0;
  // writeTextPiece moves "at" past what it wrote, which is what ends this loop. The test comes
  // after the body so that a text with nothing in it would still be sent as one piece.
  do {
    out->nextHeaderIs(header(1, 259, true, 0));
    out << Connection::Out::tokenBegin;
    out->writeTextPiece(text, at);
    out << Connection::Out::tokenEnd;
    ++pieces;
  } while (at != text.end());
  EXPECT_EQ(pieces, 4);

  // Starts empty, as the first piece has offset 0, and grows with each piece, so the pieces must
  // be read in the order they were written.
  Vor::String8 received;
  bool whole = false;
  Frame frame;
  while (pair.end(1).in()->nextFrame(&frame)) {
    EXPECT_LE(frame.size(), Out::kMaxMessageSize);
    auto const message = Vor::NboAttrLog::decodeFrame(frame);
    In in(message.payload(), message.payloadSize);
    // Checked before the next piece is taken: once a piece has completed the text, no further one
    // may arrive. With the check after the loop this means that exactly the last piece returned
    // true.
    EXPECT_FALSE(whole);
    whole = in.nextTextPiece(&received);
  }
  EXPECT_TRUE(whole);
  EXPECT_EQ(received, text);
}

TEST_F(AttrLogTest, AnEmptyTextIsOneEmptyPiece) {
  Vor::String8 const empty;
  auto at = empty.begin();
  out->nextHeaderIs(header(1, 259, true, 0));
  out << Connection::Out::tokenBegin;
  out->writeTextPiece(empty, at);
  out << Connection::Out::tokenEnd;
  auto const message = Vor::NboAttrLog::decodeFrame(receive());
  In in(message.payload(), message.payloadSize);
  Vor::String8 text("left alone");
  // A piece must start where the text held so far ends. This one starts at 0, so ten characters of
  // old text would make it a mismatch; the reader does not clear the text itself.
  text = Vor::String8();
  EXPECT_TRUE(in.nextTextPiece(&text));
  EXPECT_EQ(text, "");
}

// A text piece is total, offset, length (U32 each), then the bytes.
Frame piece(U32 total, U32 offset, U32 length, std::string const& bytes) {
  Ptr<Out> out = new Out;
  out->writeU32(total);
  out->writeU32(offset);
  out->writeU32(length);
  out->writeBytes(bytes.data(), bytes.size());
  return out->bytes();
}

TEST(TextPieces, AreRefusedWhenTheyDoNotFollowOrClaimMoreThanTheyCarry) {
  struct Case {
    char const* what;
    Frame bytes;
  };
  // The text held is "abc", so an offset of 3 is the right one. In the second case 3 + 4 = 7 goes
  // past the total of 5. In the last, 3 + 0xFFFFFFFF wraps to 2 in 32 bits, which would pass a
  // check against the total of 10 if the sum were made in that width.
  std::vector<Case> const cases = {
      {"claims more bytes than the message holds", piece(10, 3, 7, "abcd")},
      {"claims more than its text", piece(5, 3, 4, "defg")},
      {"does not start where the text held ends", piece(10, 4, 2, "ef")},
      {"length field cut short", Frame{0, 0, 0, 10, 0, 0, 0, 3, 0, 0}},
      {"a length near the largest number", piece(10, 3, 0xFFFFFFFFu, "de")},
  };
  for (auto const& c : cases) {
    Vor::String8 text("abc");
    In in(c.bytes);
    EXPECT_THROW(in.nextTextPiece(&text), Vor::RangeException) << c.what;
    // A refused piece must leave the text as it was, so the check of a piece has to come before
    // its bytes are appended.
    EXPECT_EQ(text, "abc") << c.what;
  }
  // And a well-formed continuation is taken.
  Vor::String8 text("abc");
  Frame const good = piece(5, 3, 2, "de");
  In in(good);
  EXPECT_TRUE(in.nextTextPiece(&text));
  EXPECT_EQ(text, "abcde");
}

// Takes the first frame by value because it is the one extended and returned.
Frame joined(Frame a, Frame const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every length of varint, with bytes after it and at the payload's very end (where the reader
// may not look past it), reads back as written; longer or cut-short ones are refused.
TEST(Varints, ReadBackAtEveryLengthWhereverTheyStand) {
  std::vector<U64> values = {0, 1, 0x7F, ~U64(0)};
  // Covers both sides of each place where a varint grows by a byte. For bits = 7 the values are
  // 127, which takes one byte, and 128 and 0xD5, which take two. The last round, bits = 63, gives
  // values of ten bytes.
  for (unsigned bits = 7; bits < 64; bits += 7) {
    values.push_back((U64(1) << bits) - 1);
    values.push_back(U64(1) << bits);
    values.push_back((U64(1) << bits) | 0x55);
  }
  for (U64 const v : values) {
    // The bytes, seven bits each from the lowest, the top bit set on all but the last.
    Frame expected;
    // Worked for 0xD5: the low seven bits are 0x55 and more remains, so the first byte is 0xD5;
    // the rest is 1, so the second is 0x01. The exit comes after the push, so that 0 still gives
    // one byte.
    for (U64 rest = v;; rest >>= 7) {
      expected.push_back(U8(rest & 0x7F) | (rest >= 0x80 ? 0x80 : 0));
      if (rest < 0x80) break;
    }
    // A varint has at most ten bytes. Twelve bytes after it put ten at hand for any value, none
    // puts the value at the very end, and three lie between, where long values have ten at hand
    // and short ones do not.
    for (std::size_t const trail : {std::size_t(0), std::size_t(3), std::size_t(12)}) {
      // Written first, into an output with no room yet, and after a byte, where it has room.
      for (bool const after : {false, true}) {
        Ptr<Out> out = new Out;
        if (after) out->writeU8(0x42);
        out->writeVarU64(v);
        Frame written = out->bytes();
        if (after) written.erase(written.begin());
        EXPECT_EQ(written, expected) << v << (after ? " after a byte" : "");
        std::size_t const size = written.size();
        EXPECT_EQ(size, Out::varSize(v)) << v;
        // 0xFF has its top bit set, so a reader that went past the last byte of the value would
        // take the filler as a continuation and return something else.
        for (std::size_t i = 0; i < trail; ++i) out->writeU8(0xFF);
        Frame bytes = out->bytes();
        if (after) bytes.erase(bytes.begin());
        In in(bytes);
        EXPECT_EQ(in.nextVarU64(), v) << v << " with " << trail << " bytes after it";
        EXPECT_EQ(in.position(), size) << v;
      }
    }
  }
  // An overlong form of a small value is read as that value.
  Frame const overlong = {0x80, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(In(overlong).nextVarU64(), 0u);
  struct Case {
    char const* what;
    Frame bytes;
  };
  // Nine bytes carry 63 bits, so a tenth may add one bit at most; 0x02 there would be bit 64. The
  // round brackets in Frame(10, 0x80) matter: they make ten bytes of 0x80, while braces would make
  // a frame of two bytes.
  std::vector<Case> const cases = {
      {"eleven bytes", joined(Frame(10, 0x80), {0x01})},
      {"a tenth byte past 64 bits", joined(Frame(9, 0xFF), {0x02, 0x00, 0x00})},
      {"cut short", Frame{0x80, 0x80, 0x80}},
      {"cut short with ten bytes at hand", Frame(10, 0x80)},
  };
  for (auto const& c : cases) EXPECT_THROW(In(c.bytes).nextVarU64(), Vor::RangeException) << c.what;
}

// A string is its length, then its bytes: at every short length and a long one, first in an
// output with no room yet and after a byte, where it has room.
TEST(Strings, AreWrittenWholeAtEveryLength) {
  for (std::size_t const n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 200}) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(char('a' + i % 26));
    Frame expected;
    // Below 128 the length is one byte. For 200 it is two: 200 & 0x7F is 72, with the top bit
    // 0xC8, then 200 >> 7 is 1. Two bytes are enough for lengths below 16384, so longer cases
    // would need more here.
    if (n >= 0x80) expected.push_back(U8(n & 0x7F) | 0x80);
    expected.push_back(U8(n >= 0x80 ? n >> 7 : n));
    expected.insert(expected.end(), text.begin(), text.end());
    for (bool const after : {false, true}) {
      Ptr<Out> out = new Out;
      if (after) out->writeU8(0x42);
      out->writeString(text);
      // The extra byte shows where the output carries on after the string. If the string moved the
      // end too far or not far enough, 0x43 would be out of place or the bytes before it would
      // differ.
      out->writeU8(0x43);
      Frame bytes = out->bytes();
      if (after) bytes.erase(bytes.begin());
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes.back(), 0x43) << n;
      bytes.pop_back();
      EXPECT_EQ(bytes, expected) << n << (after ? " after a byte" : "");
      In in(bytes);
      EXPECT_EQ(in.nextString().stdString(), text) << n;
    }
  }
}

TEST(Frames, MalformedOnesAreRefusedWhole) {
  // A good frame to spoil: header(1, 258, fixed 1) and its bool, then a second message of another
  // entity and attribute, and a third of the second's entity and attribute.
  Ptr<Out> out = new Out;
  out->nextHeaderIs(header(1, 258, false, 1));
  out->transactTokenIs(Connection::Out::tokenBegin);
  out->writeBool(true);
  out->transactTokenIs(Connection::Out::tokenEnd);
  Frame const single = out->bytes();
  EXPECT_NO_THROW(Vor::NboAttrLog::decodeFrame(single));

  // A message that declares a fixed size other than its payload's.
  out->nextHeaderIs(header(1, 258, false, 4));
  out->transactTokenIs(Connection::Out::tokenBegin);
  out->writeBool(true);
  out->transactTokenIs(Connection::Out::tokenEnd);
  Frame const wrongSize = out->bytes();

  struct Case {
    char const* what;
    Frame bytes;
    char const* error;
  };
  // Works on a copy, so each case starts from the same good frame and has a single thing wrong
  // with it.
  auto spoiled = [&](auto&& change) {
    Frame f = single;
    change(f);
    return f;
  };
  // Puts the four-byte length in front, highest byte first. Just the lowest is filled in, so a
  // body has to be shorter than 256 bytes.
  auto framed = [](Frame body) {
    Frame f = {0, 0, 0, U8(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  // Byte 3 is the low byte of the frame's length. Cases that add a message raise it by the bytes
  // added, so that the length agrees and the refusal comes from the message itself. The payload is
  // one byte, which puts its length at size() - 2.
  std::vector<Case> const cases = {
      {"empty", Frame{}, "too short"},
      {"length says more than there is", spoiled([](Frame& f) { f.at(3) += 1; }), "disagrees"},
      {"length says less than there is", spoiled([](Frame& f) { f.push_back(3); }), "disagrees"},
      {"a header cut short inside its entity id", framed({0x03, 0x81}), "cut short"},
      {"a first message that names no entity", framed({0x02, 0x05, 0x01, 0x00}), "names no entity"},
      {"an attribute id beyond 2^31", framed({0x03, 0x05, 0x81, 0x80, 0x80, 0x80, 0x08, 0x00}), "out of range"},
      {"a payload that runs past its frame", spoiled([](Frame& f) { f.at(f.size() - 2) += 1; }), "runs past"},
      {"a repeated header whose payload runs past its frame", spoiled([](Frame& f) {
         // The message says that its payload has 5 bytes, but one is there.
         f.insert(f.end(), {0x00, 0x05, 0x07});
         f.at(3) += 3;
       }),
       "runs past"},
      {"a second message cut short", spoiled([](Frame& f) {
         f.push_back(0x00);
         f.at(3) += 1;
       }),
       "cut short"},
      {"a payload other than its fixed size", wrongSize, "where the header says 4"},
  };
  // The exception is caught by hand because its text is compared as well: a frame refused for
  // another reason than the one named would otherwise pass.
  for (auto const& c : cases) {
    try {
      Vor::NboAttrLog::decodeFrame(c.bytes);
      ADD_FAILURE() << c.what << ": taken";
    } catch (Vor::RangeException const& e) {
      EXPECT_NE(e.message().stdString().find(c.error), std::string::npos) << c.what << ": " << e.message();
    }
  }
}

TEST(Frames, AMessageIsCheckedAndDecodedAlikeWhereverItStandsInItsFrame) {
  // After a first message (entity 5, attribute 258, one byte), the message under test, then none
  // or many short ones (attribute 258 again, one byte each): at the frame's end and far from it, a
  // message is taken or refused alike, with the same error.
  Frame const first = {0x03, 0x05, 0x82, 0x02, 0x01, 0x07};
  // Differs from the first in its leading byte and in having no entity id, so it belongs to the
  // entity of the message before it.
  Frame const shortOne = {0x02, 0x82, 0x02, 0x01, 0x07};
  auto frameOf = [&](Frame const& message, std::size_t after) {
    Frame f = {0, 0, 0, 0};
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), message.begin(), message.end());
    for (std::size_t i = 0; i < after; ++i) f.insert(f.end(), shortOne.begin(), shortOne.end());
    // The length counts what follows its own four bytes, and is filled in last because the size is
    // known just now.
    U32 const length = U32(f.size() - 4);
    f[0] = U8(length >> 24);
    f[1] = U8(length >> 16);
    f[2] = U8(length >> 8);
    f[3] = U8(length);
    return f;
  };
  struct Refused {
    char const* what;
    Frame message;
    char const* error;
  };
  // The oversized payload lengths must stay too long even with 40 short messages, 200 bytes,
  // behind them: 0xFF 0xFF 0x03 is 65535 and 0x80 0x7F is 127 * 128 = 16256. In the varints of
  // five bytes the last one counts from bit 28, so 0x08 there makes 2^31 and 0x10 makes 2^32.
  std::vector<Refused> const refused = {
      {"an entity id of eleven bytes", {0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}, "cut short"},
      {"an entity id past 64 bits", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, "cut short"},
      {"an attribute id beyond 2^31", {0x02, 0x81, 0x80, 0x80, 0x80, 0x08, 0x00}, "attribute id out of range"},
      {"an attribute id of 2^31 not negated", {0x02, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00}, "attribute id out of range"},
      {"a code beyond 32 bits", {0x60, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00}, "code out of range"},
      {"a declared size beyond 32 bits", {0x80, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00}, "declared size out of range"},
      {"a payload past the frame", {0x00, 0xFF, 0xFF, 0x03}, "runs past"},
      {"a fixed size other than its payload", {0x88, 0x04, 0x01, 0x07}, "where the header says 4"},
      {"a repeated header of 2^31 not negated", {0x06, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00, 0x00}, "attribute id out of range"},
      {"a repeated header whose payload runs past the frame", {0x00, 0x80, 0x7F, 0x07}, "runs past"},
  };
  for (auto const& c : refused) {
    for (std::size_t const after : {std::size_t(0), std::size_t(40)}) {
      Frame const frame = frameOf(c.message, after);
      try {
        Vor::NboAttrLog::decodeMessages(frame.data(), frame.size());
        ADD_FAILURE() << c.what << " with " << after << " after it: taken";
      } catch (Vor::RangeException const& e) {
        EXPECT_NE(e.message().stdString().find(c.error), std::string::npos) << c.what << " with " << after << " after it: " << e.message();
      }
    }
  }

  struct Taken {
    char const* what;
    Frame message;
    MsgHeader header;
    std::size_t payload;
  };
  auto with = [](Vor::EntityId id, Vor::AttributeId attr, bool variable, U32 fixed, U32 code, bool last) {
    MsgHeader h = header(id, attr, variable, fixed);
    h.code = code;
    h.last = last;
    return h;
  };
  // A header field left out comes from the message before or from a default, so the expected
  // headers mix both. In the second case the varint is 8 << 28 = 2^31, which fits a signed 32-bit
  // id just when negated, as INT32_MIN. The third spells 3 in four bytes and 1 in two, and both
  // are read as the small value.
  std::vector<Taken> const taken = {
      {"the largest entity id and code, a declared size",
       {0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x04, 0x02, 0x07, 0x07},
       with(~0ull, 258, true, 4, 0xFFFFFFFFu, false), 2},
      {"a negated attribute id of 2^31, fixed and last", {0x1F, 0x09, 0x80, 0x80, 0x80, 0x80, 0x08, 0x01, 0x07},
       with(9, INT32_MIN, false, 1, 0, true), 1},
      {"a marker of the entity before, long varints of small values", {0x4A, 0x83, 0x80, 0x80, 0x00, 0x81, 0x00, 0x07},
       with(5, 3, false, 1, 160, false), 1},
      {"the header before repeated, variable and negated", {0x04, 0x02, 0x07, 0x07}, with(5, -258, true, 0, 0, false), 2},
      {"the header before repeated, an announcement and last", {0x30, 0x00}, with(5, 258, true, 0, 151, true), 0},
  };
  for (auto const& c : taken) {
    for (std::size_t const after : {std::size_t(0), std::size_t(40)}) {
      Frame const frame = frameOf(c.message, after);
      // Declared outside the try block so that the checks below can use it. A refused case goes on
      // to the next one, so one failure does not hide the others.
      std::vector<Vor::NboAttrLog::Message> messages;
      try {
        messages = Vor::NboAttrLog::decodeMessages(frame.data(), frame.size());
      } catch (Vor::RangeException const& e) {
        ADD_FAILURE() << c.what << " with " << after << " after it: " << e.message();
        continue;
      }
      // Must stop the test on a mismatch, since messages[1] is read next. The 2 stands for the
      // first message and the one under test.
      ASSERT_EQ(messages.size(), 2 + after) << c.what;
      EXPECT_EQ(messages[1].header, c.header) << c.what << " with " << after << " after it";
      EXPECT_EQ(messages[1].payloadSize, c.payload) << c.what;
      if (after) {
        // The short messages carry no entity id, so the last of them shows that the entity of the
        // message under test was passed on, through all 40.
        EXPECT_EQ(messages.back().header.entityId, c.header.entityId) << c.what;
      }
    }
  }
}

TEST_F(AttrLogTest, WhileBatchingMessagesShareAFrameAndLaterOnesTakeTheirEntityAndAttributeFromTheOneBefore) {
  MsgHeader const first = header(0x123456789aull, 266, true, 0);
  MsgHeader const removal = header(0x123456789aull, -266, true, 0);
  MsgHeader const other = header(7, 258, false, 4);
  MsgHeader marker = header(7, 258, false, 8);
  marker.code = 160;
  marker.last = true;
  // Neighbours are chosen by what they share: the second repeats the first, the removal differs in
  // the sign of the attribute, "other" changes entity and attribute, and the marker keeps both but
  // changes size, code and last.
  std::vector<MsgHeader> const written = {first, first, removal, other, marker, marker};
  out->batchingIs(true);
  U32 n = 0;
  for (MsgHeader const& h : written) {
    out->beginMessage(h);
    if (h.fixedSize == 8) {
      out->writeU32(n);
    }
    // n goes up here, before the string is sized, so message i carries (i + 1) * 70 characters.
    // The payloads of the first three are 75, 146 and 216 bytes, which takes the length from a
    // one-byte varint to a two-byte one. Fixed messages of 8 bytes write n twice to fill their
    // declared size.
    out->writeU32(n++);
    if (h.variableSize) {
      out->writeString(std::string(n * 70, 'x'));
    }
    out->endMessage();
  }
  Frame none;
  EXPECT_FALSE(pair.end(1).in()->nextFrame(&none)) << "the frame goes when batching ends";
  // Has to be read before batching ends, while the frame still waits in the output and has not
  // gone to the connection.
  EXPECT_EQ(out->freeSpace(), 4096u - out->bytes().size()) << "what waits counts against the room";
  out->batchingIs(false);

  Frame const frame = receive();
  EXPECT_FALSE(pair.end(1).in()->nextFrame(&none)) << "one frame";
  std::vector<Vor::NboAttrLog::Message> const messages = Vor::NboAttrLog::decodeMessages(frame.data(), frame.size());
  ASSERT_EQ(messages.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Adds the index to failures in this round, as the checks below look the same for the six
    // messages.
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].header, written[i]);
    In in(messages[i].payload(), messages[i].payloadSize);
    if (written[i].fixedSize == 8) {
      EXPECT_EQ(in.nextU32(), i);
    }
    EXPECT_EQ(in.nextU32(), i);
    if (written[i].variableSize) {
      EXPECT_EQ(in.nextString(), std::string((i + 1) * 70, 'x'));
    }
    EXPECT_EQ(in.remaining(), 0u);
  }
}

}  // namespace
