// The default storage folder: where SDL says this platform keeps an app's own data.
#include <SDL_filesystem.h>
#include <SDL_stdinc.h>

#include "runtime/Store.h"

namespace rt {

std::string Store::defaultRoot() {
    char* path = SDL_GetPrefPath("maker", "slideout");
    if (!path) return ".slideout";
    std::string folder = path;
    SDL_free(path);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace rt
