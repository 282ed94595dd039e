#!/usr/bin/env bash
# The Debian packages, made from debian/ as a packager makes them, and installed as a
# user installs them:
#   INTRO_PROGRAM=... INTRO_VERSION=... INTRO_APP_ID=... INTRO_ICON_SIZES="16 ..." INTRO_WEB=ON|OFF \
#     package_test.sh CASE BUILD_DIR SOURCE_DIR
# `build` makes what the other cases read (a CTest fixture): the source's files, as git
# tracks them in the work tree, copied twice to folders of different names and built in
# each with `dpkg-buildpackage -us -uc -b` (SOURCE_DATE_EPOCH from the last commit), into
# BUILD_DIR/test-package/{a,b}. A case that cannot run here says why and exits 77.
set -euo pipefail
case_name=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
name=$INTRO_PROGRAM
packages=$build/test-package
first=$packages/a
second=$packages/b/elsewhere

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "skipped: $*"
  exit 77
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX")
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

# Both binary packages, with their debug symbols, of one build.
debs() { ls "$1"/*.deb; }
deb_of() { ls "$first/${1}_${INTRO_VERSION}-1_"*.deb; }

# The source as a packager has it: git's files as they stand in the work tree (or the
# whole tree, build folders left out, from a release tarball).
copy_source() {
  mkdir -p "$1"
  if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$1")
  else
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$1"
  fi
}

# dpkg-buildpackage in $1, its log in $1.log.
build_in() {
  local dir=$1/$name-$INTRO_VERSION
  copy_source "$dir"
  local profiles=()
  [ "$INTRO_WEB" = ON ] || profiles=(-Ppkg.talmora-intro.noweb)
  (cd "$dir" && DEB_BUILD_OPTIONS="parallel=4" dpkg-buildpackage -us -uc -b "${profiles[@]}") > "$1.log" 2>&1
}

# A clean Debian of the host's release in $scratch/root, made by mmdebstrap of variant $1
# with the packages $2 from the mirror apt uses here, once, and kept in the cache a week.
# Skips the case where it cannot be made.
chroot_from() {
  [ "$(id -u)" = 0 ] || skip "a chroot needs root"
  command -v mmdebstrap > /dev/null || skip "mmdebstrap is missing (tools/packages/install.txt)"
  local codename sources key base cache=${XDG_CACHE_HOME:-${HOME:-$build}/.cache}/$name-tests
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mapfile -t sources < <(apt-get indextargets --format 'deb $(REPO_URI) $(CODENAME) $(COMPONENT)' \
                           'Identifier: Packages' 'Origin: Debian' | grep -E " $codename(-[a-z]+)? " | sort -u)
  [ ${#sources[@]} -gt 0 ] || skip "apt has no Debian $codename mirror here"
  key=$(printf '%s\n' "$codename" "$1" "$2" "${sources[@]}" | sha256sum | cut -c1-16)
  base=$cache/$1-$codename-$key.tar
  mkdir -p "$cache"
  if [ -z "$(find "$base" -mtime -7 2>/dev/null)" ]; then
    if ! mmdebstrap --variant="$1" --format=tar --include="$2" --skip=cleanup/apt/lists "$codename" \
           "$base.part" "${sources[@]}" > "$scratch/mmdebstrap.log" 2>&1; then
      rm -f "$base.part"
      skip "mmdebstrap cannot make a $codename chroot: $(tail -3 "$scratch/mmdebstrap.log")"
    fi
    mv "$base.part" "$base"
    find "$cache" -name "$1-$codename-*.tar" ! -path "$base" -delete  # those of other mirrors or lists
  fi
  root=$scratch/root
  mkdir "$root" && tar -xf "$base" -C "$root"
}

# A command in the chroot, with its own /proc that goes with it; `offline` first: with
# no network.
in_root() {
  local net=()
  if [ "$1" = offline ]; then
    net=(--net)
    shift
  fi
  unshare "${net[@]}" --mount --propagation private --fork -- \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
           DEBIAN_FRONTEND=noninteractive HOME=/root "$@"' "$root" "$@"
}

case $case_name in
  build)
    command -v dpkg-buildpackage > /dev/null || skip "dpkg-buildpackage is missing (Debian's dpkg-dev)"
    rm -rf "$packages"
    if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
      SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
      export SOURCE_DATE_EPOCH
    fi
    # The two builds differ in their folders, time zone, locale and umask.
    (umask 022 && TZ=UTC LC_ALL=C.UTF-8 build_in "$first") & one=$!
    (umask 002 && TZ=Pacific/Auckland LC_ALL=C build_in "$second") & other=$!
    wait $one || fail "dpkg-buildpackage in $first: $(tail -30 "$first.log")"
    wait $other || fail "dpkg-buildpackage in $second: $(tail -30 "$second.log")"
    ;;

  reproducible)
    # Two builds of one source give the same packages, byte for byte.
    [ "$(debs "$first" | xargs -n1 basename)" = "$(debs "$second" | xargs -n1 basename)" ] ||
      fail "the builds made different packages: $(debs "$first") and $(debs "$second")"
    different=0
    for deb in $(debs "$first"); do
      other=$second/$(basename "$deb")
      cmp -s "$deb" "$other" && continue
      different=1
      echo "$(basename "$deb") differs:"
      dpkg-deb -R "$deb" "$scratch/a" && dpkg-deb -R "$other" "$scratch/b"
      diff -r --brief "$scratch/a" "$scratch/b" || true
      diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other") || true
      rm -rf "$scratch/a" "$scratch/b"
    done
    [ $different = 0 ] || fail "two builds of one source differ"
    echo "the same bytes from $first and $second: $(debs "$first" | xargs -n1 basename | xargs)"
    ;;

  fields)
    main=$(deb_of "$name") window=$(deb_of "$name-window")
    field() { dpkg-deb -f "$1" "$2"; }
    [ "$(field "$main" Version)" = "$INTRO_VERSION-1" ] || fail "the version is $(field "$main" Version)"
    [ "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)" = "$INTRO_VERSION-1" ] ||
      fail "debian/changelog is not at $INTRO_VERSION-1"
    # The headless program needs the C library, and libpng to write pictures: nothing else.
    [[ $(field "$main" Depends) =~ ^libc6\ \(\>=\ [^\)]+\),\ libpng16-16\ \(\>=\ [^\)]+\)$ ]] ||
      fail "Depends: $(field "$main" Depends)"
    [ "$(field "$main" Recommends)" = "$name-window" ] || fail "Recommends: $(field "$main" Recommends)"
    [[ $(field "$main" Suggests) == *ffmpeg* ]] || fail "Suggests: $(field "$main" Suggests)"
    [ "$(field "$main" Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field "$main" Multi-Arch)"
    # The window's own libraries, and the program of its version.
    depends=$(field "$window" Depends)
    for wanted in "$name (= $INTRO_VERSION-1)" libsdl2-2.0-0 libstdc++6; do
      [[ $depends == *"$wanted"* ]] || fail "$name-window does not depend on $wanted: $depends"
    done
    # Between them, the packages hold what an install puts, compressed as Debian keeps
    # documentation, and Debian's own changelog; the module in the window's alone.
    # shellcheck source=installed_files.sh
    source "$source_dir/tests/installed_files.sh"
    module=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$name/window.so
    web=0 dos=0
    [ "$INTRO_WEB" = ON ] && web=1
    # The DOS program, where Debian has the 32-bit x86 headers its compiler needs.
    case $(dpkg-architecture -qDEB_HOST_ARCH) in amd64 | i386) dos=1 ;; esac
    contents() { dpkg-deb -c "$1" | awk '$1 !~ /^[dl]/ { print $6 }' | sed 's|^\./usr/||'; }
    # The page is registered with doc-base.
    diff <({ installed_files "$module" .gz $web $dos; echo "share/doc/$name/changelog.Debian.gz"
             [ $web = 0 ] || echo "share/doc-base/$name.$name"; } | grep -vxF "$module" | sort) \
         <(contents "$main" | sort) || fail "$name holds other files"
    [ "$(contents "$window")" = "$module" ] || fail "$name-window holds $(contents "$window")"
    ;;

  lintian)
    command -v lintian > /dev/null || skip "lintian is missing"
    overrides=$(find "$source_dir/debian" -name '*lintian-overrides*')
    [ -z "$overrides" ] || fail "lintian is overridden: $overrides"
    said=$(lintian --pedantic --display-info --display-experimental --tag-display-limit 0 \
           "$first"/*.changes 2>&1 | grep -v 'root privileges') || true
    [ -z "$said" ] || fail "lintian --pedantic says: $said"
    echo "lintian --pedantic: no tag on $(debs "$first" | xargs -n1 basename | xargs)"
    ;;

  offline)
    # A clean Debian with only the build's dependencies (debian/control's for this
    # architecture, every build profile's) makes the packages without a network, and the
    # same ones.
    deps=$(perl -MDpkg::Control::Info -MDpkg::Deps -e '
      my $source = Dpkg::Control::Info->new($ARGV[0])->get_source;
      my @names;
      deps_iterate(deps_parse($source->{"Build-Depends"}, build_dep => 1, reduce_arch => 1, reduce_profiles => 1),
                   sub { push @names, $_[0]->{package} =~ s/^debhelper-compat$/debhelper/r; 1 });
      print join(",", @names);' "$source_dir/debian/control")
    chroot_from buildd "$deps"
    copy_source "$root/build/$name-$INTRO_VERSION"
    epoch=()
    [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1 &&
      epoch=(SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct)")
    in_root offline env "${epoch[@]}" DEB_BUILD_OPTIONS=parallel=4 \
      sh -c "cd /build/$name-$INTRO_VERSION && dpkg-buildpackage -us -uc -b" > "$scratch/offline.log" 2>&1 ||
      fail "dpkg-buildpackage without a network: $(tail -30 "$scratch/offline.log")"
    for deb in $(debs "$first"); do
      made=$root/build/$(basename "$deb")
      [ -f "$made" ] || fail "the offline build made no $(basename "$deb")"
      diff <(dpkg-deb -c "$deb" | awk '{ print $1, $6 }') <(dpkg-deb -c "$made" | awk '{ print $1, $6 }') ||
        fail "the offline build's $(basename "$deb") holds other files"
      # The bytes too, unless the mirror's libraries have moved on from the host's.
      cmp -s "$deb" "$made" && echo "the same bytes offline: $(basename "$deb")" ||
        echo "other bytes offline (the mirror's libraries may be newer than the host's): $(basename "$deb")"
    done
    ;;

  play)
    # ./play.sh on a clean Debian: it installs what building and playing need, saying each
    # step, builds the program and plays it.
    chroot_from minbase manpages,man-db
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    copy_source "$root/src"
    rm -rf "$root/src/build"
    in_root sh -c 'cd /src && ./play.sh --display none' > "$scratch/message.txt" 2> "$scratch/said.txt" ||
      fail "./play.sh: $(tail -30 "$scratch/said.txt")"
    cat "$scratch/said.txt"
    [ "$(tr -cd '\n' < "$scratch/message.txt" | wc -c)" = 11 ] || fail "the message is not 11 lines"
    for step in "Debian packages to build and play" "updating apt's package lists" "downloading" \
                "unpacking and setting them up" "configuring the build" "building" "playing"; do
      grep -q "$step" "$scratch/said.txt" || fail "./play.sh did not say '$step'"
    done
    ;;

  chroot)
    # The packages installed, run and purged in a clean Debian (minbase, with Debian's
    # manuals, whose intro(1) ours must leave be).
    chroot_from minbase manpages,man-db
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    mkdir "$root/debs" && cp "$(deb_of "$name")" "$(deb_of "$name-window")" "$root/debs/"
    main=/debs/$(basename "$(deb_of "$name")") window=/debs/$(basename "$(deb_of "$name-window")")
    cp "$source_dir/tests/data/expected_trace.txt" "$root/expected_trace.txt"
    # Every file of the system, with its kind, mode and size (a folder's grows as it is
    # filled, and stays so), but the package manager's own records, logs and caches.
    snapshot() {
      in_root sh -c 'find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /run -o -path /var/cache \
        -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /debs -o -path /root \) -prune \
        -o -type d -printf "%p %y %m\n" -o -printf "%p %y %m %s\n"' | sort
    }
    apt_get() { in_root apt-get -o DPkg::Lock::Timeout=600 -y "$@"; }
    apt_get update -qq > /dev/null 2>&1 || skip "the chroot cannot reach the mirror: $(apt_get update 2>&1 | tail -2)"
    manual=$(in_root man -w intro) || fail "Debian's intro(1) is not in the chroot"
    before=$(snapshot)

    # With apt's defaults the program brings its window and all it needs (said, not
    # checked: the mirror decides); then the program alone, as installed here.
    in_root apt-get install --assume-no "$main" "$window" 2>&1 |
      grep -E 'newly installed|disk space' | sed 's/^/with apt'\''s defaults: /' || true
    apt_get install --no-install-recommends "$main" > "$scratch/apt.log" 2>&1 ||
      fail "apt-get install: $(tail -20 "$scratch/apt.log")"
    grep -E 'newly installed|disk space' "$scratch/apt.log" | sed 's/^/the program alone: /'
    in_root sh -c "$name --display none --trace /trace.txt > /message.txt" || fail "the installed program failed"
    in_root cmp /trace.txt /expected_trace.txt || fail "the installed program's trace is not the expected one"
    [ "$(in_root cat /message.txt | tr -cd '\n' | wc -c)" = 11 ] || fail "the message is not 11 lines"
    # Its man page beside Debian's intro(1), which stays manpages'.
    [ "$(in_root man -w "$name")" = "/usr/share/man/man1/$name.1.gz" ] || fail "man -w $name: $(in_root man -w "$name")"
    [ "$(in_root man -w intro)" = "$manual" ] || fail "man -w intro is $(in_root man -w intro), not $manual"
    in_root dpkg -S "$manual" | grep -q '^manpages:' || fail "$manual is not manpages' any more"
    page=$(in_root env MANWIDTH=80 man "$name" 2>&1)
    grep -q "$name - re-creation of a DOS-era promotional intro" <<<"$page" || fail "man $name: $(head -5 <<<"$page")"
    # Without its window display the program says what to install.
    said=$(in_root env DISPLAY=:99 "$name" --display window 2>&1) && fail "a window opened without its display"
    [[ $said == *"$name-window"* ]] || fail "--display window without the module said: $said"

    # The window display by dpkg -i, its libraries then brought by apt-get -f install.
    in_root dpkg -i "$window" > "$scratch/dpkg.log" 2>&1 && fail "dpkg -i found SDL2 installed already"
    apt_get -f install --no-install-recommends > "$scratch/apt.log" 2>&1 || fail "apt-get -f install: $(tail -20 "$scratch/apt.log")"
    grep -E 'newly installed|disk space' "$scratch/apt.log" | sed 's/^/the window display: /'
    said=$(in_root "$name" --display window 2>&1) && fail "a window opened in a chroot"
    [[ $said == *"no graphical display"* ]] || fail "the installed window display said: $said"

    # Purged, with what they brought: nothing of them is left.
    apt_get purge "$name" "$name-window" > "$scratch/apt.log" 2>&1 || fail "apt-get purge: $(tail -20 "$scratch/apt.log")"
    apt_get autoremove --purge > "$scratch/apt.log" 2>&1 || fail "apt-get autoremove: $(tail -20 "$scratch/apt.log")"
    in_root rm -f /trace.txt /message.txt
    diff <(echo "$before") <(snapshot) || fail "the purge left the system otherwise than it was"
    left=$(in_root sh -c "dpkg -l | grep -i '$name' || true")
    [ -z "$left" ] || fail "dpkg still lists: $left"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
