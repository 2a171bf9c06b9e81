#!/usr/bin/env bash
# scripts/install.sh on this build, for a user whose home is a scratch folder
# and system-wide under a scratch DESTDIR: the products land where hosts look,
# byte for byte as built; installing again replaces; --uninstall removes
# exactly what was installed and leaves everything else as it was; a manifest
# naming anything else is refused.
#
#   install_script_test.sh REPO BUILD_DIR VST3_BUNDLE LV2_BUNDLE TARN_RENDER LV2_URI
set -uo pipefail

repo="$1" build_dir="$2" tarn_render="$5" lv2_uri="$6"
vst3_bundle="$(cd "$3" && pwd)" && lv2_bundle="$(cd "$4" && pwd)" || exit 1

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarn-install-test.XXXXXX")"
trap 'rm -rf -- "$scratch"' EXIT
home="$scratch/home"
stage="$scratch/stage"
mkdir -p "$home" "$stage"

export HOME="$home" BUILD_DIR="$build_dir"
unset XDG_DATA_HOME LV2_PATH DESTDIR

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

# Runs the install script, keeping its output in $out and its status in $rc.
run() {
    out="$("$repo/scripts/install.sh" "$@" 2>&1)"
    rc=$?
}
expect_rc() { # expected, what
    [ "$rc" = "$1" ] || fail "$2: exit code $rc, expected $1; output:
$out"
}
expect_out() { # fixed text, what
    grep -qF -- "$1" <<<"$out" || fail "$2: the output does not say '$1'; output:
$out"
}

# Every path below $1 with its type, mode and, for files, its content hash.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | LC_ALL=C sort \
        && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k 2)
}

vst3_name="$(basename "$vst3_bundle")"
lv2_name="$(basename "$lv2_bundle")"

# Another plug-in, another program and a file of the user's, all to be left
# alone.
mkdir -p "$home/.lv2/Other.lv2" "$home/.local/bin"
printf '# another plug-in\n' > "$home/.lv2/Other.lv2/manifest.ttl"
printf '#!/bin/sh\n' > "$home/.local/bin/other-tool"
chmod 755 "$home/.local/bin/other-tool"
printf 'notes\n' > "$home/notes.txt"
before="$(snapshot "$home")"

# --- install for the user ---------------------------------------------------
run --no-build
expect_rc 0 "install"
for where in "$home/.vst3/$vst3_name" "$home/.lv2/$lv2_name" "$home/.local/bin/tarn-render"; do
    expect_out "$where" "install"
done
expect_out "--uninstall" "install"

# The bundles hold what the build made, file for file, and the program is
# the built one.
for pair in "$vst3_bundle=$home/.vst3/$vst3_name" "$lv2_bundle=$home/.lv2/$lv2_name"; do
    built="${pair%%=*}" installed="${pair#*=}"
    [ -d "$installed" ] || { fail "no bundle at $installed"; continue; }
    diff <(cd "$built" && find . -type f | LC_ALL=C sort) <(cd "$installed" && find . -type f | LC_ALL=C sort) \
        || fail "$installed does not hold the files of $built"
    while IFS= read -r file; do
        cmp -s "$built/$file" "$installed/$file" || fail "$installed/$file differs from the build's"
    done < <(cd "$built" && find . -type f)
done
[ -f "$home/.lv2/$lv2_name/manifest.ttl" ] || fail "the LV2 bundle has no manifest.ttl"
[ -n "$(find "$home/.vst3/$vst3_name/Contents" -name '*.so')" ] || fail "the VST3 bundle has no module"
cmp -s "$tarn_render" "$home/.local/bin/tarn-render" || fail "the installed tarn-render differs from the build's"
[ "$(stat -c %a "$home/.local/bin/tarn-render")" = 755 ] || fail "tarn-render is not mode 755"
while IFS= read -r module; do
    [ "$(stat -c %a "$module")" = 644 ] || fail "$module is not mode 644"
done < <(find "$home/.vst3" "$home/.lv2/$lv2_name" -name '*.so')

# Found where hosts look, and runs from there.
listed="$(LV2_PATH="$home/.lv2" lv2ls 2>/dev/null)"
grep -qxF "$lv2_uri" <<<"$listed" \
    || fail "lv2ls does not list $lv2_uri in ~/.lv2"
"$home/.local/bin/tarn-render" --help >/dev/null 2>&1 || fail "the installed tarn-render --help fails"
[ -f "$home/.local/share/tarn-limiter-2/install-manifest" ] || fail "no manifest in ~/.local/share/tarn-limiter-2"
installed="$(snapshot "$home")"

# --- install again: replaces, leaves the same tree ----------------------------
run --no-build
expect_rc 0 "second install"
expect_out "Replacing the earlier install" "second install"
[ "$(snapshot "$home")" = "$installed" ] || fail "a second install left a different tree"

