/*
 * Packs progress into one value and folds such a value into the progress held here. snapshot()
 * reads GameStorage and writes sparse columns; merge() decodes those columns into a temporary
 * ProgressRecords, limits each number to its valid range, and hands it to mergeRecords. The merged
 * arrays live in LevelManager's records and are then written back to GameStorage, so both hold the
 * same result. The column layout is shared by snapshot() and merge() and must change in both
 * together, along with kFormat.
 */
#include "core/ProgressTransfer.h"

#include <algorithm>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "core/SaveState.h"
#include "runtime/Store.h"

namespace progress_transfer {

namespace {

constexpr int kFormat = 1;
// Mode names double as the keys of the "lastModeId" record, in snapshot() and merge() alike.
constexpr const char* kModes[] = {"c", "r"};

rt::Store& gameStore() { return rt::Store::open(GameStorage::SO_NAME); }

}  // namespace

void mergeRecords(ProgressRecords& local, const ProgressRecords& incoming) {
    const std::size_t n =
        std::max({local.moveScoreArray.size(), incoming.moveScoreArray.size(), incoming.stageScoreArray.size(),
                  incoming.getCoinArray.size(), incoming.isUnlockArray.size()});
    // After this each local array has at least n entries, which is why local is indexed directly
    // below while incoming, whose arrays may be shorter, is read through the getters.
    extendLevelRecord(local, n);
    for (std::size_t i = 0; i < n; ++i) {
        const int id = static_cast<int>(i);
        // Fewer moves win and bring their own score: 12 moves with score 300 against an incoming
        // 10 with 250 becomes 10 with 250. On equal moves the higher score stays.
        const int theirs = getMoveStepNum(incoming, id), ours = local.moveScoreArray[i];
        // The score belongs to the best it was stored with.
        if (theirs < ours) {
            local.moveScoreArray[i] = theirs;
            local.stageScoreArray[i] = getScore(incoming, id);
        } else if (theirs == ours) {
            local.stageScoreArray[i] = std::max(local.stageScoreArray[i], getScore(incoming, id));
        }
        // Both sides are read through the 0 to 3 limit, so an out-of-range local entry is also
        // brought into range here.
        local.getCoinArray[i] = std::max(getPaidStars(local, id), getPaidStars(incoming, id));
        if (isUnlocked(incoming, id)) local.isUnlockArray[i] = true;
    }
}

rt::Value snapshot() {
    GameStorage& gs = GameStorage::instance();
    rt::Value out = rt::Value::newRecord();
    out["format"] = kFormat;
    // Only the puzzles that differ from a first run, column by column: a player's records
    // stay small however large the catalogue is.
    ProgressRecords all{gs.moveScoreArray(), gs.stageScoreArray(), gs.getCoinArray(), gs.isUnlockArray()};
    rt::Value& records = out["records"];
    // Ids as the step from the previous one; stars paid and the unlock as one digit.
    rt::Value steps = rt::Value::newArray(), best = rt::Value::newArray(), score = rt::Value::newArray(),
              flags = rt::Value::newArray();
    const std::size_t n = std::max(
        {all.moveScoreArray.size(), all.stageScoreArray.size(), all.getCoinArray.size(), all.isUnlockArray.size()});
    // Starting at -1 makes the first step at least 1 even for id 0. Ids 0, 3 and 4 are stored as
    // steps 1, 3, 1, and merge() relies on no step being below 1.
    int previous = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const int id = static_cast<int>(i);
        const int b = getMoveStepNum(all, id), sc = getScore(all, id), p = getPaidStars(all, id);
        const bool u = isUnlocked(all, id);
        // An entry is skipped only when all four values are first-run ones; an unsolved puzzle
        // with an unlock or paid stars is still written.
        if (b == UNSOLVED_MOVES && sc == 0 && p == 0 && !u) continue;
        steps.push(id - previous);
        previous = id;
        best.push(b);
        score.push(sc);
        // Paid stars times two plus the unlock bit gives 0 to 7: two stars and unlocked is 5,
        // three stars and locked is 6.
        flags.push(p * 2 + (u ? 1 : 0));
    }
    // The full length has to be stored because skipped puzzles leave no trace in the columns.
    records["count"] = static_cast<std::int64_t>(n);
    records["step"] = std::move(steps);
    records["best"] = std::move(best);
    records["score"] = std::move(score);
    records["flags"] = std::move(flags);
    rt::Value& furthest = out["lastModeId"];
    for (const char* md : kModes) furthest[md] = gs.get_lastModeId(md);
    out["stepModeOver"] = gs.so_stepModeOver();
    // The puzzle Continue plays, with the saved game it belongs to.
    if (gs.hasLevelId()) {
        rt::Value& level = out["level"];
        level["levelMode"] = gs.levelMode();
        level["levelEasy"] = gs.levelEasy();
        level["levelSubdiv"] = gs.levelSubdiv();
        level["levelId"] = gs.levelId();
        level["levelModeId"] = gs.levelModeId();
    }
    if (gs.hasSnapshot()) {
        rt::Value& saved = out["savedGame"];
        for (const std::string& key : SNAPSHOT_KEYS) saved[key] = gameStore().get(key);
    } else {
        out["savedGame"] = rt::Value::null();
    }
    return out;
}

