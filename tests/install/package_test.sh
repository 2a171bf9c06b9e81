#!/usr/bin/env bash
# The Debian package made from this build, in three steps:
#
#   package_test.sh build BUILD_DIR DEB_FOLDER
#       cpack makes the package into DEB_FOLDER (the other steps' fixture).
#   package_test.sh contents DEB_FOLDER PACKAGE VERSION VST3_BUNDLE LV2_BUNDLE TARN_RENDER
#       its control fields (dpkg --info) and its files (dpkg-deb -c): the
#       build's bundles and tarn-render under /usr, stripped but otherwise
#       the build's, owned by root, and a Depends naming the package of every
#       shared library they link.
#   package_test.sh dpkg DEB_FOLDER PACKAGE LV2_URI PRODUCT_NAME TARN_VALIDATE
#       dpkg -i into a scratch root with its own database (a copy of this
#       machine's, so dependencies are checked against what is installed):
#       lv2ls lists the plug-in, tarn-validate loads both installed bundles,
#       tarn-render runs; dpkg -r leaves no file behind.
set -uo pipefail

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
finish() {
    if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
    echo "$1"
    exit 0
}

# The one package in the folder.
package_file() {
    local found=("$1"/*.deb)
    if [ "${#found[@]}" != 1 ] || [ ! -f "${found[0]}" ]; then die "expected one .deb in $1, found: ${found[*]}"; fi
    echo "${found[0]}"
}

step="$1"
shift

case "$step" in
build)
    build_dir="$1" deb_folder="$2"
    rm -rf -- "$deb_folder"
    mkdir -p "$deb_folder"
    (cd "$build_dir" && cpack -G DEB -B "$deb_folder") > "$deb_folder.log" 2>&1 \
        || { cat "$deb_folder.log"; die "cpack failed"; }
    rm -rf -- "$deb_folder/_CPack_Packages"
    deb="$(package_file "$deb_folder")"
    finish "built $deb"
    ;;

contents)
    deb_folder="$1" package="$2" version="$3" tarn_render="$6"
    vst3_bundle="$(cd "$4" && pwd)" && lv2_bundle="$(cd "$5" && pwd)" || exit 1
    deb="$(package_file "$deb_folder")"
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarn-deb-test.XXXXXX")"
    trap 'rm -rf -- "$scratch"' EXIT

    # Control fields.
    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)', expected $package"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
    [ "$(field Section)" = sound ] || fail "Section is '$(field Section)', expected sound"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    summary="$(field Description)"
    summary="${summary%%$'\n'*}"
    grep -qi limiter <<<"$summary" || fail "the Description's summary does not say what it is"
    info="$(dpkg --info "$deb")" || fail "dpkg --info fails"
    grep -q "^ Installed-Size: [0-9]" <<<"$info" || fail "dpkg --info shows no Installed-Size"
    depends="$(field Depends)"
    # Package names in Depends, one a line (alternatives included).
    depends_names="$(tr ',|' '\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//; s/:.*//' | grep -v '^$')"

    # Files: exactly the build's bundles and tarn-render, in /usr.
    listing="$(dpkg-deb -c "$deb")" || die "dpkg-deb -c fails"
    files="$(awk '$1 !~ /^d/' <<<"$listing" | sed -E 's/^([^ ]+ +){5}//' | LC_ALL=C sort)"
    vst3_name="$(basename "$vst3_bundle")"
    lv2_name="$(basename "$lv2_bundle")"
    expected="$( { (cd "$vst3_bundle" && find . -type f | sed "s|^\./|./usr/lib/vst3/$vst3_name/|")
                   (cd "$lv2_bundle" && find . -type f | sed "s|^\./|./usr/lib/lv2/$lv2_name/|")
                   echo ./usr/bin/tarn-render; } | LC_ALL=C sort)"
    [ "$files" = "$expected" ] || fail "the package's files are not the build's products; differences (< expected, > package):
