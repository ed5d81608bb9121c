/*
 * Supplies the Linux address bound for each macOS import: a lookup by Mach-O name in one map,
 * built once from the architecture's table and then the shared one. Most entries are glibc or
 * libgcc functions taken directly. Local wrappers stand before malloc, posix_memalign and
 * _Unwind_RaiseException, so that tests can inject one failure and count raises. Exit handlers the
 * slice registers collect in a mutex-guarded list until RunExitHandlers empties it;
 * ReleaseStandIns comes after that, as the handlers may still use what it frees.
 */
#include "tests/mac/run/StandIns.h"

#include <pthread.h>
#include <strings.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tests/mac/run/Architecture.h"
#include "tests/mac/run/MacTypes.h"

namespace macrun {

namespace {

// Exit handlers in the order they were registered. Made on first use: the
// slice registers them while this library's own globals are being made.
struct ExitHandlers {
    std::mutex mutex;
    std::vector<std::pair<void (*)(void*), void*>> handlers;
};

// Initialising a local static is thread-safe, so threads that register first at the same moment
// still share one list.
ExitHandlers& TheExitHandlers() {
    static ExitHandlers exitHandlers;
    return exitHandlers;
}

// Keeps the handler here instead of passing it to glibc, which would call it at process exit,
// after the slice is unmapped. The third argument, the image's handle, is ignored: one list serves
// all registrations. Zero means success, as __cxa_atexit's callers expect.
int CxaAtExit(void (*handler)(void*), void* argument, void*) {
    ExitHandlers& e = TheExitHandlers();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.handlers.emplace_back(handler, argument);
    return 0;
}

// The failed allocation tests inject, and the exceptions raised.
bool g_failNextAllocation = false;
// Counts calls to RaiseException alone; _Unwind_Resume is bound straight to libgcc, so going on
// after a cleanup adds nothing.
unsigned g_exceptionsRaised = 0;

// The exchange reads and clears the flag in one step, so of two threads allocating at once just
// one sees the failure. PosixMemalign shares the flag: whichever is called first uses it up.
void* Malloc(size_t size) {
    if (__atomic_exchange_n(&g_failNextAllocation, false, __ATOMIC_ACQ_REL)) return nullptr;
    return std::malloc(size);
}

// posix_memalign reports failure through its return value, not errno, and the injected failure
// leaves *memory untouched.
int PosixMemalign(void** memory, size_t alignment, size_t size) {
    if (__atomic_exchange_n(&g_failNextAllocation, false, __ATOMIC_ACQ_REL)) return ENOMEM;
    return posix_memalign(memory, alignment, size);
}

// Counted before the call, because _Unwind_RaiseException does not return once a handler is found.
_Unwind_Reason_Code RaiseException(_Unwind_Exception* exception) {
    __atomic_add_fetch(&g_exceptionsRaised, 1, __ATOMIC_RELAXED);
    return _Unwind_RaiseException(exception);
}

// Every lazy pointer is bound when the slice loads, so dyld's lazy binder is never reached.
[[noreturn]] void LazyBinder() {
    std::fputs("VeyTavlinMac: dyld_stub_binder called for a pointer left unbound\n", stderr);
    std::abort();
}

// Gives function pointers the table's address type. Overloaded names, such as memchr or ceil in
// C++, need a static_cast at the entry to pick one overload before F can be deduced.
template <typename F>
const void* Fn(F* f) {
    return reinterpret_cast<const void*>(f);
}

}  // namespace

const StandIn* SharedStandIns(size_t& count) {
    // Entries for variables hold the variable's own address: ___stderrp gives &stderr, which the
    // slice reads through to reach the FILE.
    static const StandIn table[] = {
        // The C runtime: the same calling convention and meaning as glibc's.
        {"_abort", Fn(&abort)},
        {"_getenv", Fn(&getenv)},
        {"_getuid", Fn(&getuid)},
        {"_free", Fn(&free)},
        {"_realloc", Fn(&realloc)},
        {"_memchr", Fn(static_cast<const void* (*)(const void*, int, size_t)>(&memchr))},
        {"_memcmp", Fn(&memcmp)},
        {"_memcpy", Fn(&memcpy)},
        {"_memmove", Fn(&memmove)},
        {"___bzero", Fn(&bzero)},
        {"_strcmp", Fn(&strcmp)},
        {"_strlen", Fn(&strlen)},
        {"_time", Fn(&time)},
        {"_localtime_r", Fn(&localtime_r)},  // struct tm: the same fields, tm_gmtoff and tm_zone included
        {"_strftime", Fn(&strftime)},
        {"_ceil", Fn(static_cast<double (*)(double)>(&ceil))},
        {"_ceilf", Fn(&ceilf)},
        {"_fmod", Fn(static_cast<double (*)(double, double)>(&fmod))},
        {"_fmodf", Fn(&fmodf)},
        {"_pow", Fn(static_cast<double (*)(double, double)>(&pow))},
        {"_round", Fn(static_cast<double (*)(double)>(&round))},
        {"_roundf", Fn(&roundf)},
        {"_truncf", Fn(&truncf)},
        // Standard I/O: FILE is glibc's throughout, reached through these.
        {"___stderrp", &stderr},
        {"___stdoutp", &stdout},
        {"_fopen", Fn(&fopen)},
        {"_fclose", Fn(&fclose)},
        {"_fflush", Fn(&fflush)},
        {"_fputc", Fn(&fputc)},
        {"_fputs", Fn(&fputs)},
        {"_fwrite", Fn(&fwrite)},
        {"_fprintf", Fn(&fprintf)},
        {"_snprintf", Fn(&snprintf)},
        {"_vfprintf", Fn(&vfprintf)},
        {"___error", Fn(&__errno_location)},
        {"_pthread_self", Fn(&pthread_self)},
        // Allocation, with the failure tests inject.
        {"_malloc", Fn(&Malloc)},
        {"_posix_memalign", Fn(&PosixMemalign)},
        // The unwinder's interface (libgcc's has the same names and types).
        {"__Unwind_RaiseException", Fn(&RaiseException)},
        {"__Unwind_Resume", Fn(&_Unwind_Resume)},
        {"__Unwind_DeleteException", Fn(&_Unwind_DeleteException)},
        {"__Unwind_GetIP", Fn(&_Unwind_GetIP)},
        {"__Unwind_SetIP", Fn(&_Unwind_SetIP)},
        {"__Unwind_SetGR", Fn(&_Unwind_SetGR)},
        {"__Unwind_GetLanguageSpecificData", Fn(&_Unwind_GetLanguageSpecificData)},
        {"__Unwind_GetRegionStart", Fn(&_Unwind_GetRegionStart)},
        // dyld's and libSystem's own parts.
        {"___cxa_atexit", Fn(&CxaAtExit)},
        {"__tlv_bootstrap", Fn(&macrun_tlv_thunk)},
        {"dyld_stub_binder", Fn(&LazyBinder)},
        // Translated (MacTypes.cpp).
        {"_stat$INODE64", Fn(&mac::Stat)},
        {"_getpwuid_r", Fn(&mac::GetPwUidR)},
        {"_strerror_r", Fn(&mac::StrErrorR)},
        {"_clock_gettime", Fn(&mac::ClockGetTime)},
        {"_pthread_mutex_lock", Fn(&mac::MutexLock)},
        {"_pthread_mutex_unlock", Fn(&mac::MutexUnlock)},
        {"_pthread_mutex_destroy", Fn(&mac::MutexDestroy)},
        {"_pthread_cond_wait", Fn(&mac::CondWait)},
        {"_pthread_cond_broadcast", Fn(&mac::CondBroadcast)},
        {"_pthread_mach_thread_np", Fn(&mac::MachThreadNp)},
        {"__DefaultRuneLocale", mac::DefaultRuneLocale()},
        {"___maskrune", Fn(&mac::MaskRune)},
        {"_dlopen", Fn(&mac::DlOpen)},
        {"_dlsym", Fn(&mac::DlSym)},
    };
    count = sizeof table / sizeof table[0];
    return table;
}

const void* FindStandIn(const std::string& name) {
    static const std::unordered_map<std::string, const void*> byName = [] {
        std::unordered_map<std::string, const void*> map;
        size_t count = 0;
        // The architecture's own first: they win over the shared ones.
        const StandIn* arch = ArchStandIns(count);
        // emplace leaves an existing key alone, so the first entry for a name stays and the order
        // of these two loops decides which table wins.
        for (size_t i = 0; i < count; ++i) map.emplace(arch[i].name, arch[i].address);
        const StandIn* shared = SharedStandIns(count);
        for (size_t i = 0; i < count; ++i) map.emplace(shared[i].name, shared[i].address);
        return map;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

// The list is swapped out under the lock and run without it, so a handler that itself calls
// __cxa_atexit does not deadlock on the mutex.
void RunExitHandlers() {
    std::vector<std::pair<void (*)(void*), void*>> handlers;
    {
        ExitHandlers& e = TheExitHandlers();
        std::lock_guard<std::mutex> lock(e.mutex);
        handlers.swap(e.handlers);
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) it->first(it->second);
}

void ReleaseStandIns() { mac::ReleaseConditions(); }

// A flag, not a count: two calls before the next allocation still cause one failure.
void FailNextAllocation() { __atomic_store_n(&g_failNextAllocation, true, __ATOMIC_RELEASE); }

// The count is never reset, so a test compares the values before and after.
unsigned ExceptionsRaised() { return __atomic_load_n(&g_exceptionsRaised, __ATOMIC_RELAXED); }

}  // namespace macrun
