#include "core/PuzzleData.h"

#include <exception>

#include "core/Board.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

std::string at(std::size_t i) { return "element " + std::to_string(i); }

bool parseNumber(std::string_view text, std::size_t from, std::size_t to, int& out) {
    if (from >= to || to - from > 6) return false;
    out = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Reader of the plain form the big files take: one dense array, without named members, of
// integers, of texts, or of dense arrays of texts. It gives up (false) on anything else and on
// any fault; the full decoder and the checks then read the file again and say what is wrong.
// What it accepts the full decoder reads to the same values: text references index the
// non-empty inline texts in order, and no object reference is accepted.
class PlainArrayReader {
public:
    explicit PlainArrayReader(const rt::Bytes& bytes) : p_(bytes.data()), n_(bytes.size()) {}

    bool ints(std::vector<int>& out) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        out.clear();
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t u = 0;
            if (!marker(kInteger) || !u29(u)) return false;
            out.push_back(static_cast<int>(u & 0x10000000 ? std::int64_t{u} - 0x20000000 : std::int64_t{u}));
        }
        return finished();
    }

    bool texts(std::vector<std::string>& out) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        out.clear();
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Span t;
            if (!text(t)) return false;
            out.emplace_back(chars(t), t.size);
        }
        return finished();
    }

    bool textArrays(std::vector<std::vector<std::string>>& out) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        out.clear();
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t inner = 0;
            if (!arrayHeader(inner)) return false;
            std::vector<std::string>& texts = out.emplace_back();
            texts.reserve(inner);
            for (std::uint32_t k = 0; k < inner; ++k) {
                Span t;
                if (!text(t)) return false;
                texts.emplace_back(chars(t), t.size);
            }
        }
        return finished();
    }

private:
    static constexpr std::uint8_t kInteger = 0x04, kString = 0x06, kArray = 0x09;
    // At least what the full decoder counts against its output limit, and no more than its
    // smallest limit, so that whatever is read here stays within that limit too.
    static constexpr std::size_t kValueCost = 64;
    static constexpr std::size_t kBudget = std::size_t{64} << 20;

    struct Span {
        std::size_t start, size;
    };

    bool charge(std::size_t c) {
        total_ += c;
        return total_ <= kBudget;
    }

    bool marker(std::uint8_t m) {
        if (pos_ >= n_ || p_[pos_] != m) return false;
        ++pos_;
        return charge(kValueCost);
    }

    bool u29(std::uint32_t& r) {
        r = 0;
        for (int i = 0; i < 3; ++i) {
            if (pos_ >= n_) return false;
            const std::uint8_t b = p_[pos_++];
            r = (r << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        if (pos_ >= n_) return false;
        r = (r << 8) | p_[pos_++];
        return true;
    }

    // An inline dense array without named members.
    bool arrayHeader(std::uint32_t& count) {
        std::uint32_t u = 0;
        if (!marker(kArray) || !u29(u) || !(u & 1) || pos_ >= n_ || p_[pos_] != 0x01) return false;
        ++pos_;
        count = u >> 1;
        return count <= n_ - pos_ && charge(kValueCost * (std::size_t{count} + 1));
    }

    const char* chars(const Span& t) const { return reinterpret_cast<const char*>(p_ + t.start); }

    bool text(Span& out) {
        std::uint32_t u = 0;
        if (!marker(kString) || !u29(u)) return false;
        const std::size_t idx = u >> 1;
        Span span{pos_, idx};
        if (!(u & 1)) {
            if (idx >= strings_.size()) return false;
            span = strings_[idx];
        } else {
            if (span.size > n_ - pos_) return false;
            pos_ += span.size;
            if (span.size) strings_.push_back(span);
        }
        out = span;
        return charge(2 * span.size);
    }

    bool finished() const { return pos_ == n_; }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t total_ = 0;
    std::vector<Span> strings_;
};

bool checkLength(const std::vector<std::string>& texts, std::size_t total, std::string& error) {
    if (texts.size() >= total) return true;
    error = "holds " + std::to_string(texts.size()) + " entries for " + std::to_string(total) + " puzzles";
    return false;
}

// Reads per-puzzle file `f` (star texts, move counts, solutions, layouts) in its plain form
// into d, passing the same checks as the decoded value would. False leaves the file to them.
bool readPlain(const rt::Bytes& bytes, int f, PuzzleData& d) {
    PlainArrayReader reader(bytes);
    switch (f) {
        case 0: {
            if (!reader.texts(d.starInfoArray)) return false;
            int a = 0, b = 0, c = 0;
            for (const std::string& t : d.starInfoArray)
                if (!parseStarText(t, a, b, c)) return false;
            return true;
        }
        case 1: {
            if (!reader.ints(d.movesArray)) return false;
            for (int m : d.movesArray)
                if (m < 1 || m > 999) return false;
            return true;
        }
        case 2: {
            if (!reader.texts(d.answerDataArray)) return false;
            for (const std::string& t : d.answerDataArray)
                if (t.size() % 4 != 0) return false;
            return true;
        }
        case 3: {
            if (!reader.textArrays(d.dataArray)) return false;
            std::string why;
            for (const std::vector<std::string>& rows : d.dataArray)
                if (rows.size() != static_cast<std::size_t>(kBoardRows) || !Board::check(rows, why)) return false;
            return true;
        }
    }
    return false;
}

}  // namespace

