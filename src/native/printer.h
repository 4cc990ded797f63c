// Printer destinations on Linux: what the ports LPT1, LPT2, ... print to.
//
// The environment variable QNB_LPT<n> names port n's destination:
//
//   /dev/usb/lp0, /srv/spool/lpt1.prn   a host path: a device, a FIFO or a
//                                       file; the job's bytes are written
//                                       to it as they come (a file is
//                                       appended to, one job after another)
//   lp:QUEUE                            a CUPS queue: the job's bytes are
//                                       collected and handed at job end to
//                                       one `lp -d QUEUE -o raw` process
//
// A queue name may hold letters, digits, "_", "-" and "." only; any other
// character is refused (kInvalidArgument, the message names the variable
// and the value) before anything is started. The bytes go out as they are:
// code page 852 with the printer's control bytes.
//
// `lp` and `lpstat` are found through PATH and started with an argument
// vector (posix_spawnp), never through a shell. SIGPIPE is ignored while
// their pipes are written; a broken pipe is an ordinary error. A missing
// `lp`, its non-zero exit and a broken pipe are printer errors: the caller
// gives them to the print error handler, whose retry submits the whole job
// again. The same holds for a device or FIFO that fails mid-job: the retry
// opens the destination again and sends the whole job from its first byte
// (a file destination is first cut back to where the job began), so the
// output is never a stitched remainder.
//
// Not thread-safe; the program is single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"

namespace qnb::native {

// The prefix of a queue destination.
inline constexpr char kQueuePrefix[] = "lp:";
// How long a FIFO destination may take to get its reader, and how long
// `lpstat` may take, before the printer counts as not ready.
inline constexpr int kFifoReaderWaitMs = 5000;
inline constexpr int kLpstatWaitMs = 5000;
// How long `lp` may take after it has been given the whole job.
inline constexpr int kLpWaitMs = 60000;

struct PrinterTarget {
  enum class Kind {
    kNone,   // not set (or empty)
    kPath,   // a host path: device, FIFO or file
    kQueue,  // a CUPS queue
  };
  Kind kind = Kind::kNone;
  std::string value;  // the host path or the queue name
};

// True for a non-empty name of letters, digits, "_", "-" and ".".
bool ValidQueueName(std::string_view name);

// Reads a destination text. `variable` names where it came from, for the
// message. Errors: kInvalidArgument for "lp:" with an empty or refused
// queue name.
data::Result<PrinterTarget> ParsePrinterTarget(std::string_view value,
                                               std::string_view variable = "QNB_LPT");
// The destination of LPT `port` from QNB_LPT<port> (kNone when unset).
data::Result<PrinterTarget> PrinterTargetOfPort(int port);

// True when `lpstat -p QUEUE` exits with 0 within kLpstatWaitMs and its
// output does not say "disabled". False for a refused name (nothing is
// started) and when lpstat cannot be started.
bool QueueReady(std::string_view queue);

// Hands `bytes` to one `lp -d QUEUE` process (with "-o raw" when `raw`) on
// its standard input; its own output is discarded. Errors (kIo): a refused
// queue name (kInvalidArgument), lp cannot be started (not on PATH), the
// pipe broke, lp did not end within kLpWaitMs (it is then killed), lp
// ended with a non-zero code or by a signal.
data::Status SubmitToQueue(std::string_view queue, bool raw, std::string_view bytes);

// One job's output to a port's destination. Bytes handed to Write are kept
// for the whole job, so that a retry after a failure can send the job again
// from its start.
class PrinterJob {
 public:
  // A job to `target`; `name` ("LPT1") names it in messages.
  PrinterJob(PrinterTarget target, std::string name);
  ~PrinterJob();
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;

  // Adds `bytes` to the job (unless `again`: the same bytes after a failed
  // write, already kept) and, for a path destination, sends what has not
  // reached it yet. After a failure the destination is opened afresh and
  // the whole job goes out again. Errors (kIo): no destination set, the
  // destination cannot be opened (a FIFO without a reader within
  // kFifoReaderWaitMs, a missing directory, no permission), a failed write.
  data::Status Write(std::string_view bytes, bool again = false);
  // Ends the job: a path destination gets what is still missing and is
  // closed; a queue gets the whole job (SubmitToQueue with raw). Calling it
  // again after an error retries: a queue gets the whole job once more.
  // Errors: those of Write and SubmitToQueue.
  data::Status Finish();

  const PrinterTarget& target() const { return target_; }
  // Every byte of the job so far.
  const std::string& bytes() const { return job_; }

 private:
  data::Status OpenPath();
  void ClosePath();

  PrinterTarget target_;
  std::string name_;
  std::string job_;
  int fd_ = -1;
  size_t sent_ = 0;            // bytes of job_ the open destination has taken
  bool regular_ = false;       // the path is a regular file
  int64_t start_offset_ = -1;  // size of that file when the job began
};

}  // namespace qnb::native
