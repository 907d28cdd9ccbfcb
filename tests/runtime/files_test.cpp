// File reads: whatever stands where a file is expected, every reader reports a FileError
// naming the path, never a stream exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "runtime/Files.h"
#include "runtime/Script.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("slideout-files-test-" + std::to_string(::getpid()));
        // Leftovers of an earlier run with the same id would otherwise mix with the files made
        // here.
        fs::remove_all(dir);
        // Makes a folder under a name that looks like a file, which is the obstacle the readers
        // must report.
        fs::create_directories(dir / "xml" / "and-sliding-en.xml");
        std::ofstream(dir / "xml" / "plain.xml") << "<a/>";
        files::setAppDir(dir.string());
    }
    void TearDown() override {
        // The remaps and the app folder are shared by the whole process and would otherwise point
        // later tests at a deleted folder.
        files::clearSystemRemaps();
        files::setAppDir(SLIDEOUT_APPDIR);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Files, AFolderInPlaceOfAFileIsAFileError) {
    const std::string folder = (dir / "xml" / "and-sliding-en.xml").string();
    // Sends a system path to the folder. The error must still name the path the caller asked for,
    // not the one behind it.
    files::remapSystemPath("/system/build.prop", folder);
    const struct {
        const char* name;
        std::function<void()> read;
        // The path as the caller wrote it: absolute for readFile, relative to the app folder for
        // the app readers.
        std::string path;
    } cases[] = {
        {"readFile", [&] { files::readFile(folder); }, folder},
        {"readApp", [] { files::readApp("xml/and-sliding-en.xml"); }, "xml/and-sliding-en.xml"},
        {"readAppText", [] { files::readAppText("xml/and-sliding-en.xml"); }, "xml/and-sliding-en.xml"},
        {"readSystemText", [] { files::readSystemText("/system/build.prop"); }, "/system/build.prop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.read();
            // Records a failure without leaving the loop, so the remaining readers are still
            // tried.
            ADD_FAILURE() << "read a folder";
        } catch (const FileError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(e.reason(), "Is a directory");
        }
    }
    // Something does stand at this path, but a folder does not count as an existing file.
    EXPECT_FALSE(files::appFileExists("xml/and-sliding-en.xml"));
    EXPECT_TRUE(files::appFileExists("xml/plain.xml"));
    EXPECT_EQ(files::readAppText("xml/plain.xml"), "<a/>");
}

TEST_F(Files, AScriptThatIsAFolderIsAScriptErrorOfLineZero) {
    try {
        Script::load((dir / "xml").string());
        ADD_FAILURE() << "loaded a folder";
    } catch (const ScriptError& e) {
        // Script lines count from 1, so zero marks an error that belongs to the file as a whole.
        EXPECT_EQ(e.line(), 0);
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
}

}  // namespace
