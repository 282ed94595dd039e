#!/usr/bin/env bash
# The installed program and the Debian package, on the real files:
#   INTRO_APP_ID=... INTRO_ICON_SIZES="16 ..." install_test.sh CASE BUILD_DIR SOURCE_DIR
# `install` and `package` make what the other cases read (CTest fixtures): the build
# installed with DESTDIR into BUILD_DIR/test-install, and the .deb into BUILD_DIR/test-package.
set -euo pipefail
case_name=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
destdir=$build/test-install
root=$destdir/usr
package_dir=$build/test-package
id=$INTRO_APP_ID              # from the build, as the icon sizes, the name and the module
name=$INTRO_PROGRAM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Everything an install puts, under the prefix.
installed_files() {
  echo "bin/$name"
  echo "$INTRO_MODULE"
  echo "share/man/man1/$name.1$1"
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  for size in $INTRO_ICON_SIZES; do echo "share/icons/hicolor/${size}x$size/apps/$id.png"; done
  echo "share/bash-completion/completions/$name"
  echo "share/zsh/vendor-completions/_$name"
  echo "share/doc/$name/README.md"
  echo "share/doc/$name/copyright"
  echo "share/doc/$name/changelog$1"
  if [ -f "$build/web/intro.html" ]; then echo "share/$name/$name.html"; fi
  if [ -f "$build/dos/INTRO.COM" ]; then printf '%s\n' "share/$name/dos/INTRO.COM" "share/$name/dos/INTRO.EXE"; fi
}

# The installed program at $1 gives the build's message bytes and trace, from a copy of
# its tree in a folder of its own, with a bare environment, far from the build.
same_run_as_the_build() {
  local program=$1
  mkdir -p "$scratch/run" && cd "$scratch/run"
  env -i PATH=/usr/bin:/bin "$program" --display none --trace installed.txt > installed_message.txt
  "$build/$name" --display none --trace build.txt > build_message.txt
  cmp installed_message.txt build_message.txt || fail "the message differs from the build's"
  cmp installed.txt build.txt || fail "the trace differs from the build's"
  cmp installed.txt "$source_dir/tests/data/expected_trace.txt" || fail "the trace is not the expected one"
  # The window module is found beside the program, and says why there is no window.
  local said
  said=$(env -i PATH=/usr/bin:/bin "$program" --display window 2>&1 || true)
  [[ $said == *"no graphical display"* ]] || fail "--display window said: $said"
}

