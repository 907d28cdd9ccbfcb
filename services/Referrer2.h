// The install referrer: waits for the store's referrer (through the push facade), keeps it,
// and posts it to the referrer receiver until one post has succeeded. Creating it releases
// the start-up's start gate. It sits, invisible, on the controller's display.
#pragma once

#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Timer.h"

class GetJsonString;

class Referrer2 : public rt::Sprite {
public:
    static constexpr const char* SO_NAME = "referrer2";
    static constexpr double TIMER_DELAY = 2500;

    // The one object, made (and started) on first use; shared so that it can sit on a display.
    static Referrer2& instance();
    static std::shared_ptr<Referrer2> shared();
    // For tests: drops the object; the next instance() starts anew.
    static void releaseForTest();

    // Only instance() gets past this: any other construction throws the 1024 error.
    Referrer2();
    ~Referrer2() override;

    // The store "referrer2", each setter flushed at once.
    static std::string ref();
    static void setRef(const std::string& v);
    static bool posted();
    static void setPosted(bool v);
    static int postCnt();
    static void setPostCnt(int v);

    // One post attempt of the stored referrer.
    void postReferrer();
    // The referrer is being waited for.
    bool waiting() const { return timer_ != nullptr; }

private:
    void start();
    void onTick();
    void onPosted(bool ok);

    std::unique_ptr<rt::Timer> timer_;
    std::unique_ptr<GetJsonString> fetch_;
};
