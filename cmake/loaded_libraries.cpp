// Not installed: a library linked with libpng, which the program loads only when a run
// writes pictures, for dpkg-shlibdeps to name the package that holds it and the version
// the program needs (debian/rules).
#include <png.h>

extern "C" unsigned long IntroLoadedVersion() { return png_access_version_number(); }
