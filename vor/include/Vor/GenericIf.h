// The reflective interface: reading, writing, comparing and calling attributes by id, through
// counted wrappers that the framework handles without knowing the type behind them.
#pragma once

#include <initializer_list>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Vor {

class VorType;

// Raised by the reflective interface. `name()` is the attribute, argument or type named.
class GenericIfException : public Exception {
 public:
  GenericIfException(String8 const& message, String8 name) : Exception(message), name_(std::move(name)) {}
  String8 const& name() const { return name_; }

 private:
  String8 name_;
};
// A value, operand or argument of the wrong type, or a missing one.
class GenericIfTypeException : public GenericIfException { using GenericIfException::GenericIfException; };
// An operation that the attribute does not have.
class GenericIfOpNotSupportedException : public GenericIfException {
 public:
  GenericIfOpNotSupportedException(String8 const& message, String8 name, U32 opId)
      : GenericIfException(message, std::move(name)), opId_(opId) {}
  U32 opId() const { return opId_; }

 private:
  U32 opId_;
};
// An index given to an attribute that takes none, or a missing key.
class GenericIfBadIndexException : public GenericIfException { using GenericIfException::GenericIfException; };
// An argument that the function or constructor does not take.
class GenericIfUnknownArgException : public GenericIfException { using GenericIfException::GenericIfException; };
// An attribute that the type does not have.
class GenericIfUnknownAttrException : public GenericIfException { using GenericIfException::GenericIfException; };
// A write through a const wrapper.
class GenericIfConstException : public GenericIfException { using GenericIfException::GenericIfException; };

class GenericIf : public VFPtrInterface {
 public:
  // Operation ids. 128 to 255 are the writing operations.
  enum : U32 {
    opGet = 0,
    opCount = 1,
    opModCount = 2,
    opContains = 3,
    opSet = 128,
    opDel = 129,
    opEqual = 256,
    opNotEqual = 257,
    opGreater = 258,
    opLess = 259,
    opGreaterOrEqual = 260,
    opLessOrEqual = 261,
    opNot = 262,
  };
  static bool isWriteOp(U32 opId) { return opId >= 128 && opId <= 255; }

  struct AttributeOp {
    AttributeOp(AttributeId attribute, U32 op) : attributeId(attribute), opId(op) {}
    AttributeId attributeId;
    U32 opId;
  };

  class List;
  class List_;
  class ArgList;

  virtual VorType const* type() const = 0;
  // The address of the held value when `t` is the wrapper's own type; otherwise a type error.
  virtual void* voidPtrIs(VorType const* t) const;
  // The framework's look-up: names it does not know raise the unknown-attribute error.
  virtual AttributeId attributeId(Name const& name) const;
  // The framework's handling of an attribute id the wrapper does not serve: unknown attribute.
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& operand,
                                     Ptr<GenericIf> const& value);
  virtual String8 strRep() const = 0;
  virtual Ptr<GenericIf> clone() = 0;
  virtual Ptr<GenericIf const> clone() const = 0;

  // Switching notification off unregisters a registered wrapper and remembers that it was;
  // switching it on registers it again.
  virtual void hasNotificationActiveIs(bool active);
  virtual void vorDoZombieReactors(bool marked);
  virtual bool isRegisteredNotifiee() const { return false; }
  virtual void isRegisteredNotifieeIs(bool) {}

  [[noreturn]] static void throwTypeException(String8 const& name);
  [[noreturn]] static void throwOpNotSupportedException(String8 const& name, U32 opId, bool indexed);
  [[noreturn]] static void throwBadIndexAttrException(String8 const& name);
  [[noreturn]] static void throwUnknownArgException(String8 const& name);
  [[noreturn]] static void throwUnknownAttrException(String8 const& name);
  [[noreturn]] static void throwConstException(String8 const& message);

 private:
  bool wasRegistered_ = false;
};

// A positional argument list, as passed to model functions and list constructors.
class GenericIf::List {
 public:
  List() = default;
  List(std::initializer_list<Ptr<GenericIf>> elements) : elements_(elements) {}
  std::vector<Ptr<GenericIf>> const& elements() const { return elements_; }
  void push(Ptr<GenericIf> element) { elements_.push_back(std::move(element)); }
  static VorType* _fwkType();

 private:
  std::vector<Ptr<GenericIf>> elements_;
};

// The wrapper of an argument list.
class GenericIf::List_ : public GenericIf {
 public:
  explicit List_(List list) : list_(std::move(list)) { hasNotificationActiveIs(true); }
  static Ptr<List_> listIs(std::initializer_list<Ptr<GenericIf>> elements) { return new List_(List(elements)); }
  List const& list() const { return list_; }
  VorType const* type() const override;
  void* voidPtrIs(VorType const* t) const override;
  String8 strRep() const override;
  Ptr<GenericIf> clone() override { return new List_(list_); }
  Ptr<GenericIf const> clone() const override { return new List_(list_); }

 private:
  List list_;
};

// Reads the arguments of a call from its operand, in order.
//   - the operand must be an argument list, else the type error "Vor::GenericIf::List_";
//   - next() raises the type error with the argument's name when no element is left or the element
//     holds no wrapper, and the element's own type error when it holds another type;
//   - finish() raises the unknown-argument error with the given name for an element left over.
class GenericIf::ArgList {
 public:
  explicit ArgList(Ptr<GenericIf const> const& operand);
  // For a model function: an operation other than a get raises the not-supported error first.
  ArgList(AttributeOp const& op, Ptr<GenericIf const> const& operand, char const* function);

  bool empty() const { return list_->elements().empty(); }
  // Whether the next element holds a wrapper of `type`.
  bool nextIsOf(VorType const* type) const;
  template <class T>
  T const& next(char const* argument, VorType const* argumentType) {
    return *static_cast<T const*>(nextRaw(argument, argumentType));
  }
  void finish(char const* unknownName) const;

 private:
  void const* nextRaw(char const* argument, VorType const* argumentType);
  static List const* listOf(Ptr<GenericIf const> const& operand);
  List const* list_;
  std::size_t next_ = 0;
};

}  // namespace Vor
