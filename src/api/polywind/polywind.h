// The library's whole face: meshes in files and in memory, the check, orientation, the version.
//
//     #include <polywind/polywind.h>
//     polywind::mesh m = polywind::read("model.obj");
//     polywind::check_report r = polywind::check(m);
//     polywind::turn_faces(m, polywind::orient(m).turn);
//     polywind::write("fixed.obj", m);
//
// CMake: find_package(polywind REQUIRED) and target_link_libraries(app PRIVATE
// polywind::polywind).
#pragma once

#include "polywind/check.h"
#include "polywind/mesh.h"
#include "polywind/orient.h"
#include "polywind/version.h"
