/*
 * Runs both transfer dialogs in one class, the mode choosing layout and flow. A backup starts from
 * the constructor and waits for the client; a restore collects characters in entry_ through press
 * and is sent by OK. Either way the answer arrives in finished, which shows the failure or sets
 * done_, after which both buttons close the dialog and the keypad no longer reacts. codeText_ has
 * to exist before the flow starts, because showEntry and finished write to it.
 */
#include "coins/TransferWindow.h"

#include <cstring>

#include "runtime/Loop.h"
#include "shell/base/Effect.h"
#include "shell/base/Env.h"
#include "shell/base/Static.h"

namespace {

constexpr std::uint32_t kText = 0x24324A;
constexpr std::uint32_t kKey = 0x24324A;
constexpr std::uint32_t kDeleteKey = 0xE4572E;

std::string text(const std::string& key) { return Static::appXml.text("frame1/transfer/" + key); }

std::shared_ptr<rt::TextField> line(const char* name, double y, double h, double size) {
    auto t = std::make_shared<rt::TextField>();
    t->setName(name);
    t->setPosition(28, y);
    t->setBox(240, h);
    t->setSize(size);
    t->setBold(true);
    t->setColor(kText);
    t->setAlign(rt::TextField::Align::Center);
    t->setMouseEnabled(false);
    return t;
}

}  // namespace

TransferWindow::TransferWindow(Mode mode) : PopWindow("Transfer"), mode_(mode), client_(Env::PointApiUrl) {
    setName(mode == Mode::Backup ? "backupWindow" : "restoreWindow");
    if (coinBtn()) coinBtn()->setVisible(false);
    if (rt::Sprite* w = window())
        if (rt::DisplayObject* icon = w->getChildByName("coinIcon")) icon->setVisible(false);
    // Inside this block the local variable hides the helper function line; the call that makes
    // codeText_ has to stay outside it.
    if (rt::TextField* line = coinState()) {
        line->setPosition(28, line->y());
        line->setBox(240, 22);
        line->setAlign(rt::TextField::Align::Center);
    }
    // The keypad's last row ends at y 216 (100 + 3 * 30 + 26), so in restore mode the code line
    // sits below it at 222, in smaller type.
    codeText_ = line("transferCode", mode == Mode::Backup ? 186 : 222, 30, mode == Mode::Backup ? 24 : 20);
    if (rt::Sprite* w = window()) w->addChild(codeText_);
    setText();
    if (mode == Mode::Backup) {
        hideOkBtn();
        startBackup();
    } else {
        if (message()) {
            message()->setPosition(28, 58);
            message()->setBox(240, 40);
        }
        buildKeypad();
        showEntry();
    }
}

void TransferWindow::setText() {
    if (mode_ == Mode::Backup) {
        setTitle(text("backup_title"));
        setMessage(text("backup_working"));
    } else {
        setTitle(text("restore_title"));
        setMessage(text("restore_prompt"));
        setOkBtn(text("restore_ok"));
    }
    setCoinState("");
}

// A dash goes in before the 5th character, the 9th and so on, so no code ends in a dash and an
// empty one stays empty.
std::string TransferWindow::grouped(const std::string& code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += code[i];
    }
    return out;
}

void TransferWindow::buildKeypad() {
    keypad_ = std::make_shared<rt::Sprite>();
    keypad_->setName("keypad");
    keypad_->setPosition(28, 100);
    // The 31 characters of the alphabet and the delete key make 32 keys, four full rows of 8. The
    // delete key has i = 31 and lands at x 210, y 90.
    const std::string keys = std::string(ALPHABET) + '\b';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char k = keys[i];
        auto key = std::make_shared<rt::Sprite>();
        key->setName(k == '\b' ? std::string("key_del") : "key_" + std::string(1, k));
        key->setPosition(static_cast<double>(i % 8) * 30, static_cast<double>(i / 8) * 30);
        key->graphics().beginFill(k == '\b' ? kDeleteKey : kKey);
        key->graphics().drawRoundRect(0, 0, 28, 26, 10);
        key->graphics().endFill();
        auto label = std::make_shared<rt::TextField>();
        label->setPosition(0, 4);
        label->setBox(28, 18);
        label->setSize(14);
        label->setBold(true);
        label->setColor(0xFFFFFF);
        label->setAlign(rt::TextField::Align::Center);
        label->setText(k == '\b' ? std::string("\u2190") : std::string(1, k));
        label->setMouseEnabled(false);
        key->addChild(label);
        key->setButtonMode(true);
        key->setMouseChildren(false);
        // The tap handles are kept so that close can remove them.
        keyTaps_.push_back(Tap::listen(
            key.get(), [this, k] { press(k); }, lifetime()));
        keypad_->addChild(key);
    }
    if (rt::Sprite* w = window()) w->addChild(keypad_);
}

