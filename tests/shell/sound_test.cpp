/*
 * Drives the effect sounds and the sound button, then reads the outcome from the mixer's list of
 * played sounds and its volume. A test builds a small clip, binds a Music to it and dispatches
 * mouse events; a press flips one on/off state shared by the bindings, and the clip's frame and
 * the volume follow it. That state and the mixer outlive a test, so the fixture resets both first.
 */
#include <gtest/gtest.h>

#include "runtime/Files.h"
#include "runtime/Sound.h"
#include "shell/base/Effect.h"
#include "shell/Music.h"

namespace {

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::SoundMixer::useHeadless(true);
        rt::SoundMixer::clearPlayed();
        Music::resetForTest();
        rt::SoundMixer::setVolume(1);
    }
    static std::shared_ptr<rt::Clip> soundButton() {
        auto b = std::make_shared<rt::Clip>();
        // Two frames are needed because a binding shows the state by frame: 1 while the sound is
        // on, 2 while it is off.
        b->addFrame("", 44, 44);
        b->addFrame("", 44, 44);
        return b;
    }
    static void send(rt::Clip& b, const char* type) {
        rt::MouseEvent e(type, 10, 10);
        b.dispatchEvent(e);
    }
};

TEST_F(SoundTest, EffectsPlayTheirShippedSoundsEachTime) {
    Effect::click();
    Effect::click();  // a second playback while the first may still play
    Effect::moved();
    Effect::clear();
    std::vector<std::string> names;
    for (const rt::PlayedSound& p : rt::SoundMixer::played()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"click", "click", "move", "clear"}));
}

TEST_F(SoundTest, PressNotReleaseSwitches) {
    auto button = soundButton();
    Music music(button.get());
    EXPECT_TRUE(button->buttonMode());
    EXPECT_TRUE(button->useHandCursor());
    EXPECT_EQ(button->currentFrame(), 1);
    // Release and click go first, while the sound is on: if they switched too, one full click
    // would flip the state more than once.
    send(*button, rt::ev::MOUSE_UP);
    send(*button, rt::ev::CLICK);
    EXPECT_TRUE(Music::isMusic());
    EXPECT_EQ(rt::SoundMixer::volume(), 1);

    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_FALSE(Music::isMusic());
    EXPECT_EQ(button->currentFrame(), 2);
    EXPECT_EQ(rt::SoundMixer::volume(), 0);

    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_TRUE(Music::isMusic());
    EXPECT_EQ(button->currentFrame(), 1);
    EXPECT_EQ(rt::SoundMixer::volume(), 1);
}

TEST_F(SoundTest, StateIsSharedByLaterBindings) {
    auto home = soundButton();
    auto game = soundButton();
    {
        Music homeMusic(home.get());
        send(*home, rt::ev::MOUSE_DOWN);
        homeMusic.removeMuteEvent();
    }
    rt::SoundMixer::setVolume(1);  // whatever happened meanwhile, a binding shows the state
    Music gameMusic(game.get());
    EXPECT_EQ(game->currentFrame(), 2);
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
    send(*game, rt::ev::MOUSE_DOWN);
    EXPECT_TRUE(Music::isMusic());
}

TEST_F(SoundTest, TwoBindingsOnOneButtonActAsOne) {
    auto button = soundButton();
    Music first(button.get());
    Music second(button.get());
    // One press must flip the shared state once. If each binding flipped it, on would go to off
    // and back to on, leaving frame 1 instead of 2.
    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_FALSE(Music::isMusic());
    EXPECT_EQ(button->currentFrame(), 2);
    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_TRUE(Music::isMusic());
    EXPECT_EQ(button->currentFrame(), 1);
}

TEST_F(SoundTest, UnboundOrDroppedBindingsIgnorePresses) {
    auto button = soundButton();
    Music music(button.get());
    music.removeMuteEvent();
    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_TRUE(Music::isMusic());
    {
        Music dropped(button.get());  // dropped without unbinding
    }
    // One binding was unbound and the other destroyed; a listener still acting for either would
    // turn the sound off here.
    send(*button, rt::ev::MOUSE_DOWN);
    EXPECT_TRUE(Music::isMusic());
    Music late(nullptr);  // a scene without a sound button
    late.removeMuteEvent();
}

TEST_F(SoundTest, BackgroundSilencesOnlyWhileTheSoundIsOn) {
    auto button = soundButton();
    Music music(button.get());
    Music::onStop();
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
    Music::onActive();
    EXPECT_EQ(rt::SoundMixer::volume(), 1);

    // With the sound off, a return to the foreground must leave the volume at 0 and not restore 1.
    send(*button, rt::ev::MOUSE_DOWN);  // sound off
    Music::onStop();
    Music::onActive();
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
    EXPECT_FALSE(Music::isMusic());
}

}  // namespace