bool parseStarText(const std::string& text, int& a, int& b, int& c) { return parseStarText(std::string_view(text), a, b, c); }

bool parseStarText(std::string_view text, int& a, int& b, int& c) {
    const std::size_t p1 = text.find('_');
    if (p1 == std::string::npos) return false;
    const std::size_t p2 = text.find('_', p1 + 1);
    if (p2 == std::string::npos) return false;
    return parseNumber(text, 0, p1, a) && parseNumber(text, p1 + 1, p2, b) && parseNumber(text, p2 + 1, text.size(), c) &&
           a <= b && b <= c;
}

namespace {

// Runs `entry` (index, value, out item, error) over the array v into out, stopping at the
// first entry it refuses.
template <typename T, typename Entry>
bool checkEach(const rt::Value& v, std::vector<T>& out, std::string& error, Entry entry) {
    if (!v.isArray()) {
        error = "holds " + v.describe() + ", not an array";
        return false;
    }
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        T item{};
        if (!entry(i, v[i], item, error)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool PuzzleData::checkStarInfo(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, std::string& item, std::string& fault) {
        int a = 0, b = 0, c = 0;
        if (!e.isText() || !parseStarText(e.asText(), a, b, c)) {
            fault = at(i) + " is " + e.describe() + ", not a star text a_b_c with a <= b <= c";
            return false;
        }
        item = e.asText();
        return true;
    });
}

bool PuzzleData::checkMoves(const rt::Value& v, std::vector<int>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, int& item, std::string& fault) {
        const std::int64_t m = e.asInt(-1);
        if (!e.isInt() || m < 1 || m > 999) {
            fault = at(i) + " is " + e.describe() + ", not a move count from 1 to 999";
            return false;
        }
        item = static_cast<int>(m);
        return true;
    });
}

bool PuzzleData::checkAnswers(const rt::Value& v, std::vector<std::string>& out, std::string& error) {
    return checkEach(v, out, error, [](std::size_t i, const rt::Value& e, std::string& item, std::string& fault) {
        if (!e.isText() || e.asText().size() % 4 != 0) {
            fault = at(i) + " is " + e.describe() + ", not a text of 4-character move records";
            return false;
        }
        item = e.asText();
        return true;
    });
}

bool PuzzleData::checkPaterns(const rt::Value& v, std::vector<std::vector<std::string>>& out, std::string& error) {
    return checkEach(v, out, error,
                     [](std::size_t i, const rt::Value& rows, std::vector<std::string>& texts, std::string& fault) {
                         texts.reserve(kBoardRows);
                         bool ok = rows.isArray() && rows.size() == kBoardRows;
                         for (std::size_t r = 0; ok && r < rows.size(); ++r) {
                             ok = rows[r].isText();
                             if (ok) texts.push_back(rows[r].asText());
                         }
                         if (!ok) {
                             fault = "puzzle " + std::to_string(i) + " is " + rows.describe() +
                                     ", not an array of 6 row texts";
                             return false;
                         }
                         std::string why;
                         if (!Board::check(texts, why)) {
                             fault = "puzzle " + std::to_string(i) + " " + why;
                             return false;
                         }
                         return true;
                     });
}

