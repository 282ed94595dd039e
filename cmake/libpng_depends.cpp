// Not installed: a library linked with libpng as the program is once it loads libpng to
// write pictures, for dpkg-shlibdeps to name the package that holds libpng and the
// version the program needs.
#include <png.h>

extern "C" png_uint_32 IntroLibpngVersion() { return png_access_version_number(); }
