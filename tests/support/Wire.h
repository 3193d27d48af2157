// Helpers shared by the tests of what the attribute log writes: a recorder of every message an
// output writes, decoded into its parts, and an output that a test closes after a chosen message.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/NboAttrLog.h"

namespace TestSupport {

using Vor::Ptr;
using Message = std::vector<std::string>;
using Messages = std::vector<Message>;
using Labels = std::vector<std::string>;

// The transaction markers' types.
constexpr U32 kBegin = 0;
constexpr U32 kAbort = 1;
constexpr U32 kEnd = 2;

// Every message an output writes, one list of parts per message.
class Tape : public Vor::NboAttrLog::Recorder {
 public:
  void header(Vor::NboAttrLog::MsgHeader const& h) override { messages.push_back({describe(h)}); }
  void token(Vor::Connection::Out::TransactToken t) override { part("token " + std::to_string(int(t))); }
  void section(U8 n) override { part("section " + std::to_string(int(n))); }
  void primitive(char const* kind, Vor::String8 const& value) override {
    std::string v = value.stdString();
    if (v.size() > 64) v = "<" + std::to_string(v.size()) + " chars>";
    part(std::string(kind) + " " + v);
  }
  void dropped() override {
    if (!messages.empty()) messages.pop_back();
  }
  static std::string describe(Vor::NboAttrLog::MsgHeader const& h) {
    return "header eid=" + std::to_string(h.entityId) + " attr=" + std::to_string(h.attrId) +
           " variable=" + std::to_string(int(h.variableSize)) + " fixed=" + std::to_string(h.fixedSize) +
           " code=" + std::to_string(h.code) + " last=" + std::to_string(int(h.last));
  }
  Messages take() {
    Messages out;
    out.swap(messages);
    return out;
  }
  Messages messages;

