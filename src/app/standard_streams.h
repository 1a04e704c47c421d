// The three standard streams as the process starts with them: a launcher may
// start the program with one of them closed, and the next file that the
// process opens (the display connection, the log file) would then take that
// number and receive whatever is written to the stream.
#ifndef QUILLMERE_APP_STANDARD_STREAMS_H_
#define QUILLMERE_APP_STANDARD_STREAMS_H_

namespace quillmere {

/// Attaches the null device to each of standard input, output and error that
/// is closed, so that writes to it are dropped; open streams are left as they
/// are. A stream for which the null device cannot be opened stays closed.
void AttachNullDeviceToClosedStandardStreams();

}  // namespace quillmere

#endif  // QUILLMERE_APP_STANDARD_STREAMS_H_
