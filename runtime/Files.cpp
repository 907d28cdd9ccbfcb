#include "runtime/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace rt::files {
namespace {

std::string& appDirRef() {
    static std::string dir = ".";
    return dir;
}

std::map<std::string, std::string>& remaps() {
    static std::map<std::string, std::string> m;
    return m;
}

// Relative, no empty, "." or ".." segments, no backslashes.
bool isSafeRelative(const std::string& p) {
    if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        std::string seg = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..") {
            // A doubled slash is harmless ("xml//app.xml"); climbing is not.
            if (seg == "." || seg == "..") return false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

}  // namespace

void setAppDir(const std::string& dir) { appDirRef() = dir; }
const std::string& appDir() { return appDirRef(); }

// Plain descriptor reads: every failure, a folder in place of the file included, comes back
// as errno rather than as a stream exception.
Bytes readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw FileError(path, std::strerror(EISDIR));
    // Straight into the buffer where the size is known; anything past it (a file still growing,
    // a pipe) is read on to the end.
    Bytes data(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() + 64 * 1024);
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(path, std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return data;
}

Bytes readApp(const std::string& relPath) {
    if (!isSafeRelative(relPath)) throw FileError(relPath, "not a path inside the app folder");
    try {
        return readFile(appDirRef() + "/" + relPath);
    } catch (const FileError& e) {
        throw FileError(relPath, e.reason());
    }
}

std::string readAppText(const std::string& relPath) {
    Bytes b = readApp(relPath);
    return std::string(b.begin(), b.end());
}

bool appFileExists(const std::string& relPath) {
    if (!isSafeRelative(relPath)) return false;
    const std::string path = appDirRef() + "/" + relPath;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

void remapSystemPath(const std::string& systemPath, const std::string& localPath) { remaps()[systemPath] = localPath; }
void clearSystemRemaps() { remaps().clear(); }

std::string readSystemText(const std::string& systemPath) {
    auto it = remaps().find(systemPath);
    const std::string& real = it == remaps().end() ? systemPath : it->second;
    try {
        Bytes b = readFile(real);
        return std::string(b.begin(), b.end());
    } catch (const FileError& e) {
        throw FileError(systemPath, e.reason());
    }
}

}  // namespace rt::files
