# Shared settings for the build and test scripts (sourced, not run).
# ccache lives outside the clone, so fresh clones and CI runs on this machine reuse earlier work.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tormel-calvane-ccache}"
export CCACHE_BASEDIR="$repo_root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
jobs="${TORMEL_JOBS:-$(nproc)}"

configure()
{
    local dir="$1"; shift
    cmake -S "$repo_root" -B "$repo_root/build/$dir" -G Ninja "$@" >/dev/null
}

build()
{
    local dir="$1"; shift
    cmake --build "$repo_root/build/$dir" --parallel "$jobs" "$@"
}
