// Slide Out's service worker: everything the page needs is cached at install, per version, so
// that the game starts offline; the maker's services (/svc/) and the page itself come from the
// network first and from the cache when offline.
"use strict";
const VERSION = "@VERSION@";
const CACHE = "slideout-" + VERSION;
const FILES = @FILES@;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith("slideout-") && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The network first, the cache when it fails; a good answer refreshes the cache.
function networkFirst(request, key) {
  return fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(key, copy));
    }
    return response;
  }).catch(() => caches.open(CACHE).then((cache) => cache.match(key, {ignoreSearch: true}))
    .then((hit) => hit || Response.error()));
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (url.origin !== location.origin || request.method !== "GET") return;  // posts: the network only
  const scope = new URL(self.registration.scope);
  if (url.pathname.startsWith(scope.pathname + "svc/")) {
    event.respondWith(networkFirst(request, request));
    return;
  }
  // Code and data carry their version (?v=...): the cache, filled at install, answers them. The
  // page, manifest and icons come fresh while online, so that a new version is seen at once.
  if (url.searchParams.get("v") === VERSION) {
    event.respondWith(caches.open(CACHE).then((cache) => cache.match(request).then((hit) => hit || fetch(request))));
    return;
  }
  const key = request.mode === "navigate" ? new URL("index.html", scope).href : request;
  event.respondWith(networkFirst(request, key));
});
