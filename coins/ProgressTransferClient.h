// The player's side of the progress transfer: a backup sends the progress snapshot with the
// device key of the game's uid and answers the transfer code; a restore sends a code, merges
// the snapshot it answers into this device's progress, and takes the balance the service
// moved to this uid.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coins/ApiClient.h"
#include "core/ProgressTransfer.h"

class ProgressTransferClient {
public:
    static constexpr const char* BACKUP_PATH = "/progress/backup";
    static constexpr const char* RESTORE_PATH = "/progress/restore";

    // Why a transfer did not happen; the dialogs word each for the player.
    enum class Failure {
        None,
        Offline,
        NoUid,
        BadCode,
        UnknownCode,
        SpentCode,
        ExpiredCode,
        TooMany,
        Refused,
        TooLarge,
        Service
    };

    struct Result {
        Failure failure = Failure::None;
        std::string code;                        // of a backup
        progress_transfer::MergeOutcome merged;  // of a restore
        std::int64_t movedCoins = 0;             // of a restore
    };
    using Done = std::function<void(const Result&)>;

    explicit ProgressTransferClient(std::string apiUrl);

    // `done` runs once, on a later step of the loop (never after this client is gone). A
    // backup first sends the wallet's pending consume logs, so that the coins earned here
    // are the service's to move.
    void backup(Done done);
    void restore(const std::string& code, Done done);
    bool busy() const { return api_.inFlight() > 0; }

    // The failure a service message stands for.
    static Failure failureOf(const std::string& message);

private:
    static constexpr int kUploadPolls = 100;
    static constexpr double kUploadPollMs = 100;
    void afterUpload(int pollsLeft, std::function<void()> next);
    void sendBackup(const std::string& uid, Done done);
    // A request that cannot be sent: logged under `kind`, answered on a later step.
    void refuseLater(const char* kind, Failure failure, Done done);

    std::string apiUrl_;
    ApiClient api_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
