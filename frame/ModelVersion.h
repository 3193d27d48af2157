// The version of the model library a program runs with.
#pragma once

namespace Mlag {

// The library's version, as its package gives it ("1.0.0").
char const* modelVersion();

}  // namespace Mlag
