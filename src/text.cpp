// The polygon text format: reading values exactly, writing the tool's number form.
#include "polywind.h"

std::vector<polygon> polylist;
long polycount = 0;

value_read read_value(const char*, std::size_t) { return {-1, 0, 0}; }

std::string text_of(float) { return ""; }

fault input_file(const source&) { return fault::format; }

fault output_file(const sink&) { return fault::none; }