PuzzleData PuzzleData::read(const std::function<rt::Bytes(const std::string& name)>& readFile) {
    const char* names[] = {FNAME_STARINFO, FNAME_MOVES, FNAME_ANSWER, FNAME_PATERN, FNAME_LEVELSPEC, FNAME_LEVELMAP};
    enum { kStars, kMoves, kAnswers, kPaterns };
    PuzzleData d;
    // The per-puzzle files in their plain form go straight into d; `plain` says which did.
    bool plain[4] = {};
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
        if (f < 4 && (plain[f] = readPlain(bytes, f, d))) continue;
        try {
            values[f] = rt::amf3::decode(bytes);
        } catch (const rt::Amf3Error& e) {
            throw PuzzleDataError(names[f], std::string("damaged (") + e.what() + ")");
        }
    }

    std::string error;
    auto need = [&](bool ok, int f) {
        if (!ok) throw PuzzleDataError(names[f], error);
    };
    if (!plain[kPaterns]) need(checkPaterns(values[kPaterns], d.dataArray, error), kPaterns);
    const std::size_t total = d.dataArray.size();
    if (!plain[kStars]) need(checkStarInfo(values[kStars], d.starInfoArray, error), kStars);
    need(checkLength(d.starInfoArray, total, error), kStars);
    if (!plain[kMoves]) need(checkMoves(values[kMoves], d.movesArray, error), kMoves);
    if (d.movesArray.size() < total) {
        error = "holds " + std::to_string(d.movesArray.size()) + " entries for " + std::to_string(total) + " puzzles";
        need(false, 1);
    }
    if (!plain[kAnswers]) need(checkAnswers(values[kAnswers], d.answerDataArray, error), kAnswers);
    need(checkLength(d.answerDataArray, total, error), kAnswers);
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

std::vector<std::string> PackedLayouts::operator[](std::size_t i) const {
    std::vector<std::string> rows(kBoardRows);
    const Cells& cells = cells_[i];
    for (int r = 0; r < kBoardRows; ++r) {
        std::string& row = rows[static_cast<std::size_t>(r)];
        row.reserve(3 * kBoardRows);
        for (int c = 0; c < kBoardRows; ++c) {
            if (c) row += ',';
            const int code = cells[static_cast<std::size_t>(r * kBoardRows + c)];
            if (code == kNoCode) {
                row += '?';
            } else if (code == 0) {
                row += '0';
            } else {
                row += static_cast<char>('0' + code / 10);
                row += static_cast<char>('0' + code % 10);
            }
        }
    }
    return rows;
}

PackedLayouts::Cells PackedLayouts::cellsOf(const std::vector<std::string>& rows) {
    Cells cells;
    cells.fill(kNoCode);
    for (std::size_t r = 0; r < rows.size() && r < static_cast<std::size_t>(kBoardRows); ++r) {
        const std::string& text = rows[r];
        std::size_t from = 0;
        for (int c = 0; c < kBoardRows && from <= text.size(); ++c) {
            std::size_t to = text.find(',', from);
            if (to == std::string::npos) to = text.size();
            const std::string_view cell = std::string_view(text).substr(from, to - from);
            std::uint8_t& code = cells[r * kBoardRows + static_cast<std::size_t>(c)];
            if (cell == "0") code = 0;
            else if (cell.size() == 2 && cell[0] >= '1' && cell[0] <= '9' && cell[1] >= '0' && cell[1] <= '9')
                code = static_cast<std::uint8_t>((cell[0] - '0') * 10 + (cell[1] - '0'));
            from = to + 1;
        }
    }
    return cells;
}

PuzzleSet PuzzleSet::pack(const PuzzleData& data) {
    PuzzleSet s;
    for (const std::string& t : data.starInfoArray) s.starInfoArray.push_back(t);
    s.movesArray = data.movesArray;
    for (const std::string& t : data.answerDataArray) s.answerDataArray.push_back(t);
    s.dataArray.reserve(data.dataArray.size());
    for (const auto& rows : data.dataArray) s.dataArray.push_back(PackedLayouts::cellsOf(rows));
    s.levelSpec = data.levelSpec;
    s.levelMap = data.levelMap;
    return s;
}

PuzzleData PuzzleData::readApp() {
    PuzzleData d = read([](const std::string& name) { return rt::files::readApp(std::string(SRC_DAT_DIR) + name); });
    std::string error;
    if (!checkSolutions(d, error)) throw PuzzleDataError(FNAME_ANSWER, error);
    return d;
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
