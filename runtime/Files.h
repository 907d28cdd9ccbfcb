// The app's read-only install folder and the few system files the game reads.
// Every file read of the game goes through here.
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/Value.h"

namespace rt {

// A file that could not be read: names the file and the reason.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

namespace files {

// The install folder (holds rdata/, xml/, assets/). Set once by the host.
void setAppDir(const std::string& dir);
const std::string& appDir();

// Reads a file of the install folder by its relative path ("rdata/dat/moves.dat").
// Absolute paths and paths that climb out of the folder are refused.
Bytes readApp(const std::string& relPath);
std::string readAppText(const std::string& relPath);
// A readable file (not a folder) of the install folder.
bool appFileExists(const std::string& relPath);

// System files (device properties). The host may point a system path at another file.
void remapSystemPath(const std::string& systemPath, const std::string& localPath);
void clearSystemRemaps();
std::string readSystemText(const std::string& systemPath);

// Whole-file helpers for the runtime's own use (stores, logs).
Bytes readFile(const std::string& path);

}  // namespace files
}  // namespace rt
