# shellcheck shell=bash
# apt helpers for the CI scripts.

# A mirror in the middle of a sync serves index files that don't match its Release file
# ("File has unexpected size ... Mirror sync in progress?") for a few minutes: try again
# before giving up, and then go on with the package lists there are; an install that needs
# what they lack fails by itself.
apt_update() {
    local attempt
    for attempt in 1 2 3 4 5; do
        apt-get update -q -o Acquire::Retries=3 && return 0
        echo "apt-get update failed (attempt $attempt of 5); again in $((attempt * 15)) s" >&2
        sleep $((attempt * 15))
    done
    echo "apt-get update kept failing; going on with the package lists there are" >&2
}

# apt_install PACKAGE...: installs what is missing of them, and touches neither the network
# nor the package lists when nothing is.
apt_install() {
    local package missing=()
    for package in "$@"; do
        [ "$(dpkg-query -W -f='${Status}' "$package" 2> /dev/null)" = "install ok installed" ] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    apt_update
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
