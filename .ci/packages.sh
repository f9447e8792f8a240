# Sourced by the .ci/ scripts. ci_install installs Debian packages without
# their recommendations; the package lists are updated once per CI run:
# .ci/run exports DABFORGE_CI_APT_UPDATED, and a script run alone updates
# them itself.
export DEBIAN_FRONTEND=noninteractive

ci_install() {
  command -v apt-get >/dev/null || return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  if [ -z "${DABFORGE_CI_APT_UPDATED:-}" ]; then
    "${as_root[@]}" apt-get update -qq || echo "apt-get update failed; using the package lists at hand"
    export DABFORGE_CI_APT_UPDATED=1
  fi
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
