// The two calls of the Vela GPU runtime (libzelvela64, major version 7) that
// the tools use. The runtime owns every text it returns.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A runtime status code; 0 means success.
typedef int velaStatus;

// Stores the number of GPU devices in *count. On failure *count is left as
// it was.
velaStatus velaGetDeviceCount(int* count);

// A zero-terminated description of a status code returned by the runtime.
const char* velaGetErrorString(velaStatus status);

#ifdef __cplusplus
}  // extern "C"
#endif
