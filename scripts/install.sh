#!/usr/bin/env bash
# Installs Tarn Limiter 2 where Linux hosts and shells look for it, building
# it first if needed (the VST3 and LV2 plug-ins and tarn-render).
#
#   scripts/install.sh                 for this user: ~/.vst3, ~/.lv2, ~/.local/bin
#   scripts/install.sh --system        for everyone: /usr/local/lib/vst3,
#                                      /usr/local/lib/lv2, /usr/local/bin
#   scripts/install.sh --uninstall [--system]
#                                      removes what the install put there
#
# Options: --no-build (install what the build folder holds, build nothing).
# Environment: BUILD_DIR (default: build), DESTDIR (install under this folder
# instead of /, for staging).
#
# Every install writes a manifest of the files and folders it created
# (~/.local/share/tarn-limiter-2/install-manifest, or
# /usr/local/share/tarn-limiter-2/install-manifest). --uninstall removes the
# files that are unchanged since, then the folders it created that are empty.
# Installing again first removes the previous install the same way.
# A --system run by a user other than root builds as that user and asks sudo
# for the copying only.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
self="$here/scripts/install.sh"
manifest_header="# Tarn Limiter 2 install manifest, format 1"
build_targets="TarnLimiter2_VST3 TarnLimiter2_LV2 tarn-render"

usage() {
    cat <<'EOF'
usage: scripts/install.sh [--system] [--uninstall] [--no-build]

  (no option)   build if needed, install for this user:
                  VST3 in ~/.vst3, LV2 in ~/.lv2, tarn-render in ~/.local/bin
  --system      install for every user (as root, or through sudo):
                  /usr/local/lib/vst3, /usr/local/lib/lv2, /usr/local/bin
  --uninstall   remove what the install put there (with --system: the
                system-wide install)
  --no-build    install what the build folder holds; build nothing
EOF
}

die() { echo "install: $*" >&2; exit 1; }

scope=user
action=install
build=1
while [ "$#" -gt 0 ]; do
    case "$1" in
        --system) scope=system ;;
        --user) scope=user ;;
        --uninstall) action=uninstall ;;
        --no-build) build=0 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "install: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

build_dir="${BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$here/$build_dir" ;; esac

if [ "$scope" = system ]; then
    vst3_dir=/usr/local/lib/vst3
    lv2_dir=/usr/local/lib/lv2
    bin_dir=/usr/local/bin
    data_dir=/usr/local/share/tarn-limiter-2
    where="for every user"
else
    [ -n "${HOME:-}" ] || die "HOME is not set"
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    bin_dir="$HOME/.local/bin"
    data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tarn-limiter-2"
    where="for this user"
fi
manifest="$data_dir/install-manifest"
# Paths in the manifest are the installed system's; on disk they sit under
# DESTDIR.
root="${DESTDIR:-}"
root="${root%/}"

# A system-wide install by someone other than root: build as that user, then
# copy (or remove) as root.
if [ "$scope" = system ] && [ "$(id -u)" -ne 0 ] && [ -z "$root" ]; then
    command -v sudo >/dev/null 2>&1 || die "--system writes to /usr/local: run it as root (sudo is not installed)"
    if [ "$action" = install ]; then
        if [ "$build" = 1 ]; then
            TARN_BUILD_TARGETS="$build_targets" BUILD_DIR="$build_dir" "$here/scripts/setup.sh"
        fi
        exec sudo -- env BUILD_DIR="$build_dir" "$self" --system --no-build
    fi
    exec sudo -- "$self" --system --uninstall
fi

sha256() { sha256sum < "$1" | cut -d ' ' -f 1; }

