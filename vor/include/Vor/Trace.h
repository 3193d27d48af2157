// Tracing: named facilities, handles on them and the helper that writes one line.
#pragma once

#include <ostream>
#include <sstream>
#include <typeinfo>

#include "Vor/String.h"

namespace Vor {

// A named trace facility. Facilities are process-wide and found by name; tests and tools switch
// them on and choose where their lines go.
class TraceFacility {
 public:
  static TraceFacility* facility(Name const& name);
  Name const& name() const { return name_; }
  bool enabled() const { return enabled_; }
  void enabledIs(bool enabled) { enabled_ = enabled; }
  bool levelEnabled(U32 level) const { return level < 32 && (levels_ & (1u << level)) != 0; }
  void levelEnabledIs(U32 level, bool on);
  // Where lines go; standard error when none is set.
  std::ostream* sink() const { return sink_; }
  void sinkIs(std::ostream* sink) { sink_ = sink; }

 private:
  explicit TraceFacility(Name name) : name_(std::move(name)) {}
  Name name_;
  bool enabled_ = false;
  U32 levels_ = 0;
  std::ostream* sink_ = nullptr;
};

// A unit's handle on its facility.
class TraceHandle {
 public:
  TraceHandle(Name const& name, bool enabled);
  TraceFacility* facility() const { return facility_; }

 private:
  TraceFacility* facility_;
};

// When set, lines of facilities that are not enabled still go here (coverage runs).
extern std::ostream* coverageStream_;

// Writes one trace line made of `message` to the facility (enabled) or the coverage stream.
void traceHelper(TraceFacility* facility, char const* context, std::ostringstream const& message,
                 U32 level, bool enabled, char const* unit, int line, char const* function);

// The readable name of a run-time type.
String8 demangle(std::type_info const& type);

}  // namespace Vor
