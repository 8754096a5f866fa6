# Sourced by the scripts: the build cache is shared by every clone on this machine.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
export PATH=/usr/bin:$PATH  # Debian python3 with its modules before any other
