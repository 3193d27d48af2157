// A tour of the model: the text forms of a few MLAG values, and a configuration entity watched
// by an observer and reached through its reflective interface.
#include <iostream>

#include "frame/Mlag.h"
#include "frame/MlagIntfId.h"
#include "mlag/Config.h"
#include "Vor/Text.h"

namespace {

// Prints each change of the configuration as its observers see it.
class Printer : public Mlag::Config::Notifiee {
 public:
  explicit Printer(Vor::Ptr<Mlag::Config> const& config) : config_(config.ptr()) {
    isRegisteredNotifieeIs(true);
    notifierIs(config);
  }
  void onEnabled() override { std::cout << "  enabled -> " << Vor::valueToStrep(config_->enabled()) << '\n'; }
  void onDomainId() override { std::cout << "  domainId -> " << Vor::valueToStrep(config_->domainId()) << '\n'; }
  void onReloadDelay() override { std::cout << "  reloadDelay -> " << config_->reloadDelay() << '\n'; }
  void onIntfConfig(Orvek::IntfId const& intf) override {
    std::cout << "  intfConfig[" << intf << "] -> " << config_->intfConfig(intf) << '\n';
  }

 private:
  Mlag::Config const* config_;
};

}  // namespace

int main() {
  Mlag::HostEntryKey const key(10, Orvek::EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c));
  Mlag::HostEntry const entry(key, "Ethernet1", 3, 5.5, Bridging::configuredStaticMac);
  Mlag::IntfStatus status;
  status.statusIs(Mlag::linkActive);
  status.peerIntfNameIs("PeerEthernet1");
  status.changeCountIs(2);

  std::cout << "Values\n";
  std::cout << "  host entry:      " << entry << '\n';
  std::cout << "  interface state: " << status << '\n';
  std::cout << "  MLAG state:      " << Mlag::valueToStrep(Mlag::primary) << '\n';
  std::cout << "  MLAG interface:  " << Orvek::MlagIntfId("Mlag5") << '\n';
  auto const parsed = Vor::strepToValue<Mlag::HostEntry>(Mlag::valueToStrep(entry));
  std::cout << "  parsed back:     " << (parsed == entry ? "equal" : "DIFFERENT") << '\n';

  std::cout << "Configuration 'mlag' as its observer sees it\n";
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  Vor::Ptr<Printer> const printer = new Printer(config);
  config->enabledIs(false);
  config->domainIdIs("pod1");
  config->reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
  config->intfConfigIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  config->enabledIs(false);  // unchanged: nobody is told

  std::cout << "The same configuration by attribute name\n";
  auto const wrapper = Vor::genericIfOf(config.ptr(), true);
  for (char const* name : {"heartbeatInterval", "primaryPriorityDefault", "domainId"}) {
    auto const value = wrapper->attributeOp({wrapper->attributeId(name), Vor::GenericIf::opGet}, nullptr, nullptr);
    std::cout << "  " << name << " = " << value->strRep() << '\n';
  }
  return parsed == entry ? 0 : 1;
}
