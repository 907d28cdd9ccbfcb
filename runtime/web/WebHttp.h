// The browser's transport of rt::HttpRequest: emscripten_fetch, moved on by the browser itself.
// A request to a host mapped by --connect-to (the maker's hosts) goes to the page's own origin
// under /svc/HOST/ (net::pageAddress).
#pragma once

#include <memory>
#include <string>

#include "runtime/Http.h"

namespace rt {

std::shared_ptr<HttpTransport> makeFetchTransport();

}  // namespace rt
