// The page around the game: checks for WebGL 2, downloads the game's files with a progress
// bar, starts the game and keeps the page itself still (no scroll, zoom or pull-to-refresh).
(function () {
  'use strict';
  var files = ['ringdrop.wasm', 'ringdrop.data'];
  var bar = document.getElementById('progress');
  var status = document.getElementById('status');
  var loading = document.getElementById('loading');

  function problem(text) {
    loading.classList.add('done');
    document.getElementById('problem-text').textContent = text;
    document.getElementById('problem').hidden = false;
  }

  if (!document.createElement('canvas').getContext('webgl2')) {
    problem('This browser cannot show the game: it needs WebGL 2, which is switched off or ' +
            'missing here. Try an up-to-date Chrome, Firefox or Safari, or turn on hardware ' +
            'acceleration in the browser settings.');
    return;
  }

  // Frames stay cheap on dense screens: the game draws at most two pixels per CSS pixel.
  var maxRatio = 2;
  var owner = Object.getOwnPropertyDescriptor(window, 'devicePixelRatio') ? window : Window.prototype;
  var ratio = Object.getOwnPropertyDescriptor(owner, 'devicePixelRatio');
  if (ratio && ratio.get && ratio.configurable) {
    Object.defineProperty(window, 'devicePixelRatio', {
      configurable: true,
      get: function () { return Math.min(ratio.get.call(window), maxRatio); }
    });
  }

  // Nothing of the page scrolls or zooms under a finger.
  var still = function (e) { if (e.cancelable) e.preventDefault(); };
  document.addEventListener('touchmove', still, { passive: false });
  document.addEventListener('gesturestart', still, { passive: false });
  document.addEventListener('dblclick', still, { passive: false });
  document.addEventListener('wheel', function (e) { if (e.ctrlKey) still(e); }, { passive: false });

  // Browsers start sound only from a gesture. SDL resumes its audio context on a key, a mouse
  // press or a touch start; some phones accept only the end of a touch or a click.
  var unlock = function () {
    var sdl = window.Module && window.Module.SDL2;
    var ctx = sdl && sdl.audioContext;
    if (ctx && ctx.state === 'suspended') ctx.resume();
  };
  ['touchend', 'click', 'pointerup', 'keyup'].forEach(function (type) {
    document.addEventListener(type, unlock, true);
  });

  // A few of the game's flags may come from the address: ?lang=German&autoplay.
  var args = [];
  var query = new URLSearchParams(location.search);
  if (query.has('lang')) args.push('--lang', query.get('lang'));
  if (query.has('autoplay')) args.push('--autoplay');
  if (query.has('seed')) args.push('--seed', query.get('seed'));

  var loaded = {}, totals = {};
  function showProgress() {
    var got = 0, all = 0, known = true;
    files.forEach(function (f) {
      got += loaded[f] || 0;
      if (totals[f]) all += totals[f]; else known = false;
    });
    var part = known && all > 0 ? got / all : 0;
    bar.style.width = Math.round(part * 100) + '%';
    status.textContent = known ? 'Loading… ' + Math.round(part * 100) + '%' : 'Loading…';
  }

  function download(name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      var size = Number(response.headers.get('Content-Length')) || 0;
      // A compressed answer's length is of the compressed bytes: count those then.
      if (size) totals[name] = size;
      if (!response.body || !response.body.getReader) {
        return response.arrayBuffer().then(function (b) { loaded[name] = totals[name] = b.byteLength; showProgress(); return b; });
      }
      var reader = response.body.getReader(), parts = [], got = 0;
      return (function next() {
        return reader.read().then(function (step) {
          if (step.done) {
            var out = new Uint8Array(got), at = 0;
            parts.forEach(function (p) { out.set(p, at); at += p.length; });
            totals[name] = totals[name] || got;
            loaded[name] = totals[name];
            showProgress();
            return out.buffer;
          }
          parts.push(step.value);
          got += step.value.length;
          loaded[name] = Math.min(got, totals[name] || got);
          showProgress();
          return next();
        });
      })();
    });
  }

  Promise.all(files.map(download)).then(function (buffers) {
    status.textContent = 'Starting…';
    var data = buffers[1];
    window.Module = {
      canvas: document.getElementById('canvas'),
      arguments: args,
      wasmBinary: buffers[0],
      // The data package is already here: hand it over instead of a second download.
      getPreloadedPackage: function () { return data; },
      print: function (text) { console.log(text); },
      // The game's log lines are notes, not failures: a failure aborts (below).
      printErr: function (text) { console.warn(text); },
      onFirstFrame: function () {
        window.ringdropFirstFrame = performance.now();
        loading.classList.add('done');
        document.getElementById('canvas').focus();
      },
      onAbort: function (what) {
        console.error('ringdrop stopped: ' + what);
        problem('The game stopped unexpectedly (' + what + '). Reload the page to play again; ' +
                'your progress up to the last save is kept.');
      },
      onGameExit: function (code) {
        if (code !== 0) problem('The game could not go on (code ' + code + '). Reload the page to try again.');
      }
    };
    var script = document.createElement('script');
    script.src = 'ringdrop.js';
    script.onerror = function () { problem('The game could not be loaded (ringdrop.js). Reload the page to try again.'); };
    document.body.appendChild(script);
  }).catch(function (e) {
    problem('The game could not be downloaded (' + e.message + '). Check the connection and reload the page.');
  });
})();
