// How this system's hosts reach a plugin's entry points: the calling
// convention and the export decoration. Windows hosts call with the standard
// convention and find dllexport-ed names; elsewhere plain C functions are
// found by their default visibility.
#pragma once

#ifdef _WIN32
#define FF_CALL __stdcall
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_CALL
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
