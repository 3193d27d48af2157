// Fixed-width integer names used throughout the framework and the model.
#pragma once

#include <bit>
#include <cstdint>

#include "Vor/RequireCxx20.h"

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using S8 = std::int8_t;
using S16 = std::int16_t;
using S32 = std::int32_t;
using S64 = std::int64_t;

namespace Vor {

// Time in seconds, as held by attributes and values.
using Seconds = double;

// Whether two doubles hold the same bits: unlike ==, it tells the two zeros apart.
inline bool sameBits(double a, double b) { return std::bit_cast<U64>(a) == std::bit_cast<U64>(b); }

// Identifies an attribute within its type: 0 the whole value or the element key, 2.. the fields of
// a value, 258.. the attributes of an entity.
using AttributeId = S32;

}  // namespace Vor
