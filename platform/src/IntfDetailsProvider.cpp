/*
 * Keeps a process-wide map from interface status type names to the providers that answer questions
 * about them. Providers are registered first and then looked up by name; the base class supplies
 * neutral answers such as 0, false or an empty address for queries a provider does not override.
 */
#include "Intf/IntfDetailsProvider.h"

#include "Vor/Exception.h"

namespace Intf {

namespace {

// The map is built on the first call, so registration works even from another file's static
// initializer.
std::map<Vor::String8, IntfDetailsProvider*>& registry() {
  static std::map<Vor::String8, IntfDetailsProvider*> providers;
  return providers;
}

}  // namespace

Vor::String8 IntfDetailsProvider::intfStatusTypeName() const { return Vor::String8(); }

S32 IntfDetailsProvider::ifIndex(Vor::Ptr<Interface::IntfStatus const>) const { return 0; }

U32 IntfDetailsProvider::ianaType(Vor::Ptr<Interface::IntfStatus const>) const { return 0; }

double IntfDetailsProvider::speed(Vor::Ptr<Interface::IntfStatus const>) const { return 0.0; }

Vor::String8 IntfDetailsProvider::physAddr(Vor::Ptr<Interface::IntfStatus const>) const { return Vor::String8(); }

bool IntfDetailsProvider::connectorPresent(Vor::Ptr<Interface::IntfStatus const>) const { return false; }

U64 IntfDetailsProvider::eui64(Vor::Ptr<Interface::IntfStatus const>) const { return 0; }

Orvek::IpGenAddr IntfDetailsProvider::remoteTunnelEndpoint(Vor::Ptr<Interface::IntfStatus const>) const {
  return Orvek::IpGenAddr();
}

// The map stores the bare pointer and does not own it, so the provider must outlive its use here.
void registerIntfDetailsProvider(IntfDetailsProvider* provider) {
  if (!provider) Vor::throwRangeException("null IntfDetailsProvider");
  Vor::String8 const name = provider->intfStatusTypeName();
  auto const [it, inserted] = registry().emplace(name, provider);
  // emplace() leaves an existing entry alone. Registering the same provider again is therefore
  // harmless, while a different one for the same name raises.
  if (!inserted && it->second != provider) {
    Vor::throwNameInUseException("an IntfDetailsProvider is already registered for " + name);
  }
}

IntfDetailsProvider* intfDetailsProvider(Vor::String8 const& statusTypeName) {
  auto const it = registry().find(statusTypeName);
  return it == registry().end() ? nullptr : it->second;
}

std::map<Vor::String8, IntfDetailsProvider*> const& registeredIntfDetailsProviders() { return registry(); }

}  // namespace Intf
