# Sourced by the web build's scripts: the settings Debian's emscripten needs on this machine.
# The compiler's JavaScript passes require Debian's node modules (acorn and friends), which a node
# from elsewhere on PATH does not search by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# The built libraries: one install prefix per source package and version.
export CORVANE_WEB_DEPS="${CORVANE_WEB_DEPS:-$HOME/.cache/corvane/web-deps}"
