#!/usr/bin/env bash
# The installed program, on the real files (the Debian packages: package_test.sh):
#   INTRO_PROGRAM=... INTRO_MODULE=... INTRO_APP_ID=... INTRO_ICON_SIZES="16 ..." \
#     install_test.sh CASE BUILD_DIR SOURCE_DIR
# `install` makes what the other cases read (a CTest fixture): the build installed with
# DESTDIR into BUILD_DIR/test-install.
set -euo pipefail
case_name=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
destdir=$build/test-install
root=$destdir/usr
id=$INTRO_APP_ID              # from the build, as the icon sizes, the name and the module
name=$INTRO_PROGRAM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=installed_files.sh
source "$source_dir/tests/installed_files.sh"
web=0 dos=0
if [ -f "$build/web/intro.html" ]; then web=1; fi
if [ -f "$build/dos/INTRO.COM" ]; then dos=1; fi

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
  # The window module is found in its installed place, and says why there is no window.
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
    diff <(installed_files "$INTRO_MODULE" "" $web $dos | sort) <(find . -type f -printf '%P\n' | sort) ||
      fail "the install's files differ"
    # Each icon its size, with transparency (RGBA) around its rounded tile.
    for icon in share/icons/hicolor/*/apps/$id.png; do
      size=$(basename "$(dirname "$(dirname "$icon")")")
      file "$icon" | grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA," ||
        fail "$icon is not a $size RGBA PNG: $(file "$icon")"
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
    for section in ENVIRONMENT FILES EXAMPLES BUGS AUTHORS "SEE ALSO"; do grep -qx "$section" <<<"$text" || fail "no $section"; done
    grep -qxF "       $name - re-creation of a DOS-era promotional intro" <<<"$text" || fail "NAME does not say what it is"
    grep -qE '^\.TH [^ ]+ 1 "[0-9]{4}\\?-[0-9]{2}\\?-[0-9]{2}" ' "$page" || fail ".TH carries no date"
    # Literal values in bold, what stands for a value in italics.
    for literal in window terminal none console '.png' ':4x3'; do
      grep -qF "\\fB$literal" "$page" || fail "$literal is not in bold"
    done
    if grep -qE '\\fI(window|console|\.png)' "$page"; then fail "a literal value is in italics"; fi
    grep -qF '\fIFILE\fR' "$page" || fail "FILE is not in italics"
    # FILES names the installed files by their paths.
    files=$(sed -n '/^FILES/,/^EXAMPLES/p' <<<"$text")
    for file in "bin/$name" "$INTRO_MODULE" "share/doc/$name"; do
      grep -qE "^ {7}/.*/$file\$" <<<"$files" || fail "FILES does not name $file"
    done
    for variable in COLORTERM SDL_RENDER_DRIVER DISPLAY LC_ALL PATH; do grep -qw "$variable" <<<"$text" || fail "no $variable"; done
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
    entry=$root/share/applications/$id.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate"
    grep -qx 'Terminal=false' "$entry" || fail "Terminal is not false"
    # The window, its message on the emulated screen, a failure shown on the desktop; the
    # window's class (the window tests read it) is the entry's name.
    grep -qx "Exec=$name --display window --dos-output console --notify" "$entry" || fail "Exec is not the window's"
    grep -qx "StartupWMClass=$id" "$entry" || fail "StartupWMClass is not $id"
    # Every option the entry gives is one the program takes.
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    read -ra words <<<"$exec_line"
    "$build/$name" "${words[@]:1}" --version > /dev/null || fail "the program refuses the entry's options"
    appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