void TransferWindow::press(char key) {
    // While a request runs, the entry stays as it was sent; after a success it can no longer
    // change.
    if (done_ || client_.busy()) return;
    Effect::click();
    // Delete on an empty entry does nothing, and at 12 characters further keys add nothing. That
    // limit keeps the unsigned subtraction in showEntry from wrapping around.
    if (key == '\b') {
        if (!entry_.empty()) entry_.pop_back();
    } else if (entry_.size() < CODE_LENGTH) {
        entry_ += key;
    }
    // Replaces a failure message left by the last attempt.
    setMessage(text("restore_prompt"));
    showEntry();
}

void TransferWindow::showEntry() {
    // The entry ABCDE is shown as ABCD-E___-____.
    std::string shown = entry_ + std::string(CODE_LENGTH - entry_.size(), '_');
    codeText_->setText(grouped(shown));
}

void TransferWindow::startBackup() {
    client_.backup([this](const ProgressTransferClient::Result& r) { finished(r); });
}

void TransferWindow::startRestore() {
    // A short code is turned down here, without a request to the service.
    if (entry_.size() != CODE_LENGTH) {
        setMessage(text("bad_code"));
        return;
    }
    setMessage(text("restore_working"));
    client_.restore(entry_, [this](const ProgressTransferClient::Result& r) { finished(r); });
}

void TransferWindow::finished(const ProgressTransferClient::Result& r) {
    using Failure = ProgressTransferClient::Failure;
    // done_ stays false, so a restore can be tried again with the entry still in place, while a
    // failed backup leaves just the cancel button.
    if (r.failure != Failure::None) {
        setMessage(failureText(r.failure));
        if (mode_ == Mode::Backup) codeText_->setText("");
        return;
    }
    done_ = true;
    if (mode_ == Mode::Backup) {
        setMessage(text("backup_done"));
        codeText_->setText(grouped(r.code));
    } else {
        setMessage(text("restore_done"));
        if (keypad_) keypad_->setVisible(false);
        codeText_->setText("");
        setCoinState(text("coins_moved") + ": " + std::to_string(r.movedCoins));
    }
    setOkBtn("OK");
    // Backup mode hid the OK button at the start; it comes back as a second way to close.
    if (okBtn()) okBtn()->setVisible(true);
}

std::string TransferWindow::failureText(ProgressTransferClient::Failure f) const {
    using Failure = ProgressTransferClient::Failure;
    switch (f) {
        case Failure::Offline: return text("offline");
        case Failure::BadCode: return text("bad_code");
        case Failure::UnknownCode: return text("unknown_code");
        case Failure::SpentCode: return text("spent_code");
        case Failure::ExpiredCode: return text("expired_code");
        case Failure::TooMany: return text("too_many");
        case Failure::TooLarge: return text("too_large");
        // Takes in NoUid, Refused and Service, which share one general text.
        default: return text("failed");
    }
}

void TransferWindow::btnClick(const std::string& id) {
    // Cancel closes even while a request is in flight. Before done_ is set, OK acts in restore
    // mode alone.
    if (id == CANCEL_ID || done_) {
        Effect::click();
        close();
        return;
    }
    if (id == OK_ID && mode_ == Mode::Restore && !client_.busy()) {
        Effect::click();
        startRestore();
    }
}

void TransferWindow::close() {
    removeButton();
    for (Tap& t : keyTaps_) t.remove();
    keyTaps_.clear();
    // Sent last, after the taps are gone, because a listener may let go of the window.
    dispatchEvent(rt::ev::CLOSE);
}