$(diff <(echo "$expected") <(echo "$files"))"
    grep -qxF "./usr/lib/lv2/$lv2_name/manifest.ttl" <<<"$files" || fail "no LV2 manifest.ttl in the package"
    grep -q "^\./usr/lib/vst3/$vst3_name/Contents/[^/]*-linux/[^/]*\.so$" <<<"$files" || fail "no VST3 module in the package"
    awk '{ print $2 }' <<<"$listing" | grep -v '^root/root$' && fail "entries not owned by root/root"
    grep -E '\.so$' <<<"$listing" | grep -v '^-rw-r--r-- ' && fail "plug-in modules not mode 644"
    render_entry="$(grep -E ' \./usr/bin/tarn-render$' <<<"$listing")"
    grep -q '^-rwxr-xr-x ' <<<"$render_entry" || fail "tarn-render is not mode 755"

    # Each file is the build's, the binaries stripped.
    dpkg-deb -x "$deb" "$scratch/root" || die "dpkg-deb -x fails"
    while IFS= read -r file; do
        case "$file" in
            ./usr/lib/vst3/"$vst3_name"/*) built="$vst3_bundle/${file#./usr/lib/vst3/"$vst3_name"/}" ;;
            ./usr/lib/lv2/"$lv2_name"/*) built="$lv2_bundle/${file#./usr/lib/lv2/"$lv2_name"/}" ;;
            ./usr/bin/tarn-render) built="$tarn_render" ;;
            *) continue ;;
        esac
        if [[ "$(file -b "$built")" == ELF* ]]; then
            strip -o "$scratch/stripped" "$built" && built="$scratch/stripped"
        fi
        cmp -s "$built" "$scratch/root/$file" || fail "${file#.} is not the build's file"
    done <<<"$files"

    # The binaries: stripped, and every library they link is depended on.
    libraries="$(ldconfig -p)"
    while IFS= read -r -d '' binary; do
        [[ "$(file -b "$binary")" == *", stripped"* ]] || fail "${binary#"$scratch/root"} is not stripped"
        while read -r soname; do
            path="$(awk -v s="$soname" '$1 == s && /x86-64/ { print $NF; exit }' <<<"$libraries")"
            [ -n "$path" ] || { fail "${binary#"$scratch/root"} links $soname, which ldconfig does not know"; continue; }
            owner=""
            for candidate in "$path" "/usr$path" "${path#/usr}" "$(readlink -f "$path")"; do
                owner="$(dpkg -S "$candidate" 2>/dev/null)"; owner="${owner%%$'\n'*}"; owner="${owner%%:*}" && [ -n "$owner" ] && break
            done
            [ -n "$owner" ] || { fail "no package owns $path ($soname)"; continue; }
            grep -qxF "$owner" <<<"$depends_names" \
                || fail "${binary#"$scratch/root"} links $soname from $owner, which Depends does not name (Depends: $depends)"
        done < <(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
    done < <(find "$scratch/root" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)
    # Libraries the framework opens at run time for the editor.
    for name in libx11-6 libxext6; do
        grep -qxF "$name" <<<"$depends_names" || fail "Depends does not name $name (Depends: $depends)"
    done
    grep -q '(>= ' <<<"$depends" || fail "Depends has no versions: not from dpkg-shlibdeps? ($depends)"

    finish "$(basename "$deb"): fields, $(wc -l <<<"$files") files and Depends as expected"
    ;;

dpkg)
    deb_folder="$1" package="$2" lv2_uri="$3" product_name="$4" tarn_validate="$5"
    deb="$(package_file "$deb_folder")"
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarn-dpkg-test.XXXXXX")"
    trap 'rm -rf -- "$scratch"' EXIT
    root="$scratch/root" admin="$scratch/admin"
    mkdir -p "$root" "$admin/info" "$admin/updates" "$admin/triggers"
    # This machine's packages, less this one should it be installed here.
    awk -v RS= -v ORS='\n\n' -v package="$package" '$0 !~ "(^|\n)Package: " package "\n"' \
        /var/lib/dpkg/status > "$admin/status"
    touch "$admin/available"
    dpkg=(dpkg "--instdir=$root" "--admindir=$admin" --log=/dev/null)
    if [ "$(id -u)" -ne 0 ]; then dpkg+=(--force-not-root); fi
    # The copied database has no file lists for this machine's packages:
    # dpkg warns about each one, which says nothing here.
    quiet() { grep -v "files list file for package .* missing" "$1" | tail -n 40; }

    "${dpkg[@]}" -i "$deb" > "$scratch/install.log" 2>&1 \
        || { quiet "$scratch/install.log"; die "dpkg -i $deb failed"; }
    status="$(dpkg-query "--admindir=$admin" -W -f '${Status}' "$package" 2>/dev/null)"
    [ "$status" = "install ok installed" ] || fail "dpkg reports '$status' for $package"
    lv2_folder="$root/usr/lib/lv2"
    vst3_bundle="$root/usr/lib/vst3/$product_name.vst3"
    lv2_bundle="$lv2_folder/$product_name.lv2"
    while IFS= read -r path; do
        [ -e "$root$path" ] || fail "dpkg lists $path, which is not in the scratch root"
    done < <(dpkg-query "--admindir=$admin" -L "$package")

    LV2_PATH="$lv2_folder" lv2ls > "$scratch/lv2ls" 2>&1 || fail "lv2ls fails: $(cat "$scratch/lv2ls")"
    grep -qxF "$lv2_uri" "$scratch/lv2ls" || fail "lv2ls does not list $lv2_uri: $(cat "$scratch/lv2ls")"
    "$root/usr/bin/tarn-render" --help > /dev/null 2>&1 || fail "the installed tarn-render --help fails"
    # A host loads the installed, stripped binaries and they limit.
    "$tarn_validate" --quick --checks parameters,processing "$vst3_bundle" "$lv2_bundle" > "$scratch/validate" 2>&1 \
        || fail "tarn-validate fails on the installed bundles:
$(tail -n 40 "$scratch/validate")"

    "${dpkg[@]}" -r "$package" > "$scratch/remove.log" 2>&1 \
        || { quiet "$scratch/remove.log"; fail "dpkg -r $package failed"; }
    left="$(find "$root" ! -type d)"
    [ -z "$left" ] || fail "dpkg -r left files: $left"

    finish "$(basename "$deb"): installed by dpkg, listed by lv2ls, loaded by tarn-validate, removed"
    ;;

*)
    die "unknown step '$step'"
    ;;
esac
