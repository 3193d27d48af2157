/*
 * Reads the fixed frame around a value's text form and blocks writes through const values. The
 * ValueTextReader constructor consumes the head up to the opening brace; nextAttribute is then
 * called until it returns false, and the caller reads each attribute's value between calls.
 */
#include "Vor/ValueFrame.h"

namespace Vor {

void ValueOps::checkWritable(GenericIf::AttributeOp const& op, bool isConst) {
  if (isConst && GenericIf::isWriteOp(op.opId)) GenericIf::throwConstException("attempting to modify a const instance");
}

ValueTextReader::ValueTextReader(TextPos& pos, TextPos const& end, char const* typePattern, char const* shortName)
    : pos_(pos), end_(end), shortName_(shortName) {
  needString(pos_, end_, " Value");
  needString(pos_, end_, " (");
  needString(pos_, end_, typePattern);
  needString(pos_, end_, " ,");
  needString(pos_, end_, " **");
  needString(pos_, end_, " {");
}

bool ValueTextReader::nextAttribute(String8* name) {
  needString(pos_, end_, " ");
  // Must precede the dereference below, since pos_ may already equal end_.
  if (pos_ == end_) throwRangeException(String8("premature end of value type ") + shortName_);
  if (*pos_ == '}') {
    needString(pos_, end_, "} ");
    needString(pos_, end_, ") ");
    return false;
  }
  // In { a : 1, b : 2 } a comma is demanded before b but not before a.
  if (!first_) needString(pos_, end_, ", ");
  first_ = false;
  *name = sequenceToValue(pos_, end_, static_cast<String8 const*>(nullptr));
  needString(pos_, end_, " : ");
  return true;
}

void ValueTextReader::throwNoSuchAttribute(String8 const& name) const {
  throwRangeException(String8(shortName_) + " has no such attribute: " + name);
}

}  // namespace Vor