MergeOutcome merge(const rt::Value& snap) {
    MergeOutcome outcome;
    // Leaves before anything is touched, with an all-zero outcome; solved is then 0 whatever the
    // local records hold.
    if (!snap.isRecord() || snap["format"].asInt() != kFormat) return outcome;
    GameStorage& gs = GameStorage::instance();
    const rt::Value& r = snap["records"];
    ProgressRecords incoming;
    // A count beyond any catalogue is not believed.
    constexpr std::int64_t kMaxPuzzles = 1 << 20;
    // Fills incoming with first-run entries, so puzzles the columns skip need no further handling
    // and cannot replace anything better.
    initLevelRecord(incoming, static_cast<std::size_t>(std::clamp<std::int64_t>(r["count"].asInt(), 0, kMaxPuzzles)));
    const rt::Value& steps = r["step"];
    std::int64_t id = -1;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::int64_t step = steps[k].asInt(0);
        // A step of 0 or less would revisit or go below an earlier id. Reading stops here, and the
        // entries already taken are kept.
        if (step < 1) break;  // ids only go up
        id += step;
        if (id >= static_cast<std::int64_t>(incoming.moveScoreArray.size())) break;
        const auto i = static_cast<std::size_t>(id);
        // Undoes the packing from snapshot(): 5 gives 5 / 2 = 2 paid stars and a remainder of 1
        // for the unlock. The limit of 7 keeps paid stars at 3 or less.
        const std::int64_t f = std::clamp<std::int64_t>(r["flags"][k].asInt(), 0, MAX_PAID_STARS * 2 + 1);
        // A best of at least 1 keeps a zero or negative count from beating every real result in
        // the merge.
        incoming.moveScoreArray[i] =
            static_cast<int>(std::clamp<std::int64_t>(r["best"][k].asInt(UNSOLVED_MOVES), 1, UNSOLVED_MOVES));
        incoming.stageScoreArray[i] = static_cast<int>(std::clamp<std::int64_t>(r["score"][k].asInt(), 0, 1 << 30));
        incoming.getCoinArray[i] = static_cast<int>(f / 2);
        incoming.isUnlockArray[i] = f % 2 == 1;
    }
    ProgressRecords& live = LevelManager::instance().records();
    // A copy, because live is a reference that mergeRecords changes in place and the count below
    // needs the old values.
    const ProgressRecords before = live;
    mergeRecords(live, incoming);
    for (std::size_t i = 0; i < live.moveScoreArray.size(); ++i) {
        const int id = static_cast<int>(i);
        // A change in score alone is not counted. The getters cover the case where the old arrays
        // were shorter than the merged ones.
        if (getMoveStepNum(before, id) != live.moveScoreArray[i] || getPaidStars(before, id) != live.getCoinArray[i] ||
            isUnlocked(before, id) != live.isUnlockArray[i])
            ++outcome.betterRecords;
        if (isSolved(live, id)) ++outcome.solved;
    }
    gs.setMoveScoreArray(live.moveScoreArray);
    gs.setStageScoreArray(live.stageScoreArray);
    gs.setGetCoinArray(live.getCoinArray);
    gs.setIsUnlockArray(live.isUnlockArray);

    for (const char* md : kModes) {
        const std::int64_t theirs = snap["lastModeId"][md].asInt();
        // Moves forward only, so a snapshot from a device that is further behind leaves the local
        // value alone.
        if (theirs > gs.get_lastModeId(md)) gs.setLastModeId(md, static_cast<int>(theirs));
    }
    if (snap["stepModeOver"].asBool() && !gs.so_stepModeOver()) gs.setSo_stepModeOver(true);

    const rt::Value& saved = snap["savedGame"];
    // Decided before the level fields are written, since the same answer controls both: a saved
    // game that is taken brings its puzzle with it.
    const bool takeSaved = saved.isRecord() && hasSnapshot(saved["blockInfo"]) && !gs.hasSnapshot();
    const rt::Value& level = snap["level"];
    // The current puzzle is replaced only together with a taken saved game or when there is none
    // yet; otherwise a local saved game could end up beside another puzzle's ids.
    if (level.isRecord() && level["levelId"].isInt() && (takeSaved || !gs.hasLevelId())) {
        const std::string mode = level["levelMode"].asText() == "r" ? "r" : "c";
        gs.setLevelMode(mode);
        gs.setLevelEasy(static_cast<int>(level["levelEasy"].asInt()));
        gs.setLevelSubdiv(static_cast<int>(level["levelSubdiv"].asInt()));
        gs.setLevelModeId(static_cast<int>(level["levelModeId"].asInt()));
        gs.setLevelId(static_cast<int>(level["levelId"].asInt()));
    }
    if (takeSaved) {
        // "blockInfo" last: it is what tells a saved game is there.
        for (const std::string& key : SNAPSHOT_KEYS)
            if (key != "blockInfo") gameStore().set(key, saved[key]);
        gameStore().set("blockInfo", saved["blockInfo"]);
        // Flushed after the last key, once the whole saved game has been set.
        gameStore().flush();
        outcome.savedGameTaken = true;
    }
    return outcome;
}

}  // namespace progress_transfer
