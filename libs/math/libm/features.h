/* What the C math sources expect of their library's internal features header. Symbol visibility
   does not exist for PE objects: every internal name is made local after the objects are joined. */
#ifndef VELTO_MATH_LIBM_FEATURES_H
#define VELTO_MATH_LIBM_FEATURES_H
#define hidden
#endif
