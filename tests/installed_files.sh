# Sourced by install_test.sh and package_test.sh: every file an install puts under its
# prefix, one a line, from the build's names (INTRO_PROGRAM, INTRO_APP_ID,
# INTRO_ICON_SIZES in the environment).
#   installed_files MODULE GZ WEB DOS
# MODULE: the window module's path under the prefix; GZ: what a compressed file ends
# with ("" for cmake --install, ".gz" in the Debian packages); WEB and DOS: 1 when the
# web page and the DOS program are built.
installed_files() {
  local name=$INTRO_PROGRAM id=$INTRO_APP_ID size
  echo "bin/$name"
  echo "$1"
  echo "share/man/man1/$name.1$2"
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  for size in $INTRO_ICON_SIZES; do echo "share/icons/hicolor/${size}x$size/apps/$id.png"; done
  echo "share/bash-completion/completions/$name"
  echo "share/zsh/vendor-completions/_$name"
  echo "share/doc/$name/README.md$2"
  echo "share/doc/$name/copyright"
  echo "share/doc/$name/changelog$2"
  if [ "$3" = 1 ]; then echo "share/doc/$name/$name.html"; fi
  if [ "$4" = 1 ]; then printf '%s\n' "share/$name/dos/INTRO.COM" "share/$name/dos/INTRO.EXE"; fi
}