 private:
  void part(std::string p) {
    if (messages.empty()) messages.push_back({"<no header>"});
    messages.back().push_back(std::move(p));
  }
};

inline Vor::NboAttrLog::MsgHeader header(Vor::EntityId entity, Vor::AttributeId attr, bool variable, U32 fixed, U32 code) {
  Vor::NboAttrLog::MsgHeader h;
  h.entityId = entity;
  h.attrId = attr;
  h.variableSize = variable;
  h.fixedSize = fixed;
  h.code = code;
  return h;
}

// Writes one message by hand to `out`, as a peer's end would write it.
inline void writeMessage(Ptr<Vor::NboAttrLog::Out> const& out, Vor::EntityId entity, Vor::AttributeId attr, bool variable,
                         U32 fixed, std::function<void(Ptr<Vor::NboAttrLog::Out> const&)> const& payload, U32 code = 0) {
  out->nextHeaderIs(header(entity, attr, variable, fixed, code));
  out->transactTokenIs(Vor::Connection::Out::tokenBegin);
  payload(out);
  out->transactTokenIs(Vor::Connection::Out::tokenEnd);
}

// The expected form of one message: header, token 1, the payload's parts, token 3.
inline Message msg(Vor::EntityId eid, Vor::AttributeId attr, bool variable, U32 fixed, std::vector<std::string> payload,
                   U32 code = 0) {
  Message m{Tape::describe(header(eid, attr, variable, fixed, code)), "token 1"};
  m.insert(m.end(), payload.begin(), payload.end());
  m.push_back("token 3");
  return m;
}

// A child's announcement: under its owner's id and its collection's attribute, the child's key (a
// name), its other constructor parameters, its agent's id.
inline Message announcementOf(Vor::EntityId owner, Vor::AttributeId attr, std::string const& name,
                              std::vector<std::string> const& params, Vor::EntityId child) {
  std::vector<std::string> payload = {"string '" + name + "'"};
  payload.insert(payload.end(), params.begin(), params.end());
  payload.push_back("U64 " + std::to_string(child));
  return msg(owner, attr, true, 0, payload, Vor::NboAttrLog::kCodeChildAnnouncement);
}

// The announcement of an entity without its parent: its type chain, most derived first, its
// constructor arguments, its id.
inline Message orphanOf(std::vector<std::string> const& types, std::vector<std::string> const& arguments, Vor::EntityId id) {
  std::vector<std::string> payload = {"section 1"};
  for (std::string const& t : types) payload.push_back("string '" + t + "'");
  payload.push_back("section 3");
  payload.insert(payload.end(), arguments.begin(), arguments.end());
  payload.push_back("section 4");
  payload.push_back("U64 " + std::to_string(id));
  return msg(1, 136, true, 0, payload);
}

inline Message marker(Vor::EntityId eid, Vor::AttributeId attr, U32 type) {
  return msg(eid, attr, false, 8, {"U32 " + std::to_string(type), "U32 0"}, Vor::NboAttrLog::kCodeTransactionMarker);
}

// "258" for a message of attribute 258, "261/0" for a begin marker of 261.
inline std::string label(Message const& m) {
  std::string const& h = m.front();
  std::size_t const at = h.find("attr=") + 5;
  std::string out = h.substr(at, h.find(' ', at) - at);
  if (h.find("code=160") != std::string::npos && m.size() > 2) out += "/" + m[2].substr(4);
  return out;
}

inline Labels labels(Messages const& ms, Vor::EntityId eid) {
  Labels out;
  std::string const prefix = "header eid=" + std::to_string(eid) + " ";
  for (auto const& m : ms)
    if (m.front().rfind(prefix, 0) == 0) out.push_back(label(m));
  return out;
}

// How many messages of `ms` have the label `l`.
inline std::size_t countOf(Messages const& ms, std::string const& l) {
  return std::size_t(std::count_if(ms.begin(), ms.end(), [&](Message const& m) { return label(m) == l; }));
}

// The names a run of messages announces as children, in order.
inline std::vector<std::string> announcedNames(Messages const& ms) {
  std::vector<std::string> names;
  for (Message const& m : ms)
    if (m.front().find("code=151") != std::string::npos) names.push_back(m[2].substr(8, m[2].size() - 9));
  return names;
}

// An output in front of the pair's that a test closes after chosen messages: closed, it offers
// less than a message's room (enough for a marker), as an output that is running short does, until
// it is opened again. It passes the pair's drain on, and opening it is room made.
class Gate : public Vor::Connection::Out {
 public:
  using When = std::function<bool(Vor::NboAttrLog::Message const&)>;

  explicit Gate(Ptr<Vor::Connection::Out> inner) : inner_(std::move(inner)) {
    inner_->drainHandlerIs([this] { drain(); });
  }
  ~Gate() override { inner_->drainHandlerIs(nullptr); }
  std::size_t freeSpace() const override {
    std::size_t const free = inner_->freeSpace();
    return closed_ ? std::min(free, Vor::NboAttrLog::Out::kMaxMessageSize - 1) : free;
  }
  void writeFrame(std::vector<U8> const& frame) override {
    inner_->writeFrame(frame);
    if (closeAfter_ && !closed_ && closeAfter_(Vor::NboAttrLog::decodeFrame(frame))) closed_ = true;
  }
  Vor::String8 peerName() const override { return inner_->peerName(); }

  // Closes after the first message for which `when` holds.
  void closeAfter(When when) {
    closeAfter_ = std::move(when);
    closed_ = false;
  }
  // Closes after the n-th message of attribute `id` with message code `code`.
  void closeAfter(int n, Vor::AttributeId id, U32 code = 0) {
    auto count = std::make_shared<int>(0);
    closeAfter([=](Vor::NboAttrLog::Message const& m) {
      return m.header.attrId == id && m.header.code == code && ++*count == n;
    });
  }
  void closeNow() {
    closeAfter_ = nullptr;
    closed_ = true;
  }
  void open() {
    closeAfter_ = nullptr;
    closed_ = false;
    drain();
  }
  bool closed() const { return closed_; }

 private:
  void drain() {
    shortOfRoomIs(true);
    roomMade();
  }
  Ptr<Vor::Connection::Out> inner_;
  When closeAfter_;
  bool closed_ = false;
};

}  // namespace TestSupport
