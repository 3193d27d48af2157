/*
 * Keeps one trace facility per name, with a bit for each enabled level, and writes trace messages
 * as single lines to a stream.
 */
#include "Vor/Trace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

namespace Vor {

std::ostream* coverageStream_ = nullptr;

TraceFacility* TraceFacility::facility(Name const& name) {
  static std::map<Name, std::unique_ptr<TraceFacility>> facilities;
  // A new name gets a null slot, filled just below; the map owns the facility, so its pointer
  // stays good as more names are added.
  auto& slot = facilities[name];
  if (!slot) slot.reset(new TraceFacility(name));
  return slot.get();
}

void TraceFacility::levelEnabledIs(U32 level, bool on) {
  // Shifting a 32-bit value by 32 or more is undefined.
  if (level >= 32) return;
  if (on) {
    levels_ |= 1u << level;
  } else {
    levels_ &= ~(1u << level);
  }
}

TraceHandle::TraceHandle(Name const& name, bool enabled) : facility_(TraceFacility::facility(name)) {
  if (enabled) facility_->enabledIs(true);
}

void traceHelper(TraceFacility* facility, char const* context, std::ostringstream const& message, U32 level,
                 bool enabled, char const* unit, int line, char const* function) {
  // A call with enabled false sends its line to the coverage stream.
  std::ostream* out = enabled ? facility->sink() : coverageStream_;
  if (!out) out = &std::cerr;
  *out << facility->name() << '/' << level << ' ' << unit << ':' << line << ' ' << function << ' ' << context
       << ' ' << message.str() << '\n';
}

String8 demangle(std::type_info const& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  String8 result(status == 0 && readable ? readable : type.name());
  std::free(readable);
  return result;
}

}  // namespace Vor
