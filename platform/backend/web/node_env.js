// Under Node the game sees the process's environment (HOME, XDG_DATA_HOME, RINGDROP_ASSETS),
// as the native build does.
Module['preRun'] = [function () { Object.assign(ENV, process.env); }];
// Newer Node has fetch(), which this emscripten then takes for a browser's and fails on a
// file path: hand it the module's bytes instead.
Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'ringdrop_node.wasm'));
