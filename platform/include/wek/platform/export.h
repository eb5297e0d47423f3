// Symbol visibility for every library of the project. All code is built with hidden
// visibility; only what is marked WEK_EXPORT leaves a shared object.
#pragma once

#define WEK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define WEK_EXTERN_C extern "C"
#else
#define WEK_EXTERN_C
#endif

// An exported C function: extern "C" and visible.
#define WEK_API WEK_EXTERN_C WEK_EXPORT
