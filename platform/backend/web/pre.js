// Runs in the page before main(): the environment the game reads, and its persistent storage
// (the data directory is an IndexedDB file system, read in before main() and written back
// after every change to a file in it).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  // The game's files are preloaded at /assets (the page has no executable to find them by).
  ENV['RINGDROP_ASSETS'] = '/assets';
  // SDL's drivers of the page: its canvas and Web Audio (the desktop's guess looks for a display).
  ENV['SDL_VIDEODRIVER'] = 'emscripten';
  ENV['SDL_AUDIODRIVER'] = 'emscripten';
  var dir = '/data';
  FS.mkdir(dir);
  var say = function (what) { console.log('ringdrop: ' + what); };
  if (typeof indexedDB === 'undefined') {
    say('no IndexedDB in this browser: progress is kept until the page closes');
    return;
  }
  try {
    FS.mount(IDBFS, {}, dir);
  } catch (e) {
    say('storage refused (' + e + '): progress is kept until the page closes');
    return;
  }
  // Changes are gathered until the current frame ends, then written in one go; a write that
  // comes while one is under way is written after it.
  var syncing = false, again = false, queued = false, said = false, misses = 0;
  var refused = function (err) {
    if (said) return;
    said = true;
    say('storage refused (' + (err && err.message || err) + '): progress is kept until the page closes');
  };
  var sync = function () {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      // A file gone between the listing and its copy (a temporary file renamed) is no loss:
      // the next round copies what is there.
      var gone = err instanceof FS.ErrnoError && ++misses < 5;
      if (!err) misses = 0;
      if (err && !gone) refused(err);
      if (again || gone) { again = false; schedule(); return; }
      if (Module['onStorageSynced']) Module['onStorageSynced']();
    });
  };
  var schedule = function () {
    if (queued) return;
    queued = true;
    setTimeout(function () { queued = false; sync(); }, 0);
  };
  Module['syncStorage'] = schedule;
  var inside = function (path) { return path === dir || path.indexOf(dir + '/') === 0; };
  // The save is written to a temporary file, flushed and renamed over the old one: the rename
  // is the moment the new file is whole. A closed written file, a rename and a deletion each
  // send a sync; one sync writes every change in one IndexedDB transaction, so the stored copy
  // holds either the old file or the new one.
  var wrap = function (name, touches) {
    var inner = FS[name];
    FS[name] = function () {
      var result = inner.apply(FS, arguments);
      if (touches.apply(null, arguments)) schedule();
      return result;
    };
  };
  wrap('rename', function (from, to) { return inside(to) || inside(from); });
  wrap('unlink', function (path) { return inside(path); });
  wrap('close', function (stream) { return stream && stream.path && inside(stream.path) && (stream.flags & 3) !== 0; });
  addRunDependency('ringdrop-storage');
  FS.syncfs(true, function (err) {
    if (err) refused(err);
    removeRunDependency('ringdrop-storage');
  });
});

// Hidden or left is the app's pause; shown again, its resume.
if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', function () {
    if (Module['calledRun']) Module['_ringdrop_web_page_hidden'](document.hidden ? 1 : 0);
  });
  window.addEventListener('pagehide', function () {
    if (Module['calledRun']) Module['_ringdrop_web_page_hidden'](1);
  });
}
