#include "core/PuzzleData.h"

#include <exception>

#include "core/Board.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

std::string at(std::size_t i) { return "element " + std::to_string(i); }

bool parseNumber(const std::string& text, std::size_t from, std::size_t to, int& out) {
    if (from >= to || to - from > 6) return false;
    out = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool checkLength(const std::vector<std::string>& texts, std::size_t total, std::string& error) {
    if (texts.size() >= total) return true;
    error = "holds " + std::to_string(texts.size()) + " entries for " + std::to_string(total) + " puzzles";
    return false;
}

}  // namespace

bool parseStarText(const std::string& text, int& a, int& b, int& c) {
    const std::size_t p1 = text.find('_');
    if (p1 == std::string::npos) return false;
    const std::size_t p2 = text.find('_', p1 + 1);
    if (p2 == std::string::npos) return false;
    return parseNumber(text, 0, p1, a) && parseNumber(text, p1 + 1, p2, b) && parseNumber(text, p2 + 1, text.size(), c) &&
           a <= b && b <= c;
}

bool PuzzleData::checkStarInfo(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        int a = 0, b = 0, c = 0;
        if (!v[i].isText() || !parseStarText(v[i].asText(), a, b, c)) {
            error = at(i) + " is " + v[i].describe() + ", not a star text a_b_c with a <= b <= c";
            return false;
        }
        out.push_back(v[i].asText());
    }
    return true;
}

bool PuzzleData::checkMoves(const rt::Value& v, std::vector<int>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::int64_t m = v[i].asInt(-1);
        if (!v[i].isInt() || m < 1 || m > 999) {
            error = at(i) + " is " + v[i].describe() + ", not a move count from 1 to 999";
            return false;
        }
        out.push_back(static_cast<int>(m));
    }
    return true;
}

bool PuzzleData::checkAnswers(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].isText() || v[i].asText().size() % 4 != 0) {
            error = at(i) + " is " + v[i].describe() + ", not a text of 4-character move records";
            return false;
        }
        out.push_back(v[i].asText());
    }
    return true;
}

bool PuzzleData::checkPaterns(const rt::Value& v, std::vector<std::vector<std::string>>& out, std::string& error) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const rt::Value& rows = v[i];
        std::vector<std::string> texts;
        texts.reserve(kBoardRows);
        bool ok = rows.isArray() && rows.size() == kBoardRows;
        for (std::size_t r = 0; ok && r < rows.size(); ++r) {
            ok = rows[r].isText();
            if (ok) texts.push_back(rows[r].asText());
        }
        if (!ok) {
            error = "puzzle " + std::to_string(i) + " is " + rows.describe() + ", not an array of 6 row texts";
            return false;
        }
        std::string why;
        if (!Board::check(texts, why)) {
            error = "puzzle " + std::to_string(i) + " " + why;
            return false;
        }
        out.push_back(std::move(texts));
    }
    return true;
}

PuzzleData PuzzleData::read(const std::function<rt::Bytes(const std::string& name)>& readFile) {
    const char* names[] = {FNAME_STARINFO, FNAME_MOVES, FNAME_ANSWER, FNAME_PATERN, FNAME_LEVELSPEC, FNAME_LEVELMAP};
    rt::Value values[6];
    for (int f = 0; f < 6; ++f) {
        rt::Bytes bytes;
        try {
            bytes = readFile(names[f]);
        } catch (const rt::FileError& e) {
            throw PuzzleDataError(names[f], e.reason());
        } catch (const std::exception& e) {
            throw PuzzleDataError(names[f], e.what());
        }
        try {
            values[f] = rt::amf3::decode(bytes);
        } catch (const rt::Amf3Error& e) {
            throw PuzzleDataError(names[f], std::string("damaged (") + e.what() + ")");
        }
    }

    PuzzleData d;
    std::string error;
    auto need = [&](bool ok, int f) {
        if (!ok) throw PuzzleDataError(names[f], error);
    };
    need(checkPaterns(values[3], d.dataArray, error), 3);
    const std::size_t total = d.dataArray.size();
    need(checkStarInfo(values[0], d.starInfoArray, error) && checkLength(d.starInfoArray, total, error), 0);
    need(checkMoves(values[1], d.movesArray, error), 1);
    if (d.movesArray.size() < total) {
        error = "holds " + std::to_string(d.movesArray.size()) + " entries for " + std::to_string(total) + " puzzles";
        need(false, 1);
    }
    need(checkAnswers(values[2], d.answerDataArray, error) && checkLength(d.answerDataArray, total, error), 2);
    for (std::size_t i = 0; i < total; ++i) {
        if (d.answerDataArray[i].size() < 4 * static_cast<std::size_t>(d.movesArray[i] - 1)) {
            error = "solution " + std::to_string(i) + " is shorter than its " + std::to_string(d.movesArray[i]) + " moves";
            need(false, 2);
        }
    }
    need(levelSpecFromValue(values[4], d.levelSpec, error), 4);
    if (d.levelSpec.empty()) {
        error = "holds no sections";
        need(false, 4);
    }
    need(levelMapFromValue(values[5], d.levelMap, error), 5);
    for (std::size_t i = 0; i < d.levelMap.size(); ++i) {
        const LevelMapRecord& m = d.levelMap[i];
        if (m.filled() && (m.spec_id >= static_cast<int>(d.levelSpec.size()) || m.level_id < 0 ||
                           m.level_id >= static_cast<int>(total) || m.mode_level_id < 1)) {
            error = "map record " + std::to_string(i) + " names no puzzle of the set";
            need(false, 5);
        }
    }
    const int mapSize = static_cast<int>(d.levelMap.size());
    for (std::size_t s = 0; s < d.levelSpec.size(); ++s) {
        const LevelSpecRecord& r = d.levelSpec[s];
        const bool ok = (r.type == LEVEL_MODE_RELAX || r.type == LEVEL_MODE_CHALLENGE) &&
                        (r.count == 0 ? r.begin == -1 && r.end == -1
                                      : r.count > 0 && r.begin >= 0 && r.end == r.begin + r.count - 1 && r.end < mapSize);
        if (!ok) {
            error = "section " + std::to_string(s) + " does not fit the catalogue map";
            need(false, 4);
        }
    }
    return d;
}

PuzzleData PuzzleData::readApp() {
    return read([](const std::string& name) { return rt::files::readApp(std::string(SRC_DAT_DIR) + name); });
}

std::vector<std::pair<std::string, rt::Value>> PuzzleData::toValues() const {
    rt::Value stars = rt::Value::newArray(), moves = rt::Value::newArray(), answers = rt::Value::newArray(),
              paterns = rt::Value::newArray();
    for (const std::string& s : starInfoArray) stars.push(s);
    for (int m : movesArray) moves.push(m);
    for (const std::string& a : answerDataArray) answers.push(a);
    for (const auto& rows : dataArray) {
        rt::Value r = rt::Value::newArray();
        for (const std::string& row : rows) r.push(row);
        paterns.push(std::move(r));
    }
    return {{FNAME_STARINFO, std::move(stars)},     {FNAME_MOVES, std::move(moves)},
            {FNAME_ANSWER, std::move(answers)},     {FNAME_PATERN, std::move(paterns)},
            {FNAME_LEVELSPEC, levelSpecToValue(levelSpec)}, {FNAME_LEVELMAP, levelMapToValue(levelMap)}};
}
