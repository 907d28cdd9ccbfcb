#include "runtime/Files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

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

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, std::strerror(errno ? errno : ENOENT));
    // One read of the whole file where its size is known, else read to the end.
    Bytes data;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        data.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        if (in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::char_traits<char>::eof()) {
            in.clear();
            in.seekg(0, std::ios::beg);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    } else {
        in.clear();
        in.seekg(0, std::ios::beg);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) throw FileError(path, "read failed");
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
    std::ifstream in(appDirRef() + "/" + relPath, std::ios::binary);
    return static_cast<bool>(in);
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
