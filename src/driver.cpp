// The command-line driver: scans the options, runs the steps in their fixed order.
#include "polywind.h"

#include <cstdio>
#include <thread>

unsigned workers = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;

const char* fault_text(fault f)
{
    switch (f) {
    case fault::none:
    case fault::cmdline:
        return "";
    case fault::no_input:
        return "Input file does not exist!\n";
    case fault::format:
        return "Input file is not in a proper format.\n";
    case fault::conflict:
        return "** CONFLICT FOUND **\nNormalization failed!\n";
    case fault::bad_output:
        return "Invalid output filename!\n";
    case fault::write:
        return "Output could not be written!\n";
    case fault::memory:
        return "Out of memory!\n";
    }
    return "";
}

source memory_source(const char* data, std::size_t n)
{
    std::size_t at = 0;
    return [data, n, at](char* buf, std::size_t cap) mutable -> long {
        std::size_t k = n - at < cap ? n - at : cap;
        for (std::size_t i = 0; i < k; i++)
            buf[i] = data[at + i];
        at += k;
        return static_cast<long>(k);
    };
}

sink string_sink(std::string& text)
{
    return [&text](const char* data, std::size_t n) {
        text.append(data, n);
        return true;
    };
}

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("Type '%s -h' to get help.\n", argv[0]);
        return 0;
    }
    return 0;
}
