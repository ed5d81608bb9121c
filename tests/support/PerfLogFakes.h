// Stand-ins for the performance log's clock, environment, documents folder
// and marker checks, and scratch folders under /tmp, shared by the unit and
// GL tests of the log.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "platform/Platform.h"

namespace perftest {

struct World {
    static inline double now = 1000.0;
    static inline std::map<std::string, std::string> environment;
    static inline std::string documents;
    static inline int documentsLookups = 0;
    static inline int pathChecks = 0;
};

inline double Clock() { return World::now; }

inline const char* Environment(const char* name) {
    auto it = World::environment.find(name);
    return it == World::environment.end() ? nullptr : it->second.c_str();
}

inline std::string Documents() {
    ++World::documentsLookups;
    return World::documents;
}

inline bool CountingPathExists(const std::string& path) {
    ++World::pathChecks;
    return platform::PathExists(path);
}

// Installs the stand-ins with an empty environment and no documents folder,
// and gives the process-wide scan state a fresh start; undone on scope exit.
class Seams {
public:
    Seams() {
        World::now = 1000.0;
        World::environment.clear();
        World::documents.clear();
        World::documentsLookups = 0;
        World::pathChecks = 0;
        diagnostics::SetPerfClock(&Clock);
        diagnostics::SetPerfEnvironment(&Environment);
        diagnostics::SetPerfDocumentsLookup(&Documents);
        diagnostics::SetPerfPathExists(&CountingPathExists);
        diagnostics::ResetPerfScanState();
    }
    ~Seams() {
        diagnostics::SetPerfClock(nullptr);
        diagnostics::SetPerfEnvironment(nullptr);
        diagnostics::SetPerfDocumentsLookup(nullptr);
        diagnostics::SetPerfPathExists(nullptr);
        diagnostics::ResetPerfScanState();
    }
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;
};

// A fresh folder under /tmp, removed with its contents on scope exit.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vey_perf_XXXXXX";
        if (char* made = mkdtemp(pattern)) root = made;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !root.empty(); }
    const std::string& Path() const { return root; }
    // root + "/" + relative, made with its parents.
    std::string MakeDir(const std::string& relative) const {
        const std::string path = root + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::string root;
};

inline void WriteFile(const std::string& path, const std::string& text = std::string()) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Every regular file named "perf.log" below the folder.
inline std::vector<std::string> FindLogs(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "perf.log" && it->is_regular_file()) found.push_back(it->path().string());
    }
    return found;
}

}  // namespace perftest
