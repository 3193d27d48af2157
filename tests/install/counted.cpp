// A program that counts a model entity through a counted pointer to const made from a raw pointer,
// as a consumer may: the library's headers must compile into it without a warning at each level of
// optimisation the install test builds with.
#include "p2p/Lag.h"

int main() {
  auto dir = MlagP2p::Lag::ethLagIntfStatusDirFactory("d");
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatusDir const> p(dir.ptr());
  return p->references() == 2 ? 0 : 1;
}
