// The browser game in Debian's headless Chromium, against the local server:
//   node browser_test.js URL
// Each check prints "ok NAME" or "FAIL NAME: why"; the exit code is the number of failures.
'use strict';
const { chromium } = require('playwright-core');

const url = process.argv[2];
if (!url) {
  console.error('usage: node browser_test.js URL');
  process.exit(2);
}
// A phone in portrait.
const phone = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };

function launchArgs() {
  // The browser's own autoplay policy stays: sound must wait for the first touch.
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--autoplay-policy=document-user-activation-required'];
  // Chromium's sandbox refuses to start as root; as any other user it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

let failures = 0;
function check(name, ok, why) {
  if (ok) console.log('ok ' + name);
  else {
    failures++;
    console.log('FAIL ' + name + (why ? ': ' + why : ''));
  }
}

// Watches a page's console: errors and uncaught exceptions fail the run.
function watch(page) {
  const seen = { errors: [], lines: [] };
  page.on('console', (m) => {
    seen.lines.push(m.type() + ': ' + m.text());
    if (m.type() === 'error') seen.errors.push(m.text());
  });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  return seen;
}

async function probe(page, name) {
  return page.evaluate((n) => JSON.parse(window.Module.ccall('ringdrop_web_probe', 'string', ['string'], [n])), name);
}

async function waitFor(page, what, test, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await page.waitForTimeout(100);
  }
}

async function startScreen(page) {
  await page.goto(url);
  await page.waitForFunction(() => window.ringdropFirstFrame !== undefined, null, { timeout: 60000 });
  // The loading scene hands over to the game scene within a few frames.
  return waitFor(page, 'the start button', async () => (await probe(page, 'StartButton')).active && probe(page, 'StartButton'));
}

// A screenshot of the canvas that is neither blank nor one colour: many distinct colours.
async function canvasColours(page) {
  const png = await page.locator('#canvas').screenshot();
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4 * 7) colours.add((d[i] >> 3) << 10 | (d[i + 1] >> 3) << 5 | (d[i + 2] >> 3));
    return colours.size;
  }, png.toString('base64'));
}

async function tap(page, rect) {
  const [x, y, w, h] = rect;
  await page.touchscreen.tap(x + w / 2, y + h / 2);
}

// A finger drag over the drag surface, as CDP touch events (down, moves, up).
async function drag(page, cdp, from, dx, steps) {
  const point = (x, y) => [{ x, y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from[0], from[1]) });
  for (let i = 1; i <= steps; i++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(from[0] + (dx * i) / steps, from[1]) });
    await page.waitForTimeout(30);
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

// The helpers open the game's database as it is (never creating it) and close it at once:
// an open connection would hold up the game's own opening on the next load.
async function readStore(page, path) {
  return page.evaluate((p) => new Promise((resolve) => {
    const open = indexedDB.open('/data');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      const names = Array.from(db.objectStoreNames);
      if (!names.length) { db.close(); return resolve(null); }
      const get = db.transaction(names[0]).objectStore(names[0]).get(p);
      get.onsuccess = () => { db.close(); resolve(get.result ? Array.from(get.result.contents || []) : null); };
      get.onerror = () => { db.close(); resolve(null); };
    };
  }), path);
}

async function writeStore(page, path, bytes) {
  return page.evaluate(({ p, b }) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data');
    open.onerror = () => reject(new Error('no store'));
    open.onsuccess = () => {
      const db = open.result;
      const store = Array.from(db.objectStoreNames)[0];
      const tx = db.transaction(store, 'readwrite');
      tx.objectStore(store).put({ timestamp: new Date(), mode: 33206, contents: new Uint8Array(b) }, p);
      tx.oncomplete = () => { db.close(); resolve(); };
      tx.onerror = () => { db.close(); reject(tx.error); };
    };
  }), { p: path, b: bytes });
}

async function storedNames(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const open = indexedDB.open('/data');
    open.onsuccess = () => {
      const db = open.result;
      const store = Array.from(db.objectStoreNames)[0];
      if (!store) { db.close(); return resolve([]); }
      const keys = db.transaction(store).objectStore(store).getAllKeys();
      keys.onsuccess = () => { db.close(); resolve(keys.result); };
    };
    open.onerror = () => resolve([]);
  }));
}

