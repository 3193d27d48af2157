// The registration sequence of the library's units, watched from before the library loads.
//
// The program arms the introspection trace and sets the reactor's readiness, and only then opens
// the model library, so that what its start-up reports is recorded from the first call on.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Vor/VorType.h"

namespace {

// Returns the one snapshot of the trace that the checks of start-up work on. The vector is filled
// on the first call and handed out by reference, so iterators taken through separate calls belong
// to the same container and may be compared or subtracted. main makes that first call straight
// after loading the library, before a test can add to the trace or clear it.
std::vector<std::string> const& loadTrace() {
  // A function-local static is initialised exactly once, so later calls return the same lines even
  // when the live trace has changed since.
  static std::vector<std::string> const lines = [] {
    auto const& all = Vor::IntrospectionTrace::lines();
    // The lines are copied into strings of this vector's own. The test that calls
    // IntrospectionTrace::clear() therefore leaves the snapshot whole.
    return std::vector<std::string>(all.begin(), all.end());
  }();
  return lines;
}

// The report of one unit: from its namespace's opening to the scope exit that closes it.
[[maybe_unused]] std::vector<std::string> unitReport(std::string const& opening) {
  // Namespaces and types are closed by the same "handleScopeExit" line, so the end of a unit is
  // found by counting nesting and not by the first exit. The attribute reserves this helper for
  // the ready build: the tests compiled without REACTOR_READY don't call it.
  auto const& lines = loadTrace();
  // The whole line must match and the first match wins. "handleNameSpace Mlag" therefore doesn't
  // match "handleNameSpace MlagP2p", and of the two units that open Mlag this finds the one that
  // reported first.
  auto begin = std::find(lines.begin(), lines.end(), opening);
  // A unit that never opened gives an empty list, which fails the comparison with an expected
  // report and prints what was wanted.
  if (begin == lines.end()) return {};
  // Traced on a namespace with two types: the namespace takes the depth to 1, the first type to 2,
  // its exit back to 1, the second type to 2, its exit to 1, and the namespace's own exit to 0,
  // where the copy ends.
  int depth = 0;
  for (auto it = begin; it != lines.end(); ++it) {
    // rfind with position 0 can match at the start of the line alone, so it is a prefix test. The
    // space in the pattern keeps other record kinds with a longer first word out of the count.
    if (it->rfind("handleNameSpace ", 0) == 0 || it->rfind("handleType ", 0) == 0) ++depth;
    // The depth drops on scope exits alone, because && skips the decrement for other lines.
    // "handleAttrContextExit" is a different line and doesn't count. The range ends at it + 1 so
    // that the closing exit is part of the report.
    if (*it == "handleScopeExit" && --depth == 0) return std::vector<std::string>(begin, it + 1);
  }
  // Reached when the scopes don't balance: the rest of the trace is returned, so a lost exit shows
  // up as surplus lines in the comparison.
  return std::vector<std::string>(begin, lines.end());
}

// True when some line holds the text anywhere in it, not just at its start. The tests for a
// reactor that isn't ready use it to show that a whole kind of record is absent, which is why it
// carries the attribute for builds that compile the other set.
[[maybe_unused]] bool contains(std::string const& needle) {
  auto const& lines = loadTrace();
  return std::any_of(lines.begin(), lines.end(), [&](auto const& l) { return l.find(needle) != std::string::npos; });
}

using Type = Vor::VorType;

// The library file as it lies on disk.
std::vector<char> const& libraryImage() {
  // The file is read once and kept for the whole run, so pointers into the image stay valid for
  // every caller. The bytes on disk are needed because the section headers and the full symbol
  // table are not part of what the loader has to map into memory.
  static std::vector<char> const image = [] {
    // A file that can't be opened yields no characters and thus an empty image. The readers
    // compare the size with that of an ELF header before they look inside.
    std::ifstream file(MLAG_LIBRARY, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }();
  return image;
}

// The registration functions, which the library keeps out of its dynamic symbol table, by their
// symbols (the mangled names).
char const* const kRegistrationSymbols[] = {"_Z17vorInitMlagSharedv", "_Z11vorInitMlagv", "_Z17vorInitMlagIntfIdv",
                                            "_Z14vorInitMlagP2pv"};

// A function of the loaded library by its symbol in the file's full symbol table (which holds the
// library's own functions too), placed where the library was loaded; none when it is not there.
using Function = void (*)();
// Looks a symbol up by hand where dlsym can't: dlsym consults the dynamic symbol table, while this
// walks the section of type SHT_SYMTAB in the file. The value found there is relative to the
// library's load address, so the result combines two sources, the file for the offset and the
// running loader for the base.
Function libraryFunction(void* library, char const* symbol) {
  link_map* map = nullptr;
  std::vector<char> const& image = libraryImage();
  // dlinfo returns 0 on success and then fills in the link map, whose l_addr is needed below. The
  // size test covers the empty image of an unreadable file, so the header is not read from
  // nothing.
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || image.size() < sizeof(Elf64_Ehdr)) return nullptr;
  auto const* header = reinterpret_cast<Elf64_Ehdr const*>(image.data());
  // e_shoff is the file offset of the section header table. Offsets are used from here on, not
  // addresses, because the image is the plain file and not the mapped library.
  auto const* sections = reinterpret_cast<Elf64_Shdr const*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    // SHT_SYMTAB is the full table; the dynamic one has the type SHT_DYNSYM and is skipped, as it
    // would not list the functions the library keeps to itself.
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    // For a symbol table, sh_link is the index of the section with its strings. The names of the
    // symbols are offsets into that section, so a different string table would give wrong names.
    char const* const names = image.data() + sections[sections[i].sh_link].sh_offset;
    auto const* symbols = reinterpret_cast<Elf64_Sym const*>(image.data() + sections[i].sh_offset);
    // The section's size is in bytes, so it is divided by the size of one entry. An Elf64_Sym
    // takes 24 bytes, hence a section of 240 bytes holds 10 symbols.
    for (std::size_t n = 0; n < sections[i].sh_size / sizeof(Elf64_Sym); ++n) {
      // Undefined symbols, which a library imports from elsewhere, have the value 0. Without that
      // condition an import of the same name would be returned as the bare load address. The type
      // test leaves out data and section symbols.
      if (ELF64_ST_TYPE(symbols[n].st_info) == STT_FUNC && symbols[n].st_value != 0 &&
          std::strcmp(names + symbols[n].st_name, symbol) == 0) {
        // l_addr is the difference between the addresses in the file and those in memory. With a
        // base of 0x7f0000000000 and a symbol value of 0x1200, the function lies at
        // 0x7f0000001200.
        return reinterpret_cast<Function>(map->l_addr + symbols[n].st_value);
      }
    }
  }
  // Also the result for a file without a full symbol table, as after stripping. The tests check
  // for null before they call through the pointer.
  return nullptr;
}

