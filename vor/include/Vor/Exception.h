// The framework's exceptions and the functions that raise them.
#pragma once

#include <exception>

#include "Vor/String.h"

namespace Vor {

class Exception : public std::exception {
 public:
  explicit Exception(String8 message) : message_(std::move(message)) {}
  char const* what() const noexcept override { return message_.c_str(); }
  String8 const& message() const { return message_; }

 private:
  String8 message_;
};

// A value outside what its type or its reader accepts.
class RangeException : public Exception {
 public:
  using Exception::Exception;
};

// A broken internal rule of the framework or of an agent.
class InternalException : public Exception {
 public:
  using Exception::Exception;
};

// A name asked for again with different construction parameters.
class NameInUseException : public Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void throwRangeException(String8 const& message);
[[noreturn]] void throwInternalException(String8 const& message);
[[noreturn]] void throwNameInUseException(String8 const& message);

// Raises `e` again, naming the attribute whose value was being read:
// the new message is "<attribute>: <original message>".
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& e, String8 const& attribute);

}  // namespace Vor