case $case_name in
  install)
    rm -rf "$destdir"
    DESTDIR=$destdir cmake --install "$build" --prefix /usr > /dev/null
    ;;

  files)
    cd "$root"
    diff <(installed_files "" | sort) <(find . -type f -printf '%P\n' | sort) || fail "the install's files differ"
    for icon in share/icons/hicolor/*/apps/$id.png; do
      size=$(basename "$(dirname "$(dirname "$icon")")")
      file "$icon" | grep -q "PNG image data, ${size/x/ x }," || fail "$icon is not a $size PNG: $(file "$icon")"
    done
    # Nothing installed leads back to the build or the source tree: no ELF run path into
    # them, and (but in the sanitizer build, whose checks name their source files) no
    # mention of them outside debugging information.
    for file in $(find . -type f); do
      if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF -e "$build" -e "$source_dir"; then
        fail "$file has a run path into the build or source tree"
      fi
      [ -n "${INTRO_SANITIZED:-}" ] && continue
      copy=$scratch/$(basename "$file")
      strip --strip-debug -o "$copy" "$file" 2>/dev/null || cp "$file" "$copy"
      if grep -qF -e "$build" -e "$source_dir" "$copy"; then fail "$file names the build or source tree"; fi
    done
    ;;

  run)
    cp -a "$root" "$scratch/usr"
    same_run_as_the_build "$scratch/usr/bin/$name"
    [ "$("$scratch/usr/bin/$name" --version)" = "$("$build/$name" --version)" ] || fail "--version differs"
    ;;

  man)
    page=$root/share/man/man1/$name.1
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || fail "man failed: $warnings"
    [ -z "$warnings" ] || fail "man warns: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>&1)
    [[ $text != *arning* ]] || fail "man's page says warning"
    # Every option of --help has its paragraph under OPTIONS.
    options=$(sed -n '/^OPTIONS/,/^EXIT STATUS/p' <<<"$text")
    for option in $("$build/$name" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u); do
      grep -qE -- "^ {7}(-[a-z], )?$option(,| |$)" <<<"$options" || fail "$option is not under OPTIONS"
    done
    # Every exit code the README lists has its paragraph under EXIT STATUS.
    codes=$(sed -n '/^## Exit codes/,/^## /p' "$source_dir/README.md" | grep -oE '^- [0-9]+' | cut -c3-)
    [ -n "$codes" ] || fail "no exit codes found in the README"
    status=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")
    for code in $codes; do
      grep -qE "^ {7}$code( |\+|$)" <<<"$status" || fail "exit code $code is not under EXIT STATUS"
    done
    for section in ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do grep -qx "$section" <<<"$text" || fail "no $section"; done
    for name in COLORTERM SDL_RENDER_DRIVER DISPLAY LC_ALL; do grep -qw "$name" <<<"$text" || fail "no $name"; done
    ;;

  completion)
    # bash: the file where bash-completion looks for it, completing as compgen does.
    cd "$scratch" && mkdir folder && touch run.gif run.mp4 notes.txt
    XDG_DATA_DIRS=$root/share name=$name bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion "$name" || { echo "bash-completion does not find it"; exit 1; }
      function=$(complete -p "$name" | grep -oE -- "-F [^ ]+" | cut -c4-)
      words() { COMP_WORDS=("$name" "$@"); COMP_CWORD=$#; COMPREPLY=(); "$function"; printf "%s\n" "${COMPREPLY[@]}" | sort | xargs; }
      check() { local got; got=$(words "${@:2}"); [ "$got" = "$1" ] || { echo "$name ${*:2}: \"$got\", not \"$1\""; exit 1; }; }
      check "--display" --dis
      check "-h" -h
      check "none terminal window" --display ""
      check "terminal" --display t
      check "display vga" --pace ""
      check "terminal" --display = t
      check "--screen --shot --size --speed" --s
      check "folder run.gif run.mp4" --record ""
      check "" --speed ""
    ' > "$scratch/bash.txt" 2>&1 || fail "bash completion: $(cat "$scratch/bash.txt")"
    # zsh: compinit finds it on the fpath and it parses; the files --record offers are
    # those its pattern finds, as zsh globs it.
    zsh_file=$root/share/zsh/vendor-completions/_$name
    zsh -n "$zsh_file" || fail "zsh cannot parse $zsh_file"
    found=$(zsh -fc "fpath=($root/share/zsh/vendor-completions \$fpath); autoload -U compinit; compinit -u -D; print \${_comps[$name]}")
    [ "$found" = "_$name" ] || fail "zsh's compinit gives '$found' for $name"
    pattern=$(grep -e "--record=" "$zsh_file" | sed -n 's/.*_files -g "\([^"]*\)".*/\1/p')
    [ -n "$pattern" ] || fail "no file pattern for --record in $zsh_file"
    offered=$(cd "$scratch" && zsh -fc "print -l -- $pattern" | xargs)
    [ "$offered" = "run.gif run.mp4" ] || fail "zsh offers '$offered' for --record ($pattern)"
    ;;

  desktop)
    desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
    grep -qx 'Terminal=false' "$root/share/applications/$id.desktop" || fail "Terminal is not false"
    grep -q "^Exec=$name --display window$" "$root/share/applications/$id.desktop" || fail "Exec is not the window"
    appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
    ;;

  package)
    rm -rf "$package_dir"
    (cd "$build" && cpack -G DEB -B "$package_dir" > "$scratch/cpack.txt" 2>&1) || fail "cpack: $(cat "$scratch/cpack.txt")"
    ;;

  package.info)
    deb=$(ls "$package_dir/$name"_*_*.deb)
    version=$("$build/$name" --version | cut -d' ' -f2)
    [ "$(basename "$deb")" = "${name}_${version}_$(dpkg --print-architecture).deb" ] || fail "named $deb"
    info=$(dpkg-deb --info "$deb")
    for field in "Package: $name" "Version: $version" "Section: misc" "Maintainer: .* <.*@.*>" \
                 "Depends: .*libc6.*libpng16-16.*zlib1g" "Recommends: .*libsdl2-2.0-0.*ffmpeg" "Description: ..*"; do
      grep -qE "^ $field" <<<"$info" || fail "dpkg-deb --info has no '$field'"
    done
    if grep -qE '^ Depends: .*(sdl|libgl|libx11|ffmpeg)' <<<"$info"; then fail "it depends on the window or ffmpeg"; fi
    diff <(installed_files .gz | sort) <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort) ||
      fail "dpkg-deb --contents differs"
    ;;

  package.run)
    dpkg -x "$package_dir/$name"_*.deb "$scratch/x"
    same_run_as_the_build "$scratch/x/usr/bin/$name"
    ;;

  package.lintian)
    said=$(lintian --fail-on error --tag-display-limit 0 "$package_dir/$name"_*.deb 2>&1) && result=0 || result=$?
    grep -v 'root privileges' <<<"$said" || true
    [ "$result" -eq 0 ] || fail "lintian reports errors"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