async function main() {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: launchArgs() });
  try {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    const seen = watch(page);

    // Loads and draws the start screen.
    const start = await startScreen(page);
    check('start screen drawn', (await canvasColours(page)) > 20, 'the canvas is blank or one colour');
    const size = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      return { w: c.width, h: c.height, cssW: c.clientWidth, cssH: c.clientHeight, scrollY: window.scrollY };
    });
    check('canvas fills the portrait screen at the capped pixel ratio',
      size.cssW === 360 && size.cssH === 640 && size.w === 720 && size.h === 1280, JSON.stringify(size));

    // A tap on the start button starts play, and the sound with it.
    const audioState = () => page.evaluate(() => {
      const ctx = window.Module.SDL2 && window.Module.SDL2.audioContext;
      return ctx ? ctx.state : 'none';
    });
    // Headless Chromium lets sound start without a gesture; a phone's browser holds it back,
    // as a suspended context, which is what the page is left in here.
    await page.evaluate(() => window.Module.SDL2 && window.Module.SDL2.audioContext && window.Module.SDL2.audioContext.suspend());
    const soundBefore = await audioState();
    await tap(page, start.rect);
    const playing = await waitFor(page, 'play', async () => {
      const s = await probe(page, 'StartButton');
      const bar = await probe(page, 'LevelBar');
      return !s.active && bar.active;
    }, 5000).catch(() => false);
    check('a tap on the start button starts play', playing);
    const soundAfter = await waitFor(page, 'the sound', async () => (await audioState()) === 'running' && 'running', 3000)
      .catch(() => audioState());
    check('sound waits for the first touch and starts with it', soundBefore === 'suspended' && soundAfter === 'running',
      'before the touch ' + soundBefore + ', after ' + soundAfter);

    // A drag turns the tower, to the same side as on the desktop (right drag: negative turn about y).
    const cdp = await context.newCDPSession(page);
    const surface = await probe(page, 'DragSurface');
    const before = (await probe(page, 'AllSegments')).turnY;
    const [sx, sy, sw, sh] = surface.rect || [0, 0, 360, 640];
    await drag(page, cdp, [sx + sw / 2, sy + sh / 2], 120, 12);
    const after = (await probe(page, 'AllSegments')).turnY;
    const turned = Math.abs(((after - before + 540) % 360) - 180);
    check('a drag turns the tower', turned > 1, 'turned ' + turned.toFixed(2) + ' degrees');
    check('the page did not scroll', (await page.evaluate(() => window.scrollY)) === 0);

    // Hiding the tab pauses: the game freezes behind the continue overlay.
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    check('hiding the tab pauses', (await probe(page, 'ContinueButton')).active && (await probe(page, 'GrayPanel')).active);
    await page.evaluate(() => {
      delete document.hidden;
      delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    });

    // Progress survives a reload: the bot plays the first level through, the page reloads
    // without it, and the start screen is of level 2.
    const base = url.replace(/\?.*$/, '');
    await page.goto(base + '?autoplay&seed=7');
    await page.waitForFunction(() => window.ringdropFirstFrame !== undefined, null, { timeout: 60000 });
    const passed = await waitFor(page, 'level 2', async () => (await probe(page, 'LevelNowText')).text === '2', 90000)
      .catch(() => false);
    check('the bot passes level 1 in the page', passed);
    const saved = await waitFor(page, 'the save file in IndexedDB', () => readStore(page, '/data/saves/save.jtb'), 10000)
      .catch(() => null);
    check('the save is in IndexedDB', saved && saved.length > 0);
    await page.goto(base);
    const again = await startScreen(page);
    const levelProbe = await waitFor(page, 'the level number', async () => {
      const p = await probe(page, 'LevelText');
      return p.text !== undefined && p;
    }, 10000).catch(() => ({}));
    const level = levelProbe.text;
    check('progress survives a reload', again.active && /\n2$/.test(level || ''), 'start screen of level ' + JSON.stringify(levelProbe));

    // A corrupt stored save is kept aside and the game starts afresh.
    // Written while no game runs (a page of the same origin without it): a running game would
    // write its own save back over it when the page goes.
    await page.route('**/favicon.ico', (r) => r.fulfill({ status: 204 }));  // asked for by a bare CSS document
    await page.goto(base + 'page.css');
    await writeStore(page, '/data/saves/save.jtb', [0x13, 0x37, 0, 1, 2, 3, 4, 5]);
    await page.goto(base);
    const fresh = await startScreen(page);
    const names = await waitFor(page, 'the kept-aside file', async () => {
      const n = await storedNames(page);
      return n.some((k) => k.startsWith('/data/saves/') && k !== '/data/saves/save.jtb' && !k.endsWith('/saves')) && n;
    }, 10000).catch(() => storedNames(page));
    check('a corrupt save is kept aside and the game starts', fresh.active &&
      names.some((k) => k.startsWith('/data/saves/save.jtb') && k !== '/data/saves/save.jtb'), JSON.stringify(names));

    check('no console error', seen.errors.length === 0, seen.errors.join(' | '));
    if (failures) console.log(seen.lines.slice(-40).join('\n'));
    await context.close();

    // Storage refused (private mode, quota): play goes on, and the console says so once.
    const privateMode = await browser.newContext(phone);
    const locked = await privateMode.newPage();
    const lockedSeen = watch(locked);
    await locked.addInitScript(() => {
      IDBFactory.prototype.open = function () { throw new DOMException('storage is off', 'SecurityError'); };
    });
    const lockedStart = await startScreen(locked).catch(() => null);
    const refusals = lockedSeen.lines.filter((l) => /storage refused/.test(l));
    check('storage refused: the game starts and says so once', lockedStart && lockedStart.active &&
      refusals.length === 1 && lockedSeen.errors.length === 0, refusals.concat(lockedSeen.errors).join(' | '));
    await privateMode.close();

    // Without WebGL 2 the page says so instead of staying blank.
    const plain = await browser.newContext(phone);
    const bare = await plain.newPage();
    await bare.addInitScript(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : get.call(this, kind, ...rest);
      };
    });
    await bare.goto(url);
    const message = await bare.locator('#problem').textContent({ timeout: 10000 });
    check('a browser without WebGL 2 gets a message', (await bare.locator('#problem').isVisible()) && /WebGL 2/.test(message));
    await plain.close();
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(failures), (e) => {
  console.log('FAIL ' + e.message);
  process.exit(failures + 1);
});
