// Writes a generated mesh for measuring: gen_mesh [options] COUNT FILE ("-" for stdout).
//   --strip       a band of triangles each joined only to the next (default: a closed torus)
//   --along AXIS  the band runs along x (the default), y or z
//   --solids K    K sphere shells with a sphere cavity each, on a grid
//   --scan        a sphere with holes: one open piece
//   --loose       triangles apart, each a piece
//   --stl         binary STL of the same triangles instead of text
//   --obj         OBJ of the same triangles, every corner with its own vt and vn
//   --ply         binary little-endian PLY with a normal and a colour a point
//   --flip SHARE  share of the triangles turned over (default 0.3)
//   --seed N      seed of the flips and the shuffle (default 1)
//   --order       keep the triangles in order (default: shuffled torus, strip in order)
//   --shuffle     shuffle the strip as well
#include "mesh.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace polywind;

static void usage()
{
    std::fputs("usage: gen_mesh [--strip [--along x|y|z]|--solids K|--scan|--loose] "
               "[--stl|--obj|--ply] [--flip SHARE] [--seed N] [--order|--shuffle] COUNT FILE\n",
               stderr);
    std::exit(2);
}

// Buffered output in large blocks; any failed write ends the program with status 1.
struct writer {
    std::FILE* f;
    std::string buf;
    void put(const void* data, std::size_t n)
    {
        buf.append(static_cast<const char*>(data), n);
        if (buf.size() >= (1u << 20))
            flush();
    }
    void flush()
    {
        if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
            std::perror("gen_mesh: write");
            std::exit(1);
        }
        buf.clear();
    }
};

static void put_float(writer& out, float v)
{
    out.put(&v, 4);
}

static void write_stl(writer& out, const mesh::soup& s)
{
    char header[80] = {};
    std::snprintf(header, sizeof header, "generated mesh");
    out.put(header, sizeof header);
    auto count = static_cast<std::uint32_t>(s.triangles.size());
    out.put(&count, 4);
    for (const mesh::triangle& t : s.triangles) {
        mesh::point a = s.vertices[t.u].at, b = s.vertices[t.v].at, c = s.vertices[t.w].at;
        double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) {
            nx /= len;
            ny /= len;
            nz /= len;
        }
        put_float(out, static_cast<float>(nx));
        put_float(out, static_cast<float>(ny));
        put_float(out, static_cast<float>(nz));
        for (const mesh::point& p : {a, b, c}) {
            put_float(out, p.x);
            put_float(out, p.y);
            put_float(out, p.z);
        }
        std::uint16_t attribute = 0;
        out.put(&attribute, 2);
    }
}

// The normal and the texture coordinate a point carries: data for the formats to keep, whatever
// the winding.
static mesh::point normal_at(const mesh::point& p)
{
    double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
    return {float(p.x / len), float(p.y / len), float(p.z / len)};
}

static void put_text_float(std::string& line, float v)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%.9g", double(v));
    line.append(buf, std::size_t(n));
}

static void write_obj(writer& out, const mesh::soup& s)
{
    std::string line;
    for (const char* kind : {"v", "vt", "vn"})
        for (std::size_t i = 0; i < s.vertices.size(); i++) {
            const mesh::point p = s.vertices[i].at;
            const mesh::point n = normal_at(p);
            line = kind;
            const float uv[2] = {float(i % 1024) / 1024, float(i / 1024 % 1024) / 1024};
            const float* c = kind[1] == 0 ? &p.x : kind[1] == 'n' ? &n.x : uv;
            for (int k = 0; k < (kind[1] == 't' ? 2 : 3); k++) {
                line += ' ';
                put_text_float(line, c[k]);
            }
            line += '\n';
            out.put(line.data(), line.size());
        }
    for (const mesh::triangle& t : s.triangles) {
        line.assign(1, 'f');
        for (std::uint32_t i : {t.u, t.v, t.w}) {
            const std::string k = std::to_string(i + 1);
            for (const char* sep : {" ", "/", "/"}) {
                line += sep;
                line += k;
            }
        }
        line += '\n';
        out.put(line.data(), line.size());
    }
}

