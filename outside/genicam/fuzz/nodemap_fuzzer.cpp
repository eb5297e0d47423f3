// Description XML is device input: loading any bytes as a (plain or zipped) description and
// reading every node through a port must fail only with runtime exceptions.
#include <cstdint>
#include <cstring>
#include <vector>

#include "wek/genicam/genapi.h"

namespace {

class ZeroPort : public GenApi::IPort {
 public:
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    // Reads longer than 4096 bytes or at addresses above 1 << 20 (1048576) throw RuntimeException,
    // so a description with a wild address or length cannot make the port fill a huge buffer; the
    // node access then fails and is caught below.
    if (address < 0 || length < 0 || length > 4096 || address > (1 << 20)) throw GenApi::RuntimeException("range");
    // Each byte is the low byte of the address, so a read at 0x1234 returns bytes 0x34 and
    // different registers yield different values.
    std::memset(buffer, static_cast<int>(address & 0xFF), static_cast<size_t>(length));
  }
  void Write(const void*, int64_t, int64_t length) override {
    if (length < 0 || length > 4096) throw GenApi::RuntimeException("range");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZeroPort port;
  try {
    // ContentType_Auto leaves plain or zipped to the factory, so one input reaches both paths.
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Auto, data, size);
    GenApi::CNodeMapRef map;
    map._LoadFromFactory(factory);
    map._Connect(&port);
    std::vector<GenApi::INode*> nodes;
    map._Ptr()->GetNodes(nodes);
    for (GenApi::INode* n : nodes) {
      // A failure on one node is caught here, so the remaining nodes are still exercised.
      try {
        (void)n->GetAccessMode();
        if (auto* i = dynamic_cast<GenApi::IInteger*>(n)) {
          (void)i->GetValue();
          (void)i->GetMin();
          // Writing Max, and Min for floats, sends boundary values through the verified write
          // path.
          i->SetValue(i->GetMax());
        } else if (auto* f = dynamic_cast<GenApi::IFloat*>(n)) {
          (void)f->GetValue();
          f->SetValue(f->GetMin());
        } else if (auto* s = dynamic_cast<GenApi::IString*>(n)) {
          (void)s->GetValue();
        } else if (auto* e = dynamic_cast<GenApi::IEnumeration*>(n)) {
          GenApi::gcstring_vector names;
          e->GetSymbolics(names);
          (void)e->GetCurrentEntry();
        } else if (auto* c = dynamic_cast<GenApi::ICommand*>(n)) {
          c->Execute();
        } else if (auto* b = dynamic_cast<GenApi::IBoolean*>(n)) {
          b->SetValue(!b->GetValue());
        }
      } catch (const GenApi::GenericException&) {
      }
    }
  } catch (const GenApi::GenericException&) {
  }
  // Any exception other than GenericException escapes and ends in std::terminate, which the fuzzer
  // reports.
  return 0;
}
