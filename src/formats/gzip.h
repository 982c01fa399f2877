// gzip through zlib: the bytes a compressed stream holds, read as they come, and a result
// written compressed. Nothing is held whole: the readers above take the bytes as a stream.
#pragma once

#include "base/types.h"

#include <memory>
#include <string>

namespace polywind {

// True when head (n bytes, an input's first) opens a gzip stream.
bool gzip_head(const char* head, std::size_t n);

// What went wrong with a gzip stream, for the message: empty while nothing has.
struct gzip_state {
    std::string broken; // "invalid block type", "the gzip stream ends early", ...
};
// The bytes that the gzip members of in inflate to, one member after another as gunzip gives
// them (zero bytes behind the last are padding); -1 when in fails, or when the stream is broken
// (state->broken then says how).
source gunzip_source(source in, std::shared_ptr<gzip_state> state);

// A sink that deflates what it is given into a gzip stream to out (a copy of it is kept);
// finish() ends the stream.
class gzip_writer {
  public:
    explicit gzip_writer(const sink& out);
    ~gzip_writer();
    gzip_writer(const gzip_writer&) = delete;
    gzip_writer& operator=(const gzip_writer&) = delete;
    // The sink to write into; this writer must outlive it.
    sink input();
    // Ends the stream; true when every byte reached out.
    bool finish();

  private:
    struct state;
    std::unique_ptr<state> s;
};

} // namespace polywind
