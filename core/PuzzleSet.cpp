// Reading the six level data files straight into the packed puzzle set. One pass over each
// file's bytes takes the plain form the shipped files have; anything else, and any fault, is
// left to the full reader (PuzzleData::read) over the same bytes, which then gives the data or
// the error. So both readers accept the same files, with the same values and the same errors.
#include <algorithm>
#include <exception>
#include <map>

#include "core/Board.h"
#include "core/PuzzleData.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

// Reader of the plain AMF3 forms: a dense array without named members of integers, of texts,
// of dense arrays of texts, or of anonymous dynamic objects with integer members (or null). It
// gives up (false) on anything else. Text references index the non-empty inline texts in
// order, as in the full decoder; no object reference is accepted. Every value is charged at
// least what the full decoder charges against its output limit, and no more than its smallest
// limit is allowed, so that whatever is read here the full decoder reads too.
class PlainReader {
public:
    explicit PlainReader(const rt::Bytes& bytes) : p_(bytes.data()), n_(bytes.size()) {}

    template <class Each>
    bool ints(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::int64_t v = 0;
            if (!integer(v) || !each(v)) return false;
        }
        return finished();
    }

    // each(text) for every text of the array.
    template <class Each>
    bool texts(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string_view t;
            if (!text(t) || !each(t)) return false;
        }
        return finished();
    }

    // each(texts, ids, n) for every inner array of n texts (n of at most kInner); ids[k] is
    // the text's place in the text table (the same for every repeat of it), kNoId for "".
    static constexpr std::uint32_t kInner = 8;
    static constexpr std::size_t kNoId = ~std::size_t{0};
    template <class Each>
    bool textArrays(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        std::string_view inner[kInner];
        std::size_t ids[kInner];
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t n = 0;
            if (!arrayHeader(n) || n > kInner) return false;
            for (std::uint32_t k = 0; k < n; ++k)
                if (!marker(kString) || !rawText(inner[k], &ids[k])) return false;
            if (!each(inner, ids, n)) return false;
        }
        return finished();
    }
    std::size_t textCount() const { return strings_.size(); }

    // each(values, present) for every object, each(nullptr, 0) for every null; the members
    // named in `names` (each at most once, no others) go to values[i], present has bit i set.
    template <class Each>
    bool records(const std::string_view* names, int nameCount, Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        std::int64_t values[8];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (pos_ < n_ && p_[pos_] == kNull) {
                ++pos_;
                if (!charge(kValueCost) || !each(nullptr, 0u)) return false;
                continue;
            }
            unsigned present = 0;
            if (!objectHeader()) return false;
            for (;;) {
                std::string_view name;
                if (!rawText(name)) return false;
                if (name.empty()) break;
                int which = 0;
                while (which < nameCount && names[which] != name) ++which;
                if (which == nameCount || present >> which & 1 || !charge(2 * kValueCost + 3 * name.size())) return false;
                if (!integer(values[which])) return false;
                present |= 1u << which;
            }
            if (!each(values, present)) return false;
        }
        return finished();
    }

private:
    static constexpr std::uint8_t kNull = 0x01, kInteger = 0x04, kString = 0x06, kArray = 0x09, kObject = 0x0A;
    static constexpr std::size_t kValueCost = 64;
    static constexpr std::size_t kBudget = std::size_t{64} << 20;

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

    bool integer(std::int64_t& v) {
        std::uint32_t u = 0;
        if (!marker(kInteger) || !u29(u)) return false;
        v = u & 0x10000000 ? std::int64_t{u} - 0x20000000 : std::int64_t{u};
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

    // An inline object of anonymous dynamic traits without sealed members, inline or by
    // reference to such traits read before.
    bool objectHeader() {
        std::uint32_t u = 0;
        if (!marker(kObject) || !u29(u) || !(u & 1)) return false;
        const std::uint32_t bits = u >> 1;
        if (!(bits & 1)) return (bits >> 1) < traits_;
        if (bits != 0x05) return false;  // inline traits: dynamic, not externalizable, no sealed members
        std::string_view className;
        if (!rawText(className) || !className.empty()) return false;
        ++traits_;
        return true;
    }

    bool text(std::string_view& out) { return marker(kString) && rawText(out); }

    // A text without its marker, as class and member names are written.
    bool rawText(std::string_view& out, std::size_t* id = nullptr) {
        std::uint32_t u = 0;
        if (!u29(u)) return false;
        const std::size_t idx = u >> 1;
        std::size_t start = pos_, size = idx;
        if (!(u & 1)) {
            if (idx >= strings_.size()) return false;
            start = strings_[idx].first;
            size = strings_[idx].second;
            if (id) *id = idx;
        } else {
            if (size > n_ - pos_) return false;
            pos_ += size;
            if (id) *id = size ? strings_.size() : kNoId;
            if (size) strings_.emplace_back(start, size);
        }
        out = std::string_view(reinterpret_cast<const char*>(p_ + start), size);
        return charge(2 * size);
    }

    bool finished() const { return pos_ == n_; }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t total_ = 0;
    std::uint32_t traits_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> strings_;
};

