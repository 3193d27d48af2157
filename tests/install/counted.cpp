// A program that counts a model entity through a counted pointer to const made from a raw pointer,
// and through the raw pointer itself, as a consumer may: the library's headers must compile into it
// without a warning at each level of optimisation the install test builds with.
#include "p2p/Lag.h"

int main() {
  auto dir = MlagP2p::Lag::ethLagIntfStatusDirFactory("d");
  MlagP2p::Lag::EthLagIntfStatusDir const* const raw = dir.ptr();
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatusDir const> p(raw);
  return p->references() == 2 && raw->references() == 2 ? 0 : 1;
}
