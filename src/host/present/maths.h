#pragma once

// Powers for the colour tables, without the maths library, which the program does not load
// (its start-up test holds it).

namespace present {

// x to the power y for x > 0 (0 for x <= 0), to within a few units of the last place.
double Power(double x, double y);

}  // namespace present
