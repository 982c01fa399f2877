// A plain copy of the polygon text for comparison: naive_copy [--charconv] IN OUT.
// Default: fscanf("%f,") until it fails, then printf("%f, %f, %f\n") per vertex, as a first
// attempt with stdio would. --charconv: the whole file in memory, std::from_chars and
// std::to_chars. Both drop the values left over after the last full triangle.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static int stdio_copy(std::FILE* in, std::FILE* out)
{
    std::vector<float> values;
    float v;
    while (std::fscanf(in, "%f,", &v) == 1)
        values.push_back(v);
    values.resize(values.size() / 9 * 9);
    for (std::size_t i = 0; i < values.size(); i += 3)
        std::fprintf(out, "%f, %f, %f\n", values[i], values[i + 1], values[i + 2]);
    return 0;
}

static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int charconv_copy(std::FILE* in, std::FILE* out)
{
    std::string text;
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, n);
    std::vector<float> values;
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        while (p < end && is_space(*p))
            p++;
        // from_chars takes no leading '+'; skip it so "+5" reads as stdio would.
        const char* start = p < end && *p == '+' ? p + 1 : p;
        float v;
        auto r = std::from_chars(start, end, v, std::chars_format::general);
        if (r.ec != std::errc())
            break;
        values.push_back(v);
        p = r.ptr;
        if (p < end && *p == ',')
            p++;
    }
    values.resize(values.size() / 9 * 9);
    std::string buf;
    buf.reserve(1 << 20);
    for (std::size_t i = 0; i < values.size(); i++) {
        char num[64];
        auto r = std::to_chars(num, num + sizeof num, values[i], std::chars_format::fixed, 6);
        buf.append(num, r.ptr);
        buf.append(i % 3 == 2 ? "\n" : ", ");
        if (buf.size() > (1u << 20) - 128) {
            std::fwrite(buf.data(), 1, buf.size(), out);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 1, buf.size(), out);
    return 0;
}

int main(int argc, char** argv)
{
    bool charconv = argc == 4 && std::strcmp(argv[1], "--charconv") == 0;
    if (argc != 3 + charconv) {
        std::fputs("usage: naive_copy [--charconv] IN OUT\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1 + charconv], "r");
    std::FILE* out = std::fopen(argv[2 + charconv], "w");
    if (!in || !out) {
        std::perror("naive_copy");
        return 1;
    }
    int status = charconv ? charconv_copy(in, out) : stdio_copy(in, out);
    std::fclose(in);
    return std::fclose(out) == 0 ? status : 1;
}