constexpr int kCells = kBoardRows * kBoardRows;

// Kinds 1, 2, 4, 5 and 7 by digit.
constexpr bool kBlockDigit[10] = {false, true, true, false, true, true, false, true, false, false};

// The cell codes of one row text "c,c,c,c,c,c" (each "0" or two digits of a block kind).
bool rowCells(std::string_view row, std::uint8_t* out) {
    std::size_t i = 0;
    for (int col = 0; col < kBoardRows; ++col) {
        if (col) {
            if (i >= row.size() || row[i] != ',') return false;
            ++i;
        }
        if (i >= row.size()) return false;
        if (row[i] == '0') {
            out[col] = 0;
            ++i;
            continue;
        }
        if (row.size() - i < 2) return false;
        const unsigned kind = static_cast<unsigned>(row[i] - '0'), unit = static_cast<unsigned>(row[i + 1] - '0');
        if (kind > 9 || !kBlockDigit[kind] || unit > 9) return false;
        out[col] = static_cast<std::uint8_t>(kind * 10 + unit);
        i += 2;
    }
    return i == row.size();
}

// A distinct row text split once: its cells, and each code in it with the row's cells it
// covers (as bits 0 to 5).
struct RowCells {
    std::uint8_t cell[kBoardRows];
    std::uint8_t codes = 0;
    std::uint8_t code[kBoardRows];
    std::uint8_t covers[kBoardRows];
};

bool splitRow(std::string_view text, RowCells& row) {
    if (!rowCells(text, row.cell)) return false;
    for (int c = 0; c < kBoardRows; ++c) {
        const std::uint8_t code = row.cell[c];
        if (!code) continue;
        int k = 0;
        while (k < row.codes && row.code[k] != code) ++k;
        if (k == row.codes) {
            row.code[row.codes++] = code;
            row.covers[k] = 0;
        }
        row.covers[k] |= static_cast<std::uint8_t>(1u << c);
    }
    return true;
}

// The layout checks of Board::check over six split rows: every block one straight run of its
// length, one target 70, in the exit row. `mask` is all zero before and after.
bool rowsHold(const RowCells* const* rows, std::uint64_t (&mask)[100]) {
    std::uint8_t seen[kCells];
    int codes = 0;
    for (int r = 0; r < kBoardRows; ++r) {
        const RowCells& row = *rows[r];
        for (int k = 0; k < row.codes; ++k) {
            const int code = row.code[k];
            if (!mask[code]) seen[codes++] = static_cast<std::uint8_t>(code);
            mask[code] |= std::uint64_t{row.covers[k]} << (r * kBoardRows);
        }
    }
    bool target = false, ok = true;
    for (int k = 0; k < codes; ++k) {
        const int code = seen[k], kind = code / 10;
        const std::uint64_t m = mask[code];
        mask[code] = 0;
        const int first = __builtin_ctzll(m), row = first / kBoardRows, col = first % kBoardRows;
        const int length = kind == 2 || kind == 5 ? 3 : 2;
        std::uint64_t shape = 0;
        if (kind == 1 || kind == 2 || kind == kTargetKind) {
            if (col + length > kBoardRows) ok = false;
            shape = ((std::uint64_t{1} << length) - 1) << first;
        } else {
            if (row + length > kBoardRows) ok = false;
            for (int j = 0; j < length; ++j) shape |= std::uint64_t{1} << (first + j * kBoardRows);
        }
        if (m != shape) ok = false;
        if (kind == kTargetKind) {
            if (code != kTargetCode || row != kExitRow) ok = false;
            target = true;
        }
    }
    return ok && target;
}

bool readStars(const rt::Bytes& bytes, PuzzleSet& s) {
    s.starInfoArray.reserve(bytes.size() / 10, bytes.size());
    return PlainReader(bytes).texts([&](std::string_view t) {
        int a = 0, b = 0, c = 0;
        if (!parseStarText(t, a, b, c)) return false;
        s.starInfoArray.push_back(t);
        return true;
    });
}

bool readMoves(const rt::Bytes& bytes, PuzzleSet& s) {
    s.movesArray.reserve(bytes.size() / 2);
    return PlainReader(bytes).ints([&](std::int64_t m) {
        if (m < 1 || m > 999) return false;
        s.movesArray.push_back(static_cast<int>(m));
        return true;
    });
}

bool readAnswers(const rt::Bytes& bytes, PuzzleSet& s) {
    s.answerDataArray.reserve(bytes.size() / 64, bytes.size());
    return PlainReader(bytes).texts([&](std::string_view t) {
        if (t.size() % 4 != 0) return false;
        s.answerDataArray.push_back(t);
        return true;
    });
}

