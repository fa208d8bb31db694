# Builds the browser game into build-web/: the libraries (cached, see web-libs.sh), the font
# subsets, the game linked twice (the page's and Node's), and the page itself in build-web/site/.
#   source scripts/lib/web-build.sh; web_build
source scripts/lib/deps.sh
source scripts/lib/web-libs.sh

WEB_BUILD=${RINGDROP_WEB_BUILD:-build-web}

web_install_tools() {
  local extra=()
  # Debian's Node comes without npm (a package of its own); some Node builds carry it.
  command -v npm >/dev/null || extra=(npm)
  ringdrop_install "${RINGDROP_BUILD_PACKAGES[@]}" "${RINGDROP_WEB_PACKAGES[@]}" "${extra[@]}"
}

# The glyphs the game can draw: every character of its strings (code and scene files) and the
# printable ASCII range, which covers digits, scores and signs.
web_font_text() {
  python3 - "$@" <<'EOF'
import pathlib, sys
chars = {chr(c) for c in range(0x20, 0x7f)}
for root in sys.argv[1:]:
    for p in pathlib.Path(root).rglob('*'):
        if p.suffix in ('.cpp', '.h', '.json') and p.is_file():
            chars.update(p.read_text(encoding='utf-8', errors='ignore'))
print(''.join(sorted(c for c in chars if c.isprintable())))
EOF
}

# Noto Sans and Noto Sans CJK cut down to those glyphs (no hinting: the text is drawn large and
# smoothed), placed where the game opens the fonts.
web_fonts() {
  local data=$1 text=$WEB_BUILD/font-text.txt
  web_font_text game platform assets >"$text.new"
  local n=/usr/share/fonts/truetype/noto c=/usr/share/fonts/opentype/noto f
  local want=("$n/NotoSans-Regular.ttf" "$n/NotoSans-Bold.ttf" "$c/NotoSansCJK-Regular.ttc" "$c/NotoSansCJK-Bold.ttc")
  if cmp -s "$text.new" "$text" && (for f in "${want[@]}"; do [ -s "$data$f" ] || exit 1; done); then
    rm -f "$text.new"
    return 0
  fi
  mv "$text.new" "$text"
  # Debian's fonttools is a module of the system's Python (not of another python3 on PATH).
  /usr/bin/python3 scripts/lib/web-fonts.py "$text" "$data" "${want[@]}"
}

web_build() {
  web_install_tools
  web_libs || return 1
  mkdir -p "$WEB_BUILD"
  local data=$WEB_BUILD/data
  mkdir -p "$data"
  rm -rf "$data/assets"
  cp -r assets "$data/assets"
  web_fonts "$data" || return 1
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  emcmake cmake -S . -B "$WEB_BUILD" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
    -DRINGDROP_WERROR=$werror -DRINGDROP_TESTS=OFF -DRINGDROP_WEB_LIBS="$WEB_LIBS_PREFIX" \
    -DRINGDROP_WEB_DATA="$(cd "$data" && pwd)" >/dev/null || return 1
  cmake --build "$WEB_BUILD" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" || return 1
  # The page: our own (emscripten's generated page is not used), next to the game's files.
  local site=$WEB_BUILD/site
  mkdir -p "$site"
  cp web/index.html web/page.css web/page.js "$site/"
  cp "$WEB_BUILD/ringdrop.js" "$WEB_BUILD/ringdrop.wasm" "$WEB_BUILD/ringdrop.data" "$site/"
}

# Serves build-web/site on the address given (loopback unless asked).
web_serve() {
  local host=$1 port=$2
  exec python3 -m http.server --bind "$host" --directory "$WEB_BUILD/site" "$port"
}
