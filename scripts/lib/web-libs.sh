# The browser build's libraries: SDL2, SDL2_ttf, SDL2_mixer, FreeType, Bullet and zlib,
# compiled with Debian's emscripten from Debian's own source packages.
#
# The sources come through `apt-get source` with a private sources list and lists directory
# (deb-src lines for the mirror this machine already uses), so the machine's apt setup is
# left as it is. Each library is built once into a cache outside the checkout, keyed by its
# source version and the emscripten version; a later run finds it there.
#
#   source scripts/lib/web-libs.sh; web_libs   → sets WEB_LIBS_PREFIX (include/, lib/)

WEB_CACHE=${RINGDROP_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ringdrop-web}
WEB_JOBS=${RINGDROP_WEB_JOBS:-6}
# Only what the game uses: small, static, no threads (a page without cross-origin isolation
# has no shared memory).
WEB_LIB_CFLAGS="-O2"
# Part of each library's cache key: raise it when a recipe below changes.
WEB_RECIPE=1
# Debian's emscripten finds its JavaScript tools (acorn for the optimised link) here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

web_log() { echo "web: $*" >&2; }

# deb-src lines for every deb source the machine has (one-line and deb822 files alike).
web_deb_src_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        t = u = s = c = k = ""; on = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^[[:space:]]*#/) continue
          n = index($i, ":"); key = substr($i, 1, n - 1); val = substr($i, n + 1); sub(/^[[:space:]]+/, "", val)
          if (key == "Types") t = val; else if (key == "URIs") u = val; else if (key == "Suites") s = val
          else if (key == "Components") c = val; else if (key == "Signed-By") k = val
          else if (key == "Enabled" && val == "no") on = 0
        }
        if (!on || t !~ /(^| )deb( |$)/) next
        nu = split(u, us, " "); ns = split(s, ss, " ")
        for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++)
          print "deb-src" (k != "" ? " [signed-by=" k "]" : "") " " us[a] " " ss[b] " " c
      }' "$f"
  done
}

# apt-get with the private source list: nothing of /etc/apt's lists or sources is changed.
web_apt() {
  local d=$WEB_CACHE/apt
  apt-get -o Dir::Etc::SourceList="$d/sources.list" -o Dir::Etc::SourceParts="$d/parts" \
    -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" -o APT::Sandbox::User=root \
    -o Debug::NoLocking=1 "$@"
}