# Is $1 (a path from a manifest) one this script may have created? Files lie
# inside one of the install folders; folders may also be one of them or a
# folder above one (created because it was missing).
allowed() {
    local kind="$1" path="$2" folder
    case "$path" in
        /*) ;;
        *) return 1 ;;
    esac
    case "$path/" in
        */../* | */./* | *//*) return 1 ;;
    esac
    for folder in "$vst3_dir" "$lv2_dir" "$bin_dir"; do
        case "$path" in "$folder"/*) return 0 ;; esac
        if [ "$kind" = dir ]; then
            case "$folder/" in "$path"/*) return 0 ;; esac
        fi
    done
    if [ "$kind" = dir ]; then
        case "$data_dir/" in "$path"/*) return 0 ;; esac
    fi
    return 1
}

# Removes what the manifest lists, newest first: files unchanged since the
# install, then the folders the install created, if nothing else is in them.
# Refuses a manifest naming anything outside the install folders and removes
# nothing then. Sets `removed` to the number of files removed.
uninstall_manifest() {
    local line number=0 kind hash path
    local -a kinds=() hashes=() paths=()
    {
        IFS= read -r line || line=""
        [ "$line" = "$manifest_header" ] || die "$root$manifest is not an install manifest this script wrote; nothing removed"
        number=1
        while IFS=$'\t' read -r kind hash path; do
            number=$((number + 1))
            if { [ "$kind" != file ] && [ "$kind" != dir ]; } || ! allowed "$kind" "$path"; then
                die "$root$manifest, line $number: '$path' is not a path this script installs; nothing removed"
            fi
            kinds+=("$kind")
            hashes+=("$hash")
            paths+=("$path")
        done
    } < "$root$manifest"

    removed=0
    local i manifest_removed=0
    for ((i = ${#paths[@]} - 1; i >= 0; i--)); do
        kind="${kinds[$i]}"
        path="${paths[$i]}"
        if [ "$kind" = file ]; then
            if [ -f "$root$path" ] && [ ! -L "$root$path" ]; then
                if [ "$(sha256 "$root$path")" = "${hashes[$i]}" ]; then
                    rm -f -- "$root$path"
                    removed=$((removed + 1))
                else
                    echo "  kept $root$path: changed since it was installed"
                fi
            fi
            continue
        fi
        # The manifest's own folder (and those above it) come first in the
        # manifest, so last here: the manifest goes before them.
        case "$data_dir/" in
            "$path"/*)
                if [ "$manifest_removed" = 0 ]; then rm -f -- "$root$manifest"; manifest_removed=1; fi ;;
        esac
        # Folders that others share (~/.lv2, ~/.local, ...) stay quietly when
        # they hold something; a bundle folder that does is worth a word.
        if [ -d "$root$path" ] && [ ! -L "$root$path" ] && ! rmdir -- "$root$path" 2>/dev/null; then
            case "$path" in
                "$vst3_dir"/* | "$lv2_dir"/*) echo "  kept $root$path: it holds files this install did not put there" ;;
            esac
        fi
    done
    if [ "$manifest_removed" = 0 ]; then rm -f -- "$root$manifest"; fi
}

# Creates the folder $1 and every missing folder above it (mode 755), and
# appends each one it created to the array named by $2.
make_folders() {
    local folder="$1"
    local -n made="$2"
    local -a missing=()
    while [ -n "$folder" ] && [ ! -e "$root$folder" ] && [ ! -L "$root$folder" ]; do
        missing=("$folder" "${missing[@]}")
        folder="${folder%/*}"
    done
    if [ -n "$folder" ] && [ ! -d "$root$folder" ]; then
        die "$root$folder is in the way: it should be a folder"
    fi
    for folder in "${missing[@]}"; do
        mkdir -m 755 -- "$root$folder"
        made+=("$folder")
    done
}

if [ "$action" = uninstall ]; then
    if [ ! -f "$root$manifest" ]; then
        echo "Tarn Limiter 2 is not installed $where by this script (no $root$manifest): nothing to remove."
        exit 0
    fi
    echo "Removing Tarn Limiter 2 $where:"
    uninstall_manifest
    echo "Removed $removed files (listed in $root$manifest)."
    exit 0
fi

if [ "$build" = 1 ]; then
    TARN_BUILD_TARGETS="$build_targets" BUILD_DIR="$build_dir" "$here/scripts/setup.sh"
fi
[ -f "$build_dir/cmake_install.cmake" ] \
    || die "no build in $build_dir: run scripts/install.sh without --no-build (or scripts/setup.sh) first"

# The build's own install rules lay the products out under a staging prefix
# (lib/vst3, lib/lv2, bin); from there they go to the chosen folders.
stage="$(mktemp -d "${TMPDIR:-/tmp}/tarn-install.XXXXXX")"
trap 'rm -rf -- "$stage"' EXIT
if ! DESTDIR="" cmake --install "$build_dir" --prefix "$stage/prefix" > "$stage/log" 2>&1; then
    cat "$stage/log" >&2
    die "cmake --install failed for $build_dir (is the build complete? run without --no-build)"
fi

destination_of() {
    case "$1" in
        lib/vst3/*) echo "$vst3_dir/${1#lib/vst3/}" ;;
        lib/lv2/*) echo "$lv2_dir/${1#lib/lv2/}" ;;
        bin/*) echo "$bin_dir/${1#bin/}" ;;
        *) return 1 ;;
    esac
}

mapfile -t files < <(cd "$stage/prefix" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
for file in "${files[@]}"; do
    if [ ! -f "$stage/prefix/$file" ] || [ -L "$stage/prefix/$file" ]; then
        die "the build installs '$file', which is not a plain file"
    fi
    destination_of "$file" >/dev/null \
        || die "the build installs '$file', and this script does not know where that goes"
done
products=()
for pattern in 'lib/vst3/*.vst3' 'lib/lv2/*.lv2' 'bin/tarn-render'; do
    # shellcheck disable=SC2206
    found=("$stage"/prefix/$pattern)
    [ -e "${found[0]}" ] || die "the build has no ${pattern#*/} to install (is the build complete? run without --no-build)"
    products+=("$(destination_of "${found[0]#"$stage"/prefix/}")")
done

if [ -f "$root$manifest" ]; then
    echo "Replacing the earlier install $where:"
    uninstall_manifest
fi

created=()
make_folders "$data_dir" created
{
    echo "$manifest_header"
    for folder in "${created[@]}"; do printf 'dir\t-\t%s\n' "$folder"; done
} > "$root$manifest"

# Each entry goes into the manifest before its file or folder is made, so an
# install that stops midway can still be removed. Files are copied beside
# their destination and renamed over it: a host that has the old module
# loaded keeps its copy.
for file in "${files[@]}"; do
    source="$stage/prefix/$file"
    destination="$(destination_of "$file")"
    created=()
    make_folders "${destination%/*}" created
    for folder in "${created[@]}"; do printf 'dir\t-\t%s\n' "$folder" >> "$root$manifest"; done
    printf 'file\t%s\t%s\n' "$(sha256 "$source")" "$destination" >> "$root$manifest"
    [ ! -d "$root$destination" ] || die "$root$destination is a folder in the way of a file to install"
    install -m "$(stat -c %a "$source")" -- "$source" "$root$destination.tarn-new"
    mv -f -- "$root$destination.tarn-new" "$root$destination"
done

echo "Installed Tarn Limiter 2 $where:"
printf '  VST3 plug-in   %s\n' "$root${products[0]}"
printf '  LV2 plug-in    %s\n' "$root${products[1]}"
printf '  tarn-render    %s\n' "$root${products[2]}"
echo "Hosts look in these folders: rescan plug-ins in your DAW to see it."
if [ -z "$root" ] && [[ ":$PATH:" != *":$bin_dir:"* ]]; then
    echo "$bin_dir is not on your PATH: add it to run tarn-render by name (Debian's ~/.profile adds ~/.local/bin at login when it exists)."
fi
if [ "$scope" = system ]; then
    echo "Remove it with: scripts/install.sh --uninstall --system"
else
    echo "Remove it with: scripts/install.sh --uninstall"
fi
