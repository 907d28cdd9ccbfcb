// The progress transfer dialogs of the home screen. The backup dialog asks the service for a
// transfer code and shows it; the restore dialog takes a code on a keypad of the code's
// alphabet, restores with it and says what came over. Offline, either says so. The close
// button (or OK once done) ends the dialog with CLOSE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "coins/PopWindow.h"
#include "coins/ProgressTransferClient.h"

class TransferWindow : public PopWindow {
public:
    enum class Mode { Backup, Restore };
    static constexpr const char* ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    static constexpr std::size_t CODE_LENGTH = 12;

    explicit TransferWindow(Mode mode);

    void btnClick(const std::string& id) override;
    void setText() override;

    Mode mode() const { return mode_; }
    const std::string& entry() const { return entry_; }
    // A code grouped for reading: "ABCD-EFGH-JKMN".
    static std::string grouped(const std::string& code);

private:
    void buildKeypad();
    void press(char key);  // '\b' takes the last character back
    void showEntry();
    void startBackup();
    void startRestore();
    void finished(const ProgressTransferClient::Result& r);
    std::string failureText(ProgressTransferClient::Failure f) const;
    void close();

    Mode mode_;
    bool done_ = false;
    std::string entry_;
    std::shared_ptr<rt::TextField> codeText_;
    std::shared_ptr<rt::Sprite> keypad_;
    std::vector<Tap> keyTaps_;
    ProgressTransferClient client_;
};
