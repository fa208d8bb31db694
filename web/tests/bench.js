// The browser game's figures in Debian's headless Chromium, files on loopback:
//   node bench.js URL [BOT_SECONDS]
// - navigation to the first drawn start screen, median of five fresh loads;
// - the bot playing in the page for BOT_SECONDS (default 300): the time between drawn frames
//   (median and p99) and the page's memory (wasm heap and JS heap) at the start and the end.
'use strict';
const { chromium } = require('playwright-core');

const url = process.argv[2];
const botSeconds = Number(process.argv[3] || 300);
const phone = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  '--enable-precise-memory-info'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const quantile = (v, q) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * q))]; };
const mb = (bytes) => (bytes / 1048576).toFixed(1) + ' MB';

async function memory(page) {
  return page.evaluate(() => ({
    wasm: window.Module && window.Module.HEAP8 ? window.Module.HEAP8.length : 0,
    js: performance.memory ? performance.memory.usedJSHeapSize : 0,
  }));
}

async function main() {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args });
  try {
    const firsts = [];
    for (let i = 0; i < 5; i++) {
      const context = await browser.newContext(phone);
      const page = await context.newPage();
      await page.goto(url);
      // performance.now() counts from the navigation's start.
      await page.waitForFunction(() => window.ringdropFirstFrame !== undefined, null, { timeout: 60000 });
      firsts.push(await page.evaluate(() => window.ringdropFirstFrame));
      await context.close();
    }
    console.log('navigation to first drawn start screen: median ' + median(firsts).toFixed(0) + ' ms (' +
      firsts.map((t) => t.toFixed(0)).join(', ') + ')');

    const context = await browser.newContext(phone);
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.frameGaps = [];
      let last = 0;
      const tick = (t) => {
        if (last) window.frameGaps.push(t - last);
        last = t;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.goto(url.replace(/\?.*$/, '') + '?autoplay&seed=7');
    await page.waitForFunction(() => window.ringdropFirstFrame !== undefined, null, { timeout: 60000 });
    await page.waitForTimeout(5000);  // past start-up: the level is in play
    await page.evaluate(() => { window.frameGaps = []; });
    const start = await memory(page);
    await page.waitForTimeout(botSeconds * 1000);
    const end = await memory(page);
    const gaps = await page.evaluate(() => window.frameGaps);
    const level = await page.evaluate(() => JSON.parse(window.Module.ccall('ringdrop_web_probe', 'string', ['string'], ['LevelText'])));
    console.log('bot in the page for ' + botSeconds + ' s: ' + gaps.length + ' frames, frame time median ' +
      median(gaps).toFixed(1) + ' ms, p99 ' + quantile(gaps, 0.99).toFixed(1) + ' ms');
    console.log('memory: wasm heap ' + mb(start.wasm) + ' -> ' + mb(end.wasm) + ', JS heap ' + mb(start.js) + ' -> ' +
      mb(end.js) + (level.text ? ' (' + level.text.replace(/\n/g, ' ') + ' on screen)' : ''));
    await context.close();
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error('bench: ' + e.message);
  process.exit(1);
});
