# shellcheck shell=bash
# What the scripts share (scripts/, .ci/run, tests/wine/installer-test). Sourced, never run; it
# only defines functions:
#   . "$root/scripts/lib.sh"

# as_root COMMAND [ARG...]: runs the command as root, through sudo unless this is root already.
as_root() {
    if [ "$(id -u)" -ne 0 ]; then
        sudo "$@"
    else
        "$@"
    fi
}

# missing_packages PACKAGE...: prints the Debian packages among these that are not installed,
# one a line.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "$package"
        fi
    done
}

# install_packages WHO PACKAGE...: installs the Debian packages with apt-get, after refreshing the
# package lists (a fresh machine has none); WHO, the script, says so first.
install_packages() {
    local who="$1"
    shift
    echo "$who: installing $*"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}

# install_missing_packages WHO PACKAGE...: install_packages for those of the packages that are
# missing; nothing at all, not even the lists' refresh, when every one is there.
install_missing_packages() {
    local who="$1"
    shift
    local missing
    mapfile -t missing < <(missing_packages "$@")
    if [ ${#missing[@]} -gt 0 ]; then
        install_packages "$who" "${missing[@]}"
    fi
}

# has_japanese_locale: whether the ja_JP.UTF-8 locale is there. Wine takes its code page from
# the locale: ja_JP.UTF-8 makes it 932, as on the operators' PCs, and lets Japanese file names
# through.
has_japanese_locale() {
    locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'
}

# use_japanese_locale: makes ja_JP.UTF-8 the locale of this script and of what it starts (wine)
# when the locale is there.
use_japanese_locale() {
    if has_japanese_locale; then
        export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
    fi
}

# make_japanese_locale WHO: generates the ja_JP.UTF-8 locale unless it is there; WHO, the script,
# says so first.
make_japanese_locale() {
    if has_japanese_locale; then
        return 0
    fi
    echo "$1: generating the ja_JP.UTF-8 locale"
    as_root sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
}

# set_source_date_epoch ROOT: exports SOURCE_DATE_EPOCH, unless it is set already, as the date of
# the last commit of the checkout ROOT (when it is one), so that two builds of one source give the
# same package, dates inside it included.
set_source_date_epoch() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        SOURCE_DATE_EPOCH="$(git -C "$1" log -1 --format=%ct)"
        export SOURCE_DATE_EPOCH
    fi
}
