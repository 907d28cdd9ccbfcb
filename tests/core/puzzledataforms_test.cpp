// The per-puzzle files in AMF3 forms other than the plain dense array read as before.
#include "core/PuzzleData.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

using Rows = std::vector<std::string>;
using Files = std::map<std::string, rt::Bytes>;

// Two one-move puzzles sharing most row texts.
PuzzleData twoPuzzles() {
    PuzzleData d;
    const Rows empty(6, "0,0,0,0,0,0");
    Rows a = empty, b = empty;
    a[2] = "70,70,0,0,0,0";
    b[2] = "0,70,70,0,0,0";
    b[4] = "11,11,0,0,0,0";
    d.dataArray = {a, b};
    d.movesArray = {1, 1};
    d.starInfoArray = {"1_3_6", "1_3_6"};
    d.answerDataArray = {"", ""};
    d.levelSpec = {{0, "r", 1, 1, 2, 2, 0, 1}};
    d.levelMap = {{0, 0, 1}, {0, 1, 2}};
    return d;
}

Files encode(const PuzzleData& d) {
    Files files;
    // Each value gets its own encode call, so a file stands alone as one AMF3 value and a case can
    // replace one without touching the others.
    for (const auto& [name, value] : d.toValues()) files[name] = rt::amf3::encode(value);
    return files;
}

PuzzleData readFrom(const Files& files) {
    return PuzzleData::read([&](const std::string& name) {
        auto it = files.find(name);
        if (it == files.end()) throw rt::FileError(name, "No such file or directory");
        return it->second;
    });
}

void text(rt::Bytes& out, const std::string& s) {
    // AMF3 writes an inline text as its length shifted left by one with the low bit set: the 33
    // characters of the collection's class name give 0x43. One byte holds lengths up to 63, so a
    // longer text can't go through here.
    out.push_back(static_cast<std::uint8_t>(s.size() << 1 | 1));
    out.insert(out.end(), s.begin(), s.end());
}

// The value of `inner` inside a flex ArrayCollection; `inner` must hold no text reference.
rt::Bytes wrapped(const rt::Bytes& inner) {
    // 0x0A starts an object, and the low three bits of 0x07 say that the object and its traits are
    // inline and that the class writes its own body, here the one inner value. The class name
    // becomes string 0, so a text reference inside that value would be off by one.
    rt::Bytes out = {0x0A, 0x07};
    text(out, "flex.messaging.io.ArrayCollection");
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// An array of texts with every text inline, repeated ones too.
rt::Bytes inlineTexts(const std::vector<std::string>& texts) {
    // After the array marker comes the count, coded like a text length (six texts give 0x0D), then
    // an empty key that ends the named part.
    rt::Bytes out = {0x09, static_cast<std::uint8_t>(texts.size() << 1 | 1), 0x01};
    for (const std::string& s : texts) {
        out.push_back(0x06);
        text(out, s);
    }
    return out;
}

// The layouts with the second puzzle's rows as a reference to the first's (object 1).
rt::Bytes sharedRows(const PuzzleData& d) {
    rt::Bytes out = {0x09, 0x05, 0x01};
    rt::Bytes first = inlineTexts(d.dataArray[0]);
    out.insert(out.end(), first.begin(), first.end());
    // Objects are numbered in the order met: the outer array is 0, the first rows 1. A clear low
    // bit marks a reference, so index 1 is written as 0x02.
    out.insert(out.end(), {0x09, 0x02});
    return out;
}

TEST(PuzzleDataForms, OtherFormsReadToTheSameData) {
    struct Case {
        const char* name;
        std::function<void(Files&, const PuzzleData&)> rewrite;
        std::function<void(PuzzleData&)> expect;
    };
    // Moves hold no texts, so their encoded file can be wrapped as it is. Stars are rebuilt inline
    // first, because wrapping shifts the string table.
    const Case cases[] = {
        {"moves in a collection", [](Files& f, const PuzzleData&) { f[FNAME_MOVES] = wrapped(f[FNAME_MOVES]); },
         nullptr},
        {"stars in a collection",
         [](Files& f, const PuzzleData& d) { f[FNAME_STARINFO] = wrapped(inlineTexts(d.starInfoArray)); }, nullptr},
        {"repeated texts inline",
         [](Files& f, const PuzzleData& d) { f[FNAME_STARINFO] = inlineTexts(d.starInfoArray); }, nullptr},
        {"shared rows by reference", [](Files& f, const PuzzleData& d) { f[FNAME_PATERN] = sharedRows(d); },
         [](PuzzleData& d) { d.dataArray[1] = d.dataArray[0]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleData want = twoPuzzles();
        Files files = encode(want);
        c.rewrite(files, want);
        // Sharing rows makes both puzzles equal, so the expected data must change as well.
        if (c.expect) c.expect(want);
        const PuzzleData got = readFrom(files);
        EXPECT_EQ(got.dataArray, want.dataArray);
        EXPECT_EQ(got.movesArray, want.movesArray);
        EXPECT_EQ(got.starInfoArray, want.starInfoArray);
        EXPECT_EQ(got.answerDataArray, want.answerDataArray);
    }
}

TEST(PuzzleDataForms, FaultsInThePlainFormAreNamed) {
    struct Case {
        const char* name;
        std::function<void(Files&, PuzzleData&)> edit;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"move count as a double",
         [](Files& f, PuzzleData& d) {
             rt::Value moves = d.toValues()[1].second;
             // The double equals the integer it replaces, so only its AMF3 type can be refused.
             moves.array()[1] = rt::Value(1.0);
             f[FNAME_MOVES] = rt::amf3::encode(moves);
         },
         FNAME_MOVES, "element 1 is 1"},
        {"text reference past the table",
         [](Files& f, PuzzleData&) { f[FNAME_ANSWER] = {0x09, 0x05, 0x01, 0x06, 0x01, 0x06, 0x00}; }, FNAME_ANSWER,
         "damaged (AMF3: string reference 0 out of range"},
        {"row that is no cell code",
         [](Files& f, PuzzleData& d) {
             d.dataArray[1][4] = "11,11,0,0,0,x";
             // The files were encoded before the edit, so a change to the data counts only after
             // encoding again.
             f = encode(d);
         },
         FNAME_PATERN, "puzzle 1 row 4 column 5 holds \"x\""},
        {"trailing byte", [](Files& f, PuzzleData&) { f[FNAME_STARINFO].push_back(0x01); }, FNAME_STARINFO,
         "1 trailing bytes"},
        {"reference to an unfinished array",
         [](Files& f, PuzzleData&) {
             // An array of one element, which refers to object 0: the array that is still being
             // read.
             f[FNAME_PATERN] = {0x09, 0x03, 0x01, 0x09, 0x00};
         },
         FNAME_PATERN, "cyclic object reference 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleData d = twoPuzzles();
        Files files = encode(d);
        c.edit(files, d);
        try {
            readFrom(files);
            // Without this line a read that succeeds would pass the case.
            ADD_FAILURE() << "read did not fail";
        } catch (const PuzzleDataError& e) {
            EXPECT_EQ(e.file(), c.file);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        }
    }
}

}  // namespace
