// The stand-ins for libSystem, called in process as the macOS slice calls
// them: with macOS's structure layouts and constants (the offsets below are
// macOS's, written out here, not taken from the stand-ins' own definitions).
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/mac/run/StandIns.h"

namespace {

template <typename Fn>
Fn StandIn(const char* name) {
    const void* found = macrun::FindStandIn(name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(found));
}

// Copies the bytes out, so the offset needs no particular alignment and no object of type T has to
// live there.
template <typename T>
T At(const uint8_t* bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// A macOS object in a buffer with guard bytes after it, which must stay as they are.
constexpr uint8_t kGuard = 0xA5;
// The whole buffer starts as guard bytes and the tests zero only the first `size` of them. With a
// size of 144 the buffer has 176 bytes, and GuardIntact checks 144 to 175.
struct Guarded {
    explicit Guarded(size_t size) : size(size), bytes(size + 32, kGuard) {}
    uint8_t* data() { return bytes.data(); }
    bool GuardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
    size_t size;
    std::vector<uint8_t> bytes;
};

// Linux's own stat of the same file gives the expected inode, owner and time; mode and size are
// known from how the file is made. The process id in the path keeps parallel runs apart.
TEST(MacStandIns, StatFillsTheMacLayout) {
    const std::string path = ::testing::TempDir() + "vey-mac-stat-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<char> content(12345, 'x');
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    // Set explicitly, since the mode fopen gives a new file depends on the umask.
    chmod(path.c_str(), 0640);
    struct stat expected {};
    ASSERT_EQ(stat(path.c_str(), &expected), 0);

    auto macStat = StandIn<int (*)(const char*, void*)>("_stat$INODE64");
    Guarded s(144);
    std::memset(s.data(), 0, 144);
    ASSERT_EQ(macStat(path.c_str(), s.data()), 0);
    EXPECT_EQ(At<uint16_t>(s.data(), 4), S_IFREG | 0640);     // st_mode
    EXPECT_EQ(At<uint64_t>(s.data(), 8), expected.st_ino);    // st_ino
    EXPECT_EQ(At<uint32_t>(s.data(), 16), expected.st_uid);   // st_uid
    EXPECT_EQ(At<int64_t>(s.data(), 48), expected.st_mtim.tv_sec);  // st_mtimespec
    EXPECT_EQ(At<int64_t>(s.data(), 96), 12345);              // st_size
    EXPECT_TRUE(s.GuardIntact()) << "wrote past the 144-byte macOS struct stat";
    std::remove(path.c_str());

    // The file is gone by now. Clearing errno first shows that ENOENT comes from this call.
    errno = 0;
    EXPECT_EQ(macStat(path.c_str(), s.data()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// glibc's 64-bit passwd has pw_dir at 32 and pw_shell at 40, macOS's at 48 and 56, so handing the
// call straight to glibc would fail here. The user running the test needs an entry in the password
// database.
TEST(MacStandIns, GetPwUidFillsTheMacLayout) {
    passwd expected{};
    passwd* found = nullptr;
    char expectedBuffer[4096];
    ASSERT_EQ(getpwuid_r(getuid(), &expected, expectedBuffer, sizeof expectedBuffer, &found), 0);
    ASSERT_NE(found, nullptr);

    auto macGetPwUid = StandIn<int (*)(uid_t, void*, char*, size_t, void**)>("_getpwuid_r");
    Guarded pw(72);
    char buffer[4096];
    void* result = nullptr;
    ASSERT_EQ(macGetPwUid(getuid(), pw.data(), buffer, sizeof buffer, &result), 0);
    EXPECT_EQ(result, pw.data());
    EXPECT_STREQ(At<const char*>(pw.data(), 0), expected.pw_name);   // pw_name
    EXPECT_EQ(At<uint32_t>(pw.data(), 16), getuid());                // pw_uid
    EXPECT_STREQ(At<const char*>(pw.data(), 48), expected.pw_dir);   // pw_dir
    EXPECT_STREQ(At<const char*>(pw.data(), 56), expected.pw_shell); // pw_shell
    EXPECT_TRUE(pw.GuardIntact()) << "wrote past the 72-byte macOS struct passwd";
}

// macOS's character classes and where its table keeps them.
struct CharacterClass {
    const char* name;
    // The class's bit in an entry of the macOS type table, also the mask given to __maskrune.
    uint32_t bit;
    int (*glibc)(int);
};

// Checks both ways to a class, because macOS's inline ctype functions read the table directly for
// ASCII and call __maskrune for the rest.
TEST(MacStandIns, RuneTableClassifiesAsTheCLocale) {
    const CharacterClass classes[] = {
        {"alpha", 0x100, &isalpha},  {"cntrl", 0x200, &iscntrl},  {"digit", 0x400, &isdigit},
        {"graph", 0x800, &isgraph},  {"lower", 0x1000, &islower}, {"punct", 0x2000, &ispunct},
        {"space", 0x4000, &isspace}, {"upper", 0x8000, &isupper}, {"xdigit", 0x10000, &isxdigit},
        {"blank", 0x20000, &isblank}, {"print", 0x40000, &isprint},
    };
    // Byte offsets of three tables of 256 four-byte entries, one after the other: 60 + 1024 =
    // 1084, and 1084 + 1024 = 2108.
    constexpr size_t kRuneType = 60, kMapLower = 1084, kMapUpper = 2108;
    const auto* table = static_cast<const uint8_t*>(macrun::FindStandIn("__DefaultRuneLocale"));
    ASSERT_NE(table, nullptr);
    auto maskRune = StandIn<unsigned long (*)(int32_t, unsigned long)>("___maskrune");
    for (int c = 0; c < 256; ++c) {
        // For 'A' (65) this reads at 60 + 260 = 320, where the alpha, graph, upper, xdigit and
        // print bits must be set.
        const uint32_t type = At<uint32_t>(table, kRuneType + 4 * c);
        for (const CharacterClass& k : classes) {
            // In the C locale bytes from 128 up belong to no class, so glibc is asked only about
            // ASCII.
            const bool expected = c < 128 && k.glibc(c);
            EXPECT_EQ((type & k.bit) != 0, expected) << k.name << " of " << c;
            EXPECT_EQ(maskRune(c, k.bit) != 0, expected) << "__maskrune " << k.name << " of " << c;
        }
        // The mappings hold the character itself where there is no other case: 'A' gives 97, while
        // '1' and 200 give themselves.
        EXPECT_EQ(At<int32_t>(table, kMapLower + 4 * c), c < 128 ? tolower(c) : c) << c;
        EXPECT_EQ(At<int32_t>(table, kMapUpper + 4 * c), c < 128 ? toupper(c) : c) << c;
    }
    EXPECT_EQ(maskRune(0x4E00, 0xFFFFFFFF), 0u);  // beyond the table: no class in the C locale
}

// macOS's statically initialised mutex and condition variable: a signature word, then zeros.
struct MacMutex {
    // No init function is called on the object, so the first lock has to accept this static state
    // as it is.
    explicit MacMutex() : object(64) {
        std::memset(object.data(), 0, 64);
        const uint64_t signature = 0x32AAABA7;
        std::memcpy(object.data(), &signature, 8);
    }
    void* get() { return object.data(); }
    Guarded object;
};

// As with the mutex, the first wait or broadcast must cope with an object that was never passed to
// an init function.
struct MacCond {
    explicit MacCond() : object(48) {
        std::memset(object.data(), 0, 48);
        const uint64_t signature = 0x3CB0B1BB;
        std::memcpy(object.data(), &signature, 8);
    }
    void* get() { return object.data(); }
    Guarded object;
};

TEST(MacStandIns, MutexAndConditionHandOverAcrossThreads) {
    auto lock = StandIn<int (*)(void*)>("_pthread_mutex_lock");
    auto unlock = StandIn<int (*)(void*)>("_pthread_mutex_unlock");
    auto wait = StandIn<int (*)(void*, void*)>("_pthread_cond_wait");
    auto broadcast = StandIn<int (*)(void*)>("_pthread_cond_broadcast");
    MacMutex mutex;
    MacCond cond;

    // A handshake: each side waits for the other's step under the mutex.
    int step = 0;
    // Either thread may get the mutex first. The loops test `step` under the mutex before waiting,
    // so a broadcast sent before the other side waits is not missed, and a spurious wakeup only
    // tests again.
    std::thread other([&] {
        ASSERT_EQ(lock(mutex.get()), 0);
        while (step != 1) ASSERT_EQ(wait(cond.get(), mutex.get()), 0);
        step = 2;
        ASSERT_EQ(broadcast(cond.get()), 0);
        ASSERT_EQ(unlock(mutex.get()), 0);
    });
    ASSERT_EQ(lock(mutex.get()), 0);
    step = 1;
    ASSERT_EQ(broadcast(cond.get()), 0);
    while (step != 2) ASSERT_EQ(wait(cond.get(), mutex.get()), 0);
    ASSERT_EQ(unlock(mutex.get()), 0);
    other.join();

    // Exclusion: no increment is lost.
    long counter = 0;
    // The counter is a plain long, so without real exclusion two threads could read the same value
    // and one increment would vanish.
    auto add = [&] {
        for (int i = 0; i < 100000; ++i) {
            lock(mutex.get());
            counter = counter + 1;
            unlock(mutex.get());
        }
    };
    std::thread a(add), b(add);
    // Both threads must be done before the checks below read the objects and the mutex is
    // destroyed.
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
    EXPECT_EQ(At<uint64_t>(static_cast<uint8_t*>(mutex.get()), 0), 0x32AAABA7u) << "signature overwritten";
    EXPECT_EQ(At<uint64_t>(static_cast<uint8_t*>(cond.get()), 0), 0x3CB0B1BBu) << "signature overwritten";
    EXPECT_TRUE(mutex.object.GuardIntact()) << "wrote past the 64-byte macOS mutex";
    EXPECT_TRUE(cond.object.GuardIntact()) << "wrote past the 48-byte macOS condition variable";
    EXPECT_EQ(StandIn<int (*)(void*)>("_pthread_mutex_destroy")(mutex.get()), 0);
    macrun::ReleaseStandIns();  // as at unload: the condition variable made for `cond` goes
}

// macOS's clock ids and the Linux clock each must read.
struct ClockCase {
    int macId;
    clockid_t linux;
};

// Brackets each macOS read between two reads of the expected Linux clock. Untranslated ids would
// pick other clocks: 6 is CLOCK_MONOTONIC_COARSE on Linux, which may lag behind the first read.
TEST(MacStandIns, ClocksFollowMacNumbering) {
    auto macClock = StandIn<int (*)(int, timespec*)>("_clock_gettime");
    // A double cannot hold every nanosecond of the present time, but rounding keeps the order, so
    // the <= comparisons remain valid.
    auto seconds = [](const timespec& t) { return t.tv_sec + t.tv_nsec * 1e-9; };
    // CLOCK_REALTIME, _MONOTONIC_RAW, _MONOTONIC, _UPTIME_RAW, _PROCESS_CPUTIME_ID, _THREAD_CPUTIME_ID.
    const ClockCase cases[] = {{0, CLOCK_REALTIME},          {4, CLOCK_MONOTONIC_RAW},     {6, CLOCK_MONOTONIC},
                               {8, CLOCK_MONOTONIC_RAW},     {12, CLOCK_PROCESS_CPUTIME_ID}, {16, CLOCK_THREAD_CPUTIME_ID}};
    for (const ClockCase& c : cases) {
        timespec before{}, read{}, after{};
        clock_gettime(c.linux, &before);
        ASSERT_EQ(macClock(c.macId, &read), 0) << c.macId;
        clock_gettime(c.linux, &after);
        EXPECT_LE(seconds(before), seconds(read)) << c.macId;
        EXPECT_LE(seconds(read), seconds(after)) << c.macId;
    }
    // On Linux id 1 is CLOCK_MONOTONIC, so passing the number through would succeed where macOS
    // fails.
    timespec t{};
    errno = 0;
    EXPECT_EQ(macClock(1, &t), -1);  // no clock 1 on macOS
    EXPECT_EQ(errno, EINVAL);
}

// glibc's GNU strerror_r returns a char*, while macOS's returns 0 or an error number and always
// fills the caller's buffer.
TEST(MacStandIns, StrErrorReturnsAnInt) {
    auto strErrorR = StandIn<int (*)(int, char*, size_t)>("_strerror_r");
    char buffer[128] = {};
    EXPECT_EQ(strErrorR(ENOENT, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, strerror(ENOENT));
    // Four bytes cannot hold the message for ENOENT, so the call must report ERANGE.
    char tiny[4] = {};
    EXPECT_EQ(strErrorR(ENOENT, tiny, sizeof tiny), ERANGE);
}

// The framework path does not exist on Linux, and 4 is RTLD_NOLOAD there, not RTLD_LOCAL, so both
// arguments need translating.
TEST(MacStandIns, OpenGLFrameworkAndCurrentContextComeFromLinuxLibraries) {
    auto macDlopen = StandIn<void* (*)(const char*, int)>("_dlopen");
    auto macDlsym = StandIn<void* (*)(void*, const char*)>("_dlsym");
    // RTLD_LAZY | RTLD_LOCAL in macOS's values.
    void* framework = macDlopen("/System/Library/Frameworks/OpenGL.framework/Versions/Current/OpenGL", 1 | 4);
    ASSERT_NE(framework, nullptr);
    EXPECT_NE(macDlsym(framework, "glGetString"), nullptr);
    // Linux has no CGL; the name must lead to EGL's function, which answers the same question
    // about the current context.
    EXPECT_EQ(macDlsym(framework, "CGLGetCurrentContext"), reinterpret_cast<void*>(&eglGetCurrentContext));
    EXPECT_EQ(macDlsym(framework, "NotAFunctionAnywhere"), nullptr);
    // RTLD_DEFAULT is -2 on macOS.
    EXPECT_EQ(macDlsym(reinterpret_cast<void*>(-2), "strlen"), reinterpret_cast<void*>(&strlen));
}

// macOS's errno macro reads through the pointer __error returns, so that pointer must be this
// thread's glibc errno.
TEST(MacStandIns, ErrnoAndStandardStreamsAreGlibcs) {
    auto error = StandIn<int* (*)()>("___error");
    errno = EDOM;
    EXPECT_EQ(*error(), EDOM);
    EXPECT_EQ(*static_cast<FILE* const*>(macrun::FindStandIn("___stderrp")), stderr);
    EXPECT_EQ(*static_cast<FILE* const*>(macrun::FindStandIn("___stdoutp")), stdout);
}

// Names are matched exactly, with no fallback to a search of the process: glibc has fork, yet the
// lookup gives null.
TEST(MacStandIns, UnknownImportsHaveNoStandIn) {
    EXPECT_EQ(macrun::FindStandIn("_fork"), nullptr);
    EXPECT_EQ(macrun::FindStandIn("malloc"), nullptr);  // Mach-O names carry the underscore
}

TEST(MacStandIns, ExitHandlersRunLastRegisteredFirst) {
    auto atExit = StandIn<int (*)(void (*)(void*), void*, void*)>("___cxa_atexit");
    std::vector<int> order;
    // Static because the handler must convert to a plain function pointer, which a lambda with
    // captures cannot; it reaches the vector through this pointer instead.
    static std::vector<int>* record;
    record = &order;
    int one = 1, two = 2;
    auto handler = [](void* value) { record->push_back(*static_cast<int*>(value)); };
    ASSERT_EQ(atExit(handler, &one, nullptr), 0);
    ASSERT_EQ(atExit(handler, &two, nullptr), 0);
    macrun::RunExitHandlers();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    macrun::RunExitHandlers();  // each runs once
    EXPECT_EQ(order.size(), 2u);
}

}  // namespace
