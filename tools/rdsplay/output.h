// Where the signal goes: a WAV or FLAC file (libsndfile), raw signed 16-bit little-endian
// samples in a file or on standard output, or a sound device (ALSA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rdsplay {

class Sink {
 public:
  virtual ~Sink() = default;
  // False when the samples could not be written; error() says why.
  virtual bool Write(const std::int16_t* samples, std::size_t count) = 0;
  // Completes the output (a file's header, a device's last samples).
  virtual bool Close() = 0;
  // Whether the output takes samples at the pace of their rate (a sound device).
  virtual bool paced() const { return false; }
  // Whether the reader went away (a pipe closed): an end, not a fault.
  virtual bool reader_gone() const { return false; }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// FILE by its name: ".wav" a WAV file, ".flac" a FLAC file, anything else raw samples;
// "-" raw samples on standard output. Null with `error` set when it cannot be opened.
std::unique_ptr<Sink> OpenFileSink(const std::string& file, unsigned rate, std::string& error);

// The ALSA device NAME ("default", "hw:1", "null"), mono, 16 bits, exactly `rate`.
std::unique_ptr<Sink> OpenDeviceSink(const std::string& name, unsigned rate, std::string& error);

}  // namespace rdsplay