web_apt_update() {
  local d=$WEB_CACHE/apt
  mkdir -p "$d/lists/partial" "$d/cache/archives/partial" "$d/parts"
  web_deb_src_lines >"$d/sources.list.new"
  if [ ! -s "$d/sources.list.new" ]; then
    web_log "no deb source in /etc/apt to take deb-src lines from"
    return 1
  fi
  # Refresh the source lists once a day, or when the mirror list changed.
  if ! cmp -s "$d/sources.list.new" "$d/sources.list" || [ -z "$(find "$d/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
    mv "$d/sources.list.new" "$d/sources.list"
    web_log "updating the private deb-src lists"
    web_apt -qq update >&2
  else
    rm -f "$d/sources.list.new"
  fi
}

# Source versions of a package the archive holds, candidate first.
web_src_versions() {
  web_apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p'
}
web_apt-cache() {
  local d=$WEB_CACHE/apt
  apt-cache -o Dir::Etc::SourceList="$d/sources.list" -o Dir::Etc::SourceParts="$d/parts" \
    -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" "$@"
}

# Unpacks package $1's source under $WEB_CACHE/src and prints its directory. Tries the
# versions in the archive's order: a security version can be listed while its files are gone.
web_fetch_source() {
  local pkg=$1 v dir
  mkdir -p "$WEB_CACHE/src"
  for v in $(web_src_versions "$pkg" | sort -Vru); do
    grep -qxF "$pkg=$v" "$WEB_CACHE/src/missing" 2>/dev/null && continue
    dir=$(ls -d "$WEB_CACHE/src/$pkg-$v.d"/*/ 2>/dev/null | head -n1)
    if [ -n "$dir" ]; then echo "$v ${dir%/}"; return 0; fi
    rm -rf "$WEB_CACHE/src/$pkg-$v.d"; mkdir -p "$WEB_CACHE/src/$pkg-$v.d"
    if (cd "$WEB_CACHE/src/$pkg-$v.d" && web_apt -qq source "$pkg=$v" >/dev/null 2>&1); then
      dir=$(ls -d "$WEB_CACHE/src/$pkg-$v.d"/*/ | head -n1)
      echo "$v ${dir%/}"
      return 0
    fi
    web_log "$pkg $v: source not in the archive, trying an older version"
    echo "$pkg=$v" >>"$WEB_CACHE/src/missing"
    rm -rf "$WEB_CACHE/src/$pkg-$v.d"
  done
  web_log "no source of $pkg could be fetched"
  return 1
}

# Compiles C files in parallel into an archive: $1 = archive, $2 = flags, rest = sources.
web_compile_archive() {
  local lib=$1 flags=$2; shift 2
  local obj=$lib.obj
  rm -rf "$obj"; mkdir -p "$obj"
  printf '%s\n' "$@" | xargs -P "$WEB_JOBS" -I{} sh -c 'emcc '"$flags"' -c "$1" -o "$2/$(echo "$1" | tr / _).o"' _ {} "$obj"
  emar rcs "$lib" "$obj"/*.o
  rm -rf "$obj"
}

web_build_zlib() {
  local src=$1 out=$2
  mkdir -p "$out/include" "$out/lib"
  (cd "$src" && web_compile_archive "$out/lib/libz.a" "$WEB_LIB_CFLAGS -DHAVE_UNISTD_H -DHAVE_STDARG_H" \
    adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c \
    inftrees.c trees.c uncompr.c zutil.c)
  cp "$src/zlib.h" "$src/zconf.h" "$out/include/"
}

web_build_freetype() {
  local src=$1 out=$2 zlib=$3
  # Fonts are plain TrueType/CFF here: no coloured glyph formats, no shaper. zlib is the one
  # built above (FreeType's own copy would clash with it in the link).
  emcmake cmake -S "$src" -B "$src/build-web" --log-level=WARNING -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DCMAKE_C_FLAGS="$WEB_LIB_CFLAGS" -DHAVE_UNISTD_H=1 -DHAVE_FCNTL_H=1 -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_LIBRARY="$zlib/lib/libz.a" -DZLIB_INCLUDE_DIR="$zlib/include" -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >/dev/null
  cmake --build "$src/build-web" -j "$WEB_JOBS" >/dev/null
  cmake --install "$src/build-web" >/dev/null
}

web_build_sdl2() {
  local src=$1 out=$2
  emcmake cmake -S "$src" -B "$src/build-web" --log-level=WARNING -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DCMAKE_C_FLAGS="$WEB_LIB_CFLAGS" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF \
    -DSDL_PTHREADS=OFF >/dev/null
  cmake --build "$src/build-web" -j "$WEB_JOBS" >/dev/null
  cmake --install "$src/build-web" >/dev/null
}

web_build_sdl2_ttf() {
  local src=$1 out=$2 sdl=$3 ft=$4
  mkdir -p "$out/include/SDL2" "$out/lib"
  # One source file; no HarfBuzz: the game's scripts (Latin, Cyrillic, Greek, CJK) need no shaping.
  (cd "$src" && web_compile_archive "$out/lib/libSDL2_ttf.a" \
    "$WEB_LIB_CFLAGS -I$sdl/include/SDL2 -I$ft/include/freetype2" SDL_ttf.c)
  cp "$src/SDL_ttf.h" "$out/include/SDL2/"
}

web_build_sdl2_mixer() {
  local src=$1 out=$2 sdl=$3
  mkdir -p "$out/include/SDL2" "$out/lib"
  # WAV and OGG only; OGG through the bundled stb_vorbis, so no libogg or libvorbis. The codec
  # files of formats not switched on compile to nothing.
  local files
  files=$(cd "$src" && ls src/*.c src/codecs/*.c)
  # shellcheck disable=SC2086
  (cd "$src" && web_compile_archive "$out/lib/libSDL2_mixer.a" \
    "$WEB_LIB_CFLAGS -I$sdl/include/SDL2 -Iinclude -Isrc -Isrc/codecs -DMUSIC_WAV -DMUSIC_OGG -DOGG_USE_STB" $files)
  cp "$src/include/SDL_mixer.h" "$out/include/SDL2/"
}

web_build_bullet() {
  local src=$1 out=$2
  mkdir -p "$out/include/bullet" "$out/lib"
  # Bullet's own one-file-per-library sources; float build, as the desktop's.
  local f
  for f in LinearMath BulletCollision BulletDynamics; do
    (cd "$src/src" && web_compile_archive "$out/lib/lib$f.a" "$WEB_LIB_CFLAGS -I." "bt${f}All.cpp")
  done
  (cd "$src/src" && find . -name '*.h' -exec cp --parents {} "$out/include/bullet/" \;)
}

# Builds (or finds) every library; sets WEB_LIBS_PREFIX to a directory with include/ and lib/
# gathering them all.
web_libs() {
  local emver
  emver=$(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\).*/\1/p')
  web_apt_update || return 1
  local pkg v src out line
  local -A prefix
  for pkg in zlib freetype libsdl2 libsdl2-ttf libsdl2-mixer bullet; do
    line=$(web_fetch_source "$pkg") || return 1
    v=${line%% *}; src=${line#* }
    out=$WEB_CACHE/lib/$pkg-$v-emcc$emver-r$WEB_RECIPE
    prefix[$pkg]=$out
    if [ -f "$out/.built" ]; then continue; fi
    web_log "building $pkg $v"
    rm -rf "$out" "$src/build-web"
    local t0=$SECONDS
    case $pkg in
      zlib) web_build_zlib "$src" "$out" ;;
      freetype) web_build_freetype "$src" "$out" "${prefix[zlib]}" ;;
      libsdl2) web_build_sdl2 "$src" "$out" ;;
      libsdl2-ttf) web_build_sdl2_ttf "$src" "$out" "${prefix[libsdl2]}" "${prefix[freetype]}" ;;
      libsdl2-mixer) web_build_sdl2_mixer "$src" "$out" "${prefix[libsdl2]}" ;;
      bullet) web_build_bullet "$src" "$out" ;;
    esac || { web_log "building $pkg $v failed"; return 1; }
    touch "$out/.built"
    web_log "built $pkg $v in $((SECONDS - t0)) s"
  done
  # One prefix of links, so the game's build sees a single include and lib directory; JSON and
  # GLM are headers only, the system's own. Made anew only when a library changed, and
  # swapped in whole, so a build running alongside never sees it half made.
  WEB_LIBS_PREFIX=$WEB_CACHE/prefix-emcc$emver
  local manifest
  manifest=$(for pkg in "${!prefix[@]}"; do echo "${prefix[$pkg]}"; done | sort)
  if [ "$(cat "$WEB_LIBS_PREFIX/.manifest" 2>/dev/null)" != "$manifest" ]; then
    local next=$WEB_LIBS_PREFIX.new.$$
    rm -rf "$next"; mkdir -p "$next/lib" "$next/include"
    for pkg in "${!prefix[@]}"; do
      out=${prefix[$pkg]}
      cp -rs "$out/include/." "$next/include/"
      ln -sf "$out"/lib/*.a "$next/lib/"
    done
    ln -sfn /usr/include/nlohmann "$next/include/nlohmann"
    ln -sfn /usr/include/glm "$next/include/glm"
    echo "$manifest" >"$next/.manifest"
    rm -rf "$WEB_LIBS_PREFIX.old.$$"
    [ -e "$WEB_LIBS_PREFIX" ] && mv "$WEB_LIBS_PREFIX" "$WEB_LIBS_PREFIX.old.$$"
    mv "$next" "$WEB_LIBS_PREFIX"
    rm -rf "$WEB_LIBS_PREFIX.old.$$"
  fi
  export WEB_LIBS_PREFIX
}