bool readLayouts(const rt::Bytes& bytes, PuzzleSet& s) {
    s.dataArray.reserve(bytes.size() / 40);
    std::uint64_t mask[100] = {};
    // Rows repeat across puzzles (and are stored once, then referred to): each distinct row
    // text is split once.
    std::vector<RowCells> rowsById;
    rowsById.reserve(bytes.size() / 16);
    PlainReader reader(bytes);
    return reader.textArrays([&](const std::string_view* texts, const std::size_t* ids, std::uint32_t n) {
        if (n != static_cast<std::uint32_t>(kBoardRows)) return false;
        const RowCells* rows[kBoardRows];
        PackedLayouts::Cells cells;
        for (int r = 0; r < kBoardRows; ++r) {
            const std::size_t id = ids[r];
            if (id == PlainReader::kNoId) return false;
            if (id == rowsById.size() && !splitRow(texts[r], rowsById.emplace_back())) return false;
        }
        for (int r = 0; r < kBoardRows; ++r) {
            rows[r] = &rowsById[ids[r]];
            std::copy(rows[r]->cell, rows[r]->cell + kBoardRows, cells.begin() + r * kBoardRows);
        }
        if (!rowsHold(rows, mask)) return false;
        s.dataArray.push_back(cells);
        return true;
    });
}

bool readSpec(const rt::Bytes& bytes, PuzzleSet& s) {
    try {
        std::string error;
        return levelSpecFromValue(rt::amf3::decode(bytes), s.levelSpec, error);
    } catch (const rt::Amf3Error&) {
        return false;
    }
}

bool readMap(const rt::Bytes& bytes, PuzzleSet& s) {
    static constexpr std::string_view names[] = {"spec_id", "level_id", "mode_level_id"};
    s.levelMap.reserve(bytes.size() / 8);
    return PlainReader(bytes).records(names, 3, [&](const std::int64_t* v, unsigned present) {
        if (!v) {
            s.levelMap.emplace_back();
            return true;
        }
        if (present != 7 || v[0] < 0) return false;
        s.levelMap.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])});
        return true;
    });
}

// The checks across the files, as PuzzleData::read makes them, as one verdict.
bool holdsTogether(const PuzzleSet& s) {
    const std::size_t total = s.dataArray.size();
    if (s.starInfoArray.size() < total || s.movesArray.size() < total || s.answerDataArray.size() < total) return false;
    for (std::size_t i = 0; i < total; ++i)
        if (s.answerDataArray.view(i).size() < 4 * static_cast<std::size_t>(s.movesArray[i] - 1)) return false;
    if (s.levelSpec.empty()) return false;
    for (const LevelMapRecord& m : s.levelMap)
        if (m.filled() && (m.spec_id >= static_cast<int>(s.levelSpec.size()) || m.level_id < 0 ||
                           m.level_id >= static_cast<int>(total) || m.mode_level_id < 1))
            return false;
    const int mapSize = static_cast<int>(s.levelMap.size());
    for (const LevelSpecRecord& r : s.levelSpec) {
        const bool ok = (r.type == LEVEL_MODE_RELAX || r.type == LEVEL_MODE_CHALLENGE) &&
                        (r.count == 0 ? r.begin == -1 && r.end == -1
                                      : r.count > 0 && r.begin >= 0 && r.end == r.begin + r.count - 1 && r.end < mapSize);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

PuzzleSet PuzzleSet::read(const std::function<rt::Bytes(const std::string& name)>& readFile) {
    const char* names[] = {FNAME_STARINFO, FNAME_MOVES, FNAME_ANSWER, FNAME_PATERN, FNAME_LEVELSPEC, FNAME_LEVELMAP};
    bool (*const readers[])(const rt::Bytes&, PuzzleSet&) = {readStars, readMoves, readAnswers,
                                                             readLayouts, readSpec, readMap};
    std::map<std::string, rt::Bytes> read;
    PuzzleSet s;
    bool plain = true;
    for (int f = 0; f < 6 && plain; ++f) {
        rt::Bytes& bytes = read[names[f]];
        try {
            bytes = readFile(names[f]);
        } catch (const std::exception&) {
            read.erase(names[f]);
            plain = false;
            break;
        }
        plain = readers[f](bytes, s);
    }
    if (plain && holdsTogether(s)) return s;
    // The full reader, over the bytes already read, gives the error (or reads another form).
    return pack(PuzzleData::read([&](const std::string& name) {
        auto it = read.find(name);
        return it != read.end() ? std::move(it->second) : readFile(name);
    }));
}

PuzzleSet PuzzleSet::readApp() {
    PuzzleSet s = read([](const std::string& name) { return rt::files::readApp(std::string(SRC_DAT_DIR) + name); });
    std::string error;
    if (!checkSolutions(s, error)) throw PuzzleDataError(FNAME_ANSWER, error);
    return s;
}
