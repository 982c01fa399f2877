// fix_winding IN OUT: reads a mesh in any format polywind reads, says what the check finds,
// turns the faces that face into the material and writes the mesh to OUT (its format by its
// extension), saying what that format cannot hold.
#include <polywind/polywind.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fix_winding IN OUT\n");
        return 2;
    }
    try {
        polywind::mesh m = polywind::read(argv[1]);
        polywind::check_report r = polywind::check(m);
        std::printf("%s: %zu points, %zu faces: %s\n", argv[1], m.points.size(),
                    polywind::face_count(m), polywind::check_verdict_name(r.verdict));
        polywind::orient_result o = polywind::orient(m, polywind::orient_rule::outward);
        polywind::turn_faces(m, o.turn);
        for (const std::string& dropped : polywind::write(argv[2], m))
            std::fprintf(stderr, "fix_winding: %s: %s\n", argv[2], dropped.c_str());
        std::printf("%s: %llu faces turned\n", argv[2], static_cast<unsigned long long>(o.turned));
    } catch (const polywind::mesh_error& e) {
        std::fprintf(stderr, "fix_winding: %s\n", e.what());
        return 1;
    }
    return 0;
}
