// The velto release these headers belong to. Kept equal to project(VERSION) in the top
// CMakeLists.txt: configuring stops when they differ.
#ifndef VELTO_VERSION_HPP
#define VELTO_VERSION_HPP

#define VELTO_VERSION_MAJOR 0
#define VELTO_VERSION_MINOR 1
#define VELTO_VERSION_PATCH 0
#define VELTO_VERSION_STRING "0.1.0"

#endif // VELTO_VERSION_HPP