static void write_ply(writer& out, const mesh::soup& s)
{
    std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                       std::to_string(s.vertices.size()) +
                       "\nproperty float x\nproperty float y\nproperty float z\nproperty float "
                       "nx\nproperty float ny\nproperty float nz\nproperty uchar red\nproperty "
                       "uchar green\nproperty uchar blue\nelement face " +
                       std::to_string(s.triangles.size()) +
                       "\nproperty list uchar int vertex_indices\nend_header\n";
    out.put(head.data(), head.size());
    for (std::size_t i = 0; i < s.vertices.size(); i++) {
        const mesh::point p = s.vertices[i].at, n = normal_at(p);
        for (float c : {p.x, p.y, p.z, n.x, n.y, n.z})
            put_float(out, c);
        const unsigned char rgb[3] = {static_cast<unsigned char>(i),
                                      static_cast<unsigned char>(i >> 8),
                                      static_cast<unsigned char>(i >> 16)};
        out.put(rgb, 3);
    }
    for (const mesh::triangle& t : s.triangles) {
        const unsigned char three = 3;
        out.put(&three, 1);
        for (std::uint32_t i : {t.u, t.v, t.w}) {
            auto k = static_cast<std::int32_t>(i);
            out.put(&k, 4);
        }
    }
}

int main(int argc, char** argv)
{
    bool strip = false, stl = false, obj = false, ply = false, scan = false, loose = false;
    long solids = 0;
    int order = 0; // -1 keep, 1 shuffle, 0 the default of the shape
    int along = 0;
    double share = 0.3;
    unsigned long long seed = 1;
    const char* args[2] = {};
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--strip")
            strip = true;
        else if (a == "--scan")
            scan = true;
        else if (a == "--loose")
            loose = true;
        else if (a == "--solids" && i + 1 < argc)
            solids = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--stl")
            stl = true;
        else if (a == "--obj")
            obj = true;
        else if (a == "--ply")
            ply = true;
        else if (a == "--order")
            order = -1;
        else if (a == "--shuffle")
            order = 1;
        else if (a == "--along" && i + 1 < argc) {
            std::string axis = argv[++i];
            if (axis != "x" && axis != "y" && axis != "z")
                usage();
            along = axis[0] - 'x';
        } else if (a == "--flip" && i + 1 < argc)
            share = std::strtod(argv[++i], nullptr);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (positional < 2 && (a.empty() || a[0] != '-' || a == "-"))
            args[positional++] = argv[i];
        else
            usage();
    }
    if (positional != 2)
        usage();
    long count = std::strtol(args[0], nullptr, 10);
    if (count < 1)
        usage();

    mesh::soup s = strip        ? mesh::strip(count, along)
                   : solids > 0 ? mesh::solids(count, solids)
                   : scan       ? mesh::scan(count)
                   : loose      ? mesh::loose(count)
                                : mesh::torus(count);
    bool shuffle = order == 0 ? !strip : order > 0;
    mesh::scramble(s, share, shuffle, seed);

    std::FILE* f = std::strcmp(args[1], "-") == 0 ? stdout : std::fopen(args[1], "wb");
    if (!f) {
        std::perror(args[1]);
        return 1;
    }
    writer out{f, {}};
    if (stl)
        write_stl(out, s);
    else if (obj)
        write_obj(out, s);
    else if (ply)
        write_ply(out, s);
    else
        for (const mesh::triangle& t : s.triangles)
            for (std::uint32_t i : {t.u, t.v, t.w})
                out.put(s.vertices[i].text, s.vertices[i].length);
    out.flush();
    if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
        std::perror("gen_mesh: close");
        return 1;
    }
    std::fprintf(stderr, "%zu triangles\n", s.triangles.size());
    return 0;
}
