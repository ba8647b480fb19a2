# Shared build settings of the scripts (sourced, not run).
KS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# CI builds a fresh clone in another folder: relative paths let it hit the cache that
# earlier builds filled.
export CCACHE_BASEDIR="$KS_ROOT"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
# Debug info would otherwise put the build folder into every cache key.
export CCACHE_NOHASHDIR=1
# Every file that uses the precompiled header names it (hundreds of megabytes): without the inode
# cache a cache hit reads and hashes all of it again, which costs more than some compiles.
export CCACHE_INODECACHE=1
KS_JOBS="${KS_JOBS:-$(nproc)}"

# Configures on every call, so that options given here reach build folders made before them.
ks_build() {
  local dir="$1" type="$2"
  shift 2
  cmake -S "$KS_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$KS_JOBS"
}
