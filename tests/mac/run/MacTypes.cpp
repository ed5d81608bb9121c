/*
 * Answers calls made in macOS's form with glibc's own functions: constants and handles are
 * translated on the way in, and results are written back in the macOS layout. Stat and GetPwUidR
 * fill a local mirror of the macOS structure and copy it out whole, only on success. Mutexes live
 * inside the caller's storage, while condition variables are allocated here, reached through a
 * pointer in the caller's object and kept in one locked list until ReleaseConditions. The
 * character table is built once and serves both DefaultRuneLocale and MaskRune.
 */
#include "tests/mac/run/MacTypes.h"

#include <EGL/egl.h>
#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// glibc has two strerror_r forms, and the header may select the one returning char*; this symbol
// is the one returning int.
extern "C" int __xpg_strerror_r(int error, char* buffer, size_t size);

namespace macrun::mac {

namespace {

struct MacTimespec {
    int64_t seconds;
    int64_t nanoseconds;
};

// Field order and widths are the layout the slice reads. The fields up to rdev end at byte 28,
// padding brings the times to 32, and four times of 16 bytes put size at 96.
struct MacStat {
    int32_t dev;
    uint16_t mode;
    uint16_t nlink;
    uint64_t ino;
    uint32_t uid;
    uint32_t gid;
    int32_t rdev;
    MacTimespec atime, mtime, ctime, birthtime;
    int64_t size;
    int64_t blocks;
    int32_t blksize;
    uint32_t flags;
    uint32_t gen;
    int32_t lspare;
    int64_t qspare[2];
};
static_assert(sizeof(MacStat) == 144 && offsetof(MacStat, mode) == 4 && offsetof(MacStat, size) == 96 &&
              offsetof(MacStat, mtime) == 48);

// change, userClass and expire have no counterpart in Linux's passwd and stay zero or null.
struct MacPasswd {
    char* name;
    char* password;
    uint32_t uid;
    uint32_t gid;
    int64_t change;
    char* userClass;
    char* gecos;
    char* dir;
    char* shell;
    int64_t expire;
};
static_assert(sizeof(MacPasswd) == 72 && offsetof(MacPasswd, dir) == 48);

MacTimespec Mac(const timespec& t) { return {t.tv_sec, t.tv_nsec}; }

// The glibc object inside a macOS one, after its signature word.
constexpr size_t kSignature = 8;
// The bytes after the signature are zero in a statically initialised macOS mutex, which is also
// glibc's default initial state, so no init call is needed before the first lock.
pthread_mutex_t* InnerMutex(void* mutex) {
    static_assert(kSignature + sizeof(pthread_mutex_t) <= 64);
    return reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(mutex) + kSignature);
}

// A glibc condition variable (48 bytes) does not fit beside the signature:
// the macOS object holds a pointer to one, made on first use. The slice
// never destroys its (static) ones: they are all freed when it is unloaded.
struct Conditions {
    std::mutex mutex;
    std::vector<std::unique_ptr<pthread_cond_t>> made;
};

Conditions& TheConditions() {
    static Conditions conditions;
    return conditions;
}

// The slot is the word after the signature, and null there means that no glibc object exists yet.
pthread_cond_t* InnerCond(void* cond) {
    auto* slot = reinterpret_cast<pthread_cond_t**>(static_cast<char*>(cond) + kSignature);
    pthread_cond_t* inner = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (inner) return inner;
    auto made = std::make_unique<pthread_cond_t>();
    pthread_cond_init(made.get(), nullptr);
    // Several threads can find the slot null at once, but only one exchange succeeds. A loser gets
    // the winner's pointer in `inner`, and its own unused object is freed on return.
    if (!__atomic_compare_exchange_n(slot, &inner, made.get(), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return inner;  // another thread's won
    Conditions& c = TheConditions();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The slot already holds this address; the vector moves only the unique_ptr when it grows, so
    // the condition variable itself stays put.
    c.made.push_back(std::move(made));
    return c.made.back().get();
}

// The character classes of the C locale, as macOS's table marks them.
enum : uint32_t {
    kAlpha = 0x100, kControl = 0x200, kDigit = 0x400, kGraph = 0x800, kLower = 0x1000, kPunct = 0x2000,
    kSpace = 0x4000, kUpper = 0x8000, kHexDigit = 0x10000, kBlank = 0x20000, kPrint = 0x40000,
    kWidth1 = 0x40000000,
};

// Three tables of 256 four-byte entries follow one another: 60 + 1024 = 1084, and 1084 + 1024 =
// 2108. What lies past the third, from 3132 to 3208, stays zero.
constexpr size_t kRuneTypeOffset = 60, kMapLowerOffset = 1084, kMapUpperOffset = 2108, kRuneLocaleSize = 3208;

struct RuneLocale {
    alignas(8) uint8_t bytes[kRuneLocaleSize];
};

RuneLocale BuildRuneLocale() {
    RuneLocale locale{};
    std::memcpy(locale.bytes, "RuneMagA", 8);
    std::memcpy(locale.bytes + 8, "NONE", 4);
    for (int c = 0; c < 256; ++c) {
        uint32_t type = 0;
        // Characters from 128 up get no class at all and map to themselves in both case tables.
        if (c < 128) {
            if (std::isalpha(c)) type |= kAlpha;
            if (std::iscntrl(c)) type |= kControl;
            if (std::isdigit(c)) type |= kDigit;
            if (std::isgraph(c)) type |= kGraph;
            if (std::islower(c)) type |= kLower;
            if (std::ispunct(c)) type |= kPunct;
            if (std::isspace(c)) type |= kSpace;
            if (std::isupper(c)) type |= kUpper;
            if (std::isblank(c)) type |= kBlank;
            if (std::isprint(c)) type |= kPrint | kWidth1;
            // A hex digit carries its value in the low byte.
            if (std::isxdigit(c)) type |= kHexDigit | (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        const int32_t lower = c < 128 ? std::tolower(c) : c, upper = c < 128 ? std::toupper(c) : c;
        // For 'A' (65) the type goes to byte 60 + 260 = 320 and holds 0x4005890A: alpha, graph,
        // upper, hex digit, print and width, with the value 10 in the low byte.
        std::memcpy(locale.bytes + kRuneTypeOffset + 4 * c, &type, 4);
        std::memcpy(locale.bytes + kMapLowerOffset + 4 * c, &lower, 4);
        std::memcpy(locale.bytes + kMapUpperOffset + 4 * c, &upper, 4);
    }
    return locale;
}

// The table lives until the process's static objects are destroyed, so the slice may keep the
// pointer it is given.
const RuneLocale& TheRuneLocale() {
    static const RuneLocale locale = BuildRuneLocale();
    return locale;
}

}  // namespace

const void* DefaultRuneLocale() { return TheRuneLocale().bytes; }

int Stat(const char* path, void* macStat) {
    struct stat s {};
    // On failure errno stays as stat set it and the caller's structure is untouched.
    if (stat(path, &s) != 0) return -1;
    MacStat m{};
    m.dev = static_cast<int32_t>(s.st_dev);
    m.mode = static_cast<uint16_t>(s.st_mode);
    m.nlink = static_cast<uint16_t>(s.st_nlink);
    m.ino = s.st_ino;
    m.uid = s.st_uid;
    m.gid = s.st_gid;
    m.rdev = static_cast<int32_t>(s.st_rdev);
    m.atime = Mac(s.st_atim);
    m.mtime = Mac(s.st_mtim);
    m.ctime = Mac(s.st_ctim);
    // Linux's struct stat has no creation time, so the time of the last status change takes its
    // place.
    m.birthtime = Mac(s.st_ctim);
    m.size = s.st_size;
    m.blocks = s.st_blocks;
    m.blksize = static_cast<int32_t>(s.st_blksize);
    std::memcpy(macStat, &m, sizeof m);
    return 0;
}

int GetPwUidR(uid_t uid, void* macPasswd, char* buffer, size_t size, void** result) {
    passwd entry{};
    passwd* found = nullptr;
    *result = nullptr;
    const int status = getpwuid_r(uid, &entry, buffer, size, &found);
    // An unknown user is no error: the status is 0 and *result stays null, so a caller has to look
    // at both.
    if (status != 0 || !found) return status;
    // The copied pointers refer to strings in `buffer`, which therefore has to outlive the macOS
    // passwd.
    MacPasswd m{};
    m.name = entry.pw_name;
    m.password = entry.pw_passwd;
    m.uid = entry.pw_uid;
    m.gid = entry.pw_gid;
    m.gecos = entry.pw_gecos;
    m.dir = entry.pw_dir;
    m.shell = entry.pw_shell;
    std::memcpy(macPasswd, &m, sizeof m);
    *result = macPasswd;
    return 0;
}

int StrErrorR(int error, char* buffer, size_t size) { return __xpg_strerror_r(error, buffer, size); }

int ClockGetTime(int macClock, timespec* time) {
    clockid_t clock;
    switch (macClock) {
        case 0: clock = CLOCK_REALTIME; break;
        case 4: case 5: clock = CLOCK_MONOTONIC_RAW; break;  // _RAW, _RAW_APPROX
        case 6: clock = CLOCK_MONOTONIC; break;
        case 8: case 9: clock = CLOCK_MONOTONIC_RAW; break;  // uptime, which stops in sleep
        case 12: clock = CLOCK_PROCESS_CPUTIME_ID; break;
        case 16: clock = CLOCK_THREAD_CPUTIME_ID; break;
        default: errno = EINVAL; return -1;
    }
    return clock_gettime(clock, time);
}

int MutexLock(void* mutex) { return pthread_mutex_lock(InnerMutex(mutex)); }
int MutexUnlock(void* mutex) { return pthread_mutex_unlock(InnerMutex(mutex)); }
int MutexDestroy(void* mutex) { return pthread_mutex_destroy(InnerMutex(mutex)); }
// pthread_cond_wait releases and retakes the inner mutex, so it has to be the one MutexLock took.
int CondWait(void* cond, void* mutex) { return pthread_cond_wait(InnerCond(cond), InnerMutex(mutex)); }
int CondBroadcast(void* cond) { return pthread_cond_broadcast(InnerCond(cond)); }

// The slice's objects still hold the freed pointers afterwards, so nothing may wait or broadcast
// on them again, and no thread may still be waiting.
void ReleaseConditions() {
    Conditions& c = TheConditions();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto& made : c.made) pthread_cond_destroy(made.get());
    c.made.clear();
}

uint32_t MachThreadNp(pthread_t thread) {
    // The slice asks only about its own thread (libc++abi marks which thread
    // runs a function-local static's initialiser); any other gets 0, no port.
    return pthread_equal(thread, pthread_self()) ? static_cast<uint32_t>(gettid()) : 0;
}

unsigned long MaskRune(int32_t c, unsigned long mask) {
    // The C locale has no classes beyond its first 256 characters.
    if (c < 0 || c > 255) return 0;
    // The result is the matching bits rather than 0 or 1: 'A' with mask 0x100 gives 0x100, with
    // 0x400 it gives 0.
    uint32_t type;
    std::memcpy(&type, TheRuneLocale().bytes + kRuneTypeOffset + 4 * c, 4);
    return type & mask;
}

void* DlOpen(const char* path, int macFlags) {
    static const char kOpenGLFramework[] = "/System/Library/Frameworks/OpenGL.framework/Versions/Current/OpenGL";
    if (path && std::strcmp(path, kOpenGLFramework) == 0) path = "libOpenGL.so.0";
    // Only the bits 2, 8 and 16 are translated: 18 becomes RTLD_NOW, RTLD_LOCAL and RTLD_NOLOAD.
    // Lazy and local are what remains when their opposites are absent.
    int flags = (macFlags & 2) ? RTLD_NOW : RTLD_LAZY;
    flags |= (macFlags & 8) ? RTLD_GLOBAL : RTLD_LOCAL;
    if (macFlags & 16) flags |= RTLD_NOLOAD;
    return dlopen(path, flags);
}

void* DlSym(void* handle, const char* name) {
    // Answered before any lookup, whatever the handle, since no Linux library is expected to
    // export this name.
    if (std::strcmp(name, "CGLGetCurrentContext") == 0) return reinterpret_cast<void*>(&eglGetCurrentContext);
    const intptr_t special = reinterpret_cast<intptr_t>(handle);
    // glibc's RTLD_DEFAULT is null, so -2 would otherwise be taken for a library handle.
    if (special == -2) handle = RTLD_DEFAULT;
    if (special == -1) handle = RTLD_NEXT;
    if (void* found = dlsym(handle, name)) return found;
    // eglGetProcAddress can return an address even for a function the context does not support, so
    // non-null is no proof of support.
    return std::strncmp(name, "gl", 2) == 0 ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

}  // namespace macrun::mac
