// The browser's transport of rt::HttpRequest: emscripten_fetch, moved on by the browser itself.
// A request to a host mapped by --connect-to (the maker's hosts) goes to the page's own origin
// as /svc/HOST/PATH, or to the mapped address under that path when it is another origin.
#pragma once

#include <memory>
#include <string>

#include "runtime/Http.h"

namespace rt {

std::shared_ptr<HttpTransport> makeFetchTransport();

// Where the browser sends a request for url; pageHostPort is the page's "HOST:PORT".
std::string fetchAddress(const std::string& url, const std::string& pageHostPort);

}  // namespace rt