// Shows that the registration functions are in the library yet out of reach for dlsym, and that
// the hand-written lookup can be relied on, by comparing it with dlsym for a function that both
// can see.
TEST(Registration, TheRegistrationFunctionsAreTheLibrarysOwn) {
  // RTLD_NOLOAD returns a handle only when the library is in memory already and loads nothing. A
  // null here means main's library is not the one at this path, and no second start-up can be set
  // off by the test itself.
  void* library = dlopen(MLAG_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (char const* symbol : kRegistrationSymbols) {
    // Adds the symbol to the message of a failure inside the loop, since the two expectations read
    // the same for each of the four functions.
    SCOPED_TRACE(symbol);
    // Both halves are needed: a null from dlsym alone would also come from a misspelt name or from
    // a function that doesn't exist, which the next expectation rules out.
    EXPECT_EQ(dlsym(library, symbol), nullptr);
    EXPECT_NE(libraryFunction(library, symbol), nullptr);
  }
  // A function the library exports is found either way, at one address.
  EXPECT_EQ(reinterpret_cast<Function>(dlsym(library, "_ZN4Mlag13configFactoryERKN3Vor4NameE")),
            libraryFunction(library, "_ZN4Mlag13configFactoryERKN3Vor4NameE"));
  // Without this the comparison above would also hold if both lookups failed, as null equals null.
  EXPECT_NE(libraryFunction(library, "_ZN4Mlag13configFactoryERKN3Vor4NameE"), nullptr);
  // Gives back the reference taken by this test's dlopen. The library stays loaded, because main
  // holds a reference of its own and doesn't close it.
  dlclose(library);
}

#if REACTOR_READY

// Sizes are the compiler's; the records are compared without them.
std::vector<std::string> withoutSizes(std::vector<std::string> lines) {
  // The list is taken by value, so the caller's lines are left alone. For "sizeIs Mlag::Constants
  // 1" the cut at the last space gives "sizeIs Mlag::Constants", the form that typeHead and
  // entityHead write; other records pass unchanged.
  for (auto& l : lines)
    if (l.rfind("sizeIs ", 0) == 0) l = l.substr(0, l.rfind(' '));
  return lines;
}

// The records of one type: from its handleType to the scope exit that closes it.
std::vector<std::string> typeReport(std::string const& qualified) {
  // Searches the whole trace, not one unit, so the qualified name must be given in full:
  // Mlag::HostEntry and MlagP2p::HostEntry are both in it.
  auto const& lines = loadTrace();
  // The " base=" at the end makes the name match as a whole. Without it, the search for
  // Mlag::HostEntry would stop at Mlag::HostEntryKey, which is reported earlier.
  std::string const opening = "handleType " + qualified + " base=";
  auto begin = std::find_if(lines.begin(), lines.end(), [&](auto const& l) { return l.rfind(opening, 0) == 0; });
  // An unreported type gives an empty list and so fails against any expected records.
  if (begin == lines.end()) return {};
  // Takes the first exit after the opening, which is the type's own as long as no other type is
  // reported inside it. Mlag::TunnelStatus does contain one, and is read with scopeReport for that
  // reason.
  auto end = std::find(begin, lines.end(), "handleScopeExit");
  // The exit line is included when there is one. Sizes are stripped here already, so the expected
  // lists are compared with the result as it is.
  return withoutSizes(std::vector<std::string>(begin, end == lines.end() ? end : end + 1));
}

// Writes the single line by which a plain attribute is recorded. Mind the order of the last two
// numbers, introspection before id: both are ints, so swapping them compiles. The key is written
// as none; a collection's record is made by replacing that text afterwards.
std::string def(std::string const& owner, std::string const& name, std::string const& type, char const* flags,
                int introspection, int id) {
  // The expectation is compared character by character with the trace, so the spacing and the
  // order of the fields are part of what is tested.
  return "defNoninstantiatingAttr " + owner + " " + name + " type=" + type + " key=none flags=" + flags +
         " introspection=" + std::to_string(introspection) + " id=" + std::to_string(id);
}

// The texts expected after "flags=" for the kinds of attribute that recur. They are compared as
// text, so the lower-case hex digits without leading zeros matter as much as the values. Which one
// applies depends on the attribute's role in its type: a constructor argument, one that can be set
// as well, a settable field, a constant, a derived value, a key function or an enumerator.
char const* const kCtorArg = "0x220109/0x40000400";
char const* const kSettableCtorArg = "0x22010f/0x400";
char const* const kSettable = "0x220107/0x400";
char const* const kConstant = "0x220001/0x40000410";
char const* const kDerived = "0x220001/0x40000400";
char const* const kKeyFunction = "0x20001/0x400";
char const* const kEnumerator = "0x20001/0x40200400";

// The records that open a value type or enumeration without a base. Types with a base, and
// entities, are written out by other helpers because their first lines differ. The size line ends
// at the name, since the reports are compared after withoutSizes.
std::vector<std::string> typeHead(std::string const& t, bool isEnum = false) {
  std::vector<std::string> head = {"handleType " + t + " base=none", "sizeIs " + t, "isValueIs " + t + " true"};
  // The enumeration mark stands between the value mark and the generic-interface mark. Lists are
  // compared in order, so it can't simply be appended at the end.
  if (isEnum) head.push_back("isEnumTypeIs " + t + " true");
  head.push_back("hasGenericIfSupportIs " + t + " true");
  return head;
}

// Lets expected reports be put together from parts in reading order. A braced list can't be an
// operand of + in C++, which is why the literal parts are spelled out as
// std::vector<std::string>{...} at each use. The left operand is taken by value, so neither side
// is changed.
std::vector<std::string> operator+(std::vector<std::string> a, std::vector<std::string> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One constructor argument gives two lines, its name and then its type. The type string may differ
// from the one in the attribute's own record: Vor::String here goes with Vor::String8 there, and
// Vor::Seconds with double.
std::vector<std::string> ctorArg(std::string const& t, std::string const& name, std::string const& typeString) {
  return {"constructorArgNameQEnq " + t + " " + name, "constructorArgTypeQEnq " + t + " " + typeString};
}

// The records of an enumeration whose enumerators have the numbers given.
std::vector<std::string> numberedEnumRecords(std::string const& t, std::vector<std::pair<std::string, int>> const& enumerators) {
  // The pairs are written in the order given, and the number is what appears as the id, so gaps or
  // a start other than 0 are possible.
  std::vector<std::string> out = typeHead(t, true);
  // An enumerator is recorded as an attribute whose owner and type are both the enumeration. For
  // Mlag::ReloadDelayType, reloadDelayConfigured gives a record with type=Mlag::ReloadDelayType
  // and id=1.
  for (auto const& [name, number] : enumerators) out.push_back(def(t, name, t, kEnumerator, 0, number));
  // The closing lines record a lookup of an attribute named "value", which an enumeration here
  // doesn't have: it answers none and the value attribute is set to none. Mlag::IntfConfig is the
  // counterpart, with "value" found.
  return out + std::vector<std::string>{"attr " + t + " value none", "valAttrIs " + t + " none", "handleScopeExit"};
}

// Enumerators numbered from `first` in the order given.
std::vector<std::pair<std::string, int>> numbered(std::vector<std::string> const& names, int first = 0) {
  // Pairs each name with the next number. With first = 1, the seven names of IntfOperStatus get 1
  // for intfOperUp through 7 for intfOperLowerLayerDown.
  std::vector<std::pair<std::string, int>> out;
  for (std::string const& n : names) out.emplace_back(n, first++);
  return out;
}

// The usual case, numbered from 0. An enumeration that starts elsewhere goes through
// numberedEnumRecords and numbered with its own first value.
std::vector<std::string> enumRecords(std::string const& t, std::vector<std::string> const& enumerators) {
  return numberedEnumRecords(t, numbered(enumerators));
}

// The host entry key and host entry of namespace `ns`: the twins of Mlag and MlagP2p differ in
// their names, the kind of the key's hash and the entry type's type alone.
std::vector<std::string> hostKeyRecords(std::string const& ns, char const* hashFlags, int hashIntrospection) {
  // Both constructor arguments come first as a block, then the attributes with ids 2, 3 and 4. The
  // hash is no constructor argument; for Mlag it is passed as kKeyFunction with introspection 8,
  // for MlagP2p as a computed attribute with introspection 0.
  std::string const hk = ns + "::HostEntryKey";
  return typeHead(hk) + ctorArg(hk, "vlanId", "U16") + ctorArg(hk, "address", "Orvek::EthAddr") +
         std::vector<std::string>{def(hk, "vlanId", "U16", kCtorArg, 2, 2), def(hk, "address", "Orvek::EthAddr", kCtorArg, 2, 3),
                                  def(hk, "hash", "U32", hashFlags, hashIntrospection, 4), "handleScopeExit"};
}
// Five constructor arguments but seven attributes: address and vlanId are derived and take ids 3
// and 4 between hostKey and intf, so intf has 5 although it is the second argument. lastMoveTime
// is the one argument after the key that carries the flags without a setter.
std::vector<std::string> hostEntryRecords(std::string const& ns, std::string const& entryType) {
  std::string const he = ns + "::HostEntry", hk = ns + "::HostEntryKey";
  return typeHead(he) + ctorArg(he, "hostKey", hk) + ctorArg(he, "intf", "Vor::String") + ctorArg(he, "moves", "U32") +
         ctorArg(he, "lastMoveTime", "Vor::Seconds") + ctorArg(he, "entryType", entryType) +
         std::vector<std::string>{
             def(he, "hostKey", hk, kCtorArg, 2, 2),
             def(he, "address", "Orvek::EthAddr", kDerived, 0, 3),
             def(he, "vlanId", "U16", kDerived, 0, 4),
             def(he, "intf", "Vor::String8", kSettableCtorArg, 2, 5),
             def(he, "moves", "U32", kSettableCtorArg, 2, 6),
             def(he, "lastMoveTime", "double", kCtorArg, 2, 7),
             def(he, "entryType", entryType, kSettableCtorArg, 2, 8),
             "handleScopeExit",
         };
}

// Compares the complete report of the first unit that opens the namespace Mlag, line for line, so
// a type or attribute too many fails as well as one too few. The last two lines close the second
// type and then the namespace.
TEST(RegistrationReady, MlagSharedReportsItsTwoTypesInOrder) {
  std::string const c = "Mlag::Constants", s = "Mlag::StpStablePktData";
  auto const expected = std::vector<std::string>{"handleNameSpace Mlag"} + typeHead(c) +
                        std::vector<std::string>{
                            def(c, "udpHeartbeatPkt", "Vor::String8", kConstant, 0, 2),
                            def(c, "udpHeartbeatPortId", "U32", kConstant, 0, 3),
                            def(c, "udpHeartbeatDevName", "Vor::String8", kConstant, 0, 4),
                            def(c, "udpStpStablePkt", "Vor::String8", kConstant, 0, 5),
                            def(c, "udpStpStablePortId", "U32", kConstant, 0, 6),
                            def(c, "udpStpStableDevName", "Vor::String8", kConstant, 0, 7),
                            "handleScopeExit",
                        } +
                        typeHead(s) +
                        std::vector<std::string>{
                            def(s, "id", "U8", kSettable, 2, 2),
                            def(s, "create", "U8", kSettable, 2, 3),
                            "handleScopeExit",
                            "handleScopeExit",
                        };
  // unitReport returns the lines as recorded, sizes included, so they are stripped here;
  // typeReport does that by itself.
  EXPECT_EQ(withoutSizes(unitReport("handleNameSpace Mlag")), expected);
}

// Checks the order of two phases: the descriptors are created first, and the reports that may
// refer to them come after. The comparisons are of positions, so unrelated lines in between don't
// matter.
TEST(RegistrationReady, DescriptorsAreMadeDuringTheFetchBeforeAnythingIsReported) {
  auto const& lines = loadTrace();
  // Gives the position of the first line equal to the text. A line that is absent gives the size
  // of the trace, larger than any real position, and so fails as the left side of a less-than.
  // "newDescriptor" lines carry unqualified names; for a name that both Mlag and MlagP2p use, the
  // first occurrence is the Mlag one.
  auto const at = [&](std::string const& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  // MlagShared: Constants first, both before the namespace opens.
  EXPECT_LT(at("newDescriptor Constants"), at("newDescriptor StpStablePktData"));
  // Together with the line above this puts both descriptors ahead of the namespace, without a
  // separate check for Constants.
  EXPECT_LT(at("newDescriptor StpStablePktData"), at("handleNameSpace Mlag"));
  // Mlag: in byte order of the qualified names, HostEntry before HostEntryKey.
  std::vector<std::string> const fetch = {"HostEntry", "HostEntryKey", "IntfConfig", "IntfStatus", "MlagLinkStatus",
                                          "MlagState", "ReloadDelay", "ReloadDelayType"};
  // Neighbours are compared in pairs, and from these the order of the whole list follows. It
  // starts at 1 because each step looks back at i - 1. The name is printed on failure to show
  // which pair broke.
  for (std::size_t i = 1; i < fetch.size(); ++i)
    EXPECT_LT(at("newDescriptor " + fetch[i - 1]), at("newDescriptor " + fetch[i])) << fetch[i];
  // Mlag::IntfConfig is the first type the Mlag unit reports, and ReloadDelayType the last name in
  // the list above, so this puts the listed fetch ahead of the unit's report.
  EXPECT_LT(at("newDescriptor ReloadDelayType"), at("handleType Mlag::IntfConfig base=none"));
  // Each unit names its types after it reported them, once.
  EXPECT_LT(at("handleScopeExit"), at("typeNodeIs Mlag::Constants"));
  // A second registration of the unit would double this line. HostEntry stands in for the whole
  // unit.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "handleType Mlag::HostEntry base=none"), 1);
}

// Each type is checked against its full list of records. Types are looked up by name, so this test
// says nothing about their order in the unit, which is tested separately.
TEST(RegistrationReady, MlagValueTypesAndEnumerations) {
  struct Case {
    std::string type;
    std::vector<std::string> records;
  };
  // Short names for the types that appear several times in their own records, once per attribute
  // and argument.
  std::string const ic = "Mlag::IntfConfig", rd = "Mlag::ReloadDelay", is = "Mlag::IntfStatus", hk = "Mlag::HostEntryKey",
                    he = "Mlag::HostEntry";
  // Two cases leave the common pattern. Mlag::IntfConfig has an attribute called value, so the
  // lookup answers found and it becomes the value attribute. ReloadDelay's valueToStrep is not one
  // plain record but a sequence of calls: an old attribute removed, the new one set with id 4, its
  // argument described, then queued and handled.
  std::vector<Case> const cases = {
      {ic, typeHead(ic) + ctorArg(ic, "value", "Vor::String") +
               std::vector<std::string>{def(ic, "value", "Vor::String8", kCtorArg, 2, 2),
                                        def(ic, "mlag", "Vor::String8", kDerived, 0, 3), "attr " + ic + " value found",
                                        "valAttrIs " + ic + " " + ic + ".value", "handleScopeExit"}},
      {"Mlag::ReloadDelayType", enumRecords("Mlag::ReloadDelayType", {"reloadDelayUnconfigured", "reloadDelayConfigured"})},
      {rd, typeHead(rd) + ctorArg(rd, "reloadDelayType", "Mlag::ReloadDelayType") + ctorArg(rd, "delay", "Vor::Seconds") +
               std::vector<std::string>{
                   def(rd, "reloadDelayType", "Mlag::ReloadDelayType", kCtorArg, 2, 2),
                   def(rd, "delay", "double", kCtorArg, 2, 3),
                   "attrDel " + rd + " valueToStrep",
                   "attrIs " + rd + " valueToStrep type=Vor::String8 related=none/none flags=0x20001/0x410 id=4",
                   "argNameQEnq valueToStrep reloadDelay",
                   "argTypeQEnq valueToStrep Mlag::ReloadDelay",
                   "introspectionFlagsIs valueToStrep 8",
                   "attributeQEnq " + rd + " valueToStrep",
                   "handleAttr " + rd + ".valueToStrep id=4",
                   "handleAttrContextExit",
                   "handleScopeExit",
               }},
      {"Mlag::MlagState", enumRecords("Mlag::MlagState", {"disabled", "disabling", "inactive", "primary", "secondary"})},
      {"Mlag::MlagLinkStatus",
       enumRecords("Mlag::MlagLinkStatus", {"linkDisabled", "linkConfigured", "linkInactive", "linkActive"})},
      {is, typeHead(is) + std::vector<std::string>{
                              def(is, "status", "Mlag::MlagLinkStatus", kSettable, 2, 2),
                              def(is, "localLinkStatus", "Interface::LinkStatus", kSettable, 2, 3),
                              def(is, "peerIntfName", "Vor::String8", kSettable, 2, 4),
                              def(is, "peerIntfEnabledState", "Interface::IntfEnabledState", kSettable, 2, 5),
                              def(is, "peerLinkStatus", "Interface::LinkStatus", kSettable, 2, 6),
                              def(is, "lastChangeTime", "double", kSettable, 2, 7),
                              def(is, "changeCount", "U32", kSettable, 2, 8),
                              "handleScopeExit",
                          }},
      {hk, hostKeyRecords("Mlag", kKeyFunction, 8)},
      {he, hostEntryRecords("Mlag", "Bridging::EntryType")},
  };
  // EXPECT and not ASSERT, so one wrong type doesn't hide the result for the others.
  for (auto const& c : cases) EXPECT_EQ(typeReport(c.type), c.records) << c.type;
}

// A value type with a base: the entries in the base's queue are repeated for the derived type with
// their ids unchanged, and the type's own attributes follow with ids from 258 on.
TEST(RegistrationReady, MlagIntfIdCopiesItsBaseQueueThenReportsItsOwnAttributes) {
  std::string const t = "Orvek::MlagIntfId";
  // Written out by hand because typeHead fixes the base to none.
  std::vector<std::string> expected = {"handleNameSpace Orvek", "handleType " + t + " base=Orvek::GenericIntfId",
                                       "sizeIs " + t,           "isValueIs " + t + " true",
                                       "hasGenericIfSupportIs " + t + " true"};
  expected = expected + ctorArg(t, "stringValue", "Vor::String");
  // The thirteen entries taken from the base, in its order. The ids run from 2 to 8 and from 130
  // to 135, so they can't be produced by a counter and are listed one by one.
  std::vector<std::pair<char const*, int>> const base = {
      {"stringValue", 2}, {"shortName", 3}, {"handleInitialized", 4}, {"defaultAttribute", 5}, {"intfId", 6},
      {"emptyIntfId", 7}, {"hash", 8},      {"typeId", 130},          {"typeIdIs", 131},       {"part", 132},
      {"partIs", 133},    {"parts", 134},   {"subType", 135}};
  // A copied entry is recorded in three lines: queued, handled, context closed. There is no attrIs
  // and no flags, since the attribute isn't defined anew.
  for (auto const& [name, id] : base) {
    expected.push_back("attributeQEnq " + t + " " + name);
    expected.push_back("handleAttr " + t + "." + name + " id=" + std::to_string(id));
    expected.push_back("handleAttrContextExit");
  }
  for (auto const& [name, type, id] : {std::tuple<char const*, char const*, int>{"isMlagIntfId", "bool", 258},
                                       std::tuple<char const*, char const*, int>{"mlagId", "U16", 259}}) {
    // A std::string is needed for the lines below that begin with a literal: "argNameQEnq " + name
    // would add two character pointers, which doesn't compile.
    std::string const n = name;
    // The full path of a single attribute, in the order of the calls: removal, definition,
    // argument name and type, introspection flags, queueing, handling. The definition must precede
    // the argument lines, which name the attribute alone and not its owner.
    expected = expected + std::vector<std::string>{
                              "attrDel " + t + " " + n,
                              "attrIs " + t + " " + n + " type=" + type + " related=none/none flags=0x20001/0x410 id=" +
                                  std::to_string(id),
                              "argNameQEnq " + n + " intfId",
                              "argTypeQEnq " + n + " Orvek::IntfId",
                              "introspectionFlagsIs " + n + " 8",
                              "attributeQEnq " + t + " " + n,
                              "handleAttr " + t + "." + n + " id=" + std::to_string(id),
                              "handleAttrContextExit",
                          };
  }
  // mlagIntfIdType goes back to the one-line form, as a constant with the next id, 260. The two
  // exits close the type and the namespace Orvek.
  expected = expected + std::vector<std::string>{def(t, "mlagIntfIdType", "U8", kConstant, 0, 260), "handleScopeExit",
                                                 "handleScopeExit"};
  EXPECT_EQ(withoutSizes(unitReport("handleNameSpace Orvek")), expected);
}

// The fourteen lines every entity derived directly from Vor::Entity begins with: four for the
// type, two for one constructor argument, six for the copies of name and parent, two for framework
// attributes. Callers rely on that layout: further constructor arguments are inserted at position
// 6, and the last two lines are cut off where a nested type comes before them.
std::vector<std::string> entityHead(std::string const& t, std::string const& arg, std::string const& argType) {
  // An entity is marked with isEntityIs where a value type has isValueIs, and it has a base.
  std::vector<std::string> head = {"handleType " + t + " base=Vor::Entity", "sizeIs " + t, "isEntityIs " + t + " true",
                                   "hasGenericIfSupportIs " + t + " true"};
  // The argument's name differs by type: most entities are made by name, others by an interface,
  // an address or a VLAN.
  head = head + ctorArg(t, arg, argType);
  // The framework's attributes of every entity, copied from the queue of Vor::Entity.
  for (auto const& [name, id] : {std::pair<char const*, int>{"name", 1}, std::pair<char const*, int>{"parent", 2}}) {
    head.push_back("attributeQEnq " + t + " " + name);
    head.push_back("handleAttr " + t + "." + name + " id=" + std::to_string(id));
    head.push_back("handleAttrContextExit");
  }
  // These two have fixed ids, 6 and 154, below the 258 from which an entity's own attributes are
  // numbered. So adding own attributes doesn't shift them.
  head.push_back(def(t, "isNondestructing", "bool", "0x2043/0x1000000", 0, 6));
  head.push_back(def(t, "vorHasAttrLogInterface", "bool", "0x22001/0x400", 8, 154));
  return head;
}

// Flags of an ordinary entity attribute. The reference below differs from it in the single bit
// 0x8000000, and is used for attributes that refer to another entity, such as peerLinkIntf.
char const* const kEntityAttr = "0x220143/0x1000400";
char const* const kReference = "0x8220143/0x1000400";

// Three entities that show three shapes: many attributes in one type, a collection of plain values
// keyed by a value type, and a directory whose collection creates child entities.
TEST(RegistrationReady, ConfigurationEntities) {
  std::string const c = "Mlag::Config";
  // One attribute of Mlag::Config. The id is not a column, because it follows from the position in
  // the table.
  struct Row {
    char const* name;
    char const* type;
    char const* flags;
    int introspection;
  };
  // The order of the rows is part of the expectation, as it decides the ids. enabled gets 258,
  // intfConfig as the ninth row 266, and the last row 283. A row inserted in the middle moves
  // every id after it.
  std::vector<Row> const rows = {
      {"enabled", "bool", kEntityAttr, 2},
      {"domainId", "Vor::String8", kEntityAttr, 2},
      {"localInterface", "Interface::VlanIntfConfig", kReference, 2},
      {"peerAddress", "Orvek::IpAddr", kEntityAttr, 2},
      {"peerAddressConfigured", "bool", kEntityAttr, 2},
      {"primaryPriorityDefault", "U32", kConstant, 0},
      {"primaryPriority", "U32", kEntityAttr, 2},
      {"peerLinkIntf", "Interface::EthIntfConfig", kReference, 2},
      {"intfConfig", "Mlag::IntfConfig", "0x1a20143/0x1000400", 2},
      {"heartbeatInterval", "U32", kEntityAttr, 2},
      {"heartbeatIntervalDefault", "U32", kConstant, 0},
      {"heartbeatTimeout", "U32", kEntityAttr, 2},
      {"reloadDelay", "Mlag::ReloadDelay", kEntityAttr, 2},
      {"reloadDelayInfinity", "double", kConstant, 0},
      {"reloadDelayMlagConfigured", "bool", kEntityAttr, 2},
      {"reloadDelayNonMlag", "Mlag::ReloadDelay", kEntityAttr, 2},
      {"lacpStandby", "bool", kEntityAttr, 2},
      {"lacpStandbyDefault", "bool", kConstant, 0},
      {"minVersion", "U32", kEntityAttr, 2},
      {"minVersionDefault", "U32", kConstant, 0},
      {"maxVersion", "U32", kEntityAttr, 2},
      {"maxVersionDefault", "U32", kConstant, 0},
      {"remountWaitSecs", "U32", kEntityAttr, 2},
      {"disabledWaitSecs", "U32", kEntityAttr, 2},
      {"unmountWaitSecs", "U32", kEntityAttr, 2},
      {"peerMacRoutingEnabled", "bool", kEntityAttr, 2},
  };
  auto config = entityHead(c, "name", "Vor::Name");
  // 258 is the first id of an entity's own attributes here. Constants such as
  // heartbeatIntervalDefault use up an id like the rest.
  int id = 258;
  for (auto const& row : rows) {
    std::string line = def(c, row.name, row.type, row.flags, row.introspection, id++);
    // intfConfig is the only collection in the table, so its record gets a key type in place of
    // none. The 8 is the length of "key=none".
    if (std::string(row.name) == "intfConfig") line.replace(line.find("key=none"), 8, "key=Orvek::IntfId");
    config.push_back(line);
  }
  config.push_back("handleScopeExit");
  EXPECT_EQ(typeReport(c), config);

  std::string const v = "Mlag::VirtualMacConfig";
  // The elements of this collection are of type bool, and the key is the host entry key. def can't
  // express a key, so the text is replaced on the line after it.
  auto entry = def(v, "virtualMacEntry", "bool", "0x1a20143/0x1000400", 2, 258);
  entry.replace(entry.find("key=none"), 8, "key=Mlag::HostEntryKey");
  // protocol is the constructor argument and an attribute as well, with the type Vor::String in
  // the first role and Vor::String8 in the second. fwkKey comes last with id 0, outside the
  // running numbers.
  auto const child = entityHead(v, "protocol", "Vor::String") +
                     std::vector<std::string>{entry, def(v, "protocol", "Vor::String8", kCtorArg, 2, 259),
                                              def(v, "fwkKey", "Vor::String8", "0x200001/0x400", 0, 0),
                                              "handleScopeExit"};
  EXPECT_EQ(typeReport(v), child);

  std::string const d = "Mlag::VirtualMacConfigDir";
  // The directory's collection is recorded as a sequence of calls. Its key, protocol, is looked up
  // on the directory itself and not found, hence related=none. The key type is Vor::String8 while
  // the argument for a new child is Vor::String, the same pair as in the child's own records.
  auto const directory = entityHead(d, "name", "Vor::Name") +
                               std::vector<std::string>{
                                   "attrDel " + d + " virtualMacConfig",
                                   "attr " + d + " protocol none",
                                   "attrIs " + d +
                                       " virtualMacConfig type=Mlag::VirtualMacConfig related=none/none "
                                       "flags=0x9a20143/0x11000400 id=258",
                                   "keyTypeIs virtualMacConfig Vor::String8",
                                   "argNameQEnq virtualMacConfig protocol",
                                   "argTypeQEnq virtualMacConfig Vor::String",
                                   "keyAttrNameIs virtualMacConfig protocol",
                                   "instantiatingIs virtualMacConfig 0",
                                   "introspectionFlagsIs virtualMacConfig 34",
                                   "attributeQEnq " + d + " virtualMacConfig",
                                   "handleAttr " + d + ".virtualMacConfig id=258",
                                   "handleAttrContextExit",
                                   "handleScopeExit",
                               };
  EXPECT_EQ(typeReport(d), directory);
}

// Covers the status side, plus the place where the nested namespace Hardware opens and how the
// unit ends.
TEST(RegistrationReady, StatusEntities) {
  // The key is last and defaults to null, so rows for attributes that aren't collections can leave
  // it out.
  struct Row {
    char const* name;
    char const* type;
    char const* flags;
    int introspection;
    char const* key = nullptr;
  };
  // Builds a complete report for an entity made by name: the head, one line per row with ids
  // counted from 258, and the closing exit. The counter starts afresh for each type.
  auto const records = [](std::string const& t, std::vector<Row> const& rows) {
    auto out = entityHead(t, "name", "Vor::Name");
    int id = 258;
    for (Row const& row : rows) {
      std::string line = def(t, row.name, row.type, row.flags, row.introspection, id++);
      // A row with a key is a collection; the key's type takes the place of none in the finished
      // line.
      if (row.key) line.replace(line.find("key=none"), 8, std::string("key=") + row.key);
      out.push_back(line);
    }
    out.push_back("handleScopeExit");
    return out;
  };
  EXPECT_EQ(typeReport("Mlag::Status"),
            records("Mlag::Status", {
                                        {"mlagState", "Mlag::MlagState", kEntityAttr, 2},
                                        {"peerLinkIntf", "Interface::EthIntfStatus", kReference, 2},
                                        {"localInterface", "Interface::VlanIntfStatus", kReference, 2},
                                        {"intfStatus", "Mlag::IntfStatus", "0x1a20143/0x1000400", 2, "Orvek::IntfId"},
                                        {"systemId", "Orvek::EthAddr", kEntityAttr, 2},
                                        {"failover", "bool", kEntityAttr, 2},
                                        {"negotiationStatus", "Vor::String8", kEntityAttr, 2},
                                        {"forceReloadDelayReflected", "U32", kEntityAttr, 2},
                                        {"peerMacAddr", "Orvek::EthAddr", kEntityAttr, 2},
                                        {"peerMacRoutingEnabled", "bool", kEntityAttr, 2},
                                    }));
  // The seventeen plain attributes differ in name and type alone, so their flags and introspection
  // are filled in by the loop.
  std::vector<Row> proto;
  for (auto const& [name, type] : std::vector<std::pair<char const*, char const*>>{
           {"stateChanges", "U32"}, {"lastStateChangeTime", "double"}, {"lastFailoverChangeTime", "double"},
           {"peerPrimaryPriority", "U32"}, {"mlagVersion", "U32"}, {"peerMonotonicOffsetValid", "bool"},
           {"peerMonotonicOffset", "double"}, {"adjHostLastMoved", "bool"}, {"running", "bool"},
           {"effectiveHeartbeatInterval", "U32"}, {"heartbeatTimeoutsSinceReboot", "U32"}, {"lastHeartbeatTimeout", "double"},
           {"mountChanges", "U32"}, {"portsErrdisabled", "bool"}, {"portsErrdisabledWhen", "double"},
           {"secondaryFromFailover", "bool"}, {"stpStableDeviceReady", "bool"}}) {
    proto.push_back({name, type, kEntityAttr, 2});
  }
  // Added after the loop because it is a collection with a key. It is the eighteenth row, so its
  // id is 258 + 17 = 275.
  proto.push_back({"mlagToRemoteIntf", "Orvek::IntfId", "0x1a20143/0x1000400", 2, "Vor::String8"});
  EXPECT_EQ(typeReport("Mlag::ProtoStatus"), records("Mlag::ProtoStatus", proto));

  // The host table's collection goes by the attribute path, looking its key up on the table's own
  // type attribute.
  std::string const h = "Mlag::HostTable";
  // Entries of the host table are values, not child entities. The sequence therefore has no
  // argument lines and no instantiatingIs, unlike that of the directory. hostKey belongs to the
  // entry and not to the table, so the lookup on the table answers none.
  auto const table = entityHead(h, "name", "Vor::Name") +
                     std::vector<std::string>{
                                   "attrDel " + h + " hostEntry",
                                   "attr " + h + " hostKey none",
                                   "attrIs " + h + " hostEntry type=Mlag::HostEntry related=none/none flags=0x1a22143/0x1000400 id=258",
                                   "keyTypeIs hostEntry Mlag::HostEntryKey",
                                   "keyAttrNameIs hostEntry hostKey",
                                   "introspectionFlagsIs hostEntry 34",
                                   "attributeQEnq " + h + " hostEntry",
                                   "handleAttr " + h + ".hostEntry id=258",
                                   "handleAttrContextExit",
                                   "handleScopeExit",
                               };
  EXPECT_EQ(typeReport(h), table);

  // The type lies in the namespace Hardware inside Mlag, and reloadDelayDefault is a constant
  // between two ordinary attributes, taking id 262.
  EXPECT_EQ(typeReport("Mlag::Hardware::Status"),
            records("Mlag::Hardware::Status", {
                                                  {"mlagSupported", "bool", kEntityAttr, 2},
                                                  {"mlagHwReady", "bool", kEntityAttr, 2},
                                                  {"forceReloadDelay", "U32", kEntityAttr, 2},
                                                  {"reloadDelay", "double", kEntityAttr, 2},
                                                  {"reloadDelayDefault", "double", kConstant, 0},
                                                  {"mlagPeerMacRoutingSupported", "bool", kEntityAttr, 2},
                                              }));
  // "Hardware" opens right after the directory's scope closes, inside Mlag; the unit ends with three
  // scope exits: the type, Hardware, Mlag.
  auto const& lines = loadTrace();
  // The checks from here on are about neighbouring lines, so they work on positions in the trace
  // and not on extracted reports.
  auto const dir = std::find(lines.begin(), lines.end(), "handleType Mlag::VirtualMacConfigDir base=Vor::Entity");
  ASSERT_NE(dir, lines.end());
  // The directory contains no nested type, so the first exit after its opening is its own.
  auto const closed = std::find(dir, lines.end(), "handleScopeExit");
  ASSERT_NE(closed, lines.end());
  // Adjacent positions are compared so that nothing can be reported between the directory's end
  // and the opening of Hardware, or between that and its type.
  EXPECT_EQ(*(closed + 1), "handleNameSpace Hardware");
  EXPECT_EQ(*(closed + 2), "handleType Mlag::Hardware::Status base=Vor::Entity");
  // The search starts at the directory's exit, so it finds the record in the definition of
  // Mlag::Hardware::Status, the type's last attribute, and not the later lookup of that name.
  auto const last = std::find_if(closed, lines.end(), [](auto const& l) { return l.find("mlagPeerMacRoutingSupported") != std::string::npos; });
  ASSERT_NE(last, lines.end());
  // Exactly three exits follow: for the type, for Hardware and for Mlag. The range last + 1 to
  // last + 4 leaves its end out, so it holds three lines. The inner parentheses keep the commas of
  // the braced list from splitting the macro's arguments.
  EXPECT_EQ(std::vector<std::string>(last + 1, last + 4),
            (std::vector<std::string>{"handleScopeExit", "handleScopeExit", "handleScopeExit"}));
  // Completes the count: a fourth exit would mean a scope closed once too often.
  EXPECT_NE(*(last + 4), "handleScopeExit");
}

// The records of one type with the types reported inside its scope: from its handleType to the
// scope exit that closes it.
std::vector<std::string> scopeReport(std::string const& qualified) {
  // Unlike typeReport, which stops at the first exit, this follows the nesting of types, so an
  // owner's report includes the whole report of a type inside it.
  auto const& lines = loadTrace();
  std::string const opening = "handleType " + qualified + " base=";
  auto begin = std::find_if(lines.begin(), lines.end(), [&](auto const& l) { return l.rfind(opening, 0) == 0; });
  // For Mlag::TunnelStatus the depth goes to 1 at its opening and to 2 at the counter's. The
  // counter's exit brings it back to 1, and the owner's own exit to 0, where the copy ends.
  int depth = 0;
  for (auto it = begin; it != lines.end(); ++it) {
    // Namespace openings are not counted here, because the reports read with this function hold
    // types inside types and no namespace.
    if (it->rfind("handleType ", 0) == 0) ++depth;
    if (*it == "handleScopeExit" && --depth == 0) return withoutSizes(std::vector<std::string>(begin, it + 1));
  }
  // Returned for a type that wasn't reported and for one whose scope never closes. typeReport
  // returns the rest of the trace in the second case.
  return {};
}

// The nested type is reported in the middle of its owner: after the owner's copies of name and
// parent, before the owner's first defined attribute. The expected list is cut and joined
// accordingly.
TEST(RegistrationReady, TunnelEntitiesTheCounterInsideTheScopeOfItsOwner) {
  std::string const t = "Mlag::TunnelStatus", c = "Mlag::TunnelStatus::EncDecCounter";
  auto head = entityHead(t, "name", "Vor::Name");
  // The owner's own records follow the counter's whole report, which comes right after the
  // owner's copies of the framework's attributes.
  std::vector<std::string> const ownerRecords(head.end() - 2, head.end());
  // The two framework records were saved just above; they are taken out of the head so that the
  // counter can be placed in front of them.
  head.erase(head.end() - 2, head.end());
  // The counter is held in a collection keyed by name, and it ends with a fwkKey of type Vor::Name
  // with id 0.
  auto const counter = entityHead(c, "name", "Vor::Name") +
                       std::vector<std::string>{def(c, "encPkts", "U64", kEntityAttr, 2, 258),
                                                def(c, "decPkts", "U64", kEntityAttr, 2, 259),
                                                def(c, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0), "handleScopeExit"};
  // encPkts and decPkts occur in both types, with ids 260 and 261 in the owner but 258 and 259 in
  // the counter. For encDecPkts the key is name, which the owner has like every entity, so the
  // lookup answers found and the record shows related to the owner's name.
  auto const expected = head + counter + ownerRecords +
                        std::vector<std::string>{
                            def(t, "rxPkts", "U64", kEntityAttr, 2, 258),
                            def(t, "txPkts", "U64", kEntityAttr, 2, 259),
                            def(t, "encPkts", "U64", kEntityAttr, 2, 260),
                            def(t, "decPkts", "U64", kEntityAttr, 2, 261),
                            // The collection by the attribute path, its key looked up on the owner's type attribute.
                            "attrDel " + t + " encDecPkts",
                            "attr " + t + " name found",
                            "attrIs " + t + " encDecPkts type=" + c + " related=" + t +
                                ".name/none flags=0x9a20143/0x11000400 id=262",
                            "keyTypeIs encDecPkts Vor::Name",
                            "argNameQEnq encDecPkts name",
                            "argTypeQEnq encDecPkts Vor::Name",
                            "keyAttrNameIs encDecPkts name",
                            "instantiatingIs encDecPkts 0",
                            "introspectionFlagsIs encDecPkts 34",
                            "attributeQEnq " + t + " encDecPkts",
                            "handleAttr " + t + ".encDecPkts id=262",
                            "handleAttrContextExit",
                            "handleScopeExit",
                        };
  EXPECT_EQ(scopeReport(t), expected);
  // The two remaining tunnel types have a single own attribute each, with id 258, and no nested
  // type, so typeReport is enough.
  for (auto const& [type, attr, registered] :
       {std::tuple<char const*, char const*, char const*>{"Mlag::TunnelCellStatus", "running", "bool"},
        std::tuple<char const*, char const*, char const*>{"Mlag::TunnelConfig", "clearCounters", "U8"}}) {
    auto const records = entityHead(type, "name", "Vor::Name") +
                         std::vector<std::string>{def(type, attr, registered, kEntityAttr, 2, 258), "handleScopeExit"};
    EXPECT_EQ(typeReport(type), records) << type;
  }
  // The owner opens right after the protocol status closes; the host entry key right after the
  // configuration closes.
  auto const& lines = loadTrace();
  // Both checks of neighbouring types follow one scheme: find the opening of a type, find its
  // first exit, and compare the line after it.
  auto const proto = std::find(lines.begin(), lines.end(), "handleType Mlag::ProtoStatus base=Vor::Entity");
  ASSERT_NE(proto, lines.end());
  auto const protoClosed = std::find(proto, lines.end(), "handleScopeExit");
  ASSERT_NE(protoClosed, lines.end());
  EXPECT_EQ(*(protoClosed + 1), "handleType " + t + " base=Vor::Entity");
  auto const config = std::find(lines.begin(), lines.end(), "handleType Mlag::TunnelConfig base=Vor::Entity");
  auto const configClosed = std::find(config, lines.end(), "handleScopeExit");
  // Also fails when the configuration itself wasn't found, because a search that starts at the end
  // returns the end. The line below may therefore look at the next position.
  ASSERT_NE(configClosed, lines.end());
  EXPECT_EQ(*(configClosed + 1), "handleType Mlag::HostEntryKey base=none");
  // The counter is reported within its owner and must not be reported a second time as a type of
  // its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "handleType " + c + " base=Vor::Entity"), 1);
  // Attributes of the same names in two types keep their own records and slots.
  auto const* owner = Type::typeNode(Vor::Name(t.c_str()));
  // Here the live descriptors are asked, not the trace: what was reported must also be what can be
  // found by name after loading.
  auto const* child = Type::typeNode(Vor::Name(c.c_str()));
  ASSERT_TRUE(owner && child);
  // The same name gives 260 on the owner and 258 on the counter, in line with the ids in the two
  // reports.
  EXPECT_EQ(owner->typeAttr()->attr("encPkts")->id(), 260);
  EXPECT_EQ(child->typeAttr()->attr("encPkts")->id(), 258);
  // Different ids could in principle come from one shared object changed in between; comparing the
  // pointers shows that there are two.
  EXPECT_NE(owner->typeAttr()->attr("encPkts").ptr(), child->typeAttr()->attr("encPkts").ptr());
}

// After its report, each type is named and its attributes are then looked up at once. The test
// compares the lines that directly follow the naming, so it fixes the order of the lookups and
// that no other line comes in between.
TEST(RegistrationReady, StartUpNamesTheTunnelTypesAndLooksUpTheirAttributesEachInSlotsOfItsOwn) {
  auto const& lines = loadTrace();
  // names holds the text after the type, with its outcome, so that each is just prefixed below.
  struct Case {
    char const* type;
    std::vector<std::string> names;
  };
  std::vector<Case> const cases = {
      {"Mlag::TunnelStatus::EncDecCounter", {"encPkts found", "decPkts found", "fwkKey found"}},
      {"Mlag::TunnelStatus", {"rxPkts found", "txPkts found", "encPkts found", "decPkts found", "encDecPkts found"}},
      {"Mlag::TunnelCellStatus", {"running found"}},
      {"Mlag::TunnelConfig", {"clearCounters found"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    // The whole line must match, so the search for Mlag::TunnelStatus doesn't stop at
    // Mlag::TunnelStatus::EncDecCounter, which is named earlier.
    auto const named = std::find(lines.begin(), lines.end(), std::string("typeNodeIs ") + c.type);
    ASSERT_NE(named, lines.end());
    // Every type in this table starts with the same three framework names. The middle one is
    // expected to be none: the lookup is made, but these types have no such attribute.
    std::vector<std::string> expected = {"isNondestructing found", "vorNboAttrLogSaForMsgChannel none",
                                         "vorHasAttrLogInterface found"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    // Turns "encPkts found" into "attr Mlag::TunnelStatus encPkts found". It runs after the names
    // were appended, so the framework's entries get the same prefix.
    for (std::string& e : expected) e = std::string("attr ") + c.type + " " + e;
    // Takes as many lines as are expected, 3 + 5 = 8 for Mlag::TunnelStatus. The cast to long is
    // there because iterator offsets are signed while size() is unsigned.
    EXPECT_EQ(std::vector<std::string>(named + 1, named + 1 + static_cast<long>(expected.size())), expected);
  }
  // The tunnel types are named after the protocol status, the counter first of the whole unit.
  auto const at = [&](std::string const& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  // The order of naming differs from the order of reporting. The counter is named before all
  // others, though it is reported inside its owner, and Hardware::Status is named early though it
  // is reported last.
  EXPECT_LT(at("typeNodeIs Mlag::TunnelStatus::EncDecCounter"), at("typeNodeIs Mlag::Hardware::Status"));
  EXPECT_LT(at("typeNodeIs Mlag::ProtoStatus"), at("typeNodeIs Mlag::TunnelStatus"));
  EXPECT_LT(at("typeNodeIs Mlag::TunnelStatus"), at("typeNodeIs Mlag::TunnelCellStatus"));
  EXPECT_LT(at("typeNodeIs Mlag::TunnelCellStatus"), at("typeNodeIs Mlag::TunnelConfig"));
  EXPECT_LT(at("typeNodeIs Mlag::TunnelConfig"), at("typeNodeIs Mlag::HostEntryKey"));
  // The whole unit: 19 types named, 108 slots filled.
  auto const first = lines.begin() + at("typeNodeIs Mlag::TunnelStatus::EncDecCounter");
  // The end of the range is where the next unit names its type. The range begins at the Mlag
  // unit's first naming, so the two MlagShared types lie before it and aren't counted.
  auto const last = lines.begin() + at("typeNodeIs Orvek::MlagIntfId");
  // The prefix includes the colons, so types of MlagP2p don't match.
  EXPECT_EQ(std::count_if(first, last, [](auto const& l) { return l.rfind("typeNodeIs Mlag::", 0) == 0; }), 19);
  // The 108 are the lookups of the eleven entity types, each three framework names plus its own:
  // Config 29, ProtoStatus 21, Status 13, Hardware::Status 9, TunnelStatus 8, the counter and
  // VirtualMacConfig 6 each, and HostTable, TunnelCellStatus, TunnelConfig and VirtualMacConfigDir
  // 4 each. Lookups made while reporting come earlier and are outside the range.
  EXPECT_EQ(std::count_if(first, last, [](auto const& l) { return l.rfind("attr Mlag::", 0) == 0; }), 108);
}

// Checks the number of lookups per type and not their names, which makes it a compact cross-check
// for types whose attribute lists are tested elsewhere.
TEST(RegistrationReady, StartUpNamesTheStatusTypesAndLooksUpTheirAttributes) {
  auto const& lines = loadTrace();
  struct Case {
    char const* type;
    // Three framework names plus the type's own attributes: for Mlag::Status 3 + 10 = 13, for
    // Mlag::ProtoStatus 3 + 18 = 21.
    std::size_t lookups;
  };
  for (Case const c : {Case{"Mlag::Hardware::Status", 9}, Case{"Mlag::Status", 13}, Case{"Mlag::ProtoStatus", 21},
                       Case{"Mlag::HostTable", 4}, Case{"Mlag::TunnelStatus::EncDecCounter", 6},
                       Case{"Mlag::TunnelStatus", 8}, Case{"Mlag::TunnelCellStatus", 4}, Case{"Mlag::TunnelConfig", 4}}) {
    auto const named = std::find(lines.begin(), lines.end(), std::string("typeNodeIs ") + c.type);
    ASSERT_NE(named, lines.end()) << c.type;
    std::size_t n = 0;
    // Counts the unbroken run of lookup lines after the naming. The space after the type's name
    // keeps a nested type's lines out, and the run ends at the first line of another kind.
    for (auto it = named + 1; it != lines.end() && it->rfind(std::string("attr ") + c.type + " ", 0) == 0; ++it) ++n;
    EXPECT_EQ(n, c.lookups) << c.type;
  }
  // The Mlag unit names the nested type first.
  auto const first = std::find_if(lines.begin(), lines.end(), [](auto const& l) {
    // The two MlagShared types are named earlier under the same prefix, so they are passed over to
    // reach the first name of the Mlag unit.
    return l.rfind("typeNodeIs Mlag::", 0) == 0 && l != "typeNodeIs Mlag::Constants" && l != "typeNodeIs Mlag::StpStablePktData";
  });
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*first, "typeNodeIs Mlag::TunnelStatus::EncDecCounter");
}

// The records of an instantiating collection, by the attribute path: its key looked up on the
// owner's type attribute, then the key type, one (name, type string) pair per constructor argument of
// its children, the key's name, 0 and the introspection flags 0x22.
std::vector<std::string> childCollection(std::string const& owner, std::string const& name, std::string const& child,
                                         int id, std::string const& keyName, std::string const& keyType,
                                         std::vector<std::pair<std::string, std::string>> const& args) {
  // The owner's type attribute has a "name" (every entity's), none of the children's other keys.
  bool const found = keyName == "name";
  // The outcome of the key lookup shows in two places: in the attr line, and in related, which
  // names the owner's attribute or none. So topoStatus, keyed by name, has
  // related=MlagP2p::Bridging::Topology::Status.name, while topoPortStatus, keyed by intfId, has
  // related=none.
  std::vector<std::string> out = {"attrDel " + owner + " " + name,
                                  "attr " + owner + " " + keyName + (found ? " found" : " none"),
                                  "attrIs " + owner + " " + name + " type=" + child + " related=" +
                                      (found ? owner + "." + keyName : std::string("none")) +
                                      "/none flags=0x9a20143/0x11000400 id=" + std::to_string(id),
                                  "keyTypeIs " + name + " " + keyType};
  // One pair of lines per constructor argument of the child, in the order in which the constructor
  // takes them. The key is the first of them in the lists passed here.
  for (auto const& [arg, type] : args) {
    out.push_back("argNameQEnq " + name + " " + arg);
    out.push_back("argTypeQEnq " + name + " " + type);
  }
  // introspectionFlagsIs prints in decimal, so the 0x22 appears as 34.
  return out + std::vector<std::string>{"keyAttrNameIs " + name + " " + keyName, "instantiatingIs " + name + " 0",
                                        "introspectionFlagsIs " + name + " 34", "attributeQEnq " + owner + " " + name,
                                        "handleAttr " + owner + "." + name + " id=" + std::to_string(id),
                                        "handleAttrContextExit"};
}

// Checks the records of each type and then, in a second step, the order in which namespaces and
// types open within MlagP2p::Bridging.
TEST(RegistrationReady, PeerBridgingTypesInTheirScopes) {
  std::string const sm = "MlagP2p::Bridging::Input::SwitchportMode", ps = "MlagP2p::Bridging::Topology::PortState",
                    port = "MlagP2p::Bridging::Topology::TopoPortStatus", topo = "MlagP2p::Bridging::Topology::TopoStatus",
                    status = "MlagP2p::Bridging::Topology::Status", entry = "MlagP2p::Bridging::SwitchIntfConfig",
                    config = "MlagP2p::Bridging::Config", vlans = "MlagP2p::Bridging::VlanStatus";
  // Flags for a constructor argument of an entity that can be changed later; state of
  // TopoPortStatus is the one attribute here that has them.
  char const* const kMutableParam = "0x22014b/0x1000400";
  char const* const kValueCollection = "0x1a20143/0x1000400";
  char const* const kFwkKey = "0x200001/0x400";
  // For collections with values of type bool, such as the set of VLANs in vlansWithCpu; only
  // owner, name, key and id vary.
  auto const keyed = [&](std::string const& owner, std::string const& name, std::string const& key, int id) {
    return "defNoninstantiatingAttr " + owner + " " + name + " type=bool key=" + key + " flags=" + kValueCollection +
           " introspection=2 id=" + std::to_string(id);
  };
  // entityHead knows a single constructor argument. The other two are inserted at position 6,
  // behind four lines for the type and two for intfId, so they land ahead of the copied entries.
  std::vector<std::string> portHead = entityHead(port, "intfId", "U32");
  // The three constructor arguments come before the copies of the framework's attributes.
  portHead.insert(portHead.begin() + 6, {"constructorArgNameQEnq " + port + " creationNonce",
                                         "constructorArgTypeQEnq " + port + " U32", "constructorArgNameQEnq " + port + " state",
                                         "constructorArgTypeQEnq " + port + " " + ps});
  struct Case {
    std::string type;
    std::vector<std::string> records;
  };
  // fwkKey, with id 0, closes those entities that are themselves held in a keyed collection:
  // TopoPortStatus, TopoStatus and SwitchIntfConfig. The ones at the top, Status, Config and
  // VlanStatus, have none. The running ids are not affected by it.
  std::vector<Case> const cases = {
      {sm, enumRecords(sm, {"access", "trunk", "dot1qTunnel", "tap", "tool"})},
      {ps, enumRecords(ps, {"portStateUnknown", "discarding", "learning", "forwarding"})},
      {port, portHead + std::vector<std::string>{def(port, "intfId", "U32", kCtorArg, 2, 258),
                                                 def(port, "creationNonce", "U32", kCtorArg, 2, 259),
                                                 def(port, "state", ps, kMutableParam, 2, 260),
                                                 def(port, "fdbFlushReport", "U32", kEntityAttr, 2, 261),
                                                 def(port, "lowerAgingTimeReport", "double", kEntityAttr, 2, 262),
                                                 def(port, "fwkKey", "U32", kFwkKey, 0, 0), "handleScopeExit"}},
      {topo, entityHead(topo, "name", "Vor::Name") +
                 childCollection(topo, "topoPortStatus", port, 258, "intfId", "U32",
                                 {{"intfId", "U32"}, {"creationNonce", "U32"}, {"state", ps}}) +
                 std::vector<std::string>{def(topo, "fwkKey", "Vor::Name", kFwkKey, 0, 0), "handleScopeExit"}},
      {status, entityHead(status, "name", "Vor::Name") +
                   childCollection(status, "topoStatus", topo, 258, "name", "Vor::Name", {{"name", "Vor::Name"}}) +
                   std::vector<std::string>{"handleScopeExit"}},
      {entry, entityHead(entry, "intfId", "U32") +
                  std::vector<std::string>{
                      def(entry, "intfId", "U32", kCtorArg, 2, 258),
                      def(entry, "switchportMode", sm, kEntityAttr, 2, 259),
                      def(entry, "accessVlan", "Bridging::VlanId", kEntityAttr, 2, 260),
                      def(entry, "trunkNativeVlan", "Bridging::VlanIdOrNone", kEntityAttr, 2, 261),
                      def(entry, "trunkAllowedVlans", "Vor::String8", kEntityAttr, 2, 262),
                      keyed(entry, "trunkGroup", "Vor::String8", 263),
                      def(entry, "defaultPrivateVlanMapping", "bool", kEntityAttr, 2, 264),
                      keyed(entry, "privateVlanMapping", "Bridging::VlanId", 265),
                      def(entry, "fwkKey", "U32", kFwkKey, 0, 0),
                      "handleScopeExit",
                  }},
      {config, entityHead(config, "name", "Vor::Name") +
                   childCollection(config, "switchIntfConfig", entry, 258, "intfId", "U32", {{"intfId", "U32"}}) +
                   std::vector<std::string>{"handleScopeExit"}},
      {vlans, entityHead(vlans, "name", "Vor::Name") +
                  std::vector<std::string>{keyed(vlans, "vlansWithCpu", "Bridging::VlanId", 258), "handleScopeExit"}},
  };
  for (auto const& c : cases) EXPECT_EQ(typeReport(c.type), c.records) << c.type;
  // The scopes: Input closes before Topology opens, both inside Bridging inside MlagP2p; the types
  // in registration order.
  std::vector<std::string> events;
  // Reads the report of the whole unit, because the order of the scopes can't be seen in the
  // reports of single types.
  for (auto const& line : unitReport("handleNameSpace MlagP2p")) {
    // Types are chosen by their full prefix, the namespaces by their exact lines, so the other
    // namespaces of MlagP2p drop out.
    bool const bridging = line.rfind("handleType MlagP2p::Bridging::", 0) == 0 || line == "handleNameSpace Bridging" ||
                          line == "handleNameSpace Input" || line == "handleNameSpace Topology";
    if (bridging) events.push_back(line);
  }
  // EntryType comes last in Bridging, after the entities, although it is an enumeration. The extra
  // parentheses are needed because the preprocessor would split the braced list at its commas.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "handleNameSpace Bridging", "handleNameSpace Input", "handleType " + sm + " base=none",
                        "handleNameSpace Topology", "handleType " + ps + " base=none",
                        "handleType " + port + " base=Vor::Entity", "handleType " + topo + " base=Vor::Entity",
                        "handleType " + status + " base=Vor::Entity", "handleType " + entry + " base=Vor::Entity",
                        "handleType " + config + " base=Vor::Entity", "handleType " + vlans + " base=Vor::Entity",
                        "handleType MlagP2p::Bridging::EntryType base=none"}));
}

// A record of a value collection: `line` with its key type.
std::string withKey(std::string line, std::string const& key) {
  // The line must contain "key=none", as each result of def does. On a line without it, find
  // returns npos and replace throws std::out_of_range, so misuse ends the test and doesn't pass
  // unnoticed. The line is taken by value and returned changed.
  line.replace(line.find("key=none"), 8, "key=" + key);
  return line;
}

// The types form a tree and are reported from the leaves up: a type appears before the one whose
// collection holds it. InterfaceStatus precedes EthernetGroup, and SyncVlanStatus, which holds
// three kinds of children, is next to last.
TEST(RegistrationReady, PeerIgmpSnoopingTypesLeavesFirstTheQuerierByTheAttributePath) {
  std::string const ns = "MlagP2p::IgmpSnooping::";
  std::string const is = ns + "InterfaceStatus", eg = ns + "EthernetGroup", qs = ns + "SyncQuerierStatus",
                    ms = ns + "IgmpV3ModeState", rs = ns + "ReporterStatus", ims = ns + "IntfMembershipStatus",
                    gms = ns + "GroupMembershipStatus", vs = ns + "SyncVlanStatus", st = ns + "Status";
  char const* const kValueCollection = "0x1a20143/0x1000400";
  char const* const kFwkKey = "0x200001/0x400";
  // The closing line as a list of its own, so that each case can end in + end whatever part comes
  // before it.
  auto const end = std::vector<std::string>{"handleScopeExit"};
  struct Case {
    std::string type;
    std::vector<std::string> records;
  };
  // Three ways of holding other things can be compared here. A collection of values is one line
  // with a key; a collection of children is the sequence of childCollection; the single child
  // querierStatus has that sequence without a key lookup, key type or instantiatingIs, and with
  // introspection flags 2.
  std::vector<Case> const cases = {
      {is, entityHead(is, "intfId", "Orvek::IntfId") +
               std::vector<std::string>{def(is, "intfId", "Orvek::IntfId", kCtorArg, 2, 258),
                                        withKey(def(is, "intfAddr", "bool", kValueCollection, 2, 259), "Orvek::IpAddr"),
                                        def(is, "fwkKey", "Orvek::IntfId", kFwkKey, 0, 0)} +
               end},
      {eg, entityHead(eg, "addr", "Orvek::EthAddr") +
               std::vector<std::string>{def(eg, "addr", "Orvek::EthAddr", kCtorArg, 2, 258)} +
               childCollection(eg, "groupIntf", is, 259, "intfId", "Orvek::IntfId", {{"intfId", "Orvek::IntfId"}}) +
               std::vector<std::string>{def(eg, "fwkKey", "Orvek::EthAddr", kFwkKey, 0, 0)} + end},
      // Held by a single child: no fwkKey.
      {qs, entityHead(qs, "addr", "Orvek::IpAddr") +
               std::vector<std::string>{def(qs, "addr", "Orvek::IpAddr", kCtorArg, 2, 258),
                                        def(qs, "intfId", "Orvek::IntfId", kEntityAttr, 2, 259)} +
               end},
      {ms, typeHead(ms) + ctorArg(ms, "mode", "Gmp::Igmp::IgmpFilterMode") + ctorArg(ms, "time", "Vor::Seconds") +
               std::vector<std::string>{def(ms, "mode", "Gmp::Igmp::IgmpFilterMode", kCtorArg, 2, 2),
                                        def(ms, "time", "double", kCtorArg, 2, 3)} +
               end},
      {rs, entityHead(rs, "reporter", "Orvek::IpAddr") +
               std::vector<std::string>{def(rs, "reporter", "Orvek::IpAddr", kCtorArg, 2, 258),
                                        def(rs, "mode", ms, kEntityAttr, 2, 259),
                                        withKey(def(rs, "src", "double", kValueCollection, 2, 260), "Orvek::IpAddr"),
                                        def(rs, "fwkKey", "Orvek::IpAddr", kFwkKey, 0, 0)} +
               end},
      {ims, entityHead(ims, "intfId", "Orvek::IntfId") +
                std::vector<std::string>{def(ims, "intfId", "Orvek::IntfId", kCtorArg, 2, 258)} +
                childCollection(ims, "repStatus", rs, 259, "reporter", "Orvek::IpAddr", {{"reporter", "Orvek::IpAddr"}}) +
                std::vector<std::string>{def(ims, "fwkKey", "Orvek::IntfId", kFwkKey, 0, 0)} + end},
      {gms, entityHead(gms, "group", "Orvek::IpAddr") +
                std::vector<std::string>{def(gms, "group", "Orvek::IpAddr", kCtorArg, 2, 258)} +
                childCollection(gms, "intfStatus", ims, 259, "intfId", "Orvek::IntfId", {{"intfId", "Orvek::IntfId"}}) +
                std::vector<std::string>{def(gms, "fwkKey", "Orvek::IpAddr", kFwkKey, 0, 0)} + end},
      {vs, entityHead(vs, "vlanId", "Bridging::VlanId") +
               std::vector<std::string>{def(vs, "vlanId", "Bridging::VlanId", kCtorArg, 2, 258),
                                        withKey(def(vs, "routerIntf", "bool", kValueCollection, 2, 259), "Orvek::IntfId")} +
               childCollection(vs, "ethGroup", eg, 260, "addr", "Orvek::EthAddr", {{"addr", "Orvek::EthAddr"}}) +
               // The single child: no key attribute looked up, no key type, its argument and flags 2.
               std::vector<std::string>{
                   "attrDel " + vs + " querierStatus",
                   "attrIs " + vs + " querierStatus type=" + qs + " related=none/none flags=0x8220143/0x11000400 id=261",
                   "argNameQEnq querierStatus addr",
                   "argTypeQEnq querierStatus Orvek::IpAddr",
                   "introspectionFlagsIs querierStatus 2",
                   "attributeQEnq " + vs + " querierStatus",
                   "handleAttr " + vs + ".querierStatus id=261",
                   "handleAttrContextExit",
               } +
               childCollection(vs, "negStatus", gms, 262, "group", "Orvek::IpAddr", {{"group", "Orvek::IpAddr"}}) +
               std::vector<std::string>{def(vs, "fwkKey", "Bridging::VlanId", kFwkKey, 0, 0)} + end},
      // Made by name: no record of its own for the name, no fwkKey.
      {st, entityHead(st, "name", "Vor::Name") +
               childCollection(st, "vlanStatus", vs, 258, "vlanId", "Bridging::VlanId",
                               {{"vlanId", "Bridging::VlanId"}}) +
               end},
  };
  // Collected from the table itself while it is checked, so the table's order doubles as the
  // expected order of registration below.
  std::vector<std::string> order;
  for (auto const& c : cases) {
    EXPECT_EQ(typeReport(c.type), c.records) << c.type;
    order.push_back(c.type);
  }
  // One namespace, the nine types in this order, each closed, then the namespace.
  auto const report = unitReport("handleNameSpace IgmpSnooping");
  // The namespace is nested in MlagP2p. unitReport counts from the opening it is given, so the
  // report ends at the exit of IgmpSnooping and not at that of the outer namespace.
  std::vector<std::string> types;
  // "handleType " has 11 characters, so the name runs from position 11 to the next space; the base
  // after it is dropped.
  for (auto const& line : report)
    if (line.rfind("handleType ", 0) == 0) types.push_back(line.substr(11, line.find(' ', 11) - 11));
  EXPECT_EQ(types, order);
  // Nine types and one namespace give 10 exits, so each scope in the report is closed.
  EXPECT_EQ(std::count(report.begin(), report.end(), "handleScopeExit"), 10);
  // All nine types are reported in one opening of the namespace; it isn't closed and opened again
  // between them.
  EXPECT_EQ(std::count(report.begin(), report.end(), "handleNameSpace IgmpSnooping"), 1);
}

// Checks the naming order of the peer's bridging types and, for the entities among them, the
// lookups that follow. The two enumerations appear in the order alone.
TEST(RegistrationReady, StartUpNamesThePeerBridgingTypesAfterMlagIntfIdAndLooksUpTheirAttributes) {
  auto const& lines = loadTrace();
  auto const at = [&](std::string const& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  std::vector<std::string> const named = {
      "MlagP2p::Bridging::Input::SwitchportMode",  "MlagP2p::Bridging::Topology::PortState",
      "MlagP2p::Bridging::Topology::TopoPortStatus", "MlagP2p::Bridging::Topology::TopoStatus",
      "MlagP2p::Bridging::Topology::Status",       "MlagP2p::Bridging::SwitchIntfConfig",
      "MlagP2p::Bridging::Config",                 "MlagP2p::Bridging::VlanStatus"};
  // The first of the names comes after the type of the unit before, and the pairwise comparison
  // below carries this over to the rest.
  EXPECT_LT(at("typeNodeIs Orvek::MlagIntfId"), at("typeNodeIs " + named.front()));
  for (std::size_t i = 1; i < named.size(); ++i) EXPECT_LT(at("typeNodeIs " + named[i - 1]), at("typeNodeIs " + named[i]));
  struct Case {
    char const* type;
    std::vector<std::string> names;
  };
  // The names are listed without an outcome, because every own attribute is expected to be found;
  // the word is added in the loop.
  std::vector<Case> const cases = {
      {"MlagP2p::Bridging::Topology::TopoPortStatus",
       {"intfId", "creationNonce", "state", "fdbFlushReport", "lowerAgingTimeReport", "fwkKey"}},
      {"MlagP2p::Bridging::Topology::TopoStatus", {"topoPortStatus", "fwkKey"}},
      {"MlagP2p::Bridging::Topology::Status", {"topoStatus"}},
      {"MlagP2p::Bridging::SwitchIntfConfig",
       {"intfId", "switchportMode", "accessVlan", "trunkNativeVlan", "trunkAllowedVlans", "trunkGroup",
        "defaultPrivateVlanMapping", "privateVlanMapping", "fwkKey"}},
      {"MlagP2p::Bridging::Config", {"switchIntfConfig"}},
      {"MlagP2p::Bridging::VlanStatus", {"vlansWithCpu"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    auto const it = std::find(lines.begin(), lines.end(), std::string("typeNodeIs ") + c.type);
    ASSERT_NE(it, lines.end());
    // The framework's three come first and keep the outcomes they have for these entities; the own
    // names are appended before all of them get the prefix.
    std::vector<std::string> expected = {"isNondestructing found", "vorNboAttrLogSaForMsgChannel none",
                                         "vorHasAttrLogInterface found"};
    for (std::string const& n : c.names) expected.push_back(n + " found");
    for (std::string& e : expected) e = std::string("attr ") + c.type + " " + e;
    // The lookups must follow the naming directly and in the order of the table, the order in
    // which the attributes are defined.
    EXPECT_EQ(std::vector<std::string>(it + 1, it + 1 + static_cast<long>(expected.size())), expected);
  }
}

// The names the library file keeps in its section ".vor.type", in order.
std::vector<std::string> typeSection() {
  // Reads the names from the file and not from memory, with the same image that libraryFunction
  // uses. A library without such a section gives an empty list.
  std::vector<std::string> names;
  std::vector<char> const& image = libraryImage();
  // An unreadable library gives an empty image; the size test stops before the header is read.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  auto const* header = reinterpret_cast<Elf64_Ehdr const*>(image.data());
  auto const* sections = reinterpret_cast<Elf64_Shdr const*>(image.data() + header->e_shoff);
  // The names of sections are offsets into a string table of their own, whose index the header
  // gives in e_shstrndx.
  char const* const strings = image.data() + sections[header->e_shstrndx].sh_offset;
  for (int i = 0; i < header->e_shnum; ++i) {
    // There is no break after a match, so if the file had several sections of this name, their
    // contents would be joined in file order.
    if (std::string(strings + sections[i].sh_name) != ".vor.type") continue;
    char const* at = image.data() + sections[i].sh_offset;
    char const* const end = at + sections[i].sh_size;
    // The section is a row of strings, each ended by a zero byte. "Mlag::Constants" has 15
    // characters, so the position advances by 16 to the next one.
    while (at < end) {
      std::string const name(at);
      // A zero byte between names, as padding leaves it, reads as an empty string. It isn't
      // recorded, and the step below moves on by one byte.
      if (!name.empty()) names.push_back(name);
      at += name.size() + 1;
    }
  }
  return names;
}

// Compares the complete list, so a new type must be entered at its exact place. The units follow
// one another in the order MlagShared, Mlag, MlagIntfId and MlagP2p, and within a unit the names
// run backwards.
TEST(RegistrationReady, TheTypeSectionHoldsEachUnitsNamesInReverseNamingOrder) {
  // The reversal can be seen at the ends of the units: Mlag::TunnelStatus::EncDecCounter is the
  // first type the Mlag unit names and stands last in its part, as MlagP2p::Interface::EthDuplex
  // does in the part of MlagP2p.
  std::vector<std::string> const expected = {
      "Mlag::StpStablePktData", "Mlag::Constants",      "Mlag::VirtualMacConfigDir", "Mlag::VirtualMacConfig",
      "Mlag::HostTable",        "Mlag::HostEntry",      "Mlag::HostEntryKey",        "Mlag::TunnelConfig",
      "Mlag::TunnelCellStatus", "Mlag::TunnelStatus",   "Mlag::ProtoStatus",         "Mlag::Status",
      "Mlag::IntfStatus",       "Mlag::MlagLinkStatus", "Mlag::MlagState",           "Mlag::Config",
      "Mlag::ReloadDelay",      "Mlag::ReloadDelayType", "Mlag::IntfConfig",         "Mlag::Hardware::Status",
      "Mlag::TunnelStatus::EncDecCounter", "Orvek::MlagIntfId",
      "MlagP2p::HostTable", "MlagP2p::HostEntry", "MlagP2p::HostEntryKey", "MlagP2p::Status", "MlagP2p::MlagState",
      "MlagP2p::IntfStatus", "MlagP2p::EthIntfStatusDir", "MlagP2p::EthIntfStatus", "MlagP2p::EthIntfConfigDir",
      "MlagP2p::EthIntfConfig", "MlagP2p::ConfigCheck::GenericConfig", "MlagP2p::ConfigCheck::CollectionConfig",
      "MlagP2p::IgmpSnooping::Status", "MlagP2p::IgmpSnooping::SyncVlanStatus",
      "MlagP2p::IgmpSnooping::GroupMembershipStatus", "MlagP2p::IgmpSnooping::IntfMembershipStatus",
      "MlagP2p::IgmpSnooping::ReporterStatus", "MlagP2p::IgmpSnooping::IgmpV3ModeState",
      "MlagP2p::IgmpSnooping::SyncQuerierStatus", "MlagP2p::IgmpSnooping::EthernetGroup",
      "MlagP2p::IgmpSnooping::InterfaceStatus", "MlagP2p::Lag::Status", "MlagP2p::Lag::EthPhyIntfLagStatus",
      "MlagP2p::Lag::EthLagIntfStatusDir", "MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::Lag::Config",
      "MlagP2p::Lag::EthPhyIntfLagConfig", "MlagP2p::Lacp::LacpTimeout", "MlagP2p::Lacp::LacpMode",
      "MlagP2p::Lacp::LacpDir", "MlagP2p::Lacp::LacpRemoteLagId", "MlagP2p::Lacp::LacpPortIdOffset",
      "MlagP2p::Errdisable::CauseStatus", "MlagP2p::Bridging::EntryType", "MlagP2p::Bridging::VlanStatus",
      "MlagP2p::Bridging::Config", "MlagP2p::Bridging::SwitchIntfConfig", "MlagP2p::Bridging::Topology::Status",
      "MlagP2p::Bridging::Topology::TopoStatus", "MlagP2p::Bridging::Topology::TopoPortStatus",
      "MlagP2p::Bridging::Topology::PortState", "MlagP2p::Bridging::Input::SwitchportMode",
      "MlagP2p::Interface::LagFallbackState", "MlagP2p::Interface::LagFallbackType", "MlagP2p::Interface::LinkStatus",
      "MlagP2p::Interface::IntfOperStatus", "MlagP2p::Interface::IntfForwardingModel",
      "MlagP2p::Interface::IntfEnabledState", "MlagP2p::Interface::EthSpeed", "MlagP2p::Interface::EthDuplex"};
  EXPECT_EQ(typeSection(), expected);
}

// Checks the reporting order of the second unit that opens Mlag, and the fetch of descriptors
// before it.
TEST(RegistrationReady, MlagUnitReportsItsTypesInRegistrationOrder) {
  std::vector<std::string> types;
  for (auto const& line : unitReport("handleNameSpace Mlag")) {
    if (line.rfind("handleType ", 0) == 0) types.push_back(line.substr(11, line.find(' ', 11) - 11));
  }
  // The first unit to open "Mlag" is MlagShared; the Mlag unit opens it again.
  auto const& lines = loadTrace();
  // The inner search finds the opening by MlagShared; the outer one starts a line later and so
  // finds the opening by the Mlag unit.
  auto second = std::find(std::find(lines.begin(), lines.end(), "handleNameSpace Mlag") + 1, lines.end(),
                          "handleNameSpace Mlag");
  ASSERT_NE(second, lines.end());
  types.clear();
  // The unit's report ends where the first of its types is named, and this line serves as the
  // stop. The trace afterwards holds other units.
  for (auto it = second; it != lines.end() && *it != "typeNodeIs Mlag::TunnelStatus::EncDecCounter"; ++it) {
    if (it->rfind("handleType ", 0) == 0) types.push_back(it->substr(11, it->find(' ', 11) - 11));
  }
  // EncDecCounter stands after TunnelStatus because the list goes by openings, and the owner opens
  // first. Enumerations come before the types that use them: ReloadDelayType before ReloadDelay,
  // and MlagLinkStatus before IntfStatus.
  std::vector<std::string> const order = {
      "Mlag::IntfConfig", "Mlag::ReloadDelayType", "Mlag::ReloadDelay",        "Mlag::Config",
      "Mlag::MlagState",  "Mlag::MlagLinkStatus",  "Mlag::IntfStatus",         "Mlag::Status",
      "Mlag::ProtoStatus", "Mlag::TunnelStatus",   "Mlag::TunnelStatus::EncDecCounter", "Mlag::TunnelCellStatus",
      "Mlag::TunnelConfig", "Mlag::HostEntryKey",  "Mlag::HostEntry",          "Mlag::HostTable",
      "Mlag::VirtualMacConfig", "Mlag::VirtualMacConfigDir", "Mlag::Hardware::Status"};
  EXPECT_EQ(types, order);
  // The fetch before it: Mlag::Config's descriptor first, Vor::Entity's last, and two pointer
  // accesses after each of the eleven entity types and after Vor::Entity.
  EXPECT_EQ(std::count(lines.begin(), second, "forcePointerAccessH"), 24);
  // Absent lines give the size of the trace, as in the other tests with this helper, so a missing
  // descriptor fails the comparisons below. The first "newDescriptor Config" is that of Mlag,
  // ahead of those in MlagP2p.
  auto const at = [&](std::string const& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("newDescriptor Config"), at("newDescriptor HostEntry"));
  // VirtualMacConfigDir sorts late among the unit's names, so this shows that the fetch is through
  // before the first type is reported.
  EXPECT_LT(at("newDescriptor VirtualMacConfigDir"), at("handleType Mlag::IntfConfig base=none"));
}

// Follows two types line by line through naming and lookup, one with few attributes and one with
// many.
TEST(RegistrationReady, StartUpLooksUpTheAttributesOfEachEntityType) {
  auto const& lines = loadTrace();
  auto begin = std::find(lines.begin(), lines.end(), "typeNodeIs Mlag::VirtualMacConfig");
  ASSERT_NE(begin, lines.end());
  // The list ends with the naming of the next type. This shows that there are no more lookups
  // after fwkKey, which a list of the lookups alone would leave open.
  std::vector<std::string> const expected = {
      "typeNodeIs Mlag::VirtualMacConfig",
      "attr Mlag::VirtualMacConfig isNondestructing found",
      "attr Mlag::VirtualMacConfig vorNboAttrLogSaForMsgChannel none",
      "attr Mlag::VirtualMacConfig vorHasAttrLogInterface found",
      "attr Mlag::VirtualMacConfig virtualMacEntry found",
      "attr Mlag::VirtualMacConfig protocol found",
      "attr Mlag::VirtualMacConfig fwkKey found",
      "typeNodeIs Mlag::VirtualMacConfigDir",
  };
  EXPECT_EQ(std::vector<std::string>(begin, begin + static_cast<long>(expected.size())), expected);
  auto config = std::find(lines.begin(), lines.end(), "typeNodeIs Mlag::Config");
  ASSERT_NE(config, lines.end());
  // Three framework names, then the 26 attributes of the type, constants included.
  EXPECT_EQ(*(config + 4), "attr Mlag::Config enabled found");
  // Position 0 is the naming, 1 to 3 are the framework's names, and the 26 own attributes take 4
  // to 29. The last of them is therefore at 4 + 25 = 29.
  EXPECT_EQ(*(config + 29), "attr Mlag::Config peerMacRoutingEnabled found");
  // The next type follows at once, so there is no 27th attribute.
  EXPECT_EQ(*(config + 30), "typeNodeIs Mlag::MlagState");
}

// ---------------------------------------------------------------------------------------------
// The MlagP2p unit

TEST(RegistrationReady, MlagP2pReportsItsScopesAndTypesInRegistrationOrder) {
  // The report runs from the opening of MlagP2p to its matching exit and takes in the nested
  // namespaces, since unitReport counts both kinds of scope.
  auto const report = unitReport("handleNameSpace MlagP2p");
  std::vector<std::string> events;
  for (auto const& line : report) {
    // Namespaces keep their full line while types are cut down to the name, so the two can be told
    // apart in one list of events.
    if (line.rfind("handleNameSpace ", 0) == 0) events.push_back(line);
    if (line.rfind("handleType ", 0) == 0) events.push_back(line.substr(11, line.find(' ', 11) - 11));
  }
  // The order follows the use of types by others: the Interface enumerations come before the
  // interface entities, Lacp before the Lag types that take its modes, and Bridging::EntryType
  // before HostEntry.
  std::vector<std::string> const expected = {
      "handleNameSpace MlagP2p",
      "handleNameSpace Interface",
      "MlagP2p::Interface::EthDuplex",
      "MlagP2p::Interface::EthSpeed",
      "MlagP2p::Interface::IntfEnabledState",
      "MlagP2p::Interface::IntfForwardingModel",
      "MlagP2p::Interface::IntfOperStatus",
      "MlagP2p::Interface::LinkStatus",
      "MlagP2p::Interface::LagFallbackType",
      "MlagP2p::Interface::LagFallbackState",
      "MlagP2p::EthIntfConfig",
      "MlagP2p::EthIntfConfigDir",
      "MlagP2p::EthIntfStatus",
      "MlagP2p::EthIntfStatusDir",
      "handleNameSpace Bridging",
      "handleNameSpace Input",
      "MlagP2p::Bridging::Input::SwitchportMode",
      "handleNameSpace Topology",
      "MlagP2p::Bridging::Topology::PortState",
      "MlagP2p::Bridging::Topology::TopoPortStatus",
      "MlagP2p::Bridging::Topology::TopoStatus",
      "MlagP2p::Bridging::Topology::Status",
      "MlagP2p::Bridging::SwitchIntfConfig",
      "MlagP2p::Bridging::Config",
      "MlagP2p::Bridging::VlanStatus",
      "MlagP2p::Bridging::EntryType",
      "handleNameSpace Errdisable",
      "MlagP2p::Errdisable::CauseStatus",
      "handleNameSpace Lacp",
      "MlagP2p::Lacp::LacpPortIdOffset",
      "MlagP2p::Lacp::LacpRemoteLagId",
      "MlagP2p::Lacp::LacpDir",
      "MlagP2p::Lacp::LacpMode",
      "MlagP2p::Lacp::LacpTimeout",
      "handleNameSpace Lag",
      "MlagP2p::Lag::EthPhyIntfLagConfig",
      "MlagP2p::Lag::Config",
      "MlagP2p::Lag::EthLagIntfStatus",
      "MlagP2p::Lag::EthLagIntfStatusDir",
      "MlagP2p::Lag::EthPhyIntfLagStatus",
      "MlagP2p::Lag::Status",
      "handleNameSpace IgmpSnooping",
      "MlagP2p::IgmpSnooping::InterfaceStatus",
      "MlagP2p::IgmpSnooping::EthernetGroup",
      "MlagP2p::IgmpSnooping::SyncQuerierStatus",
      "MlagP2p::IgmpSnooping::IgmpV3ModeState",
      "MlagP2p::IgmpSnooping::ReporterStatus",
      "MlagP2p::IgmpSnooping::IntfMembershipStatus",
      "MlagP2p::IgmpSnooping::GroupMembershipStatus",
      "MlagP2p::IgmpSnooping::SyncVlanStatus",
      "MlagP2p::IgmpSnooping::Status",
      "handleNameSpace ConfigCheck",
      "MlagP2p::ConfigCheck::CollectionConfig",
      "MlagP2p::ConfigCheck::GenericConfig",
      "MlagP2p::IntfStatus",
      "MlagP2p::MlagState",
      "MlagP2p::Status",
      "MlagP2p::HostEntryKey",
      "MlagP2p::HostEntry",
      "MlagP2p::HostTable",
  };
  EXPECT_EQ(events, expected);
  // 50 types and 10 namespaces, the outer one included, make 60 exits. The event list above shows
  // openings alone, so a scope left open would show here.
  EXPECT_EQ(std::count(report.begin(), report.end(), "handleScopeExit"), 50 + 10) << "one per type and namespace";
  EXPECT_EQ(std::count_if(report.begin(), report.end(), [](auto const& l) { return l.rfind("handleNameSpace ", 0) == 0; }),
            10);
  // Interface closes before the first entity; Bridging right after its enumeration; Errdisable,
  // Lacp and Lag after their last types, Lacp before Lag opens; IgmpSnooping right after its root,
  // ConfigCheck after its node; MlagP2p right after the host table's scope.
  auto const after = [&](std::string const& opening) {
    // The openings are passed with a space after the name, so that a name which is the start of a
    // longer one can't match. The result is the line right after the type's exit.
    auto const type = std::find_if(report.begin(), report.end(), [&](auto const& l) { return l.rfind(opening, 0) == 0; });
    auto const closed = std::find(type, report.end(), "handleScopeExit");
    // An empty string stands for a type that wasn't found or wasn't closed, and it differs from
    // the exit line expected below.
    return closed == report.end() ? std::string() : *(closed + 1);
  };
  // A second exit directly after the type's own means the surrounding namespace closes there, with
  // nothing reported in between.
  EXPECT_EQ(after("handleType MlagP2p::Interface::LagFallbackState "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::Bridging::EntryType "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::Errdisable::CauseStatus "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::Lacp::LacpTimeout "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::Lag::Status "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::IgmpSnooping::Status "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::ConfigCheck::GenericConfig "), "handleScopeExit");
  EXPECT_EQ(after("handleType MlagP2p::HostTable "), "handleScopeExit");
  EXPECT_EQ(report.back(), "handleScopeExit");
}

// Takes the lines between the naming of Orvek::MlagIntfId and the opening of MlagP2p, and compares
// them all. So the fetch is the only thing recorded there.
TEST(RegistrationReady, MlagP2pFetchesItsDescriptorsInByteOrderWithAPointerPairAfterEachEntity) {
  auto const& lines = loadTrace();
  // The naming line is the last of the unit before. It is left out of the comparison below by the
  // + 1.
  auto const begin = std::find(lines.begin(), lines.end(), "typeNodeIs Orvek::MlagIntfId");
  // Searched from begin on. If the naming were missing, this would be the end as well, and the
  // assertion would stop the test before the range is used.
  auto const end = std::find(begin, lines.end(), "handleNameSpace MlagP2p");
  ASSERT_NE(end, lines.end());
  // Vor::Entity's descriptor exists already: it is fetched last and made no more.
  std::vector<std::string> const expected = {
      "newDescriptor Config",           "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor EntryType",
      "newDescriptor SwitchportMode",   "newDescriptor SwitchIntfConfig",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor PortState",        "newDescriptor Status",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor TopoPortStatus",   "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor TopoStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor VlanStatus",       "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor CollectionConfig",
      "newDescriptor GenericConfig",    "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor CauseStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthIntfConfig",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthIntfConfigDir", "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor EthIntfStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthIntfStatusDir", "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor HostEntry",
      "newDescriptor HostEntryKey",     "newDescriptor HostTable",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthernetGroup",    "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor GroupMembershipStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor IgmpV3ModeState",  "newDescriptor InterfaceStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor IntfMembershipStatus", "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor ReporterStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor Status",           "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor SyncQuerierStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor SyncVlanStatus",   "forcePointerAccessH",
      "forcePointerAccessH",
      "newDescriptor EthDuplex",        "newDescriptor EthSpeed",
      "newDescriptor IntfEnabledState", "newDescriptor IntfForwardingModel",
      "newDescriptor IntfOperStatus",   "newDescriptor LagFallbackState",
      "newDescriptor LagFallbackType",  "newDescriptor LinkStatus",
      "newDescriptor IntfStatus",       "newDescriptor LacpDir",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor LacpMode",         "newDescriptor LacpPortIdOffset",
      "newDescriptor LacpRemoteLagId",  "newDescriptor LacpTimeout",
      "newDescriptor Config",           "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor EthLagIntfStatus",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthLagIntfStatusDir", "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor EthPhyIntfLagConfig",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor EthPhyIntfLagStatus", "forcePointerAccessH",
      "forcePointerAccessH",            "newDescriptor Status",
      "forcePointerAccessH",            "forcePointerAccessH",
      "newDescriptor MlagState",        "newDescriptor Status",
      "forcePointerAccessH",            "forcePointerAccessH",
      "forcePointerAccessH",            "forcePointerAccessH",
  };
  // Sorting is by qualified name although the records show the last part alone, which explains the
  // repeated names: the first Config is that of Bridging, the second that of Lag. It also explains
  // why SwitchportMode precedes SwitchIntfConfig, as it sorts under Bridging::Input. Enumerations
  // and value types have no pointer lines.
  EXPECT_EQ(std::vector<std::string>(begin + 1, end), expected);
  // 2 x (29 + 1) = 60. The pair for Vor::Entity is the last one and has no newDescriptor line in
  // front, so the list ends in four pointer lines.
  EXPECT_EQ(std::count(begin, end, "forcePointerAccessH"), 60) << "two for each of the 29 entities and Vor::Entity";
}

// Every enumeration in the table is numbered from 0 except IntfOperStatus, which runs from 1 to 7.
// The numbers are the ids in the records, so a changed start or a new name in the middle shows at
// once.
TEST(RegistrationReady, MlagP2pEnumerationsAndValueTypes) {
  struct Case {
    std::string type;
    std::vector<std::string> records;
  };
  // With this prefix the names can be written short in the table; the records themselves hold the
  // qualified names.
  std::string const in = "MlagP2p::Interface::";
  std::string const is = "MlagP2p::IntfStatus", hk = "MlagP2p::HostEntryKey", he = "MlagP2p::HostEntry";
  std::vector<Case> const cases = {
      {in + "EthDuplex", numberedEnumRecords(in + "EthDuplex", numbered({"duplexUnknown", "duplexHalf", "duplexFull"}))},
      {in + "EthSpeed",
       numberedEnumRecords(in + "EthSpeed", numbered({"speedUnknown", "speed10Mbps", "speed100Mbps", "speed1Gbps",
                                                      "speed10Gbps", "speed25Gbps", "speed40Gbps", "speed50Gbps",
                                                      "speed100Gbps"}))},
      {in + "IntfEnabledState",
       numberedEnumRecords(in + "IntfEnabledState", numbered({"unknownEnabledState", "enabled", "shutdown"}))},
      {in + "IntfForwardingModel",
       numberedEnumRecords(in + "IntfForwardingModel",
                           numbered({"intfForwardingModelDataLink", "intfForwardingModelBridged",
                                     "intfForwardingModelRouted", "intfForwardingModelQuietDataLink",
                                     "intfForwardingModelUnauthorized"}))},
      // From 1: no record with id 0.
      {in + "IntfOperStatus",
       numberedEnumRecords(in + "IntfOperStatus",
                           numbered({"intfOperUp", "intfOperDown", "intfOperTesting", "intfOperUnknown",
                                     "intfOperDormant", "intfOperNotPresent", "intfOperLowerLayerDown"},
                                    1))},
      {in + "LinkStatus", numberedEnumRecords(in + "LinkStatus", numbered({"linkUnknown", "linkDown", "linkUp"}))},
      {in + "LagFallbackType",
       numberedEnumRecords(in + "LagFallbackType", numbered({"fallbackNone", "fallbackStatic", "fallbackIndividual"}))},
      {in + "LagFallbackState",
       numberedEnumRecords(in + "LagFallbackState",
                           numbered({"fallbackStateUnconfigured", "fallbackStateConfigured", "fallbackStateInitialized",
                                     "fallbackStatePassive", "fallbackStateMonitoring", "fallbackStateEnabled"}))},
      {"MlagP2p::Bridging::EntryType",
       numberedEnumRecords("MlagP2p::Bridging::EntryType",
                           numbered({"learnedDynamicMac", "learnedSecureMac", "configuredDynamicMac",
                                     "configuredSecureMac", "configuredStaticMac", "peerDynamicMac", "peerStaticMac",
                                     "peerSecureMac", "learnedRemoteMac", "configuredRemoteMac", "receivedRemoteMac",
                                     "peerLearnedRemoteMac", "peerConfiguredRemoteMac", "peerReceivedRemoteMac"}))},
      {"MlagP2p::MlagState",
       numberedEnumRecords("MlagP2p::MlagState", numbered({"mlagStateOther", "mlagStatePrimary", "mlagStateSecondary"}))},
      {is, typeHead(is) + std::vector<std::string>{
                              def(is, "intfName", "Vor::String8", kSettable, 2, 2),
                              def(is, "intfEnabledState", in + "IntfEnabledState", kSettable, 2, 3),
                              def(is, "linkStatus", in + "LinkStatus", kSettable, 2, 4),
                              "handleScopeExit",
                          }},
      // The hash is a computed attribute, not a key function.
      {hk, hostKeyRecords("MlagP2p", "0x220001/0x400", 0)},
      {he, hostEntryRecords("MlagP2p", "MlagP2p::Bridging::EntryType")},
  };
  // The type is printed on failure, since the table has many similar enumerations.
  for (auto const& c : cases) EXPECT_EQ(typeReport(c.type), c.records) << c.type;
}

// Covers the interface entities and their directories, the peer's status and the host table. The
// directories here differ from those seen before by having a default collection.
TEST(RegistrationReady, MlagP2pEntitiesAndTheCollectionsByTheAttributePath) {
  // Differs from kEntityAttr in the bit 0x2000, the one that virtual members carry. The same bit
  // separates the host table collection of Mlag, 0x1a22143, from that of MlagP2p, 0x1a20143.
  char const* const kVirtual = "0x222143/0x1000400";
  std::string const in = "MlagP2p::Interface::";
  // Wraps a type's own lines in the head of an entity made by name and the closing exit. Unlike
  // the helper of the status test it takes finished lines, so ids are given by the caller.
  auto const records = [](std::string const& t, std::vector<std::string> const& own) {
    return entityHead(t, "name", "Vor::Name") + own + std::vector<std::string>{"handleScopeExit"};
  };
  std::string const c = "MlagP2p::EthIntfConfig";
  EXPECT_EQ(typeReport(c), records(c, {def(c, "adminEnabled", "bool", kEntityAttr, 2, 258),
                                       def(c, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0)}));
  // The interface status: two constructor arguments, virtual setters, the generation id as a
  // constructor argument between them, the framework's key last.
  std::string const e = "MlagP2p::EthIntfStatus";
  // The second constructor argument goes in at position 6, after the four lines for the type and
  // the two for name, and before the copies of name and parent.
  auto head = entityHead(e, "name", "Vor::Name");
  auto const genId = ctorArg(e, "genId", "U32");
  head.insert(head.begin() + 6, genId.begin(), genId.end());
  // genId is a constructor argument and therefore has other flags than its neighbours, but it
  // keeps its place in the numbering: 261 for operStatus, 262 for genId, 263 for addr.
  std::vector<std::string> const own = {
                                      def(e, "deviceName", "Vor::String8", kVirtual, 2, 258),
                                      def(e, "forwardingModel", in + "IntfForwardingModel", kVirtual, 2, 259),
                                      def(e, "maxMtu", "U32", kVirtual, 2, 260),
                                      def(e, "operStatus", in + "IntfOperStatus", kVirtual, 2, 261),
                                      def(e, "genId", "U32", kCtorArg, 2, 262),
                                      def(e, "addr", "Orvek::EthAddr", kVirtual, 2, 263),
                                      def(e, "linkStatus", in + "LinkStatus", kVirtual, 2, 264),
                                      def(e, "portId", "Interface::EthPortId", kVirtual, 2, 265),
                                      def(e, "duplex", in + "EthDuplex", kVirtual, 2, 266),
                                      def(e, "speed", in + "EthSpeed", kVirtual, 2, 267),
                                      def(e, "lagSpeed", "U64", kVirtual, 2, 268),
                                      def(e, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0),
                                      "handleScopeExit",
                                  };
  EXPECT_EQ(typeReport(e), head + own);
  // Each directory's collection by the attribute path, then named its default collection.
  for (auto const& [dir, child, args] : std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
           {"MlagP2p::EthIntfConfigDir", c, {"name", "Vor::Name"}},
           {"MlagP2p::EthIntfStatusDir", e, {"name", "Vor::Name", "genId", "U32"}}}) {
    SCOPED_TRACE(dir);
    // Both directories call their collection intf, with id 258 and keyed by name, so they differ
    // in the child's type and its constructor arguments alone.
    std::vector<std::string> path = {
        "attrDel " + dir + " intf",
        "attr " + dir + " name found",
        "attrIs " + dir + " intf type=" + child + " related=" + dir + ".name/none flags=0x9a20143/0x11000400 id=258",
        "keyTypeIs intf Vor::Name",
    };
    // The arguments are a flat list of names and types in turn, hence the step of 2. The status
    // directory passes four strings and so gets two pairs of lines.
    for (std::size_t i = 0; i < args.size(); i += 2) {
      path.push_back("argNameQEnq intf " + args[i]);
      path.push_back("argTypeQEnq intf " + args[i + 1]);
    }
    // The introspection flags are 35 here and 34 for the collections that aren't a default
    // collection. The last two lines are the lookup of the new attribute by name and its setting
    // as the default, which need the attribute to be handled first.
    path = path + std::vector<std::string>{"keyAttrNameIs intf name",
                                         "instantiatingIs intf 0",
                                         "introspectionFlagsIs intf 35",
                                         "attributeQEnq " + dir + " intf",
                                         "handleAttr " + dir + ".intf id=258",
                                         "handleAttrContextExit",
                                         "attr " + dir + " intf found",
                                         "defaultCollectionIs " + dir + " " + dir + ".intf"};
    EXPECT_EQ(typeReport(dir), records(dir, path));
    // The trace shows that the call was made; this shows that the descriptor kept it, and that it
    // is the very object found under the name intf.
    EXPECT_EQ(Type::typeNode(Vor::Name(dir.c_str()))->defaultCollection(),
              Type::typeNode(Vor::Name(dir.c_str()))->typeAttr()->attr("intf").ptr());
  }
  std::string const s = "MlagP2p::Status";
  // The order gives the ids, from 258 for domainId to 270 for heartbeatInterval. intfStatus is the
  // one collection among them and is treated separately in the loop below, without leaving the
  // numbering.
  std::vector<std::pair<char const*, std::string>> const scalars = {
      {"domainId", "Vor::String8"}, {"primaryPriority", "U32"},       {"nodeMacAddress", "Orvek::EthAddr"},
      {"peerMacAddress", "Orvek::EthAddr"}, {"systemId", "Orvek::EthAddr"}, {"intfStatus", ""},
      {"generationId", "U32"},      {"peerGenerationId", "U32"},      {"heartbeat", "double"},
      {"mlagState", "MlagP2p::MlagState"}, {"portsErrdisabled", "bool"}, {"stpStableDeviceReady", "bool"},
      {"heartbeatInterval", "U32"}};
  std::vector<std::string> statusRecords;
  int id = 258;
  for (auto const& [name, type] : scalars) {
    if (type.empty()) {
      std::string line = def(s, name, "MlagP2p::IntfStatus", "0x1a20143/0x1000400", 2, id++);
      // replace returns the changed line itself, so it can be passed on directly. As the sixth
      // attribute the collection has id 258 + 5 = 263.
      statusRecords.push_back(line.replace(line.find("key=none"), 8, "key=Vor::String8"));
    } else {
      statusRecords.push_back(def(s, name, type, kEntityAttr, 2, id++));
    }
  }
  EXPECT_EQ(typeReport(s), records(s, statusRecords));
  // The host table's collection: the flags of a value collection, without the bit of virtual members.
  std::string const h = "MlagP2p::HostTable";
  // Apart from the namespace, the sequence is that of Mlag::HostTable, with the key hostKey not
  // found on the table and no arguments for a child, because the entries are values.
  EXPECT_EQ(typeReport(h), records(h, {
                                          "attrDel " + h + " hostEntry",
                                          "attr " + h + " hostKey none",
                                          "attrIs " + h + " hostEntry type=MlagP2p::HostEntry related=none/none "
                                                          "flags=0x1a20143/0x1000400 id=258",
                                          "keyTypeIs hostEntry MlagP2p::HostEntryKey",
                                          "keyAttrNameIs hostEntry hostKey",
                                          "introspectionFlagsIs hostEntry 34",
                                          "attributeQEnq " + h + " hostEntry",
                                          "handleAttr " + h + ".hostEntry id=258",
                                          "handleAttrContextExit",
                                      }));
}

// The records of the LACP and LAG types, as the registration table gives them.
TEST(RegistrationReady, MlagP2pLacpAndLagTypesAndTheLagInterfaceStatusOverItsBasesQueue) {
  // Prefixes for the three namespaces involved: the Lag types use enumerations from Lacp and from
  // Interface.
  std::string const lacp = "MlagP2p::Lacp::", lag = "MlagP2p::Lag::", in = "MlagP2p::Interface::";
  char const* const kValueCollection = "0x1a20143/0x1000400";
  // Hides the function of the same name for this test and does the same: the 8 characters of
  // "key=none" give way to the key's type.
  auto const withKey = [](std::string line, std::string const& key) {
    return line.replace(line.find("key=none"), 8, "key=" + key);
  };
  auto const records = [](std::string const& t, std::vector<std::string> const& own) {
    return entityHead(t, "name", "Vor::Name") + own + std::vector<std::string>{"handleScopeExit"};
  };
  // A collection of children by the attribute path: no default collection but the LAG interface
  // statuses', whose children take the generation id besides the name.
  auto const children = [](std::string const& owner, std::string const& name, std::string const& child,
                            std::vector<std::string> const& args, int introspection) {
    // The id is fixed at 258, as each of these collections is the first own attribute of its type.
    // The lookup of name succeeds because the owners are entities.
    std::vector<std::string> path = {
        "attrDel " + owner + " " + name,
        "attr " + owner + " name found",
        "attrIs " + owner + " " + name + " type=" + child + " related=" + owner + ".name/none flags=0x9a20143/0x11000400 id=258",
        "keyTypeIs " + name + " Vor::Name",
    };
    // Name and type alternate in args, so each step takes two entries.
    for (std::size_t i = 0; i < args.size(); i += 2) {
      path.push_back("argNameQEnq " + name + " " + args[i]);
      path.push_back("argTypeQEnq " + name + " " + args[i + 1]);
    }
    // The flags are passed as hex by the callers and written in decimal by to_string: 0x22 becomes
    // 34 and 0x23 becomes 35, the latter for the collection that is made the default.
    return path + std::vector<std::string>{"keyAttrNameIs " + name + " name",
                                           "instantiatingIs " + name + " 0",
                                           "introspectionFlagsIs " + name + " " + std::to_string(introspection),
                                           "attributeQEnq " + owner + " " + name,
                                           "handleAttr " + owner + "." + name + " id=258",
                                           "handleAttrContextExit"};
  };
  std::string const r = lacp + "LacpRemoteLagId", dir = lacp + "LacpDir";
  std::string const pc = lag + "EthPhyIntfLagConfig", ps = lag + "EthPhyIntfLagStatus", ls = lag + "EthLagIntfStatus";
  std::string const lsd = lag + "EthLagIntfStatusDir";
  // EthLagIntfStatusDir is the one directory here with two more lines after its collection, the
  // lookup and the default setting. Its children take genId besides the name, as their base does.
  std::vector<std::pair<std::string, std::vector<std::string>>> const cases = {
      {lacp + "LacpPortIdOffset",
       numberedEnumRecords(lacp + "LacpPortIdOffset",
                           numbered({"lacpPortIdOffsetUnknown", "lacpPortIdOffsetLow", "lacpPortIdOffsetHigh"}))},
      {r, typeHead(r) + ctorArg(r, "sysId", "Orvek::EthAddr") + ctorArg(r, "key", "U16") +
              std::vector<std::string>{def(r, "sysId", "Orvek::EthAddr", kCtorArg, 2, 2), def(r, "key", "U16", kCtorArg, 2, 3),
                                       "handleScopeExit"}},
      {dir, records(dir, {withKey(def(dir, "lacpRemoteLagId", r, kValueCollection, 2, 258), "Vor::String8"),
                          def(dir, "lacpPortIdOffset", lacp + "LacpPortIdOffset", kEntityAttr, 2, 259)})},
      {lacp + "LacpMode", numberedEnumRecords(lacp + "LacpMode", numbered({"lacpModeOff", "lacpModePassive", "lacpModeActive"}))},
      {lacp + "LacpTimeout", numberedEnumRecords(lacp + "LacpTimeout", numbered({"lacpShortTimeout", "lacpLongTimeout"}))},
      {pc, records(pc, {def(pc, "mlag", "Vor::String8", kEntityAttr, 2, 258), def(pc, "priority", "U16", kEntityAttr, 2, 259),
                        def(pc, "mode", lacp + "LacpMode", kEntityAttr, 2, 260),
                        def(pc, "timeout", lacp + "LacpTimeout", kEntityAttr, 2, 261),
                        def(pc, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0)})},
      {lag + "Config", records(lag + "Config", children(lag + "Config", "phyIntf", pc, {"name", "Vor::Name"}, 0x22))},
      {lsd, records(lsd, children(lsd, "intfStatus", ls, {"name", "Vor::Name", "genId", "U32"}, 0x23) +
                             std::vector<std::string>{"attr " + lsd + " intfStatus found",
                                                      "defaultCollectionIs " + lsd + " " + lsd + ".intfStatus"})},
      {ps, records(ps, {def(ps, "reason", "Vor::String8", kEntityAttr, 2, 258), def(ps, "memberTime", "double", kEntityAttr, 2, 259),
                        def(ps, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0)})},
      {lag + "Status", records(lag + "Status", children(lag + "Status", "phyIntf", ps, {"name", "Vor::Name"}, 0x22))},
  };
  // The LAG interface status isn't in the table, since its base is another type of this unit; its
  // records are put together below.
  for (auto const& [type, expected] : cases) EXPECT_EQ(typeReport(type), expected) << type;

  // The LAG interface status: its base is the peer interface status; one copy of each entry of the
  // base's queue, in its order, ahead of its own records, which hold no isNondestructing and no
  // fwkKey.
  std::vector<std::string> status = {"handleType " + ls + " base=MlagP2p::EthIntfStatus", "sizeIs " + ls,
                                     "isEntityIs " + ls + " true", "hasGenericIfSupportIs " + ls + " true"};
  // entityHead can't be used, as it assumes the base Vor::Entity and one constructor argument.
  // Both arguments are described before the copied entries.
  status = status + ctorArg(ls, "name", "Vor::Name") + ctorArg(ls, "genId", "U32");
  // Sixteen entries: four from the framework, the eleven attributes of the base with ids 258 to
  // 268, and its fwkKey. The copies keep the ids of the base. The length of this list is used
  // again below to check the base's queue.
  std::vector<std::pair<char const*, int>> const baseQueue = {
      {"name", 1},         {"parent", 2},       {"isNondestructing", 6}, {"vorHasAttrLogInterface", 154},
      {"deviceName", 258}, {"forwardingModel", 259}, {"maxMtu", 260},   {"operStatus", 261},
      {"genId", 262},      {"addr", 263},       {"linkStatus", 264},     {"portId", 265},
      {"duplex", 266},     {"speed", 267},      {"lagSpeed", 268},       {"fwkKey", 0}};
  for (auto const& [name, id] : baseQueue) {
    status.push_back("attributeQEnq " + ls + " " + name);
    status.push_back("handleAttr " + ls + "." + name + " id=" + std::to_string(id));
    status.push_back("handleAttrContextExit");
  }
  // The own ids start at 386, which is 128 above the 258 of the base, so they can't meet the
  // copied ones. vorHasAttrLogInterface is defined anew with the same id 154, although it was
  // copied as well.
  status = status + std::vector<std::string>{
                        def(ls, "vorHasAttrLogInterface", "bool", "0x22001/0x400", 8, 154),
                        withKey(def(ls, "member", "bool", kValueCollection, 2, 386), "Vor::String8"),
                        def(ls, "aggSpeed", "U64", kEntityAttr, 2, 387),
                        def(ls, "fallbackStaticEnabled", "bool", kEntityAttr, 2, 388),
                        def(ls, "debugFallbackSmState", in + "LagFallbackState", kEntityAttr, 2, 389),
                        def(ls, "fallbackEnabled", in + "LagFallbackType", kEntityAttr, 2, 390),
                        "handleScopeExit"};
  EXPECT_EQ(typeReport(ls), status);
  // The copies answer by name on the derived type; nothing was added to the base's queue.
  auto const* derived = Type::typeNode("MlagP2p::Lag::EthLagIntfStatus");
  // The assertion must come before the calls on the pointer; with EXPECT the test would go on and
  // use a null descriptor.
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->base(), Type::typeNode("MlagP2p::EthIntfStatus"));
  // The derived type defines no isNondestructing of its own, so an answer with id 6 must come from
  // the copy.
  EXPECT_EQ(derived->typeAttr()->attr("isNondestructing")->id(), 6);
  EXPECT_EQ(derived->typeAttr()->attr("lagSpeed")->id(), 268);
  // The base still has its sixteen entries, so registering the derived type put its attributes in
  // its own queue.
  EXPECT_EQ(Type::typeNode("MlagP2p::EthIntfStatus")->attributeQ().size(), baseQueue.size());
  // The counterpart to the directories with a default collection: these two have a collection
  // called phyIntf, but it wasn't made the default.
  EXPECT_EQ(Type::typeNode("MlagP2p::Lag::Config")->defaultCollection(), nullptr);
  EXPECT_EQ(Type::typeNode("MlagP2p::Lag::Status")->defaultCollection(), nullptr);
}

// Goes through the trace once and sorts the lookups by the type named last, then compares names,
// order and totals for the whole unit.
TEST(RegistrationReady, MlagP2pStartUpNamesItsTypesAfterMlagIntfIdAndFillsTheirSlots) {
  auto const& lines = loadTrace();
  // The walk starts at the unit's report, so the lines of the units before it are not looked at.
  auto const begin = std::find(lines.begin(), lines.end(), "handleNameSpace MlagP2p");
  std::vector<std::string> named;
  // A type gets an entry with its first lookup. Enumerations and value types, which are named
  // without lookups, stay out of the map, so its size is the number of entity types.
  std::map<std::string, std::vector<std::string>> slots;
  for (auto it = begin; it != lines.end(); ++it) {
    // "typeNodeIs " is 11 characters long, so the rest of the line is the qualified name.
    if (it->rfind("typeNodeIs MlagP2p::", 0) == 0) named.push_back(it->substr(11));
    // Lookups also occur inside the report, for the keys of collections. These come before any
    // type of the unit is named, and the test for an empty list passes them over. Afterwards a
    // lookup counts only if it is for the type named last.
    if (it->rfind("attr MlagP2p::", 0) == 0 && !named.empty() && it->rfind("attr " + named.back() + " ", 0) == 0) {
      // "attr " takes 5 characters and the space after the type one more, so the text starts at 6
      // plus the length of the name: "attr MlagP2p::HostTable hostEntry found" leaves "hostEntry
      // found".
      slots[named.back()].push_back(it->substr(6 + named.back().size()));
    }
  }
  std::vector<std::string> const order = {
      "MlagP2p::Interface::EthDuplex",      "MlagP2p::Interface::EthSpeed",      "MlagP2p::Interface::IntfEnabledState",
      "MlagP2p::Interface::IntfForwardingModel", "MlagP2p::Interface::IntfOperStatus", "MlagP2p::Interface::LinkStatus",
      "MlagP2p::Interface::LagFallbackType", "MlagP2p::Interface::LagFallbackState",
      "MlagP2p::Bridging::Input::SwitchportMode", "MlagP2p::Bridging::Topology::PortState",
      "MlagP2p::Bridging::Topology::TopoPortStatus", "MlagP2p::Bridging::Topology::TopoStatus",
      "MlagP2p::Bridging::Topology::Status", "MlagP2p::Bridging::SwitchIntfConfig", "MlagP2p::Bridging::Config",
      "MlagP2p::Bridging::VlanStatus", "MlagP2p::Bridging::EntryType", "MlagP2p::Errdisable::CauseStatus",
      "MlagP2p::Lacp::LacpPortIdOffset",     "MlagP2p::Lacp::LacpRemoteLagId",     "MlagP2p::Lacp::LacpDir",
      "MlagP2p::Lacp::LacpMode",             "MlagP2p::Lacp::LacpTimeout",         "MlagP2p::Lag::EthPhyIntfLagConfig",
      "MlagP2p::Lag::Config",                "MlagP2p::Lag::EthLagIntfStatus",     "MlagP2p::Lag::EthLagIntfStatusDir",
      "MlagP2p::Lag::EthPhyIntfLagStatus",   "MlagP2p::Lag::Status",
      "MlagP2p::IgmpSnooping::InterfaceStatus", "MlagP2p::IgmpSnooping::EthernetGroup",
      "MlagP2p::IgmpSnooping::SyncQuerierStatus", "MlagP2p::IgmpSnooping::IgmpV3ModeState",
      "MlagP2p::IgmpSnooping::ReporterStatus", "MlagP2p::IgmpSnooping::IntfMembershipStatus",
      "MlagP2p::IgmpSnooping::GroupMembershipStatus", "MlagP2p::IgmpSnooping::SyncVlanStatus",
      "MlagP2p::IgmpSnooping::Status", "MlagP2p::ConfigCheck::CollectionConfig", "MlagP2p::ConfigCheck::GenericConfig",
      "MlagP2p::EthIntfConfig",              "MlagP2p::EthIntfConfigDir",          "MlagP2p::EthIntfStatus",
      "MlagP2p::EthIntfStatusDir",           "MlagP2p::IntfStatus",                "MlagP2p::MlagState",
      "MlagP2p::Status",                     "MlagP2p::HostEntryKey",              "MlagP2p::HostEntry",
      "MlagP2p::HostTable"};
  // Names follow the registration order by namespace, but the interface entities and the other
  // types directly in MlagP2p are named after all the nested namespaces, while they are reported
  // earlier or around them.
  EXPECT_EQ(named, order);
  auto const at = [&](std::string const& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("typeNodeIs Orvek::MlagIntfId"), at("typeNodeIs MlagP2p::Interface::EthDuplex"));
  // The three lookups that open the list of each entity derived directly from Vor::Entity.
  // EthLagIntfStatus has another base and a list of its own without isNondestructing.
  std::vector<std::string> const framework = {"isNondestructing found", "vorNboAttrLogSaForMsgChannel none",
                                              "vorHasAttrLogInterface found"};
  // Within a type the order of the lookups counts, as the values are vectors. The order of the
  // types doesn't, because a map sorts its keys.
  std::map<std::string, std::vector<std::string>> const expected = {
      {"MlagP2p::Errdisable::CauseStatus", framework + std::vector<std::string>{"intfStatus found"}},
      // The node's framework key between its two collections of nodes.
      {"MlagP2p::ConfigCheck::GenericConfig",
       framework + std::vector<std::string>{"paramName found", "attr found", "attrCollection found",
                                            "nestedIntfConfig found", "fwkKey found", "nestedGlobalConfig found"}},
      {"MlagP2p::EthIntfConfig", framework + std::vector<std::string>{"adminEnabled found", "fwkKey found"}},
      {"MlagP2p::EthIntfConfigDir", framework + std::vector<std::string>{"intf found"}},
      {"MlagP2p::EthIntfStatus",
       framework + std::vector<std::string>{"deviceName found", "forwardingModel found", "maxMtu found", "operStatus found",
                                            "genId found", "addr found", "linkStatus found", "portId found",
                                            "duplex found", "speed found", "lagSpeed found", "fwkKey found"}},
      {"MlagP2p::EthIntfStatusDir", framework + std::vector<std::string>{"intf found"}},
      {"MlagP2p::Status",
       framework + std::vector<std::string>{"domainId found", "primaryPriority found", "nodeMacAddress found",
                                            "peerMacAddress found", "systemId found", "intfStatus found",
                                            "generationId found", "peerGenerationId found", "heartbeat found",
                                            "mlagState found", "portsErrdisabled found", "stpStableDeviceReady found",
                                            "heartbeatInterval found"}},
      {"MlagP2p::HostTable", framework + std::vector<std::string>{"hostEntry found"}},
      {"MlagP2p::Bridging::Topology::TopoPortStatus",
       framework + std::vector<std::string>{"intfId found", "creationNonce found", "state found", "fdbFlushReport found",
                                            "lowerAgingTimeReport found", "fwkKey found"}},
      {"MlagP2p::Bridging::Topology::TopoStatus", framework + std::vector<std::string>{"topoPortStatus found", "fwkKey found"}},
      {"MlagP2p::Bridging::Topology::Status", framework + std::vector<std::string>{"topoStatus found"}},
      {"MlagP2p::Bridging::SwitchIntfConfig",
       framework + std::vector<std::string>{"intfId found", "switchportMode found", "accessVlan found",
                                            "trunkNativeVlan found", "trunkAllowedVlans found", "trunkGroup found",
                                            "defaultPrivateVlanMapping found", "privateVlanMapping found", "fwkKey found"}},
      {"MlagP2p::Bridging::Config", framework + std::vector<std::string>{"switchIntfConfig found"}},
      {"MlagP2p::Bridging::VlanStatus", framework + std::vector<std::string>{"vlansWithCpu found"}},
      {"MlagP2p::Lacp::LacpDir", framework + std::vector<std::string>{"lacpRemoteLagId found", "lacpPortIdOffset found"}},
      {"MlagP2p::Lag::EthPhyIntfLagConfig",
       framework + std::vector<std::string>{"mlag found", "priority found", "mode found", "timeout found", "fwkKey found"}},
      {"MlagP2p::Lag::Config", framework + std::vector<std::string>{"phyIntf found"}},
      // The list whole: no isNondestructing, no fwkKey.
      {"MlagP2p::Lag::EthLagIntfStatus",
       {"vorNboAttrLogSaForMsgChannel none", "vorHasAttrLogInterface found", "member found", "aggSpeed found",
        "fallbackStaticEnabled found", "debugFallbackSmState found", "fallbackEnabled found"}},
      {"MlagP2p::Lag::EthLagIntfStatusDir", framework + std::vector<std::string>{"intfStatus found"}},
      {"MlagP2p::Lag::EthPhyIntfLagStatus", framework + std::vector<std::string>{"reason found", "memberTime found", "fwkKey found"}},
      {"MlagP2p::Lag::Status", framework + std::vector<std::string>{"phyIntf found"}},
      {"MlagP2p::IgmpSnooping::InterfaceStatus", framework + std::vector<std::string>{"intfId found", "intfAddr found",
                                                                                      "fwkKey found"}},
      {"MlagP2p::IgmpSnooping::EthernetGroup", framework + std::vector<std::string>{"addr found", "groupIntf found",
                                                                                    "fwkKey found"}},
      // Held by a single child: no fwkKey.
      {"MlagP2p::IgmpSnooping::SyncQuerierStatus", framework + std::vector<std::string>{"addr found", "intfId found"}},
      {"MlagP2p::IgmpSnooping::ReporterStatus",
       framework + std::vector<std::string>{"reporter found", "mode found", "src found", "fwkKey found"}},
      {"MlagP2p::IgmpSnooping::IntfMembershipStatus",
       framework + std::vector<std::string>{"intfId found", "repStatus found", "fwkKey found"}},
      {"MlagP2p::IgmpSnooping::GroupMembershipStatus",
       framework + std::vector<std::string>{"group found", "intfStatus found", "fwkKey found"}},
      {"MlagP2p::IgmpSnooping::SyncVlanStatus",
       framework + std::vector<std::string>{"vlanId found", "routerIntf found", "ethGroup found", "querierStatus found",
                                            "negStatus found", "fwkKey found"}},
      {"MlagP2p::IgmpSnooping::Status", framework + std::vector<std::string>{"vlanStatus found"}},
  };
  EXPECT_EQ(slots, expected);
  std::size_t filled = 0;
  for (auto const& [type, found] : slots) filled += found.size();
  // One term per entity type: three framework names plus its own attributes, so 5 for
  // EthIntfConfig, 15 for EthIntfStatus and 16 for Status. The 7 is EthLagIntfStatus, with two
  // framework names and five attributes. The u makes the sum unsigned like the count it is
  // compared with.
  EXPECT_EQ(filled, 5u + 4 + 15 + 4 + 16 + 4 + 9 + 5 + 4 + 12 + 4 + 4 + 5 + 8 + 4 + 7 + 4 + 6 + 4 + 6 + 6 + 5 + 7 + 6 + 6 + 9 + 4 + 4 + 9);
  EXPECT_EQ(filled, 186u);
  // The same 29 that account for the pointer lines of the fetch.
  EXPECT_EQ(slots.size(), 29u) << "the entity types";
  // The slots kept, each the descriptor of its name.
  auto const* node = Type::typeNode("MlagP2p::ConfigCheck::GenericConfig");
  ASSERT_NE(node, nullptr);
  // fwkKey keeps id 0 although it is looked up between the collections with ids 261 and 262, so it
  // takes no number from the sequence.
  EXPECT_EQ(node->typeAttr()->attr("fwkKey")->id(), 0);
  EXPECT_EQ(node->typeAttr()->attr("nestedGlobalConfig")->id(), 262);
  // The registration's last chance, at the end of the unit, reports nothing twice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "handleNameSpace MlagP2p"), 1);
}

// The sequence for a collection whose children are keyed by name and made from the name alone. The
// owner is an entity, so the lookup of name is found and related refers to it. An id must be
// given, as the node has two such collections.
std::vector<std::string> instantiating(std::string const& owner, std::string const& name, std::string const& element,
                                       int id) {
  return {"attrDel " + owner + " " + name,
          "attr " + owner + " name found",
          "attrIs " + owner + " " + name + " type=" + element + " related=" + owner + ".name/none flags=0x9a20143/0x11000400 id=" +
              std::to_string(id),
          "keyTypeIs " + name + " Vor::Name",
          "argNameQEnq " + name + " name",
          "argTypeQEnq " + name + " Vor::Name",
          "keyAttrNameIs " + name + " name",
          "instantiatingIs " + name + " 0",
          "introspectionFlagsIs " + name + " 34",
          "attributeQEnq " + owner + " " + name,
          "handleAttr " + owner + "." + name + " id=" + std::to_string(id),
          "handleAttrContextExit"};
}

// The node is a recursive type: its collections hold nodes of its own kind. Their records name the
// type while it is still being reported, so its descriptor has to exist before, which the fetch
// sees to.
TEST(RegistrationReady, MlagP2pCauseStatusCollectionKeyAndConfigurationNode) {
  std::string const cause = "MlagP2p::Errdisable::CauseStatus", key = "MlagP2p::ConfigCheck::CollectionConfig",
                    node = "MlagP2p::ConfigCheck::GenericConfig";
  char const* const kValueCollection = "0x1a20143/0x1000400";
  // Same replacement as in the function it hides. Its parameter also hides the test's variable
  // key, which is a type's name and not the key meant here.
  auto withKey = [](std::string line, std::string const& key) {
    line.replace(line.find("key=none"), 8, "key=" + key);
    return line;
  };
  // A collection of strings keyed by strings, in an entity that isn't held by another collection
  // and so ends without a fwkKey.
  auto const causeRecords =
      entityHead(cause, "name", "Vor::Name") +
      std::vector<std::string>{withKey(def(cause, "intfStatus", "Vor::String8", kValueCollection, 2, 258), "Vor::String8"),
                               "handleScopeExit"};
  EXPECT_EQ(typeReport(cause), causeRecords);
  // A value type with two strings and a hash; it is the key of attrCollection below. The hash has
  // the flags of a computed attribute, as in the peer's host entry key, and no constructor
  // argument.
  auto const keyRecords = typeHead(key) + ctorArg(key, "collectionName", "Vor::String") + ctorArg(key, "key", "Vor::String") +
                          std::vector<std::string>{def(key, "collectionName", "Vor::String8", kCtorArg, 2, 2),
                                                   def(key, "key", "Vor::String8", kCtorArg, 2, 3),
                                                   def(key, "hash", "U32", "0x220001/0x400", 0, 4), "handleScopeExit"};
  EXPECT_EQ(typeReport(key), keyRecords);
  // The node's two collections hold the node's own type, named while its scope is still open; its
  // framework key stands between them.
  auto const nodeRecords = entityHead(node, "name", "Vor::Name") +
                           std::vector<std::string>{
                               def(node, "paramName", "Vor::String8", kEntityAttr, 2, 258),
                               withKey(def(node, "attr", "Vor::String8", kValueCollection, 2, 259), "Vor::String8"),
                               withKey(def(node, "attrCollection", "Vor::String8", kValueCollection, 2, 260), key),
                           } +
                           instantiating(node, "nestedIntfConfig", node, 261) +
                           std::vector<std::string>{def(node, "fwkKey", "Vor::Name", "0x200001/0x400", 0, 0)} +
                           instantiating(node, "nestedGlobalConfig", node, 262) + std::vector<std::string>{"handleScopeExit"};
  // The ids run on from 260 to 261 and 262 across the two collections, with the fwkKey record
  // between them at id 0.
  EXPECT_EQ(typeReport(node), nodeRecords);
}

// Asks the descriptors themselves after loading and covers three cases: an attribute of a plain
// value type, one defined by a derived type, and one copied from a base.
TEST(RegistrationReady, AttributesAreFoundByNameAfterLoading) {
  auto const* hostEntry = Type::typeNode("Mlag::HostEntry");
  ASSERT_NE(hostEntry, nullptr);
  EXPECT_EQ(hostEntry->typeAttr()->attr("entryType")->id(), 8);
  auto const* mlagIntfId = Type::typeNode("Orvek::MlagIntfId");
  ASSERT_NE(mlagIntfId, nullptr);
  EXPECT_EQ(mlagIntfId->typeAttr()->attr("mlagId")->id(), 259);
  // partIs comes from the base's queue. The derived type answers for it with the id it has there,
  // 133.
  EXPECT_EQ(mlagIntfId->typeAttr()->attr("partIs")->id(), 133);
  // Equal pointers, so the base is the descriptor registered under that name and not a second one.
  EXPECT_EQ(mlagIntfId->base(), Type::typeNode("Orvek::GenericIntfId"));
}

#else

// Without a ready reactor the library's start-up still creates the descriptors but reports
// nothing. The first two checks look at the snapshot of the trace, the loop at the live types.
TEST(RegistrationNotReady, NothingIsReportedAndEveryDescriptorExists) {
  // Every unit's report begins with a namespace, so the absence of this word covers them all; the
  // next line does the same for single attributes.
  EXPECT_FALSE(contains("handleNameSpace"));
  EXPECT_FALSE(contains("defNoninstantiatingAttr"));
  for (char const* name : {"Mlag::Constants", "Mlag::StpStablePktData", "Mlag::IntfConfig", "Mlag::ReloadDelayType",
                           "Mlag::ReloadDelay", "Mlag::Config", "Mlag::MlagState", "Mlag::MlagLinkStatus",
                           "Mlag::IntfStatus", "Mlag::HostEntryKey", "Mlag::HostEntry", "Mlag::VirtualMacConfig",
                           "Mlag::VirtualMacConfigDir", "Mlag::Status", "Mlag::ProtoStatus", "Mlag::HostTable",
                           "Mlag::Hardware::Status", "Mlag::TunnelStatus", "Mlag::TunnelStatus::EncDecCounter",
                           "Mlag::TunnelCellStatus", "Mlag::TunnelConfig", "Orvek::MlagIntfId",
                           "MlagP2p::Interface::EthDuplex", "MlagP2p::Interface::EthSpeed",
                           "MlagP2p::Interface::IntfEnabledState", "MlagP2p::Interface::IntfForwardingModel",
                           "MlagP2p::Interface::IntfOperStatus", "MlagP2p::Interface::LinkStatus",
                           "MlagP2p::Interface::LagFallbackType", "MlagP2p::Interface::LagFallbackState",
                           "MlagP2p::Bridging::Input::SwitchportMode", "MlagP2p::Bridging::Topology::PortState",
                           "MlagP2p::Bridging::Topology::TopoPortStatus", "MlagP2p::Bridging::Topology::TopoStatus",
                           "MlagP2p::Bridging::Topology::Status", "MlagP2p::Bridging::SwitchIntfConfig",
                           "MlagP2p::Bridging::Config", "MlagP2p::Bridging::VlanStatus",
                           "MlagP2p::Bridging::EntryType", "MlagP2p::Errdisable::CauseStatus",
                           "MlagP2p::Lacp::LacpPortIdOffset", "MlagP2p::Lacp::LacpRemoteLagId",
                           "MlagP2p::Lacp::LacpDir", "MlagP2p::Lacp::LacpMode", "MlagP2p::Lacp::LacpTimeout",
                           "MlagP2p::Lag::EthPhyIntfLagConfig", "MlagP2p::Lag::Config",
                           "MlagP2p::Lag::EthLagIntfStatus", "MlagP2p::Lag::EthLagIntfStatusDir",
                           "MlagP2p::Lag::EthPhyIntfLagStatus", "MlagP2p::Lag::Status",
                           "MlagP2p::IgmpSnooping::InterfaceStatus", "MlagP2p::IgmpSnooping::EthernetGroup",
                           "MlagP2p::IgmpSnooping::SyncQuerierStatus", "MlagP2p::IgmpSnooping::IgmpV3ModeState",
                           "MlagP2p::IgmpSnooping::ReporterStatus", "MlagP2p::IgmpSnooping::IntfMembershipStatus",
                           "MlagP2p::IgmpSnooping::GroupMembershipStatus", "MlagP2p::IgmpSnooping::SyncVlanStatus",
                           "MlagP2p::IgmpSnooping::Status", "MlagP2p::ConfigCheck::CollectionConfig",
                           "MlagP2p::ConfigCheck::GenericConfig", "MlagP2p::EthIntfConfig",
                           "MlagP2p::EthIntfConfigDir", "MlagP2p::EthIntfStatus", "MlagP2p::EthIntfStatusDir",
                           "MlagP2p::IntfStatus", "MlagP2p::MlagState", "MlagP2p::Status", "MlagP2p::HostEntryKey",
                           "MlagP2p::HostEntry", "MlagP2p::HostTable"}) {
    // Each name is looked up in the running library. The name is added to the message, as the
    // pointer alone wouldn't show which type is missing.
    EXPECT_NE(Type::typeNode(name), nullptr) << name;
  }
}

// Registration can be made up for later. Each case calls its function three times: not ready, then
// ready, then once more, and expects nothing, the full report, and nothing new.
TEST(RegistrationNotReady, ALaterCallOnceTheReactorIsReadyReportsTheWholeUnitOnce) {
  struct Case {
    char const* symbol;  // the registration function is the library's own: reached by its symbol
    std::vector<std::string> reported;
    char const* descriptor;
  };
  // Two units are tried, one small and one with nested namespaces. A few telling lines of each are
  // enough here, since the complete reports are compared in the build with a ready reactor.
  std::vector<Case> const cases = {
      {"_Z17vorInitMlagSharedv",
       {"handleType Mlag::Constants base=none", "handleType Mlag::StpStablePktData base=none"}, "newDescriptor Constants"},
      {"_Z14vorInitMlagP2pv",
       {"handleNameSpace ConfigCheck", "handleType MlagP2p::ConfigCheck::GenericConfig base=Vor::Entity",
        "handleType MlagP2p::Errdisable::CauseStatus base=Vor::Entity"},
       "newDescriptor GenericConfig"},
  };
  // Takes another handle to the library main loaded. Loading nothing matters here, since the test
  // depends on the state that the first start-up left.
  void* library = dlopen(MLAG_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.symbol);
    Function const init = libraryFunction(library, c.symbol);
    // Guards the calls below: calling through a null function pointer would end the program and
    // with it the remaining tests.
    ASSERT_NE(init, nullptr);
    // Empties the live trace so that the next checks see what this case causes and nothing else.
    // The snapshot behind loadTrace is a copy and stays as it was.
    Vor::IntrospectionTrace::clear();
    init();
    // The call with the reactor not ready must leave no line and also must not use up the
    // registration, because the next call is expected to report.
    EXPECT_TRUE(Vor::IntrospectionTrace::lines().empty());
    // The state of the global reactor is shared by all units, so it is set for the calls of this
    // case alone and put back at the end.
    Vor::IntrospectionReactor::global()->readyIs(true);
    init();
    // A copy and not a reference, because auto drops a reference. The third call below is then
    // measured against the size at this moment.
    auto const lines = Vor::IntrospectionTrace::lines();
    // Exactly one of each: 0 would mean no report, 2 that the unit reported twice in one call.
    for (std::string const& line : c.reported) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    // The descriptors existed already: none is made again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.descriptor), 0);
    init();
    // The size alone is enough here, as the trace isn't cleared between the calls: any new record
    // would make it longer.
    EXPECT_EQ(Vor::IntrospectionTrace::lines().size(), lines.size());
    // Without this the next case would start with a ready reactor, and its first call would report
    // where nothing is expected.
    Vor::IntrospectionReactor::global()->readyIs(false);
  }
  dlclose(library);
}

#endif

}  // namespace

// The order of the first steps is what the whole program rests on. The library registers its types
// from initialisers that run inside dlopen, so the trace and the reactor must be set before that
// call; afterwards it would be too late to see the start.
int main(int argc, char** argv) {
  Vor::IntrospectionTrace::armedIs(true);
  // REACTOR_READY is fixed when the program is built. It sets the state here and also selects
  // which group of tests is compiled, so the two can't disagree. Covering both states takes two
  // builds.
  Vor::IntrospectionReactor::global()->readyIs(REACTOR_READY);
  // RTLD_NOW resolves all functions at once, so a missing symbol shows up here and not in the
  // middle of a test. The handle is kept open to the end of the program; the tests' RTLD_NOLOAD
  // calls rely on the library being in memory.
  void* library = dlopen(MLAG_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    std::fprintf(stderr, "cannot open %s: %s\n", MLAG_LIBRARY, dlerror());
    // 2 differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a library that wouldn't
    // load can be told from a failed expectation.
    return 2;
  }
  // The result isn't needed, only the effect: the first call takes the snapshot, so it holds the
  // start-up and nothing recorded by the tests.
  loadTrace();
  ::testing::InitGoogleTest(&argc, argv);
  // Returns 0 if every test passed and 1 otherwise, which becomes the exit status of the program.
  return RUN_ALL_TESTS();
}
