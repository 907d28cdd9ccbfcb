// Event types of the GameFeat bridge.
#pragma once

struct GameFeatEvents {
    static constexpr const char* GAMEFEAT_CLOSE = "gamefeat_close";
};
