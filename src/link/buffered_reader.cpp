#include "link/buffered_reader.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace programmer {

Result<std::string> BufferedReader::ReadTo(char delim, Deadline deadline) {
  std::string collected;
  std::size_t searched = begin_;  // bytes before this were already looked at
  for (;;) {
    const char* first = buffer_.data() + searched;
    const char* last = buffer_.data() + end_;
    if (const char* found = std::find(first, last, delim); found != last) {
      const auto stop = static_cast<std::size_t>(found - buffer_.data()) + 1;
      collected.append(buffer_.data() + begin_, stop - begin_);
      begin_ = stop;
      if (begin_ == end_) begin_ = end_ = 0;
      return collected;
    }
    if (Buffered() == kBufferSize) {
      // A full buffer without the delimiter: keep its bytes and start afresh.
      collected.append(buffer_.data() + begin_, Buffered());
      begin_ = end_ = 0;
    } else if (begin_ > 0) {
      // Slide the unread bytes to the front so the read gets all free space.
      std::memmove(buffer_.data(), buffer_.data() + begin_, Buffered());
      end_ -= begin_;
      begin_ = 0;
    }
    searched = end_;
    auto got = port_->Read(std::span<char>(buffer_.data() + end_, kBufferSize - end_), deadline);
    if (!got) {
      // A failed reply is dropped whole so that the next call does not start
      // with the front half of it.
      begin_ = end_ = 0;
      return Fail(got.error());
    }
    end_ += *got;
  }
}

}  // namespace programmer