# --- a manifest naming anything else is refused, and nothing is removed -------
manifest="$home/.local/share/tarn-limiter-2/install-manifest"
cp "$manifest" "$scratch/manifest"
hash="$(sha256sum < "$home/notes.txt" | cut -d ' ' -f 1)"
t=$'\t'
bad_lines=(
    "file${t}$hash${t}$home/notes.txt"             # outside the install folders
    "file${t}$hash${t}$home/.lv2/../notes.txt"     # climbs out of one
    "file${t}$hash${t}notes.txt"                   # relative
    "dir${t}-${t}$home/Music"                      # a folder above none of them
    "link${t}-${t}$home/.lv2/x"                    # unknown kind
)
for line in "${bad_lines[@]}"; do
    { cat "$scratch/manifest"; printf '%s\n' "$line"; } > "$manifest"
    run --uninstall --no-build
    expect_rc 1 "uninstall with the manifest line '$line'"
    expect_out "nothing removed" "uninstall with the manifest line '$line'"
    [ "$(snapshot "$home" | grep -v install-manifest)" = "$(grep -v install-manifest <<<"$installed")" ] \
        || fail "uninstall with the manifest line '$line' changed files"
done
{ echo "# some other list"; tail -n +2 "$scratch/manifest"; } > "$manifest"
run --uninstall
expect_rc 1 "uninstall with a foreign manifest"
cp "$scratch/manifest" "$manifest"

# --- uninstall: exactly back to before -----------------------------------------
run --uninstall
expect_rc 0 "uninstall"
after="$(snapshot "$home")"
[ "$after" = "$before" ] || fail "uninstall did not restore the home folder; differences (< before, > after):
$(diff <(echo "$before") <(echo "$after"))"

run --uninstall
expect_rc 0 "uninstall with nothing installed"
expect_out "nothing to remove" "uninstall with nothing installed"
[ "$(snapshot "$home")" = "$before" ] || fail "a second uninstall changed the home folder"

# --- files the user added or changed stay --------------------------------------
run --no-build
expect_rc 0 "install after uninstall"
printf 'my notes\n' > "$home/.lv2/$lv2_name/notes.txt"
printf '#!/bin/sh\necho mine\n' > "$home/.local/bin/tarn-render"
run --uninstall
expect_rc 0 "uninstall with user files"
expect_out "kept $home/.local/bin/tarn-render" "uninstall with a changed tarn-render"
expect_out "kept $home/.lv2/$lv2_name" "uninstall with a file added to the bundle"
[ "$(cat "$home/.lv2/$lv2_name/notes.txt")" = "my notes" ] || fail "the user's file in the bundle was not kept"
[ "$(find "$home/.lv2/$lv2_name" -type f)" = "$home/.lv2/$lv2_name/notes.txt" ] \
    || fail "the bundle kept more than the user's file"
grep -q mine "$home/.local/bin/tarn-render" || fail "the user's tarn-render was not kept"
[ ! -e "$home/.vst3" ] || fail "$home/.vst3 (created by the install) is still there"
rm -r "$home/.lv2/$lv2_name" "$home/.local/bin/tarn-render"
[ "$(snapshot "$home")" = "$before" ] || fail "uninstall with user files removed or left other things"

# --- system-wide, staged under DESTDIR ------------------------------------------
DESTDIR="$stage" run --system --no-build
expect_rc 0 "system install"
expect_out "$stage/usr/local/lib/vst3/$vst3_name" "system install"
for file in "usr/local/lib/vst3/$vst3_name" "usr/local/lib/lv2/$lv2_name/manifest.ttl" \
            usr/local/bin/tarn-render usr/local/share/tarn-limiter-2/install-manifest; do
    [ -e "$stage/$file" ] || fail "system install: no $file"
done
grep -qF "$stage" "$stage/usr/local/share/tarn-limiter-2/install-manifest" \
    && fail "the system manifest names staging paths instead of the installed system's"
grep -qF "${t}/usr/local/bin/tarn-render" "$stage/usr/local/share/tarn-limiter-2/install-manifest" \
    || fail "the system manifest does not list /usr/local/bin/tarn-render"
[ "$(snapshot "$home")" = "$before" ] || fail "a system install touched the home folder"
DESTDIR="$stage" run --system --uninstall
expect_rc 0 "system uninstall"
[ -z "$(find "$stage" -mindepth 1)" ] || fail "system uninstall left: $(find "$stage" -mindepth 1)"

# --- command-line and build errors ---------------------------------------------
run --frobnicate
expect_rc 2 "an unknown option"
expect_out "usage:" "an unknown option"
BUILD_DIR="$scratch/no-build" run --no-build
expect_rc 1 "--no-build without a build"
expect_out "no build in $scratch/no-build" "--no-build without a build"
[ "$(snapshot "$home")" = "$before" ] || fail "a failed install changed the home folder"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "install.sh: user and system installs, reinstall, uninstall and refused manifests as expected"
