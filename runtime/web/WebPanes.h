// Web-view panes of the page: each view on screen is an iframe over the canvas at the view's
// place, showing its page (the maker's hosts through the page's own origin). A link followed
// inside a page of the same origin reaches the view as navigate(), so the app decides where it
// opens, as it does in the app.
#pragma once

namespace rt::host::detail {

// Brings the iframes in line with the views: made, moved, loaded or removed. Each frame.
void syncWebPanes();

}  // namespace rt::host::detail
