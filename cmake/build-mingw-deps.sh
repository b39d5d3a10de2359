#!/usr/bin/env bash
# Builds the static libraries the Windows plug-in links (libsoxr, libpng,
# FreeType), and libsndfile for the Windows build of the zorvelt tool, for one
# mingw-w64 target, from Debian's source packages; zlib is Debian's
# libz-mingw-w64-dev. Nothing third-party is kept in the repository:
# the sources are fetched with `apt-get source` through a private source list
# (the machine's own Debian suites as deb-src), so the system's apt
# configuration and package lists are left untouched.
#
#   cmake/build-mingw-deps.sh <triple> <prefix>
#
# <triple> is i686-w64-mingw32 or x86_64-w64-mingw32. Libraries are installed
# into <prefix> (lib/, include/). Work files go beside it, in
# <prefix>/../{apt,src,build-<triple>}. A library already built is not built
# again (<prefix>/.stamp-<name>, unless its recipe changed since), so once all
# are there the script returns at once.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <triple> <prefix>" >&2
  exit 2
fi
triple=$1
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/toolchain-$triple.cmake
if [ ! -f "$toolchain" ]; then
  echo "$0: no toolchain file for '$triple' ($toolchain)" >&2
  exit 2
fi
libraries=(soxr png freetype sndfile)
# A library is built again when its recipe changes: its stamp holds the recipe's
# revision (empty for a recipe never changed).
declare -A revision=([freetype]=2)
built() { [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "${revision[$1]:-}" ]; }
all_built() {
  local lib
  for lib in "${libraries[@]}"; do built "$lib" || return 1; done
}
if all_built; then
  exit 0
fi

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
top=$(dirname "$prefix")
apt_dir=$top/apt
src_dir=$top/src
build_dir=$top/build-$triple
jobs=${ZORVELT_DEPS_JOBS:-4}
mkdir -p "$apt_dir" "$src_dir" "$build_dir"

# The 32-bit and the 64-bit configure may run at the same time; they share
# the downloaded sources.
exec 9>"$top/.lock"
flock 9
if all_built; then
  exit 0
fi

log() { echo "-- mingw deps ($triple): $*"; }

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::Archives=$apt_dir/cache/archives"
  -o "APT::Get::List-Cleanup=false"
  -qq
)
if [ "$(id -u)" = 0 ]; then
  # The source files land in our own work folder, which the sandbox user
  # cannot write to; download as root instead of warning about it.
  apt_opts+=(-o "APT::Sandbox::User=root")
fi

