// Not installed: a library linked with the libraries the program loads only when a run
// needs them (libpng to write pictures, zlib to compress the kitty display's), for
// dpkg-shlibdeps to name the packages that hold them and the versions the program needs.
#include <png.h>
#include <zlib.h>

extern "C" unsigned long IntroLoadedVersions() { return png_access_version_number() + zlibCompileFlags(); }
