// Stand-ins for the libSystem functions and variables whose macOS form
// differs from glibc's: structures of another layout, other constants,
// another signature. Each takes the macOS form and answers in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

namespace macrun::mac {

// stat with 64-bit inodes (stat$INODE64): a 144-byte struct.
int Stat(const char* path, void* macStat);
// getpwuid_r filling a 72-byte macOS passwd; the strings go into `buffer`.
int GetPwUidR(uid_t uid, void* macPasswd, char* buffer, size_t size, void** result);
// The int-returning form.
int StrErrorR(int error, char* buffer, size_t size);
// macOS numbers its clocks differently.
int ClockGetTime(int macClock, timespec* time);

// Mutexes (64 bytes, a signature word first) and condition variables
// (48 bytes, a signature word first), statically initialised by the slice.
int MutexLock(void* mutex);
int MutexUnlock(void* mutex);
int MutexDestroy(void* mutex);
int CondWait(void* cond, void* mutex);
int CondBroadcast(void* cond);
// Frees the glibc condition variables made for the slice's (at unload).
void ReleaseConditions();
uint32_t MachThreadNp(pthread_t thread);

// The C locale's character table (_DefaultRuneLocale) and the lookup
// beyond its first 256 characters (__maskrune).
const void* DefaultRuneLocale();
unsigned long MaskRune(int32_t c, unsigned long mask);

// The OpenGL framework is Linux's libOpenGL.so.0 (GLVND); dlopen's flags
// and dlsym's special handles have macOS values; CGLGetCurrentContext is
// EGL's current context, and GL entry points libOpenGL.so.0 lacks come from
// eglGetProcAddress.
void* DlOpen(const char* path, int macFlags);
void* DlSym(void* handle, const char* name);

}  // namespace macrun::mac
