/*
 * Checks how sounds load, play and report trouble, both with no device and through one. The
 * fixture writes small WAV files into a temporary app folder; the tests load and play them, then
 * compare the mixer's list of plays with the log lines captured in memory. Mixer, log and the fake
 * device's counters are shared by the whole process, so they are put back before each test. Tests
 * of the device path turn headless mode off themselves, after setting the fake backend or leaving
 * none set.
 */
#include "runtime/Singletons.h"
#include "runtime/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Files.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

using rt::Sound;
using rt::SoundMixer;
namespace fs = std::filesystem;

namespace {

// A short 16-bit mono WAV tone.
std::vector<char> makeWav(int samples) {
    std::vector<char> out;
    auto put32 = [&](std::uint32_t v) {
        // WAV numbers are little-endian: shifting the value sends the low byte first whatever the
        // host's byte order.
        for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(char(v));
        out.push_back(char(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    std::uint32_t dataBytes = std::uint32_t(samples) * 2;
    tag("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36. For 200 samples that gives 436, in a file of 444 bytes.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(22050);
    put32(22050 * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    // The cast goes through int16_t first, because converting a negative double straight to an
    // unsigned type is undefined.
    for (int i = 0; i < samples; ++i) put16(std::uint16_t(std::int16_t(8000 * std::sin(i * 0.2))));
    return out;
}

// The backend's callbacks are lambdas without captures, so their counters have to be static. They
// outlive a test, hence clear().
struct FakeDevice {
    static inline bool openOk = true;
    static inline int opens = 0, plays = 0, released = 0;
    static inline std::vector<double> volumes;
    static const rt::SoundBackend backend;
    static void clear() {
        openOk = true;
        opens = plays = released = 0;
        volumes.clear();
    }
};
const rt::SoundBackend FakeDevice::backend{
    "fake",
    [](std::string& error) {
        // Counted before the outcome is known, so a refused opening shows up in the count too.
        ++opens;
        if (!openOk) error = "no device";
        return openOk;
    },
    [](const rt::Bytes&, std::string&) -> void* { return new int(0); },
    [](void* c) {
        ++released;
        delete static_cast<int*>(c);
    },
    [](void*, std::string&) {
        ++plays;
        return true;
    },
    [](double v) { volumes.push_back(v); },
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument, 0, keeps a driver already chosen in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir = fs::temp_directory_path() / ("sound_test_" + std::to_string(::getpid()));
        fs::create_directories(dir / "assets/sound");
        write("assets/sound/click.wav", makeWav(200));
        std::vector<char> junk = makeWav(200);
        // The first 12 bytes are RIFF, the size and WAVE. The other 432 of the 444 are
        // overwritten, format chunk included, so loading accepts the file and only decoding fails.
        std::fill(junk.begin() + 12, junk.end(), char(0x5a));  // header tags kept, body garbled
        write("assets/sound/broken.wav", junk);
        write("assets/sound/text.wav", {'h', 'e', 'l', 'l', 'o'});
        rt::files::setAppDir(dir.string());
        rt::Singletons::resetAll();
        rt::log::captureToMemory(true);
        rt::log::clearCapture();
        FakeDevice::clear();
        // Drops a fake backend left by an earlier test; the SDL tests play with this setting.
        SoundMixer::setDeviceBackend(nullptr);
        SoundMixer::useHeadless(true);
        SoundMixer::setVolume(1);
        SoundMixer::clearPlayed();
    }
    void TearDown() override {
        SoundMixer::useHeadless(true);
        rt::log::captureToMemory(false);
        fs::remove_all(dir);
    }
    void write(const std::string& rel, const std::vector<char>& bytes) {
        std::ofstream(dir / rel, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static int warnings() {
        int n = 0;
        // Each comparison adds 0 or 1, so a line counts once. The match is on the raw JSON text
        // and depends on its exact spacing.
        for (auto& l : rt::log::lines()) n += l.find("\"kind\":\"warn\"") != std::string::npos;
        return n;
    }
    fs::path dir;
};

TEST_F(SoundTest, HeadlessMixerRecordsEveryPlayWithTheGlobalVolume) {
    auto click = Sound::load("assets/sound/click.wav");
    ASSERT_TRUE(click->ok()) << click->error();
    EXPECT_EQ(click->name(), "click");
    click->play();
    // Moves the loop's clock, from which the second play takes its time of 40.
    rt::Loop::instance().advance(40);
    click->play();  // alongside the first
    // Volume 0 does not suppress a play: it is still recorded, with the volume in force when it
    // was made.
    SoundMixer::setVolume(0);
    click->play();
    auto played = SoundMixer::played();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[1].name, "click");
    EXPECT_EQ(played[1].time, 40);
    EXPECT_EQ(played[1].volume, 1);
    EXPECT_EQ(played[2].volume, 0);
    auto lines = rt::log::lines();
    // Three plays give three lines, so neither loading nor changing the volume may log anything.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(R"("kind":"sound","name":"click")"), std::string::npos) << lines[0];
    EXPECT_EQ(warnings(), 0);
}

TEST_F(SoundTest, VolumeIsClampedToTheUnitRange) {
    struct Case {
        double in, out;
    };
    // NaN compares false with both bounds and would slip through a plain clamp; it has to come out
    // as 0.
    for (Case c : {Case{0.5, 0.5}, Case{-1, 0}, Case{3, 1}, Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SoundMixer::setVolume(c.in);
        EXPECT_EQ(SoundMixer::volume(), c.out) << c.in;
    }
}

TEST_F(SoundTest, UnreadableOrForeignFilesGiveASilentSoundAndAWarning) {
    // One path that does not exist, one file without WAV tags and one path that climbs out of the
    // app folder. The single warning covers load and play together.
    for (const char* path : {"assets/sound/missing.wav", "assets/sound/text.wav", "../escape.wav"}) {
        SCOPED_TRACE(path);
        rt::log::clearCapture();
        auto s = Sound::load(path);
        EXPECT_FALSE(s->ok());
        EXPECT_NE(s->error().find(path), std::string::npos) << s->error();
        s->play();
        EXPECT_EQ(warnings(), 1);
    }
    EXPECT_TRUE(SoundMixer::played().empty());
}

TEST_F(SoundTest, DeviceGetsTheVolumeOnOpeningAndEveryChange) {
    SoundMixer::setDeviceBackend(&FakeDevice::backend);
    SoundMixer::useHeadless(false);
    SoundMixer::setVolume(0.25);
    {
        // The inner scope ends the sound's life before the checks, so that its release can be
        // counted.
        auto click = Sound::load("assets/sound/click.wav");
        EXPECT_EQ(FakeDevice::opens, 0);  // opened on first need
        click->play();
        click->play();
        SoundMixer::setVolume(0);
        click->play();
    }
    EXPECT_EQ(FakeDevice::opens, 1);
    EXPECT_EQ(FakeDevice::plays, 3);
    EXPECT_EQ(FakeDevice::released, 1);
    // 0.25 was set before the device opened and is handed over at opening; 0 follows as a change.
    EXPECT_EQ(FakeDevice::volumes, (std::vector<double>{0.25, 0}));
    EXPECT_EQ(SoundMixer::played().size(), 3u);
}

TEST_F(SoundTest, DeviceThatWillNotOpenLeavesTheGameSilentWithOneWarning) {
    FakeDevice::openOk = false;
    SoundMixer::setDeviceBackend(&FakeDevice::backend);
    SoundMixer::useHeadless(false);
    auto click = Sound::load("assets/sound/click.wav");
    // Only the first play tries to open the device. The mixer then turns headless, so all five
    // plays are still recorded.
    for (int i = 0; i < 5; ++i) click->play();
    EXPECT_EQ(FakeDevice::opens, 1);
    EXPECT_EQ(FakeDevice::plays, 0);
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(SoundMixer::headless());
    EXPECT_EQ(SoundMixer::played().size(), 5u);
}

TEST_F(SoundTest, SdlMixerPlaysManyAtOnceAndSurvivesAGarbledFile) {
    SoundMixer::useHeadless(false);
    auto click = Sound::load("assets/sound/click.wav");
    auto broken = Sound::load("assets/sound/broken.wav");
    ASSERT_TRUE(broken->ok());                   // looks like a WAV until decoded
    for (int i = 0; i < 20; ++i) click->play();  // more than the mixer's first channels
    SoundMixer::setVolume(0.5);
    broken->play();
    broken->play();
    // The device opens on the first play, so whether there is one can be asked only after playing.
    if (SoundMixer::headless()) GTEST_SKIP() << "no audio device here, not even the dummy driver";
    EXPECT_EQ(warnings(), 1);  // the garbled file, once
    EXPECT_EQ(SoundMixer::played().size(), 22u);
}

TEST_F(SoundTest, ShippedSoundsDecode) {
    // The fixture's dir still names the temporary folder, so TearDown removes that and not the
    // shipped files.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    SoundMixer::useHeadless(false);
    for (const char* name : {"click", "move", "clear"}) {
        auto s = Sound::load(std::string("assets/sound/") + name + ".wav");
        EXPECT_TRUE(s->ok()) << s->error();
        // Loading does not decode the body; it takes a play to bring out a damaged file as a
        // warning.
        s->play();
    }
    if (SoundMixer::headless()) GTEST_SKIP() << "no audio device here, not even the dummy driver";
    EXPECT_EQ(warnings(), 0);
}

}  // namespace
