// The root of the game's display. It shows one of three scenes at a time (home, selection,
// game), runs the start-up on the home scene's first entry (splash, string tables, level
// data, identity and coin chain, update check, then the how-to screen on the first run or
// the home screen), builds the home screen on every later entry, and reacts to the app
// going to the background and coming back.
//
// Start-up that cannot finish does not wait for ever: a shipped file that cannot be read
// stops it with a message on screen naming the file. When the identity sequence fails, or
// has not answered within IDENTITY_WAIT_MS, the start-up goes on with the local user id and
// the wallet from its store; the chain is tried again when the network changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Loop.h"
#include "runtime/Timer.h"
#include "shell/Scene.h"
#include "shell/StartupServices.h"

class AccountingXml;
class AppXml;
class GameScene;
class GetXml;
class HomeScene;
class Music;
class SelectionScene;
class Splash;

class MainController : public rt::Sprite {
public:
    static constexpr double FRAME_RATE = 12;
    static constexpr double START_GATE_MS = 100;
    static constexpr double STEP_MS = 250;
    static constexpr double CONFIRM_POINT_MS = 60000;
    static constexpr double IDENTITY_WAIT_MS = 10000;

    explicit MainController(StartupServices services = StartupServices::standIns());
    ~MainController() override;

    // Enters the home scene; called once the controller is on the stage.
    void start();

    // --- scene flow ---
    // Home to selection, selection to game.
    void nextScene();
    // Selection to home, game to selection.
    void prevScene();
    // Leaves the scene on show (leave(), off the display) and enters the given one: its
    // entry defaults at once, its setup at the end of the next display frame.
    void toScene(SceneId id);
    SceneId sceneId() const { return sceneId_; }
    Scene* scene() const { return scene_.get(); }
    HomeScene* homeScene() const;
    SelectionScene* selectionScene() const;
    GameScene* gameScene() const;

    StartupServices& services() { return services_; }
    // The click sound of every button.
    void playClick();

    // --- shared with the scenes (home-scene entry defaults, Part names) ---
    MainController* me = nullptr;
    bool bClosingSplash = false;
    bool isLoadAccountingXml = false;
    bool isLoadSlidingXml = false;
    bool isLoadAppXml = false;
    bool isAutoMode = false;
    int blockHeight = 50;
    int blockWidth = 50;
    int gameHeightUnit = 6;
    int gameWidthUnit = 6;
    double startX = 10;
    double startY = 125;
    bool isXmlLoaded = false;
    bool isLoadPoint = false;
    int timeLoadPoint = 0;
    bool isGaming = false;
    bool isDeactivate = false;
    // The board of the game scene, while one is laid out.
    std::shared_ptr<rt::Sprite> blockContainer;
    // Applied to every block of the board; configured once, in the level-data step.
    rt::DropShadowFilter dropShadow;
    // Selection-scene entry defaults.
    int selectedLevel = 0;
    int stageNum = 0;
    bool doLoad = false;

    // Start-up objects while they live.
    std::shared_ptr<Splash> splash;
    std::shared_ptr<UpdateCheckHandle> checkVersion;
    std::shared_ptr<rt::DisplayObject> networkWindow;
    std::unique_ptr<HomeScreenHandle> home_scrn;
    // The sound button handler of the home scene or of its home screen.
    std::unique_ptr<Music> music;

    // --- home scene: boot step, start gate and start-up ---
    void onExecFrameScript();
    void frame_script_entry();
    void waitCanGo();
    void onEnterFrame();
    void setup();
    void loadUid();
    void onUidLoadComplete();
    void onPointLoadComplete();
    void confirmPoint();
    void loadStringXml();
    void onAccountXmlLoadComlete();
    void onSlidingXmlLoadComlete();
    void onAppXmlLoadComlete();
    void prepareXml();
    void setDropShadow();
    void loadXML();
    void explanationScroll();
    void onLevelXmlLoadComplete();
    void startNetMonitor();
    void stopNetMonitor();
    void changeOnlineProc();
    void addSplash();
    void loadingSplash();
    void closeSplash();
    void closeSplash2();
    void showScreen();

