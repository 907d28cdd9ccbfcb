// Slide Out's service worker: the page, code and data come from the cache (filled on install,
// kept per version), the maker's services (/svc/) from the network first, the cache when offline.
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

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (url.origin !== location.origin) return;
  if (url.pathname.startsWith(new URL("svc/", self.registration.scope).pathname)) {
    if (request.method !== "GET") return;  // posts go to the network only
    event.respondWith(fetch(request).then((response) => {
      if (response.ok) {
        const copy = response.clone();
        caches.open(CACHE).then((cache) => cache.put(request, copy));
      }
      return response;
    }).catch(() => caches.match(request).then((hit) => hit || Response.error())));
    return;
  }
  if (request.method !== "GET") return;
  // Versioned files (?v=...) and the page: the cache first, the network for anything else.
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(request, {ignoreSearch: true}).then((hit) => hit || fetch(request).then((response) => {
      if (response.ok && url.search === "?v=" + VERSION) cache.put(request, response.clone());
      return response;
    }))));
});
