// A producer that offers only the few functions needed to open its system and list one
// interface (whose ID it leaves unterminated), but cannot open it: the driver
// must bind it and never call what it lacks.
#include <cstring>

#include "wek/gentl/gentl.h"

using namespace GenTL;

namespace {
int g_inits = 0;
int g_handle = 0;
}  // namespace

GENTL_EXTERN_C GC_API GCInitLib(void) {
  ++g_inits;
  return GC_ERR_SUCCESS;
}
GENTL_EXTERN_C GC_API GCCloseLib(void) {
  --g_inits;
  return GC_ERR_SUCCESS;
}
GENTL_EXTERN_C GC_API TLOpen(TL_HANDLE* phTL) {
  if (!phTL) return GC_ERR_INVALID_PARAMETER;
  *phTL = &g_handle;
  return GC_ERR_SUCCESS;
}
GENTL_EXTERN_C GC_API TLClose(TL_HANDLE) { return GC_ERR_SUCCESS; }
// An interface ID that fills the whole buffer without a terminating NUL.
GENTL_EXTERN_C GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t* piNumIfaces) {
  *piNumIfaces = 1;
  return GC_ERR_SUCCESS;
}
GENTL_EXTERN_C GC_API TLGetInterfaceID(TL_HANDLE, uint32_t, char* sID, size_t* piSize) {
  std::memset(sID, 'I', *piSize);
  return GC_ERR_SUCCESS;
}
GENTL_EXTERN_C GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t* pbChanged, uint64_t) {
  if (pbChanged) *pbChanged = 1;
  return GC_ERR_SUCCESS;
}
