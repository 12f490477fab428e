// The page's service worker: keeps every file of the site in a cache, so that a page once
// visited also opens offline. web/build.sh fills in the list and the version.
'use strict';

const CACHE = 'vornik-@VERSION@';
const FILES = [@FILES@];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)));
    self.skipWaiting();
});

self.addEventListener('activate', (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys()) {
            if (name !== CACHE) {
                await caches.delete(name);
            }
        }
        await self.clients.claim();
    })());
});

// The network first, so that a new build shows at once; the cache when the network fails.
self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) {
        return;
    }
    event.respondWith((async () => {
        try {
            return await fetch(request);
        } catch (error) {
            const cached = await caches.match(request, {ignoreSearch: true});
            if (cached) {
                return cached;
            }
            throw error;
        }
    })());
});