# deb-src entries for the suites of the machine's own Debian release, taken
# from its configured deb entries (deb822 .sources files and one-line lists).
write_source_list() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    echo "$0: cannot tell the Debian release from /etc/os-release" >&2
    exit 1
  fi
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local parts=() lists=() f
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && parts+=("$f"); done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done

  : >"$apt_dir/sources.list.d/debian-src.sources"
  if [ ${#parts[@]} -gt 0 ]; then
    awk -v codename="$codename" '
      function flush(   n, s, i, keep) {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && uris != "" && enabled != "no") {
          n = split(suites, s, /[ \t]+/); keep = ""
          for (i = 1; i <= n; i++)
            if (s[i] == codename || index(s[i], codename "-") == 1) keep = keep " " s[i]
          if (keep != "") {
            print "Types: deb-src"; print "URIs: " uris; print "Suites:" keep
            print "Components: " comps
            if (signed != "") print "Signed-By: " signed
            print ""
          }
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      FNR == 1 { flush() }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }   # continuation lines (an inline key): not needed
      {
        key = tolower($0); sub(/:.*/, "", key)
        val = $0; sub(/^[^:]*:[ \t]*/, "", val); sub(/[ \t]+$/, "", val)
        if (key == "types") types = val; else if (key == "uris") uris = val
        else if (key == "suites") suites = val; else if (key == "components") comps = val
        else if (key == "signed-by") signed = val; else if (key == "enabled") enabled = tolower(val)
      }
      END { flush() }' "${parts[@]}" >"$apt_dir/sources.list.d/debian-src.sources"
  fi

  : >"$apt_dir/sources.list"
  if [ ${#lists[@]} -gt 0 ]; then
    awk -v codename="$codename" '
      /^[ \t]*deb[ \t]/ {
        rest = $0; sub(/^[ \t]*deb[ \t]+/, "", rest)
        opts = ""
        if (substr(rest, 1, 1) == "[") {
          opts = substr(rest, 1, index(rest, "]")); rest = substr(rest, index(rest, "]") + 1)
          sub(/^[ \t]+/, "", rest)
        }
        n = split(rest, f, /[ \t]+/)
        if (n >= 3 && (f[2] == codename || index(f[2], codename "-") == 1))
          print "deb-src " (opts != "" ? opts " " : "") rest
      }' "${lists[@]}" >"$apt_dir/sources.list"
  fi

  if [ ! -s "$apt_dir/sources.list.d/debian-src.sources" ] && [ ! -s "$apt_dir/sources.list" ]; then
    echo "$0: no Debian '$codename' entries in the apt configuration to take sources from" >&2
    exit 1
  fi
}

# Sorts Debian version strings (one a line), newest first.
sort_versions_desc() {
  local list=() v i j t
  mapfile -t list
  for ((i = 1; i < ${#list[@]}; i++)); do
    v=${list[i]}
    for ((j = i - 1; j >= 0; j--)); do
      dpkg --compare-versions "${list[j]}" lt "$v" || break
      list[j + 1]=${list[j]}
    done
    list[j + 1]=$v
  done
  [ ${#list[@]} -eq 0 ] || printf '%s\n' "${list[@]}"
}

sources_updated=0
update_sources() {
  if [ $sources_updated = 1 ]; then return; fi
  write_source_list
  log "reading the source package index"
  apt-get "${apt_opts[@]}" update
  sources_updated=1
}

# Fetches and unpacks (with Debian's patches applied) one source package once;
# sets `src_tree` to the path of its source tree.
fetch_source() {
  local pkg=$1 dir=$src_dir/$1
  if [ ! -f "$dir/.unpacked" ]; then
    update_sources
    rm -rf "$dir"
    mkdir -p "$dir"
    # Newest version first; a mirror whose index lists a version it does not
    # (yet) carry in its pool falls back to the next one it serves.
    local versions=() v fetched=0
    mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc "$pkg" |
      awk '/^Version:/ { print $2 }' | sort -u | sort_versions_desc)
    if [ ${#versions[@]} -eq 0 ]; then
      echo "$0: no source package $pkg in the Debian source index" >&2
      exit 1
    fi
    for v in "${versions[@]}"; do
      log "fetching the source package $pkg $v"
      if (cd "$dir" && apt-get "${apt_opts[@]}" source "$pkg=$v" >"$dir.log" 2>&1); then
        fetched=1
        break
      fi
      grep '^E:' "$dir.log" >&2 || cat "$dir.log" >&2
      find "$dir" -mindepth 1 -delete
    done
    if [ $fetched = 0 ]; then
      echo "$0: could not fetch the source package $pkg" >&2
      exit 1
    fi
    local tree
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    if [ -z "$tree" ]; then
      echo "$0: apt-get source $pkg produced no source tree" >&2
      exit 1
    fi
    basename "$(ls "$dir"/*.dsc)" .dsc >"$dir/.version"
    basename "$tree" >"$dir/.tree"
    touch "$dir/.unpacked"
  fi
  src_tree=$dir/$(cat "$dir/.tree")
}

cmake_build() {
  local name=$1 source=$2
  shift 2
  rm -rf "${build_dir:?}/$name"
  cmake -S "$source" -B "$build_dir/$name" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$build_dir/$name.configure.log" 2>&1 ||
    { cat "$build_dir/$name.configure.log" >&2; exit 1; }
  cmake --build "$build_dir/$name" -j"$jobs" >"$build_dir/$name.build.log" 2>&1 ||
    { tail -n 60 "$build_dir/$name.build.log" >&2; exit 1; }
  cmake --install "$build_dir/$name" >"$build_dir/$name.install.log" 2>&1 ||
    { cat "$build_dir/$name.install.log" >&2; exit 1; }
}

zlib_include=/usr/$triple/include
zlib_library=/usr/$triple/lib/libz.a
if [ ! -f "$zlib_library" ] || [ ! -f "$zlib_include/zlib.h" ]; then
  echo "$0: $zlib_library missing: install libz-mingw-w64-dev" >&2
  exit 1
fi

build_soxr() {
  fetch_source libsoxr
  log "building libsoxr ($(cat "$src_dir/libsoxr/.version"))"
  # No OpenMP (it would pull in libgomp and threads of its own), no
  # libsamplerate bindings, no tests or examples.
  cmake_build soxr "$src_tree" \
    -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
}

build_png() {
  fetch_source libpng1.6
  log "building libpng ($(cat "$src_dir/libpng1.6/.version"))"
  cmake_build png "$src_tree" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_BUILD_ZLIB=OFF -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library" \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

build_freetype() {
  fetch_source freetype
  log "building FreeType ($(cat "$src_dir/freetype/.version"))"
  # Only what rendering an embedded TrueType font needs: no HarfBuzz, Brotli,
  # bzip2 or PNG glyphs. Gzip-compressed fonts go through the same zlib as
  # libpng: FreeType's own copy of the inflater would define zlib's functions a
  # second time in the plug-in.
  cmake_build freetype "$src_tree" \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library"
}

build_sndfile() {
  fetch_source libsndfile
  log "building libsndfile ($(cat "$src_dir/libsndfile/.version"))"
  # WAV and AIFF output only: no FLAC/Ogg/Opus/MPEG codecs, programs or tests.
  cmake_build sndfile "$src_tree" \
    -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DINSTALL_PKGCONFIG_MODULE=OFF
}

for lib in "${libraries[@]}"; do
  if ! built "$lib"; then
    "build_$lib"
    printf '%s' "${revision[$lib]:-}" >"$prefix/.stamp-$lib"
  fi
done

for pkg in libsoxr libpng1.6 freetype libsndfile; do cat "$src_dir/$pkg/.version"; done >"$prefix/VERSIONS"
log "done: $(tr '\n' ' ' <"$prefix/VERSIONS")"
