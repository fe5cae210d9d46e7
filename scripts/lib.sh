# Shared helpers of the project scripts; sourced, not run.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# cfg FILE KEY DEFAULT: a dotted key of our two-space-indented YAML files.
cfg() {
  local value=""
  [ -f "$1" ] && value=$(awk -v key="$2" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    /^[ \t]*#/ || /^[ \t]*$/ { next }
    {
      match($0, /^ */); depth = RLENGTH / 2; line = substr($0, RLENGTH + 1)
      if (line ~ /^- /) next
      k = line; sub(/:.*/, "", k)
      v = (index(line, ":") ? substr(line, index(line, ":") + 1) : "")
      sub(/[ \t]+#.*/, "", v); v = trim(v); gsub(/^"|"$/, "", v)
      path[depth] = k; p = path[0]; for (i = 1; i <= depth; i++) p = p "." path[i]
      if (p == key) { print v; exit }
    }' "$1")
  [ -n "$value" ] && printf '%s\n' "$value" || printf '%s\n' "$3"
}

log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }
die() { log "$*"; exit 1; }
