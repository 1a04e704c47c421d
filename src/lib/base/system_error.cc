#include "lib/base/system_error.h"

#include <cstring>

namespace quillmere {

std::string SystemErrorDetail(int error_number) {
  char buffer[256];
  // GNU strerror_r: returns a pointer that may or may not be `buffer`.
  std::string text = strerror_r(error_number, buffer, sizeof buffer);
  const size_t end = text.find_last_not_of(" \t\r\n\v\f");
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace quillmere
