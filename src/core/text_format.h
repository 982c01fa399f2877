// The tool's text: nine numbers a triangle, read in blocks on the threads and written in chunks.
#pragma once

#include "base/polygon_list.h"
#include "base/types.h"

#include <cstddef>
#include <span>

namespace polywind {

enum class run_isa; // core/number_runs.h

// How the text is cut up for the threads; the result never depends on it.
struct text_options {
    unsigned threads = 0;                            // 0: every processor the run may use
    std::size_t block_bytes = std::size_t(4) << 20;  // read at a time; a longer token grows it
    std::size_t split_bytes = std::size_t(64) << 10; // a block's least piece for a thread
    std::size_t chunk_polygons = 8192;               // formatted a task, and written at once
};

// Reads the whole list from in, in one pass, into list: every nine values one polygon, up to
// the first place that is not a number (see read_value). fault::format when fewer than nine
// values stand there, fault::no_input on a read error; list is empty after a failure. Reads
// nothing behind the end of the list. Throws std::bad_alloc when memory runs out.
fault input_file(const source& in, polygon_list& list, const text_options& how = {});
// The same from a file read at offsets, from offset 0 on: several threads read each block.
fault input_file(const positional_source& in, polygon_list& list, const text_options& how = {});
// Writes list, three lines "%f, %f, %f" a polygon (see put_number). fault::write when out
// fails; nothing is handed to out after that.
fault output_file(std::span<const polygon> list, const sink& out, const text_options& how = {});

// One piece of a block as input_file reads it: the values of text[0..n), one after another
// as read_value reads them, into out (room for (2n + 1) / 3 + 1 of them), count set to how
// many. True when the list ended inside (a non-number or a Ctrl-Z), false when the text simply
// ran out. Reads no byte outside text[0..n).
bool read_piece(const char* text, std::size_t n, float* out, std::size_t& count);
// The same with the runs read by isa, which must be present (see run_isa_present).
bool read_piece_with(run_isa isa, const char* text, std::size_t n, float* out, std::size_t& count);

} // namespace polywind
