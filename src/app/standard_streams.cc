#include "app/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

namespace quillmere {

void AttachNullDeviceToClosedStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: it stands in for a standard stream.
    const int null_device = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_device < 0) continue;
    // The lowest free number is `stream` itself, as the lower ones are open by now.
    if (null_device != stream) {
      dup2(null_device, stream);
      close(null_device);
    }
  }
}

}  // namespace quillmere