    // --- home scene: the home screen and leaving it ---
    void createHome();
    void showShellAdBanner();
    void showDialog();
    void popVersionUpDialog();
    void closeVersionDialog();
    void toHome();
    void onEvStart();
    void startGameOnFrame1();
    void onEvChallenge();
    void onEvRelax();
    void removeFrame1(bool next = true);
    void onKeyBackFrame1();

    // --- how-to screen ---
    void startTouch();
    void movePan();
    void endTouch();
    void scrollPage(double knobY);
    void onEnd1stSrceen();
    void backOnFrame1();

    // --- the app in the background and back ---
    void onDeactivate();
    void onActive();

    // --- start-up that cannot finish ---
    // Stops the start-up and covers the screen with a message naming the file.
    void showInstallFault(const std::string& file);
    bool hasInstallFault() const { return !installFault_.empty(); }
    const std::string& installFault() const { return installFault_; }
    // The bounded wait of the identity and coin chain has passed.
    void onIdentityWaitOver();
    // The identity sequence has failed (no network, a refusing service).
    void onUidLoadFailed();

    // --- storage that cannot be written ---
    static constexpr double STORAGE_FAULT_MS = 4000;
    // A short note over the screen, once a run, that progress cannot be saved; it takes no
    // touches and goes after STORAGE_FAULT_MS. The game goes on with what it holds in memory.
    void showStorageFault();

private:
    // Runs fn after ms unless the controller is gone by then.
    rt::TimerId after(double ms, std::function<void()> fn);
    void enterHomeDefaults();
    void startChain();
    void listenTable(GetXml& loader, void (MainController::*onComplete)());
    void homeAds();
    void pageView(const std::string& page);
    void usageEvent(const std::string& event, const rt::Record& params);
    // Keeps an object alive until the current event has been handled to its end.
    void retire(std::shared_ptr<void> object);
    void leaveHome();
    // A new Music on the home scene's own sound button.
    void bindSceneMusic();
    void listenForRetry();
    // The wallet with the local user id, the chain tried again on network changes.
    void goOnWithoutIdentity(const char* step);

    StartupServices services_;
    SceneId sceneId_ = SceneId::Home;
    std::shared_ptr<Scene> scene_;
    std::vector<std::shared_ptr<void>> retired_;
    std::shared_ptr<rt::Sprite> faultScreen_;
    std::string installFault_;
    bool storageFaultShown_ = false;

    std::unique_ptr<rt::Timer> intervalId_;
    std::shared_ptr<GetXml> accountingXml_, slidingXml_, appXml_;
    StartupServices::Job uidObj_;
    int chainRun_ = 0;
    StartupServices::Job pointObj_;
    rt::TimerId confirmTimer_ = 0;
    rt::TimerId identityWait_ = 0;
    bool identityWaitOver_ = false;
    bool chainDone_ = false;
    rt::ListenerId retryListener_ = 0;

    rt::ListenerId setupListener_ = 0;
    rt::ListenerId enterFrameListener_ = 0;
    rt::ListenerId keyBackListener_ = 0;
    rt::ListenerId activateListener_ = 0;
    rt::ListenerId deactivateListener_ = 0;
    rt::ListenerId monitorListener_ = 0;
    rt::ListenerId dialogListener_ = 0;
    std::vector<rt::ListenerId> homeListeners_;
    rt::ListenerId playBtnListener_ = 0;
    rt::ListenerId stageDownListener_ = 0;
    rt::ListenerId stageMoveListener_ = 0;
    rt::ListenerId stageUpListener_ = 0;
    double touchY_ = 0;
    std::vector<rt::TimerId> timers_;
};
