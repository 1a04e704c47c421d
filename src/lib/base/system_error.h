// How an error that the operating system reports reads inside a message.
#ifndef QUILLMERE_LIB_BASE_SYSTEM_ERROR_H_
#define QUILLMERE_LIB_BASE_SYSTEM_ERROR_H_

#include <string>

namespace quillmere {

/// The system's text for `error_number` (strerror, trailing ASCII white space
/// removed), then " (os error N)": "No such file or directory (os error 2)".
std::string SystemErrorDetail(int error_number);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_SYSTEM_ERROR_H_
